// A page with no program in it: Web MIDI's own round trip, the floor the
// updater's page is measured against. It sends the messages it is given with
// output.send on the page's main thread, one at a time, and waits for each
// one's answers on the input (onmidimessage), so what an exchange costs here
// is the browser's and the device's share alone: no worker, no thread hop,
// no timer. Driven by a test or a benchmark through page.evaluate.
'use strict';

// The ports of both directions whose names match `pattern`, as names.
window.kvListPorts = async function (pattern) {
  const access = await navigator.requestMIDIAccess({ sysex: true });
  const names = (map) => Array.from(map.values(), (port) => port.name);
  const all = { inputs: names(access.inputs), outputs: names(access.outputs) };
  const match = new RegExp(pattern || '');
  return { inputs: all.inputs.filter((name) => match.test(name)), outputs: all.outputs.filter((name) => match.test(name)),
           all };
};

// Sends each of `exchanges` ({ bytes, answers }: a message and how many
// messages the device answers it with) to the first output whose name
// matches `pattern` and waits, up to `limitMs`, for that many messages on
// the first matching input. Resolves to { ms: [...] }: each exchange's time
// from the send to its last answer, by the page's clock; or { error } with
// where it stopped.
window.kvRoundTrip = async function (pattern, exchanges, limitMs) {
  const access = await navigator.requestMIDIAccess({ sysex: true });
  const match = new RegExp(pattern);
  const first = (map) => Array.from(map.values()).find((port) => match.test(port.name));
  const input = first(access.inputs);
  const output = first(access.outputs);
  if (!input || !output) return { error: `no port matches ${pattern}` };
  await Promise.all([input.open(), output.open()]);
  let waiting = null;  // { left, resolve } of the exchange in progress
  input.onmidimessage = () => {
    if (waiting && --waiting.left === 0) waiting.resolve(true);
  };
  const ms = [];
  try {
    for (let k = 0; k < exchanges.length; ++k) {
      const { bytes, answers } = exchanges[k];
      const answered = new Promise((resolve) => {
        waiting = { left: answers, resolve };
        if (answers === 0) resolve(true);
      });
      const sent = performance.now();
      output.send(Uint8Array.from(bytes));
      let timer = 0;
      const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), limitMs); });
      const inTime = await Promise.race([answered, late]);
      const took = performance.now() - sent;
      clearTimeout(timer);
      if (!inTime) return { ms, error: `exchange ${k + 1} of ${exchanges.length}: no answer within ${limitMs} ms` };
      ms.push(took);
    }
    return { ms };
  } finally {
    waiting = null;
    input.onmidimessage = null;
    await Promise.all([input.close(), output.close()]).catch(() => {});
  }
};
