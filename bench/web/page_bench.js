// The page's update against its simulated pedal, timed as kv-bench times the
// desktop's: the wall time of the nine plan steps per exchange, in headless
// Chromium, beside kv-bench's own figure from the same machine; and what the
// page costs to load, first and repeat visit.
//
//   node bench/web/page_bench.js [--runs N] [--kv-bench PATH|none] [--host headers|static]
//
// --host headers (the default) serves the folder with the two headers that
// make the page cross-origin isolated; --host static as a plain static host
// does, without them, where the page's service worker adds them (the first
// visit loads the page twice).
//
// Prints 'name value unit' lines: page_ms_per_exchange (the median of N
// runs, each in a fresh tab), kv_bench_ms_per_exchange (the median of N runs
// of kv-bench --quick, each next to one of the page's), and their ratio;
// then, as medians, each visit's requests to the host, bytes sent and time
// from the address to the dialog drawn: the first visit (a fresh browser
// profile) and the repeat visit (a reload after the run).
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const web = require('../../tests/web/browser');
const { serveStatic } = require('../../tests/web/static_server');

async function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const runs = Number(option('--runs', 5));
  const kvBench = option('--kv-bench', path.resolve(__dirname, '../../build/default/bench/kv-bench'));
  const host = option('--host', 'headers');
  if (host !== 'headers' && host !== 'static') throw new Error(`--host headers or static, not ${host}`);

  const server = await serveStatic(web.pageDir, { isolating: host === 'headers' });
  const perExchange = [];
  const desktop = [];
  const visits = { first: [], repeat: [] };
  // One visit: what the host sent until the dialog was drawn.
  const visit = async (kind, open) => {
    const [requests, bytes] = [[...server.requests.values()].reduce((a, b) => a + b, 0), server.bytes];
    const start = performance.now();
    const page = await open();
    await web.dialogReady(page);
    visits[kind].push({ ms: performance.now() - start, bytes: server.bytes - bytes,
                        requests: [...server.requests.values()].reduce((a, b) => a + b, 0) - requests });
    return page;
  };
  for (let run = 0; run < runs; ++run) {
    // kv-bench's run next to each of the page's, so both meet the same load.
    if (kvBench !== 'none') {
      const benchOutput = execFileSync(kvBench, ['--quick'], { encoding: 'utf8' });
      desktop.push(Number(/^ms_per_exchange ([\d.]+)/m.exec(benchOutput)[1]));
    }
    // A browser of its own each time: a first visit is one with nothing kept.
    const browser = await web.launch();
    try {
      const page = await visit('first', () => web.openPage(browser, `${server.origin}/?sim`));
      await page.click('#execute');
      const ended = await web.runEnded(page);
      if (ended.status !== 'Version update completed.') throw new Error(`run ${run + 1} failed: ${ended.box?.text}`);
      perExchange.push((await web.planFigures(page)).msPerExchange);
      // The page's own reload (see host_test.js on DevTools' reload).
      await visit('repeat', async () => {
        await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.evaluate(() => location.reload())]);
        return page;
      });
    } finally {
      await browser.close();
    }
  }
  await server.stop();
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const range = (values) => `min ${Math.min(...values).toFixed(3)}, max ${Math.max(...values).toFixed(3)}`;
  console.log(`runs ${runs}`);
  console.log(`page_ms_per_exchange ${median(perExchange).toFixed(3)} ms (${range(perExchange)})`);
  if (desktop.length) {
    console.log(`kv_bench_ms_per_exchange ${median(desktop).toFixed(3)} ms (${range(desktop)})`);
    console.log(`page_to_kv_bench_ratio ${(median(perExchange) / median(desktop)).toFixed(2)}`);
  }
  for (const kind of ['first', 'repeat']) {
    const of = (key) => median(visits[kind].map((one) => one[key]));
    console.log(`${kind}_visit_requests ${of('requests')} requests`);
    console.log(`${kind}_visit_bytes ${of('bytes')} bytes`);
    console.log(`${kind}_visit_ms ${of('ms').toFixed(0)} ms`);
  }
}

main().catch((error) => {
  console.error(`page_bench: ${error.message}`);
  process.exit(1);
});
