// The page over Web MIDI through a real kernel: runs inside the test machine
// (tests/web/webmidi_vm.sh boots it with scripts/alsa-vm.sh --browser
// --usb-pedals 1), with Debian's Chromium headless and kv-pedal-sim on
// snd-virmidi's hw:0,0 and on a USB MIDI pedal's own side.
//
//   KV_UPDATE=... KV_PEDAL_SIM=... KV_USB_PEDALS=... node webmidi_vm_test.js
//
// In one boot and one page: kv-update over the USB pedal first (the figure
// the page's is set beside; Chromium holds the pedal's ports once it runs),
// the page's lists with the USB pedal preselected and nothing sent before
// Execute, the update over the USB pedal in front and again in a background
// tab, Web MIDI's own round trip of the same messages from a page with no
// program (the floor), the pedal pulled out in the middle of the chunks, a
// whole update over snd-virmidi on ports chosen by hand with one chunk's
// answer lost, a refused permission, and Firefox ESR over the USB pedal.
// Chromium runs with the throttling of background tabs a user's has. Every
// wait is bounded; the program runs with the production waits. The figures
// are printed, never judged: the machine is emulated and shared. The
// machine's kernel log is kept beside the runs' (dmesg.txt).
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const puppeteer = require('puppeteer-core');
const web = require('./browser');

const updateProgram = process.env.KV_UPDATE;
const pedalProgram = process.env.KV_PEDAL_SIM;
const usbPedals = process.env.KV_USB_PEDALS;
const work = process.cwd();
// Erase requests and write-data messages of a whole update.
const EXCHANGES = 1913;
const COMPLETED = 'Version update completed.';
// How long after the pull the page must show its report: what a user waits
// for at most, so not scaled.
const PULL_REPORT_MS = 5000;
// How often the test looks at the page during a run (see web.runEnded).
const LOOK_MS = 500;
// The page with no program whose round trips are the floor of the page's.
const ROUND_TRIP_DIR = path.join(__dirname, '../../bench/web/roundtrip');
// Write-data messages of a whole update: all of them go in that floor's
// measurement, with the steps that lead to them (identity, update mode, the
// erases).
const CHUNKS = 1908;
const WRITE_DATA_BYTES = 2359;
const FIREFOX = process.env.KV_FIREFOX || '/usr/bin/firefox-esr';
// The USB pedal's ports as Firefox names them: "<client>:<port> <client
// number>:<port number>" of the ALSA sequencer, the client being the card of
// the pedal's USB product name ("TARVO KV Series:TARVO KV Series MIDI 1
// 20:0"); its list also holds the pedal's own side, "f_midi:f_midi 80:0",
// which the simulated pedal holds.
const FIREFOX_PEDAL = /^TARVO KV Series/;
// Chromium's switches that puppeteer adds and that would keep a background
// tab from being throttled as a user's is.
const UNTHROTTLED = ['--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
                     '--disable-renderer-backgrounding'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const perExchange = (ms) => (ms / EXCHANGES).toFixed(2);
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');
const timing = (what, since) => console.log(`timing: ${what}: ${((Date.now() - since) / 1000).toFixed(1)} s`);

async function until(condition, limitMs, what) {
  const deadline = Date.now() + web.scaled(limitMs);
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`${what}: not within ${web.scaled(limitMs)} ms`);
    await sleep(100);
  }
}

// A program run to its end: resolves to { code, output }.
function run(program, args) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('error', (error) => resolve({ code: 'not started', output: error.message }));
    child.on('exit', (code, signal) => resolve({ code: code ?? signal, output }));
  });
}

const usbDevice = async () => (await run('sh', [usbPedals, 'device', '1'])).output.trim();

const sum = (values) => values.reduce((total, value) => total + value, 0);
const median = (values) => (values.length ? [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] : NaN);

// The exchanges of a transcript up to its `chunks`-th write-data message:
// each host message with the number of the pedal's answers to it.
function transcriptExchanges(file, chunks) {
  const exchanges = [];
  let written = 0;
  for (const line of read(file).split('\n')) {
    if (line.startsWith('host ')) {
      if (written === chunks) break;
      const bytes = line.slice(5).split(' ').map((hex) => parseInt(hex, 16));
      exchanges.push({ bytes, answers: 0 });
      if (bytes.length === WRITE_DATA_BYTES) written += 1;
    } else if (line.startsWith('pedal ') && exchanges.length) {
      exchanges[exchanges.length - 1].answers += 1;
    }
  }
  return exchanges;
}

// The mean of each quarter of a run's exchange times in turn: whether what
// a median leaves out is spread over the run or gathered somewhere.
function quarterMeans(times) {
  const quarter = Math.ceil(times.length / 4);
  return [0, 1, 2, 3].map((q) => times.slice(q * quarter, (q + 1) * quarter))
    .map((part) => sum(part) / part.length);
}
const quarterText = (quarters) => `by quarter ${quarters.map((ms) => ms.toFixed(2)).join(', ')} ms`;

// What the page's bridge measured since it was last asked (see spans in
// ui/web/page/midi_bridge.js): the medians of the device's and the
// program's halves of an exchange; and the page's drawings that reached a
// frame (drawCosts in ui/web/page/page.js). Empties the lists.
async function takeSpans(page) {
  const spans = await page.evaluate(() => {
    const kept = Module.kvMidiBridge.spans;
    const taken = { device: kept.device, program: kept.program, drawings: Module.kvPage.drawCosts };
    kept.device = [];
    kept.program = [];
    // Else the next run's first span would reach back to this run's last
    // message.
    kept.lastSent = -1;
    kept.lastArrived = -1;
    Module.kvPage.drawCosts = [];
    return taken;
  });
  const quarters = quarterMeans(spans.device.map((ms, k) => ms + (spans.program[k] ?? 0)));
  return { device: median(spans.device), program: median(spans.program), count: spans.device.length, quarters,
           drawings: spans.drawings.length, drawingMs: sum(spans.drawings),
           drawingMedian: median(spans.drawings) };
}
const spanText = (spans) => `the browser and the device ${spans.device.toFixed(2)} ms, ` +
  `the program ${spans.program.toFixed(2)} ms (medians of ${spans.count}); ` +
  `an exchange's whole time ${quarterText(spans.quarters)}; ` +
  `${spans.drawings} drawings, ${spans.drawingMs.toFixed(0)} ms in all` +
  (spans.drawings ? ` (median ${spans.drawingMedian.toFixed(1)} ms)` : '');

// Resolves once the program's run has ended, looking at the program's own
// state from outside (a look is a DevTools call, which a background tab
// answers at once, where the page's own drawing and a poll in the page run
// on timers that a background tab throttles). Then resolves to the
// snapshot.
async function programRunEnded(page, limitMs) {
  const look = () => page.evaluate(() => Module.kvSnapshot(Module.kvPage.view));
  const deadline = Date.now() + web.scaled(limitMs);
  // First the run's start (the lists off), then its end: a box, or the
  // lists on again.
  let started = false;
  for (;;) {
    const state = await look();
    if (!started) started = state.runEndedMs < 0;
    if (started && (state.box.shown || state.runEndedMs >= 0)) return state;
    if (Date.now() > deadline) throw new Error(`the run did not end within ${web.scaled(limitMs)} ms`);
    await sleep(LOOK_MS);
  }
}

// Every pedal started and not yet ended, for the end of a failed case.
const running = new Set();

// kv-pedal-sim on the rawmidi device `device`, its output and transcript in
// the working folder under `name`.
class Pedal {
  constructor(name, device, options = []) {
    this.log = path.join(work, `pedal-${name}.log`);
    this.transcript = path.join(work, `pedal-${name}-transcript.txt`);
    fs.rmSync(this.transcript, { force: true });
    const out = fs.openSync(this.log, 'w');
    this.child = spawn(pedalProgram, ['--alsa', device, '--transcript', this.transcript, ...options],
                       { stdio: ['ignore', out, out] });
    fs.closeSync(out);
    running.add(this);
    this.exited = new Promise((resolve) => {
      this.child.on('error', (error) => {
        fs.appendFileSync(this.log, `${error.message}\n`);
        resolve('not started');
      });
      this.child.on('exit', (code, signal) => resolve(code ?? signal));
    }).finally(() => running.delete(this));
  }

  static async start(name, device, options) {
    const pedal = new Pedal(name, device, options);
    let ended = false;
    pedal.exited.then(() => { ended = true; });
    await until(() => read(pedal.log).includes('ready') || ended, 20000,
                `the pedal on ${device} starting`);
    assert.match(read(pedal.log), /ready/, `the pedal on ${device} did not start:\n${read(pedal.log)}`);
    return pedal;
  }

  // Ends the pedal (SIGTERM) and resolves to whether its flash holds the
  // images; its transcript is complete from then on.
  async stop() {
    this.child.kill('SIGTERM');
    const code = await Promise.race([this.exited, sleep(web.scaled(30000)).then(() => 'no exit')]);
    if (code === 'no exit') this.child.kill('SIGKILL');
    return code === 0 && /flash verified/.test(read(this.log));
  }

  // What the pedal's transcript says, cut to fit a report.
  tail(lines = 12) {
    return read(this.transcript).split('\n').slice(-lines - 1).map((line) => line.slice(0, 100)).join('\n');
  }
}

// The entry of snd-virmidi's hw:0,0 in a list, where the pedal listens: no
// pedal's name, so never preselected.
function virmidiEntry(list) {
  const entry = list.entries.find((text) => /VirMIDI.*0-0/.test(text));
  assert.ok(entry, `no port of snd-virmidi's hw:0,0 listed: ${JSON.stringify(list)}`);
  return entry;
}

// Rescan after a run, as a user starts another: the run's box first, if
// it left one.
async function rescan(page) {
  if (await page.$eval('#box', (box) => box.open)) {
    await page.click('#box-ok');
    await page.waitForFunction(() => !document.getElementById('box').open, { timeout: web.scaled(20000) });
  }
  await page.click('#rescan');
  await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(30000) });
}

// Chooses the entry named `entry` in the select `id` as a user does.
async function choose(page, id, entry) {
  await page.evaluate((selectId, text) => {
    const select = document.getElementById(selectId);
    select.selectedIndex = Array.from(select.options, (option) => option.textContent).indexOf(text);
    select.dispatchEvent(new Event('change'));
  }, id, entry);
  await page.waitForFunction((selectId, text) => {
    const select = document.getElementById(selectId);
    return select.selectedIndex >= 0 && select.options[select.selectedIndex].textContent === text;
  }, { timeout: web.scaled(20000) }, id, entry);
}

// Presses Execute and waits for the run's end; resolves to the dialog's
// state then, the page's own times of the run, and the wall time from the
// press to the end seen here.
async function execute(page, limitMs) {
  await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(20000) });
  const pressed = Date.now();
  await page.click('#execute');
  const ended = await web.runEnded(page, limitMs, LOOK_MS);
  const wallMs = Date.now() - pressed;
  const times = await page.evaluate(() => Module.kvSnapshot(Module.kvPage.view));
  const first = times.steps.find(([text]) => text === '1/9');
  const planMs = first ? times.runEndedMs - first[1] : NaN;
  return { ended, wallMs, planMs };
}

describe('the page over Web MIDI in the test machine', () => {
  let server;
  let browser;
  let page;  // one page for every run: each page load costs a minute or more here
  let usbPedal;  // the USB pedal's simulated side, held from before Chromium starts
  let kvUpdateMs = 0;
  let pageUsb = null;  // { wallMs, planMs, spans } of the run in front
  let pageUsbBackground = null;
  let roundTripMs = NaN;
  const log = [];

  before(async () => {
    console.log(`timing: the machine's boot to the test: ${fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]} s`);
    assert.ok(updateProgram && pedalProgram && usbPedals, 'KV_UPDATE, KV_PEDAL_SIM and KV_USB_PEDALS');
    server = await web.serve();
  });
  after(async () => {
    await browser?.close();
    // Chromium's helpers may hold its log's pipe a while after it ended.
    browser?.process()?.stderr?.destroy();
    server?.stop();
    for (const pedal of running) await pedal.stop();
    console.log(`timing: the machine's boot to the test's end: ${fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]} s`);
  });

  // Stops the USB pedal's simulated side and starts another with `options`.
  async function restartUsbPedal(name, options) {
    const verified = usbPedal ? await usbPedal.stop() : false;
    usbPedal = null;
    usbPedal = await Pedal.start(name, await usbDevice(), options);
    return verified;
  }

  // Before Chromium starts: it holds every input port it can from then on,
  // the host's side of the USB pedal among them.
  it('kv-update over the USB pedal: the figure the page is set beside', async () => {
    const pedal = await Pedal.start('kv-update-usb', await usbDevice());
    const started = Date.now();
    const result = await run(updateProgram, ['--transcript', path.join(work, 'kv-update-transcript.txt')]);
    const wallMs = Date.now() - started;
    const verified = await pedal.stop();
    assert.ok(result.code === 0 && result.output.includes(COMPLETED) && verified,
              `kv-update ${result.code}, flash verified ${verified}:\n${result.output.slice(-2000)}\n${pedal.tail()}`);
    kvUpdateMs = wallMs;
    console.log(`figure: kv-update over USB: wall_ms ${wallMs} ms_per_exchange ${perExchange(wallMs)}`);
  });

  it('the page lists the ports, preselects the USB pedal\'s and sends nothing before Execute', async () => {
    // The pedals hold their devices from before Chromium lists the ports,
    // as a pedal's firmware holds its side of the cable.
    const virmidiPedal = await Pedal.start('virmidi-idle', 'hw:0,0');
    await restartUsbPedal('usb-idle');
    let started = Date.now();
    browser = await web.launch(['--enable-logging=stderr', '--vmodule=*midi*=1'], UNTHROTTLED);
    timing('Chromium start', started);
    // Chromium's own log stays with the runs' (read all along, so a full
    // pipe never holds it up), with the MIDI service's ports it could not
    // open; how it ended goes to the page's log.
    browser.process().stderr.pipe(fs.createWriteStream(path.join(work, 'chromium.log')));
    browser.process().on('exit', (code, signal) => log.push(`Chromium ended: ${signal ?? code} (chromium.log)`));
    const context = await browser.createBrowserContext();
    await web.setMidiPermission(browser, server.origin, 'granted', context);
    started = Date.now();
    page = await web.openPage(browser, `${server.origin}/`, log, context);
    await web.dialogReady(page);
    timing('the page loaded with its ports listed', started);
    const listed = await web.dialogState(page);
    console.log(`note: IN ${JSON.stringify(listed.inList)} OUT ${JSON.stringify(listed.outList)}`);
    assert.equal(listed.inList.entries[listed.inList.selection], 'TARVO KV Series');
    assert.equal(listed.outList.entries[listed.outList.selection], 'TARVO KV Series');
    // The page's choice stands until Execute: then neither pedal may have
    // heard a byte.
    await choose(page, 'in-list', virmidiEntry(listed.inList));
    await choose(page, 'out-list', virmidiEntry(listed.outList));
    await sleep(web.scaled(1000));
    await virmidiPedal.stop();
    await restartUsbPedal('page-usb');
    assert.equal(read(virmidiPedal.transcript), '', 'the pedal on snd-virmidi heard the page before Execute');
    assert.equal(read(path.join(work, 'pedal-usb-idle-transcript.txt')), '',
                 'the USB pedal heard the page before Execute');
  });

  it('over the USB pedal, its ports preselected at load: 9/9, completed, the flash verifies', async () => {
    assert.ok(page && usbPedal, 'the page is open and the USB pedal started');
    await choose(page, 'in-list', 'TARVO KV Series');
    await choose(page, 'out-list', 'TARVO KV Series');
    await takeSpans(page);
    const { ended, wallMs, planMs } = await execute(page, 600000);
    const spans = await takeSpans(page);
    const verified = await usbPedal.stop();
    const pedal = usbPedal;
    usbPedal = null;
    assert.equal(ended.box, null, `${JSON.stringify(ended.box)}\n${pedal.tail()}\n${log.join('\n')}`);
    assert.equal(ended.step, '9/9');
    assert.equal(ended.status, COMPLETED);
    assert.ok(verified, read(pedal.log));
    pageUsb = { wallMs, planMs, spans };
    console.log(`figure: the page over USB (Web MIDI): wall_ms ${wallMs} plan_ms ${planMs.toFixed(0)} ` +
                `ms_per_exchange ${perExchange(planMs)}; an exchange's halves: ${spanText(spans)}`);
  });

  // Chromium throttles the timers of a tab in the background, and every
  // message of the page passes through its main thread: the update must
  // keep its pace there.
  it('over the USB pedal in a background tab from Execute on: 9/9, completed, the flash verifies', async () => {
    assert.ok(page, 'the page is open');
    await restartUsbPedal('page-usb-background');
    const pedal = usbPedal;
    await rescan(page);
    await choose(page, 'in-list', 'TARVO KV Series');
    await choose(page, 'out-list', 'TARVO KV Series');
    // Another tab of the same window, brought to the front right after
    // Execute: the page's tab is then hidden, as when a user switches tabs.
    const other = await page.browserContext().newPage();
    await page.bringToFront();
    await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(20000) });
    await takeSpans(page);
    await page.click('#execute');
    await other.bringToFront();
    const visibility = await page.evaluate(() => document.visibilityState);
    const state = await programRunEnded(page, 900000);
    const hiddenToTheEnd = await page.evaluate(() => document.visibilityState);
    const spans = await takeSpans(page);
    await page.bringToFront();
    await other.close();
    const ended = await web.runEnded(page, 60000, LOOK_MS);
    const verified = await pedal.stop();
    usbPedal = null;
    assert.equal(visibility, 'hidden', 'the page\'s tab was not in the background');
    assert.equal(hiddenToTheEnd, 'hidden', 'the page\'s tab came to the front during the run');
    assert.equal(ended.box, null, `${JSON.stringify(ended.box)}\n${pedal.tail()}\n${log.join('\n')}`);
    assert.equal(ended.status, COMPLETED);
    assert.ok(verified, read(pedal.log));
    const first = state.steps.find(([text]) => text === '1/9');
    const planMs = state.progressMovedMs - first[1];
    pageUsbBackground = { planMs, spans };
    console.log(`figure: the page over USB in a background tab: plan_ms ${planMs.toFixed(0)} ` +
                `ms_per_exchange ${perExchange(planMs)}; an exchange's halves: ${spanText(spans)}`);
  });

  // The floor: the same messages as the update's (kv-update's transcript,
  // identity to the last chunk) sent by a page with no program, each with
  // output.send, the next from the handler of its answer. Its figure is the
  // mean, as the page's is its whole time over its exchanges.
  it('Web MIDI\'s own round trip of a write-data message to the USB pedal, from a page with no program', async () => {
    assert.ok(browser, 'Chromium started');
    const exchanges = transcriptExchanges(path.join(work, 'kv-update-transcript.txt'), CHUNKS);
    const chunks = exchanges.filter(({ bytes }) => bytes.length === WRITE_DATA_BYTES).length;
    assert.equal(chunks, CHUNKS, 'kv-update\'s transcript holds the chunks');
    await restartUsbPedal('round-trip');
    const bare = await web.serve(ROUND_TRIP_DIR);
    const context = await browser.createBrowserContext();
    try {
      await web.setMidiPermission(browser, bare.origin, 'granted', context);
      const probe = await web.openPage(browser, `${bare.origin}/`, log, context);
      const result = await probe.evaluate((pattern, list, limitMs) => window.kvRoundTrip(pattern, list, limitMs),
                                          '^TARVO KV Series', exchanges, web.scaled(5000));
      assert.equal(result.error, undefined, `${result.error}\n${usbPedal.tail()}`);
      const chunkMs = result.ms.filter((ms, k) => exchanges[k].bytes.length === WRITE_DATA_BYTES);
      roundTripMs = sum(chunkMs) / chunkMs.length;
      console.log(`figure: Web MIDI round trip of a write-data message and its answer over USB, no program: ` +
                  `mean ${roundTripMs.toFixed(2)} ms, median ${median(chunkMs).toFixed(2)} ms of ${chunkMs.length}, ` +
                  `${quarterText(quarterMeans(chunkMs))} ` +
                  `(min ${Math.min(...chunkMs).toFixed(2)}, max ${Math.max(...chunkMs).toFixed(2)})`);
    } finally {
      await context.close();
      bare.stop();
    }
  });

  it('the USB pedal pulled out in the middle of the chunks: the dialog\'s report within 5 s', async () => {
    assert.ok(page, 'the page is open');
    // A pedal busy writing its flash answers each chunk 200 ms late, so the
    // first image's chunks take some 25 s and a pull a second into them
    // lands in a chunk's wait however slow the machine is.
    await restartUsbPedal('pull', ['--sim-slow-from-chunk', '0:200']);
    const pedal = usbPedal;
    await rescan(page);
    await choose(page, 'in-list', 'TARVO KV Series');
    await choose(page, 'out-list', 'TARVO KV Series');
    // The moment the box opens, and the moment the browser tells the page a
    // port has gone, by the page's own clock (the machine's).
    await page.evaluate(() => {
      const box = document.getElementById('box');
      window.kvBoxOpenedAt = 0;
      window.kvPortGoneAt = 0;
      new MutationObserver(() => {
        if (box.open && !window.kvBoxOpenedAt) window.kvBoxOpenedAt = Date.now();
      }).observe(box, { attributes: true });
      Module.kvMidiBridge.access.addEventListener('statechange', (event) => {
        if (event.port.state === 'disconnected' && !window.kvPortGoneAt) window.kvPortGoneAt = Date.now();
      });
    });
    await page.click('#execute');
    await page.waitForFunction(() => document.getElementById('step').value === '3/9',
                               { timeout: web.scaled(30000), polling: LOOK_MS }).catch(async (error) => {
      const shown = await web.dialogState(page).catch((why) => why.message);
      throw new Error(`${error.message}\nthe dialog then: ${JSON.stringify(shown)}\n${pedal.tail()}\n` +
                      log.slice(-40).join('\n'));
    });
    await sleep(1000);
    // The cable pulled out as the host sees it: the device leaves the bus
    // and the host's card with it. Unbinding the whole gadget (the desktop
    // tests' pull) would take the pedal's own side too, a card that exists
    // only in this machine and that Chromium lists but cannot open while
    // the simulated pedal holds it; Chromium's browser process ends at once
    // when such a port goes away (an index past its list of ports), which
    // no pedal on a cable does to a user.
    const pulled = Date.now();
    const pull = await run('sh', [usbPedals, 'disconnect', '1']);
    assert.equal(pull.code, 0, pull.output);
    const ended = await web.runEnded(page, 60000, LOOK_MS);
    const reportMs = (await page.evaluate(() => window.kvBoxOpenedAt)) - pulled;
    const portGoneAt = await page.evaluate(() => window.kvPortGoneAt);
    console.log(`timing: from the pull to the browser's news of a port gone: ${portGoneAt ? portGoneAt - pulled : 'none'} ms`);
    await pedal.stop();  // its own side stays, so it does not end by itself
    usbPedal = null;
    console.log(`timing: from the pull to the page's report: ${reportMs} ms`);
    assert.notEqual(ended.status, COMPLETED);
    assert.deepEqual(ended.box, { caption: 'Error', text: 'Time out error(2)' }, `${pedal.tail()}\n${log.join('\n')}`);
    assert.ok(reportMs >= 0 && reportMs < PULL_REPORT_MS, `the report came ${reportMs} ms after the pull`);
  });

  // A chunk the pedal never answers (as one cut short on its way, which the
  // pedal cannot take for a message): the page sends it again after the
  // chunk's wait, and the update goes on.
  it('over snd-virmidi, the ports chosen by hand, one chunk\'s answer lost: 9/9, completed, the flash verifies', async () => {
    assert.ok(page, 'the page is open');
    const pedal = await Pedal.start('virmidi', 'hw:0,0', ['--sim-drop-chunk', '300:1']);
    await rescan(page);
    const listed = await web.dialogState(page);
    await choose(page, 'in-list', virmidiEntry(listed.inList));
    await choose(page, 'out-list', virmidiEntry(listed.outList));
    const { ended, wallMs, planMs } = await execute(page, 600000);
    const verified = await pedal.stop();
    assert.equal(ended.box, null, `${JSON.stringify(ended.box)}\n${pedal.tail()}\n${log.join('\n')}`);
    assert.equal(ended.step, '9/9');
    assert.equal(ended.status, COMPLETED);
    assert.ok(verified, read(pedal.log));
    const lines = read(pedal.transcript).split('\n').filter((line) => line.startsWith('host '));
    const sentTwice = lines.filter((line, k) => k > 0 && line === lines[k - 1]).length;
    assert.equal(sentTwice, 1, 'the chunk whose answer was lost was sent again, once');
    console.log(`figure: the page over snd-virmidi (Web MIDI), one chunk sent again: wall_ms ${wallMs} ` +
                `plan_ms ${planMs.toFixed(0)} ms_per_exchange ${perExchange(planMs)}`);
  });

  it('a refused permission: the page says why and what to do', async () => {
    assert.ok(browser, 'Chromium started');
    const context = await browser.createBrowserContext();
    await web.setMidiPermission(browser, server.origin, 'denied', context);
    const started = Date.now();
    const refused = await web.openPage(browser, `${server.origin}/`, [], context);
    await refused.waitForSelector('#notice:not([hidden])', { timeout: web.scaled(60000) });
    timing('the refused page', started);
    assert.match(await refused.$eval('#notice', (element) => element.textContent),
                 /MIDI access was refused.*site settings/);
    assert.ok(await refused.$eval('#window', (element) => element.hidden), 'no dialog');
    await context.close();
  });

  // Last: Chromium is closed first, so that the pedal's ports and the
  // machine's memory are Firefox's alone.
  it('Firefox ESR over the USB pedal: its Web MIDI lists the pedal, and the page updates it', async (t) => {
    if (!fs.existsSync(FIREFOX)) {
      t.skip(`no ${FIREFOX} (scripts/install-deps.sh installs firefox-esr)`);
      return;
    }
    await browser?.close();
    browser = null;
    page = null;
    // The pull above left the USB pedal off the bus as the host sees it;
    // with Chromium closed (which ended when a card it listed left, see
    // testing.md) the pedal is unplugged and plugged in again, and the
    // host's card comes back.
    if (usbPedal) await usbPedal.stop();
    usbPedal = null;
    for (const step of ['pull', 'plug']) {
      const done = await run('sh', [usbPedals, step, '1']);
      assert.equal(done.code, 0, done.output);
    }
    await restartUsbPedal('firefox-usb');
    const pedal = usbPedal;
    const bare = await web.serve(ROUND_TRIP_DIR);
    let started = Date.now();
    // Web MIDI without the site permission add-on Firefox makes for a user,
    // and its question answered yes, as its own tests do.
    const firefox = await puppeteer.launch({
      browser: 'firefox', executablePath: FIREFOX, headless: true, timeout: web.scaled(60000),
      protocolTimeout: web.scaled(180000),
      extraPrefsFirefox: { 'dom.webmidi.gated': false, 'midi.prompt.testing': true,
                           'media.navigator.permission.disabled': true },
    });
    const firefoxLog = [];
    try {
      timing(`Firefox start (${await firefox.version()})`, started);
      const probe = await firefox.newPage();
      probe.on('console', (message) => firefoxLog.push(`console.${message.type()}: ${message.text()}`));
      await probe.goto(`${bare.origin}/`, { waitUntil: 'load', timeout: web.scaled(60000) });
      started = Date.now();
      const ports = await probe.evaluate((pattern) => window.kvListPorts(pattern), FIREFOX_PEDAL.source);
      timing('Firefox\'s MIDI access', started);
      console.log(`note: Firefox lists IN ${JSON.stringify(ports.all.inputs)} OUT ${JSON.stringify(ports.all.outputs)}`);
      if (!ports.inputs.length || !ports.outputs.length) {
        t.skip('Firefox\'s Web MIDI does not reach the USB pedal here');
        return;
      }
      await probe.close();
      started = Date.now();
      const updater = await firefox.newPage();
      updater.on('console', (message) => firefoxLog.push(`console.${message.type()}: ${message.text()}`));
      updater.on('pageerror', (error) => firefoxLog.push(`pageerror: ${error.message}`));
      await updater.goto(`${server.origin}/`, { waitUntil: 'load', timeout: web.scaled(120000) });
      await web.dialogReady(updater);
      timing('the page loaded in Firefox with its ports listed', started);
      const listed = await web.dialogState(updater);
      console.log(`note: the page in Firefox: IN ${JSON.stringify(listed.inList)} OUT ${JSON.stringify(listed.outList)}`);
      // Firefox names the ports its own way: the pedal's is the entry that
      // FIREFOX_PEDAL matches, preselected or not.
      const pedalEntry = (list) => list.entries.find((text) => FIREFOX_PEDAL.test(text));
      assert.ok(pedalEntry(listed.inList) && pedalEntry(listed.outList), 'the page lists the pedal in Firefox');
      await choose(updater, 'in-list', pedalEntry(listed.inList));
      await choose(updater, 'out-list', pedalEntry(listed.outList));
      const { ended, wallMs, planMs } = await execute(updater, 900000);
      const verified = await pedal.stop();
      usbPedal = null;
      assert.equal(ended.box, null, `${JSON.stringify(ended.box)}\n${pedal.tail()}\n${firefoxLog.join('\n')}`);
      assert.equal(ended.status, COMPLETED);
      assert.ok(verified, read(pedal.log));
      console.log(`figure: the page over USB in Firefox (Web MIDI): wall_ms ${wallMs} plan_ms ${planMs.toFixed(0)} ` +
                  `ms_per_exchange ${perExchange(planMs)}`);
    } finally {
      fs.writeFileSync(path.join(work, 'firefox.log'), firefoxLog.join('\n'));
      await firefox.close();
      bare.stop();
    }
  });

  it('prints the page\'s figures beside kv-update\'s and Web MIDI\'s own over the same USB device', () => {
    assert.ok(pageUsb && kvUpdateMs > 0, 'both updates over USB completed');
    const pageMs = pageUsb.planMs / EXCHANGES;
    console.log(`figure: ms_per_exchange over USB (emulated): page ${perExchange(pageUsb.planMs)} (plan span), ` +
                `page ${perExchange(pageUsb.wallMs)} (Execute to completion), kv-update ${perExchange(kvUpdateMs)} ` +
                `(start to exit); page plan / kv-update ${(pageUsb.planMs / kvUpdateMs).toFixed(2)}`);
    console.log(`figure: the page / Web MIDI's own round trip (no program): ${pageMs.toFixed(2)} / ` +
                `${roundTripMs.toFixed(2)} ms = ${(pageMs / roundTripMs).toFixed(2)}`);
    if (pageUsbBackground) {
      const backgroundMs = pageUsbBackground.planMs / EXCHANGES;
      console.log(`figure: the page in a background tab / Web MIDI's own round trip (no program): ` +
                  `${backgroundMs.toFixed(2)} / ${roundTripMs.toFixed(2)} ms = ${(backgroundMs / roundTripMs).toFixed(2)}`);
      console.log(`figure: the page in a background tab / in front: ${perExchange(pageUsbBackground.planMs)} / ` +
                  `${perExchange(pageUsb.planMs)} ms = ${(pageUsbBackground.planMs / pageUsb.planMs).toFixed(2)}`);
    }
  });
});
