// The zip a pedal maker uploads: the page's folder whole, every file the page
// names inside it, and a readme that says how to publish it.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { it } = require('node:test');

const zip = process.env.KV_WEB_ZIP;
const read = (code, ...args) => execFileSync('python3', ['-c', code, zip, ...args], { encoding: 'utf8' });
const names = read('import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))').split('\n');
const text = (name) => read('import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())', name);

it('holds the page, and every file the page, its manifest and its service worker name', () => {
  for (const file of ['index.html', 'page.js', 'style.css', 'kv-updater-web.js', 'kv-updater-web.worker.js',
                      'kv-updater-web.wasm', 'sw.js', 'sw-register.js', 'manifest.webmanifest']) {
    assert.ok(names.includes(`kv-updater-web/${file}`), `${file} in ${names.join(', ')}`);
  }
  const referenced = new Set();
  for (const [, name] of text('kv-updater-web/index.html').matchAll(/(?:src|href)="([^"]+)"/g)) referenced.add(name);
  const manifest = JSON.parse(text('kv-updater-web/manifest.webmanifest'));
  for (const icon of manifest.icons) referenced.add(icon.src);
  assert.ok(manifest.icons.some((icon) => icon.sizes === '192x192') && manifest.icons.some((icon) => icon.sizes === '512x512'));
  // The service worker keeps every file the page loads, or the page would not open offline.
  const kept = Object.keys(JSON.parse(/^const FILES = ({[^;]*});$/m.exec(text('kv-updater-web/sw.js'))[1]
                                        .replace(/'/g, '"').replace(/,\s*}/, '}')));
  for (const name of referenced) assert.ok(kept.includes(name), `sw.js keeps ${name}`);
  for (const name of [...referenced, ...kept]) assert.ok(names.includes(`kv-updater-web/${name}`), `${name} in the zip`);
  // What the page's texts send a reader to is in the zip too.
  for (const script of ['page.js', 'sw-register.js']) {
    for (const [name] of text(`kv-updater-web/${script}`).matchAll(/\b[\w-]+\.(?:sh|txt|md)\b/g)) {
      assert.ok(names.includes(name) || names.includes(`kv-updater-web/${name}`), `${script} names ${name}`);
    }
  }
});

it('has a readme that says how to publish the folder on any static host', () => {
  const readme = text('README-web.txt');
  assert.match(readme, /Upload the folder kv-updater-web as it is to any static web host with https/);
  assert.doesNotMatch(readme, /scripts\/|serve-web/, 'a file the zip lacks');
  // For a server that sends them itself.
  assert.match(readme, /Cross-Origin-Opener-Policy: same-origin/);
  assert.match(readme, /Cross-Origin-Embedder-Policy: require-corp/);
});
