// The page in a real browser on this machine, against the simulated pedals
// it carries (?sim): what a user sees and does, from loading the page to a
// finished update, a failed one and its support file, the keys during a run,
// two tabs, and each reason the page cannot start; at every width from a
// phone's to a desktop's, and clean for axe-core in every state reached.
// Chromium runs all of it; Firefox ESR the whole update, the widths, the
// focus and the loading line.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');
const web = require('./browser');

const screenshots = process.env.KV_WEB_SCREENSHOTS || path.join(os.tmpdir(), 'kv-web-screenshots');
fs.mkdirSync(screenshots, { recursive: true });

const readme = fs.readFileSync(path.resolve(__dirname, '../../README.md'), 'utf8');
// The README's advice for an error text, as plain text.
function readmeAdvice(text) {
  const section = readme.split('## When an update fails')[1];
  const row = section.split('\n').find((line) => line.startsWith(`| ${text} |`));
  assert.ok(row, `the README has a row for ${text}`);
  return row.split('|')[3].trim().replace(/`/g, '');
}

const assertClean = async (page, state) => assert.deepEqual(await web.axeViolations(page), [], `axe, ${state}`);

const WIDTHS = [[320, 640], [360, 740], [768, 1024], [1280, 800], [1920, 1080]];

for (const kind of ['chromium', 'firefox']) {
  const chromium = kind === 'chromium';
  const chromiumOnly = chromium ? it : it.skip;

  describe(`the page against its simulated pedal (${kind})`, () => {
    let server;
    let browser;
    before(async () => {
      server = await web.serve();
      browser = chromium ? await web.launch() : await web.launchFirefox();
    });
    after(async () => {
      await browser?.close();
      server?.stop();
    });

    it('completes a whole update, and keys pressed during it change nothing', async () => {
      const log = [];
      const page = await web.openPage(browser, `${server.origin}/?sim`, log);
      await web.dialogReady(page);
      await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(30000) });
      const ready = await web.dialogState(page);
      assert.equal(ready.title, 'TARVO KV-12 v2.00 Updater');
      assert.deepEqual(ready.inList, { entries: ['TARVO KV Series'], selection: 0 });
      assert.deepEqual(ready.outList, { entries: ['TARVO KV Series'], selection: 0 });
      assert.ok(ready.executeEnabled);
      // The page around the dialog: what to do, and that this pedal is simulated.
      const around = await page.evaluate(() => ({
        steps: Array.from(document.querySelectorAll('.steps li'), (li) => li.textContent),
        privacy: document.querySelector('.privacy').textContent,
        simulated: document.getElementById('sim-mark').checkVisibility(),
        loading: document.getElementById('loading').checkVisibility(),
      }));
      assert.equal(around.steps.length, 3);
      assert.match(around.steps[0], /USB.*MIDI interface.*both/);
      assert.match(around.steps[1], /firmware update mode/);
      assert.match(around.steps[2], /Execute.*allow MIDI.*system exclusive/);
      assert.match(around.privacy, /Nothing leaves this computer/);
      assert.ok(around.simulated && !around.loading);
      await assertClean(page, 'idle');
      await page.click('#menu-button');
      await page.waitForSelector('#menu:not([hidden])');
      await assertClean(page, 'window menu open');
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('#menu-button', (element) => element.getAttribute('aria-expanded')), 'false');

      // What the live region says during the run.
      await page.evaluate(() => {
        window.kvAnnounced = [];
        new MutationObserver(() => window.kvAnnounced.push(document.getElementById('announce').textContent))
          .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
      });
      await page.click('#execute');
      await page.waitForFunction(() => /^[1-9]\/9$/.test(document.getElementById('step').value),
                                 { timeout: web.scaled(30000) });
      const space = chromium ? 'Space' : ' ';
      for (const key of ['Enter', space, 'Escape', 'Enter']) await page.keyboard.press(key);
      // Not even on Exit, which a pointer uses to abandon a run.
      await page.focus('#exit');
      for (const key of ['Enter', space, 'Escape']) await page.keyboard.press(key);
      await assertClean(page, 'running');
      const running = await web.dialogState(page);
      assert.equal(running.box, null, 'no box during the run');
      assert.ok(!running.executeEnabled && !running.listsEnabled && !running.rescanEnabled);

      const done = await web.runEnded(page);
      await page.screenshot({ path: path.join(screenshots, 'page-completed.png') });
      assert.equal(done.box, null, log.join('\n'));
      assert.equal(done.step, '9/9');
      assert.equal(done.status, 'Version update completed.');
      assert.equal(done.progress[0], done.progress[1], 'a full bar');
      assert.ok(!done.executeEnabled && done.listsEnabled && done.rescanEnabled, 'Completed: only Rescan leads on');
      await page.waitForFunction(() => document.getElementById('footnote').textContent !== '');
      assert.match((await web.dialogState(page)).footnote, /flash verified: 4 images, 3907584 bytes match/);
      assert.ok(!(await web.dialogState(page)).supportOffered);
      // The page marks the completion around the dialog; the live region said
      // each step once and then the result, never the bytes sent.
      assert.ok(await page.$eval('#completed', (element) => element.checkVisibility()), 'the completion banner');
      assert.ok(await page.$eval('#window', (element) => element.classList.contains('completed')));
      const announced = await page.evaluate(() => window.kvAnnounced);
      assert.equal(announced.at(-1), 'Version update completed.', announced.join(' | '));
      const steps = announced.slice(0, -1).map((text) => Number(/^Step (\d) of 9$/.exec(text)?.[1]));
      assert.ok(steps.length > 0 && steps.every((n, k) => n > 0 && (k === 0 || n > steps[k - 1])), announced.join(' | '));
      await assertClean(page, 'completed');

      await page.click('#rescan');
      await page.waitForFunction(() => !document.getElementById('execute').disabled);
      await page.close();
    });

    it('fits every width from a phone to a desktop, after a failure too, with the README\'s advice', async () => {
      const page = await web.openPage(browser, `${server.origin}/?sim&chunk-status=3:8:7`);
      await web.dialogReady(page);
      await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(30000) });
      await page.setViewport({ width: 320, height: 640 });
      await page.click('#execute');
      const failed = await web.runEnded(page);
      assert.deepEqual(failed.box, { caption: 'Error', text: 'Transfer error occurred.' });
      assert.deepEqual(await web.overflowAcross(page), [], 'the message box at 320 px');
      await assertClean(page, 'message box open');
      await page.click('#box-ok');
      await page.waitForSelector('#support:not([hidden])');
      assert.equal(await page.$eval('#advice-text', (element) => element.textContent),
                   readmeAdvice('Transfer error occurred.'));
      assert.ok(await page.$eval('#advice', (element) => element.checkVisibility()));
      assert.equal(await page.$eval('#announce', (element) => element.textContent),
                   'The update did not complete: Transfer error occurred.');
      await assertClean(page, 'failed');
      for (const [width, height] of WIDTHS) {
        await page.setViewport({ width, height });
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await page.screenshot({ path: path.join(screenshots, `page-${kind}-${width}x${height}.png`), fullPage: true });
        assert.deepEqual(await web.overflowAcross(page), [], `${width}x${height}`);
      }
      await page.close();
    });

    it('shows focus on every control', async () => {
      const page = await web.openPage(browser, `${server.origin}/?sim`);
      await web.dialogReady(page);
      await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(30000) });
      const ring = () => {
        const style = getComputedStyle(document.activeElement);
        return { id: document.activeElement.id, ring: `${style.outlineStyle} ${style.outlineWidth} ${style.boxShadow}` };
      };
      const focused = [];
      for (let k = 0; k < 6; ++k) {
        await page.keyboard.press('Tab');
        focused.push(await page.evaluate(ring));
      }
      assert.deepEqual(focused.map((f) => f.id), ['menu-button', 'in-list', 'out-list', 'rescan', 'execute', 'exit']);
      await page.evaluate(() => document.activeElement.blur());
      for (const { id, ring: shown } of focused) {
        const plain = await page.$eval(`#${id}`, (element) => {
          const style = getComputedStyle(element);
          return `${style.outlineStyle} ${style.outlineWidth} ${style.boxShadow}`;
        });
        assert.notEqual(shown, plain, `#${id} looks the same focused`);
      }
      await page.close();
    });

    it('shows a loading line from the first paint, and enables Execute once the program is ready', async () => {
      const page = await (await browser.createBrowserContext()).newPage();
      await page.evaluateOnNewDocument(() => {
        window.kvLoading = [];
        new MutationObserver(() => {
          const line = document.getElementById('loading-text');
          const execute = document.getElementById('execute');
          if (line && line.textContent !== window.kvLoading.at(-1)?.text) {
            window.kvLoading.push({ text: line.textContent, executeEnabled: execute ? !execute.disabled : false });
          }
        }).observe(document, { childList: true, characterData: true, subtree: true });
      });
      await page.goto(`${server.origin}/?sim`);
      await web.dialogReady(page);
      await page.waitForFunction(() => !document.getElementById('execute').disabled, { timeout: web.scaled(30000) });
      const seen = await page.evaluate(() => window.kvLoading);
      assert.equal(seen[0].text, 'Loading the updater\u2026', 'the HTML\'s own line first');
      assert.ok(seen.some(({ text }) => /^Loading the updater: [\d.]+ of [\d.]+ MB \(\d+ %\)$/.test(text)), JSON.stringify(seen));
      assert.ok(seen.every(({ executeEnabled }) => !executeEnabled), 'Execute stays off while loading');
      assert.ok(!(await page.$eval('#loading', (element) => element.checkVisibility())), 'the line goes once ready');
      await page.browserContext().close();
    });

    chromiumOnly('draws the loading line with no script at all', async () => {
      const page = await (await browser.createBrowserContext()).newPage();
      await page.setJavaScriptEnabled(false);
      await page.goto(`${server.origin}/?sim`);
      const shown = await page.evaluate(() => ({
        loading: document.getElementById('loading').checkVisibility(),
        text: document.getElementById('loading-text').textContent,
        window: document.getElementById('window').checkVisibility(),
      }));
      assert.deepEqual(shown, { loading: true, text: 'Loading the updater\u2026', window: false });
      await page.browserContext().close();
    });

    // Exit leaves a page that says it has closed, whenever it is pressed: its
    // controls off, and a reload that does not ask first. Ten tries of each,
    // since the closed state once lost a race with the view's end.
    const exitPhases = [
      { name: 'before a run', query: '', before: async () => {} },
      {
        name: 'after a completed run', query: '', before: async (page) => {
          await page.click('#execute');
          assert.equal((await web.runEnded(page)).status, 'Version update completed.');
        },
      },
      {
        name: 'after a failed run', query: '&update-mode-status=11', before: async (page) => {
          await page.click('#execute');
          assert.ok((await web.runEnded(page)).box);
          await page.click('#box-ok');
          await page.waitForFunction(() => !document.getElementById('box').open);
        },
      },
      {
        name: 'during a run', query: '&reply-delay-ms=5', before: async (page) => {
          await page.click('#execute');
          await page.waitForFunction(() => document.getElementById('step').value === '7/9',
                                     { timeout: web.scaled(60000) });
        },
      },
    ];
    chromiumOnly('draws the closed state after Exit, before, after and during a run, ten times each', async () => {
      for (const phase of exitPhases) {
        const asked = [];
        const page = await web.openPage(browser, `${server.origin}/?sim${phase.query}`);
        page.on('dialog', async (dialog) => {
          asked.push(dialog.type());
          await dialog.accept();
        });
        for (let attempt = 1; attempt <= 10; ++attempt) {
          const where = `${phase.name}, try ${attempt}`;
          await web.dialogReady(page);
          await phase.before(page);
          await page.click('#exit');
          await page.waitForSelector('#ended:not([hidden])', { timeout: web.scaled(20000) })
            .catch(() => assert.fail(`${where}: the page did not say it has closed`));
          const closed = await page.evaluate(() => ({
            controls: Array.from(document.querySelectorAll('#window select, #window button[data-control], #menu-button'), (e) => e.disabled),
            running: Module.kvPage.running,
          }));
          assert.ok(closed.controls.every(Boolean), `${where}: every control off`);
          assert.equal(closed.running, false, where);
          await page.reload({ waitUntil: 'load', timeout: web.scaled(60000) });
          assert.deepEqual(asked, [], `${where}: the reload asked first`);
        }
        await page.browserContext().close();
      }
    });

    chromiumOnly('asks before the tab is closed during a run, and only then', async () => {
      const asked = [];
      const idle = await web.openPage(browser, `${server.origin}/?sim`);
      await web.dialogReady(idle);
      idle.on('dialog', (dialog) => asked.push(dialog.type()));
      await idle.close({ runBeforeUnload: true });
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.ok(idle.isClosed() && asked.length === 0, 'an idle page closes without a question');

      const page = await web.openPage(browser, `${server.origin}/?sim&reply-delay-ms=20`);
      await web.dialogReady(page);
      page.on('dialog', async (dialog) => {
        asked.push(dialog.type());
        await dialog.dismiss();  // stay on the page
      });
      await page.click('#execute');
      await page.waitForFunction(() => /^[1-9]\/9$/.test(document.getElementById('step').value),
                                 { timeout: web.scaled(30000) });
      await page.close({ runBeforeUnload: true });
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.deepEqual(asked, ['beforeunload']);
      assert.ok(!page.isClosed(), 'the run goes on');
      await page.browserContext().close();
    });

    // Each ends with the dialog's own error box, never with the completion.
    const faults = [
      { name: 'a pedal not in update mode', query: 'update-mode-status=11', text: 'Please use the firmware update mode.' },
      { name: 'a model it may not update', query: 'model=0x12', text: 'Illegal device connected.' },
      { name: 'a chunk the pedal keeps refusing', query: 'chunk-status=40:8:7', text: 'Transfer error occurred.' },
      { name: 'an erase the pedal refuses', query: 'erase-status=2:1:7', text: 'Transfer error occurred.' },
    ];
    for (const fault of faults) {
      chromiumOnly(`reports ${fault.name} with the dialog's text`, async () => {
        const page = await web.openPage(browser, `${server.origin}/?sim&${fault.query}`);
        await web.dialogReady(page);
        await page.click('#execute');
        const ended = await web.runEnded(page);
        assert.deepEqual(ended.box, { caption: 'Error', text: fault.text });
        assert.notEqual(ended.status, 'Version update completed.');
        await page.click('#box-ok');
        await page.waitForFunction(() => !document.getElementById('execute').disabled);
        assert.ok((await web.dialogState(page)).supportOffered);
        assert.equal(await page.$eval('#advice-text', (element) => element.textContent), readmeAdvice(fault.text));
        await page.close();
      });
    }

    chromiumOnly('offers the failed run as a support file: its transcript and the diagnostic log', async () => {
      const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-downloads-'));
      const context = await browser.createBrowserContext();
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior',
                         { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
      const page = await web.openPage(browser, `${server.origin}/?sim&chunk-status=3:8:7`, [], context);
      await web.dialogReady(page);
      await page.click('#execute');
      await web.runEnded(page);
      await page.click('#box-ok');
      await page.waitForSelector('#support:not([hidden])');
      await page.click('#support-file');
      const file = path.join(downloads, 'kv-updater-support.txt');
      const deadline = Date.now() + web.scaled(20000);
      while (!fs.existsSync(file) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
      const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean);
      const transcript = lines.filter((line) => !line.startsWith('# '));
      assert.ok(transcript.every((line) => /^(host|pedal)( [0-9A-F]{2})+$/.test(line)), transcript.find((l) => !/^(host|pedal)/.test(l)));
      assert.match(transcript[0], /^host F0 7E [0-9A-F]{2} 06 01 F7$/, 'the run starts with the identity request');
      // Chunk 3 went out seven times and was refused each time (status 8).
      assert.equal(transcript.filter((line) => line.startsWith('pedal ') && line.endsWith(' 08 F7')).length, 7);
      assert.ok(lines.some((line) => /^# \d{4}\/\d\d\/\d\d .*Transfer error occurred\./.test(line)), 'the log entries');
      await context.close();
      fs.rmSync(downloads, { recursive: true, force: true });
    });

    chromiumOnly('refuses a twenty-first copy', async () => {
      const context = await browser.createBrowserContext();
      // Twenty copies' claims, held by another tab of the same origin.
      const holder = await context.newPage();
      await holder.goto(`${server.origin}/icon-16.png`);
      await holder.evaluate(() => {
        const names = ['TARVO KV-12 v2.00 Updater'];
        for (let n = 2; n <= 20; ++n) names.push(`TARVO KV-12 v2.00 Updater (${n})`);
        return Promise.all(names.map((name) => new Promise((granted) => {
          navigator.locks.request(name, () => { granted(); return new Promise(() => {}); });
        })));
      });
      const page = await context.newPage();
      await page.goto(`${server.origin}/?sim`);
      await page.waitForSelector('#box[open]', { timeout: web.scaled(30000) });
      const box = await web.dialogState(page);
      assert.deepEqual(box.box, {
        caption: 'kv-updater', text: 'It is forbidden to launch more than 20 instance of this application.' });
      assert.ok(await page.$eval('#window', (element) => element.hidden), 'no dialog');
      await context.close();
    });

    chromiumOnly('numbers two tabs as two copies: tab 2 preselects the ports numbered 2', async () => {
      const context = await browser.createBrowserContext();
      const first = await web.openPage(browser, `${server.origin}/?sim&pedals=2`, [], context);
      await web.dialogReady(first);
      const second = await web.openPage(browser, `${server.origin}/?sim&pedals=2`, [], context);
      await web.dialogReady(second);
      const one = await web.dialogState(first);
      const two = await web.dialogState(second);
      assert.equal(one.title, 'TARVO KV-12 v2.00 Updater');
      assert.equal(two.title, 'TARVO KV-12 v2.00 Updater (2)');
      assert.equal(one.outList.entries[one.outList.selection], 'TARVO KV Series');
      assert.equal(two.outList.entries[two.outList.selection], 'TARVO KV Series (2)');
      assert.equal(two.inList.entries[two.inList.selection], 'TARVO KV Series (2)');
      await context.close();
    });
  });

}

describe('a page that cannot reach MIDI says why and what to do', () => {
  let server;
  let browser;
  before(async () => {
    server = await web.serve();
    browser = await web.launch(['--host-resolver-rules=MAP insecure.test 127.0.0.1']);
  });
  after(async () => {
    await browser?.close();
    server?.stop();
  });

  const notice = async (page) => {
    await page.waitForSelector('#notice:not([hidden])', { timeout: web.scaled(30000) });
    const text = await page.$eval('#notice', (element) => element.textContent);
    assert.ok(!(await page.$eval('#loading', (element) => element.checkVisibility())), 'no loading line');
    await assertClean(page, `notice: ${text}`);
    return text;
  };

  it('refused MIDI access', async () => {
    const context = await browser.createBrowserContext();
    await web.setMidiPermission(browser, server.origin, 'denied', context);
    const page = await web.openPage(browser, `${server.origin}/`, [], context);
    assert.match(await notice(page), /MIDI access was refused.*site settings/);
    assert.ok(await page.$eval('#window', (element) => element.hidden), 'no dialog');
    await page.close();
  });

  it('a system MIDI service the browser cannot start is not called a refusal', async () => {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.evaluateOnNewDocument(() => {
      navigator.requestMIDIAccess = () =>
        Promise.reject(new DOMException('Platform dependent initialization failed.', 'InvalidStateError'));
    });
    await page.goto(`${server.origin}/`);
    const text = await notice(page);
    assert.match(text, /could not reach this computer's MIDI service \(Platform dependent initialization failed\.\)/);
    assert.match(text, /snd-seq-midi/);
    assert.doesNotMatch(text, /refused/);
    await page.close();
  });

  it('a browser without Web MIDI', async () => {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.evaluateOnNewDocument(() => { delete Navigator.prototype.requestMIDIAccess; });
    await page.goto(`${server.origin}/`);
    assert.match(await notice(page), /no Web MIDI.*Chromium-based browser/);
    await page.close();
  });

  it('a page opened as a file', async () => {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.goto(`file://${path.join(web.pageDir, 'index.html')}`);
    assert.match(await notice(page), /opened as a file.*README-web\.txt/);
    await page.close();
  });

  // (with a service worker the page adds them itself: host_test.js)
  it('a server without the headers the page needs, in a browser without service workers', async () => {
    const plain = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '0'],
                        { cwd: web.pageDir, stdio: ['ignore', 'pipe', 'ignore'] });
    try {
      const port = await new Promise((resolve) => {
        let seen = '';
        plain.stdout.on('data', (chunk) => {
          seen += chunk;
          const found = / port (\d+) /.exec(seen);
          if (found) resolve(found[1]);
        });
      });
      const page = await (await browser.createBrowserContext()).newPage();
      await page.evaluateOnNewDocument(() => { delete Navigator.prototype.serviceWorker; });
      await page.goto(`http://localhost:${port}/`);
      assert.match(await notice(page), /did not send the two headers.*Cross-Origin-Opener-Policy/);
      await page.close();
    } finally {
      plain.kill();
    }
  });

  it('an insecure origin', async () => {
    const port = new URL(server.origin).port;
    const page = await (await browser.createBrowserContext()).newPage();
    await page.goto(`http://insecure.test:${port}/`);
    assert.match(await notice(page), /insecure connection.*https.*localhost/);
    await page.close();
  });
});
