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
// where it stopped. The next message
// leaves from the handler of the last answer, so nothing but the browser and
// the device stands between two exchanges.
window.kvRoundTrip = async function (pattern, exchanges, limitMs) {
  const access = await navigator.requestMIDIAccess({ sysex: true });
  const match = new RegExp(pattern);
  const first = (map) => Array.from(map.values()).find((port) => match.test(port.name));
  const input = first(access.inputs);
  const output = first(access.outputs);
  if (!input || !output) return { error: `no port matches ${pattern}` };
  await Promise.all([input.open(), output.open()]);
  // Made ready before the first send: turning a list of numbers into bytes
  // is the caller's work, not the browser's, and costs milliseconds per
  // message on a slow machine.
  const messages = exchanges.map(({ bytes }) => Uint8Array.from(bytes));
  const ms = [];
  let k = -1;
  let left = 0;
  let sent = 0;
  try {
    return await new Promise((resolve) => {
      const watchdog = setInterval(() => {
        if (performance.now() - sent <= limitMs) return;
        clearInterval(watchdog);
        resolve({ ms, error: `exchange ${k + 1} of ${exchanges.length}: no answer within ${limitMs} ms` });
      }, Math.min(limitMs, 250));
      // Sends the next message owed an answer (those owed none go at once).
      const next = () => {
        for (;;) {
          if (++k === exchanges.length) {
            clearInterval(watchdog);
            resolve({ ms });
            return;
          }
          left = exchanges[k].answers;
          sent = performance.now();
          output.send(messages[k]);
          if (left > 0) return;
          ms.push(0);
        }
      };
      input.onmidimessage = () => {
        if (left === 0 || --left > 0) return;
        ms.push(performance.now() - sent);
        next();
      };
      next();
    });
  } finally {
    input.onmidimessage = null;
    await Promise.all([input.close(), output.close()]).catch(() => {});
  }
};
