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
// Execute, the update over the USB pedal, the pedal pulled out in the
// middle of the chunks, a whole update over snd-virmidi on ports chosen by
// hand, and a refused permission. Every wait is bounded; the program runs
// with the production waits. The figures are printed, never judged: the
// machine is emulated and shared.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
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
  let pageUsb = null;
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
    browser = await web.launch(['--enable-logging=stderr', '--vmodule=*midi*=1']);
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
    const { ended, wallMs, planMs } = await execute(page, 600000);
    const verified = await usbPedal.stop();
    const pedal = usbPedal;
    usbPedal = null;
    assert.equal(ended.box, null, `${JSON.stringify(ended.box)}\n${pedal.tail()}\n${log.join('\n')}`);
    assert.equal(ended.step, '9/9');
    assert.equal(ended.status, COMPLETED);
    assert.ok(verified, read(pedal.log));
    pageUsb = { wallMs, planMs };
    console.log(`figure: the page over USB (Web MIDI): wall_ms ${wallMs} plan_ms ${planMs.toFixed(0)} ` +
                `ms_per_exchange ${perExchange(planMs)}`);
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
                               { timeout: web.scaled(120000), polling: LOOK_MS });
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

  it('over snd-virmidi, the ports chosen by hand: 9/9, completed, the flash verifies', async () => {
    assert.ok(page, 'the page is open');
    const pedal = await Pedal.start('virmidi', 'hw:0,0');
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
    console.log(`figure: the page over snd-virmidi (Web MIDI): wall_ms ${wallMs} plan_ms ${planMs.toFixed(0)} ` +
                `ms_per_exchange ${perExchange(planMs)}`);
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

  it('prints the page\'s figures beside kv-update\'s over the same USB device', () => {
    assert.ok(pageUsb && kvUpdateMs > 0, 'both updates over USB completed');
    console.log(`figure: ms_per_exchange over USB (emulated): page ${perExchange(pageUsb.planMs)} (plan span), ` +
                `page ${perExchange(pageUsb.wallMs)} (Execute to completion), kv-update ${perExchange(kvUpdateMs)} ` +
                `(start to exit); page plan / kv-update ${(pageUsb.planMs / kvUpdateMs).toFixed(2)}`);
  });
});
