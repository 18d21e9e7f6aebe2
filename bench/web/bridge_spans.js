// The program's half of each exchange over Web MIDI, without a device: the
// page's MIDI access is replaced by ports made in the page whose "pedal"
// answers each message of a kv-update run at once (a zero-delay task), so an
// exchange is all program: the arrival's hop to the program's threads, the
// dispatcher, the worker, and the send's hop back to the main thread. The
// bridge's spans (ui/web/page/midi_bridge.js) split each exchange in two.
//
//   node bench/web/bridge_spans.js [--runs N] [--kv-update PATH] [--cpu-slowdown N]
//
// --cpu-slowdown N has Chromium run the page's main thread N times slower
// (DevTools' CPU throttling), as a slow or emulated machine does: the
// thread every message crosses and the drawing share.
// Prints 'name value unit' lines: the medians over N runs (each in a fresh
// tab) of the program's half (median and 90th percentile of a run), the
// device's half, and the plan's ms per exchange.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const web = require('../../tests/web/browser');

// Before the page's script: one input and one output named as the Linux
// sequencer names a USB pedal's port; the n-th message sent is answered by
// the n-th list of `answers`.
function installAnsweringMidi(answers) {
  class Port extends EventTarget {
    constructor(id, name, type) {
      super();
      Object.assign(this, { id, name, type, manufacturer: '', version: '', state: 'connected', connection: 'closed' });
    }
    open() { this.connection = 'open'; return Promise.resolve(this); }
    close() { this.connection = 'closed'; return Promise.resolve(this); }
  }
  const input = new Port('in-1', 'TARVO KV Series MIDI 1', 'input');
  const output = new Port('out-1', 'TARVO KV Series MIDI 1', 'output');
  const channel = new MessageChannel();
  let sent = 0;
  channel.port1.onmessage = ({ data }) => {
    for (const bytes of answers[data] || []) {
      const event = new Event('midimessage');
      event.data = new Uint8Array(bytes);
      input.dispatchEvent(event);
    }
  };
  output.send = () => channel.port2.postMessage(sent++);
  const access = new EventTarget();
  Object.assign(access, {
    sysexEnabled: true,
    inputs: new Map([[input.id, input]]),
    outputs: new Map([[output.id, output]]),
  });
  navigator.requestMIDIAccess = () => Promise.resolve(access);
}

// The pedal's answers to each host message of a transcript.
function answersOf(transcript) {
  const answers = [];
  for (const line of transcript.split('\n')) {
    if (line.startsWith('host ')) answers.push([]);
    else if (line.startsWith('pedal ') && answers.length) {
      answers[answers.length - 1].push(line.slice(6).split(' ').map((hex) => parseInt(hex, 16)));
    }
  }
  return answers;
}

async function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const runs = Number(option('--runs', 5));
  const slowdown = Number(option('--cpu-slowdown', 1));
  const kvUpdate = option('--kv-update', path.resolve(__dirname, '../../build/default/cli/kv-update'));
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-spans-'));
  const file = path.join(folder, 'run.txt');
  execFileSync(kvUpdate, ['--simulate', '--transcript', file], { stdio: 'ignore' });
  const answers = answersOf(fs.readFileSync(file, 'utf8'));
  fs.rmSync(folder, { recursive: true, force: true });

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const percentile90 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];
  const figures = { program: [], program90: [], device: [], plan: [] };
  const server = await web.serve();
  const browser = await web.launch();
  try {
    for (let run = 0; run < runs; ++run) {
      const page = await (await browser.createBrowserContext()).newPage();
      await page.evaluateOnNewDocument(installAnsweringMidi, answers);
      if (slowdown > 1) await page.emulateCPUThrottling(slowdown);
      await page.goto(`${server.origin}/`);
      await web.dialogReady(page);
      await page.click('#execute');
      const ended = await web.runEnded(page);
      if (ended.status !== 'Version update completed.') throw new Error(`run ${run + 1}: ${ended.box?.text}`);
      const spans = await page.evaluate(() => Module.kvMidiBridge.spans);
      figures.program.push(median(spans.program));
      figures.program90.push(percentile90(spans.program));
      figures.device.push(median(spans.device));
      figures.plan.push((await web.planFigures(page)).msPerExchange);
      await page.browserContext().close();
    }
  } finally {
    await browser.close();
    server.stop();
  }
  console.log(`runs ${runs}`);
  console.log(`program_half_ms ${median(figures.program).toFixed(3)} ms`);
  console.log(`program_half_p90_ms ${median(figures.program90).toFixed(3)} ms`);
  console.log(`device_half_ms ${median(figures.device).toFixed(3)} ms`);
  console.log(`plan_ms_per_exchange ${median(figures.plan).toFixed(3)} ms`);
}

main().catch((error) => {
  console.error(`bridge_spans: ${error.message}`);
  process.exit(1);
});
