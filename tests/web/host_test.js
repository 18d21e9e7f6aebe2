// The page as a pedal maker publishes it: its folder on a plain static host
// that sends no special headers. Its service worker makes it cross-origin
// isolated there, keeps it for offline use, makes it installable, and
// replaces it with a new build at the next visit, never during an update.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const web = require('./browser');
const { serveStatic } = require('./static_server');

// The page as it stands, once its service worker has settled it.
function pageState(page) {
  return page.evaluate(async () => ({
    isolated: window.crossOriginIsolated,
    controlled: navigator.serviceWorker.controller !== null,
    build: document.querySelector('meta[name="kv-test-build"]')?.content || 'first',
    caches: await caches.keys(),
  }));
}

// What the host was asked for, but for the service worker's own script,
// which the browser looks at for a new build on its own.
function askedOfHost(host) {
  return [...host.requests].filter(([file]) => file !== '/sw.js').reduce((sum, [, count]) => sum + count, 0);
}

// A reload as the user's: the page's own. (DevTools' reload of a page that
// has reloaded itself into cross-origin isolation brought back its first,
// uncontrolled document in Chromium 156.)
async function reload(page) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: web.scaled(60000) }),
                     page.evaluate(() => location.reload())]);
}

async function completeUpdate(page) {
  await web.dialogReady(page);
  await page.click('#execute');
  const ended = await web.runEnded(page);
  assert.equal(ended.box, null, ended.box?.text);
  assert.equal(ended.status, 'Version update completed.');
}

describe('the page on a static host without special headers', () => {
  let folder;
  let host;
  let browser;
  before(async () => {
    // A copy, which the new-build case changes.
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-host-'));
    fs.cpSync(web.pageDir, folder, { recursive: true });
    host = await serveStatic(folder);
    browser = await web.launch();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it('isolates itself with one reload, completes an update, and its threads never wait for a worker', async () => {
    const log = [];
    // The browser's own profile: Chromium installs nothing from an incognito context.
    const page = await browser.defaultBrowserContext().newPage();
    page.on('console', (message) => log.push(`console.${message.type()}: ${message.text()}`));
    // Every web worker the page makes: the program's thread pool, made at
    // its start. A thread started later without a free one in the pool
    // would wait for a new worker (or, started from a thread, hang).
    await page.evaluateOnNewDocument(() => {
      const Plain = window.Worker;
      window.kvWorkersMade = 0;
      window.Worker = function (...args) {
        window.kvWorkersMade += 1;
        return new Plain(...args);
      };
      window.Worker.prototype = Plain.prototype;
    });
    let loads = 0;
    page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) loads += 1; });
    await page.goto(`${host.origin}/?sim`, { waitUntil: 'load', timeout: web.scaled(60000) });
    await web.dialogReady(page);
    const state = await pageState(page);
    assert.ok(state.isolated && state.controlled, JSON.stringify(state));
    assert.equal(loads, 2, 'the first visit and its one reload');
    const pool = await page.evaluate(() => window.kvWorkersMade);
    assert.ok(pool > 0);

    // Two runs and a Rescan: every thread the program starts finds a worker.
    await page.click('#execute');
    assert.equal((await web.runEnded(page, 120000, 50, log)).status, 'Version update completed.', log.join('\n'));
    await page.click('#rescan');
    await page.waitForFunction(() => !document.getElementById('execute').disabled);
    await page.click('#execute');
    assert.equal((await web.runEnded(page, 120000, 50, log)).status, 'Version update completed.', log.join('\n'));
    assert.equal(await page.evaluate(() => window.kvWorkersMade), pool, 'no web worker made after the start');

    // Installable: Chromium finds nothing missing.
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);

    // Offline: the page opens from what the worker kept and updates a pedal.
    const asked = askedOfHost(host);
    await page.setOfflineMode(true);
    await reload(page);
    await completeUpdate(page);
    assert.ok((await pageState(page)).isolated);
    assert.equal(askedOfHost(host), asked, 'nothing asked of the host offline');
    await page.setOfflineMode(false);
    await page.close();
  });

  it('takes a new build at the next visit, never during an update', async () => {
    const context = await browser.createBrowserContext();
    const running = await web.openPage(browser, `${host.origin}/?sim&reply-delay-ms=2`, [], context);
    await web.dialogReady(running);
    assert.equal((await pageState(running)).build, 'first');

    // The host gets a new build (one the tests can tell apart) during a run.
    await running.click('#execute');
    await running.waitForFunction(() => /^[1-9]\/9$/.test(document.getElementById('step').value),
                                  { timeout: web.scaled(30000) });
    const html = path.join(folder, 'index.html');
    fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<head>', '<head>\n<meta name="kv-test-build" content="second">'));
    const worker = path.join(folder, 'sw.js');
    fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/^const VERSION = '([^']*)';$/m, "const VERSION = '$1-second';"));
    await running.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update();
      while (!registration.waiting) await new Promise((resolve) => setTimeout(resolve, 50));
    });

    // A second page opened meanwhile keeps the running page's build.
    const second = await web.openPage(browser, `${host.origin}/?sim`, [], context);
    await web.dialogReady(second);
    assert.equal((await pageState(second)).build, 'first');
    await second.close();

    const ended = await web.runEnded(running);
    assert.equal(ended.status, 'Version update completed.', ended.box?.text);
    assert.equal((await pageState(running)).build, 'first');

    // The next visit, with no other page open: the new build, alone in the cache.
    await reload(running);
    await completeUpdate(running);
    const state = await pageState(running);
    assert.equal(state.build, 'second');
    assert.ok(state.isolated);
    assert.equal(state.caches.length, 1, state.caches.join(', '));
    assert.match(state.caches[0], /-second$/);
    await context.close();
  });
});
