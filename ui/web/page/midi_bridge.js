// The page's half of the Web MIDI driver (midi/drivers/webmidi/driver.cpp),
// and the Web Locks the copies of the page number themselves with
// (ui/dialog/instance_claim_web.cpp). Everything here runs on the page's main
// thread, called by the threads of the program, which wait for it; it never
// waits itself. It carries bytes and nothing else: what they mean is the
// program's business.
Module.kvMidiBridge = {
  access: null,  // the page's MIDIAccess, granted with SysEx before the program starts
  streams: new Map(),  // number -> { port, listener, input, ... }
  closing: new Map(),  // port id -> its close under way, until it has ended
  nextStream: 1,
  // Where an exchange's time goes, by the main thread's clock: from a send
  // (the browser's send included) to the next arrival is the browser's and
  // the device's share (what a page with no program pays too), from an
  // arrival to the next send the program's own (the hop to its threads,
  // the timer's tick, the hop back).
  // Up to 8,192 spans of each kind, kept for the tests and the benchmark
  // (they empty the lists); the page never reads them.
  spans: { device: [], program: [], lastSent: -1, lastArrived: -1 },

  ports(kind) {
    if (!this.access) return [];
    const map = kind === 'output' ? this.access.outputs : this.access.inputs;
    return Array.from(map.values()).filter((port) => port.state !== 'disconnected');
  },

  // The ports of one direction as "<id>\t<name>\n" lines into the program's
  // buffer; returns the length the text needs, written only when it fits.
  list(kind, buffer, capacity) {
    const clean = (text) => String(text || '').replace(/[\t\n\r]/g, ' ');
    const text = this.ports(kind).map((port) => clean(port.id) + '\t' + clean(port.name) + '\n').join('');
    const needed = lengthBytesUTF8(text);
    if (needed < capacity) stringToUTF8(text, buffer, capacity);
    return needed;
  },

  find(kind, id) { return this.ports(kind).find((port) => port.id === id); },

  openOutput(id) {
    const port = this.find('output', id);
    if (!port) return 0;
    port.open().catch(() => {});
    const stream = this.nextStream++;
    this.streams.set(stream, { port, listener: null, input: 0 });
    return stream;
  },

  openInput(id, input) {
    const port = this.find('input', id);
    if (!port) return 0;
    const stream = this.nextStream++;
    const listener = (event) => {
      this.mark('arrived');
      const data = event.data;
      const buffer = Module._kv_webmidi_arrival_buffer(input, data.length);
      HEAPU8.set(data, buffer);
      Module._kv_webmidi_arrived(input, data.length);
    };
    const entry = { port, listener, input, asked: performance.now(), open: false };
    // The browser opens and closes a port in tasks of its own, after the
    // calls that ask for it, and drops what the device sends while the port
    // is not open. The program closes the last run's input just before it
    // opens this one, often the same port: this open waits for that close,
    // which could otherwise close the port again after it. The program
    // waits for the open (inputOpen) before it sends anything.
    const closed = this.closing.get(port.id) || Promise.resolve();
    closed.then(() => port.open()).catch(() => {}).then(() => {
      if (this.streams.get(stream) !== entry) return;  // closed meanwhile
      port.addEventListener('midimessage', listener);
      entry.open = true;
      const ms = performance.now() - entry.asked;
      if (ms > 100) console.info(`MIDI input "${port.name}" open after ${ms.toFixed(0)} ms`);
    });
    this.streams.set(stream, entry);
    return stream;
  },

  // 1 once the input's port is open and its messages reach the program; 1
  // too when the stream or its device is gone (nothing to wait for), else 0.
  inputOpen(stream) {
    const entry = this.streams.get(stream);
    return !entry || entry.open || entry.port.state === 'disconnected' ? 1 : 0;
  },

  // 0: the browser has the message; 1: the port has gone.
  send(stream, data, length) {
    const entry = this.streams.get(stream);
    if (!entry || entry.port.state === 'disconnected') return 1;
    try {
      // A copy: the browser keeps it after this returns, and it may not be
      // a view of the program's shared memory.
      const message = HEAPU8.slice(data, data + length);
      // Marked before the browser's send, which a page with no program
      // pays too: the device's half is what such a page measures.
      this.mark('sent');
      entry.port.send(message);
      return 0;
    } catch (e) {
      return 1;
    }
  },

  close(stream) {
    const entry = this.streams.get(stream);
    if (!entry) return;
    this.streams.delete(stream);
    if (entry.listener) entry.port.removeEventListener('midimessage', entry.listener);
    const stillUsed = Array.from(this.streams.values()).some((other) => other.port === entry.port);
    if (!stillUsed) {
      const closing = entry.port.close().catch(() => {});
      this.closing.set(entry.port.id, closing);
      closing.then(() => {
        if (this.closing.get(entry.port.id) === closing) this.closing.delete(entry.port.id);
      });
    }
  },

  mark(what) {
    const spans = this.spans;
    const now = performance.now();
    const [since, kind] = what === 'sent' ? [spans.lastArrived, spans.program] : [spans.lastSent, spans.device];
    // Only the first arrival after a send and the first send after an
    // arrival: an exchange's two halves.
    if (since >= 0 && kind.length < 8192) kind.push(now - since);
    spans.lastSent = what === 'sent' ? now : -1;
    spans.lastArrived = what === 'sent' ? -1 : now;
  },

  // A port that turns "disconnected" is a device gone: each open input of it
  // is told once (outputs learn it at their next send).
  portChanged(port) {
    if (port.state !== 'disconnected') return;
    for (const entry of this.streams.values()) {
      if (entry.input && entry.port.id === port.id && !entry.gone) {
        entry.gone = true;
        Module._kv_webmidi_gone(entry.input);
      }
    }
  },

  attach(access) {
    this.access = access;
    access.addEventListener('statechange', (event) => this.portChanged(event.port));
  },
};

// The claim of a copy's number: a lock of that name, taken only if it is
// free and then held until the page ends. The answer goes to the waiting
// thread's cell: 1 granted, 0 taken.
Module.kvClaimLock = function (name, cell) {
  const answer = (value) => {
    Atomics.store(HEAP32, cell >> 2, value);
    Atomics.notify(HEAP32, cell >> 2);
  };
  if (!navigator.locks) {
    answer(0);
    return;
  }
  navigator.locks.request(name, { ifAvailable: true }, (lock) => {
    answer(lock ? 1 : 0);
    return lock ? new Promise(() => {}) : undefined;
  }).catch(() => answer(0));
};

// The page's reads of the program's memory.
Module.kvSnapshot = function (view) {
  return JSON.parse(UTF8ToString(Module._kv_web_view_snapshot(view)));
};
if (Module.kvMidiAccess) Module.kvMidiBridge.attach(Module.kvMidiAccess);
