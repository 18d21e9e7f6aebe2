// The page's update against its simulated pedal, timed as kv-bench times the
// desktop's: the wall time of the nine plan steps per exchange, in headless
// Chromium, beside kv-bench's own figure from the same machine.
//
//   node bench/web/page_bench.js [--runs N] [--kv-bench PATH]
//
// Prints 'name value unit' lines: page_ms_per_exchange (the median of N
// runs, each in a fresh tab), kv_bench_ms_per_exchange (the median of N runs
// of kv-bench --quick, each next to one of the page's), and their ratio.
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const web = require('../../tests/web/browser');

async function main() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const runs = Number(option('--runs', 5));
  const kvBench = option('--kv-bench', path.resolve(__dirname, '../../build/default/bench/kv-bench'));

  const server = await web.serve();
  const browser = await web.launch();
  const perExchange = [];
  const desktop = [];
  try {
    for (let run = 0; run < runs; ++run) {
      // kv-bench's run next to each of the page's, so both meet the same load.
      const benchOutput = execFileSync(kvBench, ['--quick'], { encoding: 'utf8' });
      desktop.push(Number(/^ms_per_exchange ([\d.]+)/m.exec(benchOutput)[1]));
      const page = await web.openPage(browser, `${server.origin}/?sim`);
      await web.dialogReady(page);
      await page.click('#execute');
      const ended = await web.runEnded(page);
      if (ended.status !== 'Version update completed.') throw new Error(`run ${run + 1} failed: ${ended.box?.text}`);
      perExchange.push((await web.planFigures(page)).msPerExchange);
      await page.browserContext().close();
    }
  } finally {
    await browser.close();
    server.stop();
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const range = (values) => `min ${Math.min(...values).toFixed(3)}, max ${Math.max(...values).toFixed(3)}`;
  console.log(`runs ${runs}`);
  console.log(`page_ms_per_exchange ${median(perExchange).toFixed(3)} ms (${range(perExchange)})`);
  console.log(`kv_bench_ms_per_exchange ${median(desktop).toFixed(3)} ms (${range(desktop)})`);
  console.log(`page_to_kv_bench_ratio ${(median(perExchange) / median(desktop)).toFixed(2)}`);
}

main().catch((error) => {
  console.error(`page_bench: ${error.message}`);
  process.exit(1);
});
