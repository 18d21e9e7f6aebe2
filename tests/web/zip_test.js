// The zip for any web server: the page's folder whole, and a readme that
// names the headers the server must send.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { it } = require('node:test');

const zip = process.env.KV_WEB_ZIP;

it('holds the page and a readme naming the two headers', () => {
  const read = (code) => execFileSync('python3', ['-c', code, zip], { encoding: 'utf8' });
  const names = read('import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))').split('\n');
  for (const file of ['index.html', 'page.js', 'style.css', 'kv-updater-web.js', 'kv-updater-web.worker.js',
                      'kv-updater-web.wasm']) {
    assert.ok(names.includes(`kv-updater-web/${file}`), `${file} in ${names.join(', ')}`);
  }
  const readme = read('import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("README-web.txt").decode())');
  assert.match(readme, /Cross-Origin-Opener-Policy: same-origin/);
  assert.match(readme, /Cross-Origin-Embedder-Policy: require-corp/);
});
