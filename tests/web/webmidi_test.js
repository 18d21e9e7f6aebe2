// The Web MIDI driver and the page's bridge in a real browser, without a
// device: the page's MIDI access is replaced by ports made in the page, the
// output's messages go to this test, and the "pedal" answers by replaying
// the transcript of a run of kv-update against its simulated pedal, message
// by message: every byte the page sends must be the byte the desktop sent.
// So the whole path (the driver's names and preselection, SysEx whole in
// both directions, nothing sent before Execute, a port that turns
// "disconnected" ending the run as a pulled-out pedal does) is tried here,
// and the real kernel path in the test machine.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const web = require('./browser');

const kvUpdate = process.env.KV_UPDATE;

// The page's MIDI access, before the page's script runs: one input and one
// output named as the Linux sequencer names a USB pedal's first port, and a
// synthesizer's before them. The "pedal" replays `lines` (a transcript) in
// the page itself, so an answer never waits for this test's process: each
// host message must be the next host line, and is answered by the pedal
// lines after it. With `pullAt`, the pedal is pulled out instead of
// answering the pullAt-th host message. What happened is in window.kvReplay.
function installFakeMidi(lines, pullAt) {
  class Port extends EventTarget {
    constructor(id, name, type) {
      super();
      Object.assign(this, { id, name, type, manufacturer: '', version: '', state: 'connected', connection: 'closed' });
    }
    open() { this.connection = 'open'; return Promise.resolve(this); }
    close() { this.connection = 'closed'; return Promise.resolve(this); }
  }
  const access = new EventTarget();
  const synthIn = new Port('in-0', 'Synth MIDI 1', 'input');
  const synthOut = new Port('out-0', 'Synth MIDI 1', 'output');
  const pedalIn = new Port('in-1', 'TARVO KV Series MIDI 1', 'input');
  const pedalOut = new Port('out-1', 'TARVO KV Series MIDI 1', 'output');
  const replay = { next: 0, heard: 0, mismatch: null, pulledAt: 0, total: lines.length };
  window.kvReplay = replay;
  const deliver = (bytes) => {
    const event = new Event('midimessage');
    event.data = new Uint8Array(bytes);
    pedalIn.dispatchEvent(event);
  };
  const pull = () => {
    for (const port of [pedalIn, pedalOut]) {
      port.state = 'disconnected';
      const event = new Event('statechange');
      event.port = port;
      access.dispatchEvent(event);
    }
  };
  synthOut.send = () => {};
  pedalOut.send = (data) => {
    if (pedalOut.state === 'disconnected') throw new DOMException('the port is gone', 'InvalidStateError');
    replay.heard += 1;
    if (replay.heard === pullAt) {
      replay.pulledAt = Date.now();
      setTimeout(pull, 0);
      return;
    }
    const line = 'host ' + Array.from(data, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
    if (lines[replay.next] !== line) {
      replay.mismatch ??= `message ${replay.heard}: expected ${String(lines[replay.next]).slice(0, 80)}, got ${line.slice(0, 80)}`;
      return;
    }
    replay.next += 1;
    const answers = [];
    while (replay.next < lines.length && lines[replay.next].startsWith('pedal ')) {
      answers.push(lines[replay.next].slice(6).split(' ').map((hex) => parseInt(hex, 16)));
      replay.next += 1;
    }
    // After the send has returned, as a device's answer comes.
    setTimeout(() => answers.forEach(deliver), 0);
  };
  Object.assign(access, {
    sysexEnabled: true,
    inputs: new Map([[synthIn.id, synthIn], [pedalIn.id, pedalIn]]),
    outputs: new Map([[synthOut.id, synthOut], [pedalOut.id, pedalOut]]),
  });
  navigator.requestMIDIAccess = () => Promise.resolve(access);
}

const missing = !kvUpdate ? 'KV_UPDATE (kv-update) is not given'
  : !fs.existsSync(path.join(web.pageDir, 'index.html')) ? `no page in ${web.pageDir} (cmake --build --preset web)`
  : false;

describe('the page over Web MIDI ports', { skip: missing }, () => {
  let server;
  let browser;
  let transcript;
  before(async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-replay-'));
    const file = path.join(folder, 'run.txt');
    execFileSync(kvUpdate, ['--simulate', '--transcript', file], { stdio: 'ignore' });
    transcript = fs.readFileSync(file, 'utf8');
    fs.rmSync(folder, { recursive: true, force: true });
    server = await web.serve();
    browser = await web.launch();
  });
  after(async () => {
    await browser?.close();
    server?.stop();
  });

  async function pageWithPedal(pullAt = 0) {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.evaluateOnNewDocument(installFakeMidi, transcript.split('\n').filter(Boolean), pullAt);
    await page.goto(`${server.origin}/`);
    await web.dialogReady(page);
    return page;
  }
  const replay = (page) => page.evaluate(() => window.kvReplay);

  it('lists the ports by product name, preselects the pedal, sends nothing before Execute, then updates it', async () => {
    const page = await pageWithPedal();
    const ready = await web.dialogState(page);
    assert.deepEqual(ready.inList, { entries: ['Synth', 'TARVO KV Series'], selection: 1 });
    assert.deepEqual(ready.outList, { entries: ['Synth', 'TARVO KV Series'], selection: 1 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await replay(page)).heard, 0, 'nothing is sent before Execute');

    await page.click('#execute');
    const done = await web.runEnded(page);
    const pedal = await replay(page);
    assert.equal(pedal.mismatch, null);
    assert.equal(done.box, null);
    assert.equal(done.step, '9/9');
    assert.equal(done.status, 'Version update completed.');
    assert.equal(pedal.next, pedal.total, 'every message of the desktop run, in order');
    await page.browserContext().close();
  });

  it('ends the run as a pulled-out pedal does when the port turns disconnected', async () => {
    // Pulled while the host waits for the answer to the tenth write chunk.
    const hostLines = transcript.split('\n').filter((line) => line.startsWith('host '));
    const firstChunk = hostLines.findIndex((line) => line.length > 1000);
    const page = await pageWithPedal(firstChunk + 10);
    await page.click('#execute');
    const ended = await web.runEnded(page, 60000);
    const pedal = await replay(page);
    const reported = await page.evaluate(() => Date.now());
    const seconds = (reported - pedal.pulledAt) / 1000;
    assert.ok(pedal.pulledAt > 0, 'the pull happened');
    assert.equal(pedal.mismatch, null);
    assert.deepEqual(ended.box, { caption: 'Error', text: 'Time out error(2)' });
    assert.ok(seconds < 5, `the report came ${seconds} s after the pull`);
    await page.browserContext().close();
  });
});
