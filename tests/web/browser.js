// What every browser test needs: the page served the way scripts/serve-web.sh
// serves it, and Debian's Chromium, headless, driven through the DevTools
// protocol with MIDI granted or refused for the page's origin, or Debian's
// Firefox ESR through WebDriver BiDi.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const sourceDir = path.resolve(__dirname, '../..');
const pageDir = process.env.KV_WEB_DIR || path.join(sourceDir, 'build/web/kv-updater-web');
const chromium = process.env.KV_CHROMIUM || '/usr/bin/chromium';
const firefox = process.env.KV_FIREFOX || '/usr/bin/firefox-esr';
// Every wait in these tests is this many times its plain length: a loaded
// machine, or one that emulates another, sets it higher.
const timeScale = Number(process.env.KV_TEST_TIME_SCALE || 1);
const scaled = (ms) => Math.round(ms * timeScale);

// Serves `dir` on a free port; resolves to { origin, stop }.
function serve(dir = pageDir) {
  return new Promise((resolve, reject) => {
    const server = spawn('bash', [path.join(sourceDir, 'scripts/serve-web.sh'), '--port', '0', dir],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const found = /http:\/\/localhost:(\d+)\//.exec(seen);
      if (found) resolve({ origin: `http://localhost:${found[1]}`, stop: () => server.kill('SIGTERM') });
    });
    server.on('exit', (code) => reject(new Error(`serve-web.sh ended (${code}) before serving: ${seen}`)));
  });
}

// Chromium as the machine's probes run it, with a profile of its own; any
// of puppeteer's own switches named in `withoutDefaults` left out.
async function launch(extraArgs = [], withoutDefaults = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    timeout: scaled(30000),
    protocolTimeout: scaled(180000),
    ignoreDefaultArgs: withoutDefaults,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', ...extraArgs],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// MIDI with SysEx for `origin`: 'granted' or 'denied', in the browser
// context `context` (a setting without one is the default context's, which
// no page of openPage's own context sees). The session that set it stays
// open with the browser: in the emulated machine a grant was seen gone
// ("prompt" again) once its session had been detached.
async function setMidiPermission(browser, origin, setting, context = null) {
  const session = await browser.target().createCDPSession();
  const where = context ? { browserContextId: context.id } : {};
  if (setting === 'granted') {
    await session.send('Browser.grantPermissions', { origin, permissions: ['midi', 'midiSysex'], ...where });
  } else {
    for (const sysex of [false, true]) {
      await session.send('Browser.setPermission', { origin, permission: { name: 'midi', sysex }, setting, ...where });
    }
  }
}

// A page at `address` that reports its console and errors to `log`, in a
// browser context of its own unless one is given: tabs of one context are
// copies of one user's updater and number themselves.
async function openPage(browser, address, log = [], context = null) {
  const page = await (context || (await browser.createBrowserContext())).newPage();
  page.on('console', (message) => log.push(`console.${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => log.push(`pageerror: ${error.message}`));
  await page.goto(address, { waitUntil: 'load', timeout: scaled(60000) });
  return page;
}

// Resolves once the dialog is drawn with its title; rejects with the page's
// notice when the page refused to start.
async function dialogReady(page) {
  await page.waitForFunction(() => document.getElementById('title').textContent.length > 0 ||
                                   !document.getElementById('notice').hidden, { timeout: scaled(60000) });
  const notice = await page.$eval('#notice', (element) => (element.hidden ? '' : element.textContent));
  if (notice) throw new Error(`the page did not start: ${notice}`);
}

// What the user sees of the dialog.
function dialogState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const list = (select) => ({
      entries: Array.from(select.options, (option) => option.textContent),
      selection: select.selectedIndex,
    });
    return {
      title: $('title').textContent,
      inList: list($('in-list')),
      outList: list($('out-list')),
      step: $('step').value,
      status: $('status').value,
      progress: [$('progress').value, $('progress').max],
      executeEnabled: !$('execute').disabled,
      listsEnabled: !$('in-list').disabled && !$('out-list').disabled,
      rescanEnabled: !$('rescan').disabled,
      box: $('box').open ? { caption: $('box-caption').textContent, text: $('box-text').textContent } : null,
      supportOffered: !$('support').hidden,
      footnote: $('footnote').textContent,
      notice: $('notice').hidden ? '' : $('notice').textContent,
    };
  });
}

// Resolves once the run has ended: an error box, or the completion text
// with the lists back and Execute disabled. Resolves to the dialog's state
// then. Each look costs the page's main thread, which every MIDI message
// passes through: an emulated machine looks less often.
// A run that does not end fails with what the page showed then (its step
// and progress say where the run stopped) and the last lines of `log`, the
// page's console.
async function runEnded(page, limitMs = 120000, pollingMs = 50, log = []) {
  try {
    await page.waitForFunction(() => document.getElementById('box').open ||
                                     (document.getElementById('status').value === 'Version update completed.' &&
                                      !document.getElementById('in-list').disabled &&
                                      document.getElementById('execute').disabled),
                               { timeout: scaled(limitMs), polling: pollingMs });
  } catch (error) {
    const shown = await dialogState(page).catch((why) => `(unreadable: ${why.message})`);
    // The program's own state beside the drawn one: a program that stands
    // still and a page that no longer draws look alike on the screen.
    const program = await page.evaluate(() => {
      const { texts, progress, running, box } = Module.kvSnapshot(Module.kvPage.view);
      return { texts, progress, running, box, drawCost: Module.kvPage.drawCost };
    }).catch((why) => `(unreadable: ${why.message})`);
    throw new Error(`the run did not end: ${error.message}\nthe dialog then: ${JSON.stringify(shown)}\n` +
                    `the program then: ${JSON.stringify(program)}\n` +
                    `the page's last console lines:\n${log.slice(-40).join('\n')}`);
  }
  return dialogState(page);
}

// Firefox ESR, headless, with a profile puppeteer makes and removes. Its
// Web MIDI is gated behind a permission add-on it generates per site; the
// testing preferences stand in for the user's answer (with ?sim no MIDI is
// used at all).
async function launchFirefox() {
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: firefox,
    headless: true,
    timeout: scaled(60000),
    protocolTimeout: scaled(180000),
    extraPrefsFirefox: { 'dom.webmidi.gated': false, 'midi.prompt.testing': true, 'midi.testing': true },
  });
}

// The accessibility rules axe-core checks, run inside the page; resolves to
// one line per violation (its rule and the elements), none when clean.
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document);
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  });
}

// Where the page overflows the viewport across: every visible control whose
// box is cut by its left or right edge, and the document itself when it
// scrolls sideways. Empty when everything fits.
function overflowAcross(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const found = [];
    if (document.documentElement.scrollWidth > width) {
      found.push(`document: scrollWidth ${document.documentElement.scrollWidth} > ${width}`);
    }
    for (const element of document.querySelectorAll('button, select, progress, output, a, input, [role=menuitem]')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;  // not shown
      if (box.left < 0 || box.right > width) found.push(`#${element.id}: ${box.left}..${box.right} of ${width}`);
    }
    return found;
  });
}

module.exports = {
  pageDir, scaled, serve, launch, launchFirefox, setMidiPermission, openPage, dialogReady, dialogState, runEnded,
  axeViolations, overflowAcross,
};

// The last run's timing as the page's view recorded it: the wall time of the
// nine plan steps and their exchanges (1,908 chunks and 5 erases).
const PLAN_EXCHANGES = 1908 + 5;
async function planFigures(page) {
  const snapshot = await page.evaluate(() => Module.kvSnapshot(Module.kvPage.view));
  const first = snapshot.steps.find(([text]) => text === '1/9');
  if (!first || snapshot.runEndedMs < 0) return null;
  // As kv-bench measures it: from the first step to the last acknowledgement
  // (the bar's last move), without the finish request after the plan.
  const planMs = snapshot.progressMovedMs - first[1];
  return { planMs, exchanges: PLAN_EXCHANGES, msPerExchange: planMs / PLAN_EXCHANGES };
}

module.exports.planFigures = planFigures;
