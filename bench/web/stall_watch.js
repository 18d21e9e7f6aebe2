// Runs the page's update against its simulated pedal again and again and,
// when a run stands still, shows where every thread of the page waits: the
// page's main thread and each web worker (the dialog's thread, the 1 ms
// timer, the update worker, the simulated pedal's delivery thread) are paused
// through DevTools and their stacks printed. For a pause that shows only now
// and then, on a loaded machine, for example.
//
//   node bench/web/stall_watch.js [--runs N] [--still-ms MS] [--keys] [--fresh] [--static]
//
// --still-ms: how long the progress may stand still before the stacks are
// taken (2000); --keys presses the keys of the page's test during each run
// and runs axe-core over it; --fresh starts a new browser for each run;
// --static serves the page as a plain static host does, without the
// isolating headers (its service worker adds them).
// The program's function names show in the stacks when the page was linked
// with them:
//
//   cmake --preset web -B build/web-names -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
//   cmake --build build/web-names --target kv-updater-web-page
//   KV_WEB_DIR=build/web-names/kv-updater-web node bench/web/stall_watch.js --keys
//
// Prints one line per run (its time, and how often it stood still) and the
// stacks of each stand-still; exits 1 when a run did not end within three
// minutes.
'use strict';

const web = require('../../tests/web/browser');
const { serveStatic } = require('../../tests/web/static_server');

const RUN_LIMIT_MS = 180000;
// A step that takes longer than this (the page not answering, a click that
// hangs) is a stand-still too, wherever the run is.
const STEP_LIMIT_MS = 20000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The stack of the thread behind a DevTools session, paused for a moment.
async function stackOf(session, name) {
  try {
    await session.send('Debugger.enable');
    const paused = new Promise((resolve) => session.once('Debugger.paused', resolve));
    await session.send('Debugger.pause');
    const event = await Promise.race([paused, sleep(5000).then(() => null)]);
    if (!event) return `${name}: did not pause within 5 s`;
    await session.send('Debugger.resume');
    return [`${name}:`, ...event.callFrames.slice(0, 25).map((frame) => `    ${frame.functionName || '(anonymous)'}`)]
      .join('\n');
  } catch (error) {
    return `${name}: ${error.message}`;
  }
}

async function allStacks(page) {
  const stacks = [await stackOf(await page.target().createCDPSession(), 'the page\'s main thread')];
  for (const [k, worker] of page.workers().entries()) stacks.push(await stackOf(worker.client, `web worker ${k + 1}`));
  return stacks.join('\n');
}

async function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
  const runs = Number(option('--runs', 20));
  const stillMs = Number(option('--still-ms', 2000));
  const keys = args.includes('--keys');
  const fresh = args.includes('--fresh');

  const server = await serveStatic(web.pageDir, { isolating: !args.includes('--static') });
  let browser = await web.launch();
  // The step under way, watched by a timer of its own: a step that hangs
  // (the page's main thread not answering) shows its stacks too.
  let step = { what: 'start', since: Date.now(), page: null };
  const watchdog = setInterval(async () => {
    if (!step.page || step.reported || Date.now() - step.since < STEP_LIMIT_MS) return;
    step.reported = true;
    console.log(`still at "${step.what}" after ${Date.now() - step.since} ms\n${await allStacks(step.page)}`);
  }, 1000);
  let failed = false;
  for (let run = 1; run <= runs; ++run) {
    if (fresh && run > 1) {
      await browser.close();
      browser = await web.launch();
    }
    const page = await web.openPage(browser, `${server.origin}/?sim`);
    const doing = (what) => { step = { what, since: Date.now(), page }; };
    doing('the dialog drawn');
    await web.dialogReady(page);
    doing('Execute');
    await page.click('#execute');
    const start = Date.now();
    if (keys) {
      doing('keys during the run');
      await page.waitForFunction(() => /^[1-9]\/9$/.test(document.getElementById('step').value),
                                 { timeout: web.scaled(30000) });
      for (const key of ['Enter', 'Space', 'Escape', 'Enter']) await page.keyboard.press(key);
      await page.focus('#exit');
      for (const key of ['Enter', 'Space', 'Escape']) await page.keyboard.press(key);
      await web.axeViolations(page);
    }
    let seen = '';
    let seenSince = Date.now();
    let stills = 0;
    let ended = '';
    while (!ended && Date.now() - start < RUN_LIMIT_MS) {
      doing('a look at the dialog');
      const shown = await page.evaluate(() => {
        const $ = (id) => document.getElementById(id);
        if ($('box').open) return { ended: `box: ${$('box-text').textContent}` };
        if ($('status').value === 'Version update completed.' && !$('in-list').disabled) return { ended: 'completed' };
        return { at: `${$('step').value} ${$('progress').value} "${$('status').value}"` };
      });
      if (shown.ended) {
        ended = shown.ended;
      } else if (shown.at !== seen) {
        [seen, seenSince] = [shown.at, Date.now()];
      } else if (Date.now() - seenSince >= stillMs && seenSince !== 0) {
        ++stills;
        console.log(`run ${run}: still at ${seen} for ${Date.now() - seenSince} ms\n${await allStacks(page)}`);
        seenSince = 0;  // once per stand-still
      }
      await sleep(100);
    }
    console.log(`run ${run}: ${ended || 'did not end'} after ${Date.now() - start} ms, ${stills} stand-stills`);
    failed ||= !ended;
    doing('closing the page');
    await page.close();
  }
  clearInterval(watchdog);
  await browser.close();
  await server.stop();
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
