// The page: checks that the browser can reach MIDI devices, asks for MIDI
// access, starts the program and draws its dialog. The dialog's state and
// behaviour are the program's (ui/web/web_dialog_view.cpp); this script shows
// that state and reports what the user does, and decides nothing. CONTROL,
// the dialog's control identifiers, is put in below by the build, from the
// header that names them (ui/web/page_control_ids.cmake).
'use strict';

(function () {
  // What the page reports, as ui/web/page_event.h numbers it.
  const PAGE_COMMAND = 1;
  const PAGE_SELECT = 2;
  const PAGE_BOX_DISMISSED = 3;
  const PAGE_SUPPORT_FILE = 4;
  const DRAW_INTERVAL_MS = 30;
  // During a run, where the progress and the status change with every chunk:
  // each drawing is a style, layout and paint on the main thread, which every
  // MIDI message passes through, and on a slow machine drawing at the idle
  // rate took most of each exchange's time. So a run draws at most every
  // RUN_DRAW_INTERVAL_MS, and where drawing is slow, DRAW_COST_SHARE times a
  // drawing's measured cost apart (at most RUN_DRAW_INTERVAL_MAX_MS). The
  // measured cost is the main thread's only; the frame's raster and
  // compositing take the processor from the browser's other threads too,
  // and one drawing's cost says only roughly what the next will take: 40
  // times apart kept an emulated machine's drawings (50 to 70 ms each) to
  // about 6 % of the run, where 20 times apart took 8 %.
  const RUN_DRAW_INTERVAL_MS = 250;
  const DRAW_COST_SHARE = 40;
  const RUN_DRAW_INTERVAL_MAX_MS = 2000;
  const LEGAL_NOTICE = 'Copyright (C) 2026 the KV updater authors';
  const ABOUT_CAPTION = 'About KV-16 Updater';
  const COMPLETED_TEXT = 'Version update completed.';
  const WASM_FILE = 'kv-updater-web.wasm';

  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const simulated = params.has('sim');

  function problem(text) {
    $('notice').textContent = text;
    $('notice').hidden = false;
    $('loading').hidden = true;
  }

  // The loading line: the HTML shows it from the first paint; this writes
  // how much of the program has arrived.
  function showLoading(received, total) {
    const mb = (bytes) => (bytes / 1048576).toFixed(1);
    const bar = $('loading-bar');
    if (total > 0) {
      const percent = Math.min(100, Math.floor((received * 100) / total));
      if (bar.max !== 100) bar.max = 100;
      if (bar.value === percent && bar.hasAttribute('value')) return;
      bar.value = percent;
      $('loading-text').textContent = `Loading the updater: ${mb(received)} of ${mb(total)} MB (${percent} %)`;
    } else {
      $('loading-text').textContent = `Loading the updater: ${mb(received)} MB`;
    }
  }

  // The program's WebAssembly, fetched as soon as the page knows it can run
  // (while the browser may still be asking about MIDI), its arrival counted
  // for the loading line and compiled as it streams in.
  function downloadProgram() {
    return fetch(WASM_FILE, { credentials: 'same-origin' }).then((response) => {
      if (!response.ok || !response.body) return response;
      const total = Number(response.headers.get('Content-Length')) || 0;
      let received = 0;
      const counted = response.body.pipeThrough(new TransformStream({
        transform(chunk, controller) {
          received += chunk.byteLength;
          showLoading(received, total);
          controller.enqueue(chunk);
        },
      }));
      return new Response(counted, { headers: { 'Content-Type': 'application/wasm' } });
    });
  }

  function instantiateProgram(download, imports, receive) {
    download.then((response) => {
      if (!response.ok) throw new Error(`${WASM_FILE}: ${response.status}`);
      return WebAssembly.instantiateStreaming(response, imports);
    }).then((result) => {
      $('loading-text').textContent = 'Starting the updater\u2026';
      receive(result.instance, result.module);
    }, () => problem('The updater could not be loaded from this server.'));
    return {};
  }

  // What the live region says: each step as it starts, and how the run
  // ended; never the texts that change within a step.
  // Writes only a value that differs: every write, even of the same text,
  // costs the browser a new layout and paint.
  function put(element, key, value) {
    if (element[key] !== value) element[key] = value;
  }

  function announce(text) {
    if ($('announce').textContent !== text) $('announce').textContent = text;
  }

  // The program's arguments: the simulated pedals and their scenario, taken
  // from the address as "?sim&pedals=2&chunk-status=100:8:7&silent", the
  // simulator's options without their "--sim-".
  function programArguments() {
    if (!simulated) return [];
    const args = ['--sim'];
    for (const [key, value] of params) {
      if (key === 'sim') continue;
      const option = key === 'pedals' || key.startsWith('sim-') ? '--' + key : '--sim-' + key;
      args.push(value === '' ? option : option + '=' + value);
    }
    return args;
  }

  const page = {
    view: 0,
    drawTimer: 0,
    lastDraw: 0,
    drawCost: 0,  // ms of the main thread the last drawing took
    // The costs of the drawings that reached a frame, up to 8,192, kept for
    // the tests and the benchmarks (they empty the list); the page never
    // reads it.
    drawCosts: [],
    frameEnd: new MessageChannel(),
    state: null,
    running: false,
    errorText: '',  // the last error box's text, until the next run starts
    shownAdvice: null,

    attach(view) {
      this.view = view;
      $('loading').hidden = true;
      $('window').hidden = false;
    },
    detach(view) {
      if (this.view === view) this.view = 0;
    },
    // The dialog has ended: its last state, drawn now, as the view may go
    // at any moment after; the page sends it nothing more.
    close(view) {
      if (view !== this.view) return;
      clearTimeout(this.drawTimer);
      this.drawTimer = 0;
      this.render(Module.kvSnapshot(view));
      this.view = 0;
    },
    post(kind, id, value) {
      if (this.view) Module._kv_web_view_post(this.view, kind, id, value || 0);
    },
    // Asked for after each change; drawn at most every DRAW_INTERVAL_MS (or
    // RUN_DRAW_INTERVAL_MS during a run), so a quick run of changes costs one
    // drawing.
    draw(view) {
      if (view !== this.view || this.drawTimer) return;
      const interval = this.running
        ? Math.min(RUN_DRAW_INTERVAL_MAX_MS, Math.max(RUN_DRAW_INTERVAL_MS, DRAW_COST_SHARE * this.drawCost))
        : DRAW_INTERVAL_MS;
      const wait = Math.max(0, interval - (performance.now() - this.lastDraw));
      this.drawTimer = setTimeout(() => {
        this.drawTimer = 0;
        this.lastDraw = performance.now();
        if (this.view) this.render(Module.kvSnapshot(this.view));
        this.measureDraw(this.lastDraw);
      }, wait);
    },
    // A drawing's cost: its script, then the browser's style, layout and
    // paint, which run after the next frame's callbacks and before the task
    // after them. A hidden tab has no frames: there the script alone.
    measureDraw(start) {
      const scripted = performance.now() - start;
      this.drawCost = scripted;
      requestAnimationFrame(() => {
        const frame = performance.now();
        this.frameEnd.port1.onmessage = () => {
          this.drawCost = scripted + performance.now() - frame;
          if (this.drawCosts.length < 8192) this.drawCosts.push(this.drawCost);
        };
        this.frameEnd.port2.postMessage(0);
      });
    },

    // Only what changed is written (put): during a run needless layouts and
    // paints would take the processor from the update itself.
    render(state) {
      const before = this.state;
      this.state = state;
      if (state.title) put(document, 'title', state.title);
      put($('title'), 'textContent', state.title);
      for (const [id, element] of [[CONTROL.kInList, $('in-list')], [CONTROL.kOutList, $('out-list')]]) {
        const list = state.lists[id];
        const shown = Array.from(element.options, (option) => option.textContent);
        if (shown.length !== list.entries.length || shown.some((text, k) => text !== list.entries[k])) {
          element.replaceChildren(...list.entries.map((text) => new Option(text)));
        }
        put(element, 'selectedIndex', list.selection);
      }
      for (const element of document.querySelectorAll('[data-control]')) {
        const id = element.dataset.control;
        if (id in state.enabled) put(element, 'disabled', state.ended || !state.enabled[id]);
      }
      put($('step'), 'value', state.texts[CONTROL.kStepField] || '');
      put($('status'), 'value', state.texts[CONTROL.kStatusField] || '');
      const [low, high, pos] = state.progress;
      put($('progress'), 'max', Math.max(1, high - low));
      put($('progress'), 'value', Math.min(Math.max(0, pos - low), high - low));
      put($('about-item'), 'textContent', state.menu.label.replace(/&(.)/, '$1'));
      put($('menu-button'), 'disabled', state.ended || !state.menu.command);
      const wasRunning = this.running;
      this.running = state.running;
      this.drawOutcome(state, before, wasRunning);
      put($('support'), 'hidden', !state.failed || this.running || state.ended);
      put($('footnote'), 'textContent', state.footnote);
      put($('footnote'), 'hidden', !state.footnote);
      put($('ended'), 'hidden', !state.ended);
      if ($('window').classList.contains('ended') !== state.ended) $('window').classList.toggle('ended', state.ended);
      this.showBox(state.box);
    },

    // Around the dialog: the completion made unmistakable, and after a
    // failure the README's advice for the error the box showed.
    drawOutcome(state, before, wasRunning) {
      const step = /^(\d+)\/(\d+)$/.exec(state.texts[CONTROL.kStepField] || '');
      if (this.running && step && Number(step[1]) > 0 && (!before || before.texts[CONTROL.kStepField] !== state.texts[CONTROL.kStepField])) {
        announce(`Step ${step[1]} of ${step[2]}`);
      }
      if (this.running && !wasRunning) this.errorText = '';
      if (state.box.shown && state.box.error) this.errorText = state.box.text;
      const completed = !this.running && !state.ended && !state.failed && state.texts[CONTROL.kStatusField] === COMPLETED_TEXT;
      put($('completed'), 'hidden', !completed);
      if ($('window').classList.contains('completed') !== completed) $('window').classList.toggle('completed', completed);
      if (completed) announce(COMPLETED_TEXT);
      const failed = state.failed && !this.running && !state.ended;
      put($('failure'), 'hidden', !failed);
      if (failed && this.errorText) announce(`The update did not complete: ${this.errorText}`);
      if (this.shownAdvice !== this.errorText) {
        this.shownAdvice = this.errorText;
        const row = Array.from($('failure-advice').content.children)
          .find((element) => element.dataset.error === this.errorText);
        $('advice-text').replaceChildren(...(row ? Array.from(row.cloneNode(true).childNodes) : []));
        $('advice').hidden = !row;
      }
    },

    showBox(box) {
      const dialog = $('box');
      if (box.shown) {
        // Written while it is open too: a box shown on top of another (the
        // update's error over the About box) takes its place until dismissed.
        put($('box-caption'), 'textContent', box.about ? ABOUT_CAPTION : box.caption);
        put($('box-text'), 'textContent', box.about ? box.text + '\n' + LEGAL_NOTICE : box.text);
        const icon = box.about ? 'icon-32.png' : box.error ? 'error.svg' : 'warning.svg';
        if ($('box-icon').getAttribute('src') !== icon) $('box-icon').src = icon;
        if (!dialog.open) {
          dialog.showModal();
          $('box-ok').focus();
        }
      } else if (dialog.open) {
        dialog.close();
      }
    },

    // A twenty-first copy: the box, and nothing after it.
    refuse(text, caption) {
      $('box-caption').textContent = caption;
      $('box-icon').src = 'warning.svg';
      $('box-text').textContent = text;
      $('box').dataset.refusal = '1';
      $('box').showModal();
    },

    problem,

    download(name, bytes) {
      const url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    },
  };

  function wireControls() {
    for (const select of [$('in-list'), $('out-list')]) {
      select.addEventListener('change', () => page.post(PAGE_SELECT, Number(select.dataset.control), select.selectedIndex));
    }
    for (const button of [$('execute'), $('rescan')]) {
      button.addEventListener('click', () => page.post(PAGE_COMMAND, Number(button.dataset.control)));
    }
    // Exit during a run abandons the update, as the desktop dialog's does;
    // only a pointer does that here, never a key.
    $('exit').addEventListener('click', (event) => {
      if (page.running && event.detail === 0) return;
      page.post(PAGE_COMMAND, CONTROL.kExit);
    });
    $('menu-button').addEventListener('click', () => {
      const open = $('menu').hidden;
      $('menu').hidden = !open;
      $('menu-button').setAttribute('aria-expanded', String(open));
      if (open) $('about-item').focus();
    });
    $('about-item').addEventListener('click', () => {
      $('menu').hidden = true;
      $('menu-button').setAttribute('aria-expanded', 'false');
      if (page.state) page.post(PAGE_COMMAND, page.state.menu.command);
    });
    $('box').addEventListener('close', () => {
      if (!$('box').dataset.refusal) page.post(PAGE_BOX_DISMISSED, 0);
    });
    $('support-file').addEventListener('click', () => page.post(PAGE_SUPPORT_FILE, 0));

    document.addEventListener('keydown', (event) => {
      if ($('box').open) return;  // the box's own keys: Enter and Escape dismiss it
      if (event.key === 'Escape') {
        $('menu').hidden = true;
        $('menu-button').setAttribute('aria-expanded', 'false');
        event.preventDefault();  // no window to close, and a run is never abandoned by a key
      } else if (event.key === 'Enter') {
        const target = event.target;
        if (target instanceof HTMLButtonElement && target !== $('execute')) return;  // that button's own press
        event.preventDefault();
        if (!$('execute').disabled) page.post(PAGE_COMMAND, CONTROL.kExecute);  // the default button
      }
    });
    window.addEventListener('beforeunload', (event) => {
      if (!page.running) return;
      event.preventDefault();
      event.returnValue = '';
    });
  }

  function startProgram(access, download) {
    window.Module = {
      instantiateWasm: (imports, receive) => instantiateProgram(download, imports, receive),
      arguments: programArguments(),
      kvPage: page,
      kvMidiAccess: access,
      mainScriptUrlOrBlob: 'kv-updater-web.js',
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    };
    const script = document.createElement('script');
    script.src = 'kv-updater-web.js';
    script.addEventListener('error', () => problem('The updater could not be loaded from this server.'));
    document.head.append(script);
  }

  function start() {
    wireControls();
    if (location.protocol === 'file:') {
      problem('This page was opened as a file. The updater must come from a web server: upload its folder to ' +
              'any https web server (README-web.txt says how) and open the page\'s address there.');
      return;
    }
    if (!window.isSecureContext) {
      problem('This page came over an insecure connection (' + location.origin + '). Browsers give MIDI only to ' +
              'secure pages: open it over https, or from localhost on this computer.');
      return;
    }
    // The page's service worker first (sw-register.js): it may load the
    // page again, through itself, to make it cross-origin isolated.
    (window.kvHosting || Promise.resolve(true)).then((go) => go && startIsolated());
  }

  function startIsolated() {
    if (!window.crossOriginIsolated) {
      problem('The web server did not send the two headers the updater needs (Cross-Origin-Opener-Policy: ' +
              'same-origin and Cross-Origin-Embedder-Policy: require-corp), and this browser did not let the ' +
              'page add them itself with its service worker. Allow this site to store data and reload the page, ' +
              'or see README-web.txt for the server.');
      return;
    }
    if (simulated) {
      const download = downloadProgram();
      $('sim-mark').hidden = false;
      startProgram(null, download);
      return;
    }
    if (!navigator.requestMIDIAccess) {
      problem('This browser has no Web MIDI, so the page cannot reach the pedal. Open it in Chrome, Edge, Opera or ' +
              'another Chromium-based browser, or in Firefox, and allow MIDI when asked.');
      return;
    }
    // Started before the browser's question about MIDI, so that the
    // download runs while the user answers it.
    const download = downloadProgram();
    download.catch(() => {});  // reported when the program asks for it
    navigator.requestMIDIAccess({ sysex: true }).then((access) => startProgram(access, download), (error) => {
      // A refusal is the user's or the site settings'; any other failure is
      // the system's MIDI service, which the browser could not start.
      if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) {
        problem('MIDI access was refused, so the page cannot reach the pedal. Allow this site to use MIDI devices ' +
                '(with system exclusive messages) in the browser\'s site settings, then reload the page.');
      } else {
        problem('The browser could not reach this computer\'s MIDI service (' + (error && error.message) + '). ' +
                'On Linux the browser needs the ALSA sequencer: load it with "sudo modprobe snd-seq-midi", ' +
                'connect the pedal, then reload the page.');
      }
    });
  }

  start();
})();
