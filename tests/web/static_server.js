// A plain static web server, as a pedal maker's host is: the folder's files
// with their types, and no header the page needs (no cross-origin isolation,
// no Content-Security-Policy), unless `isolating` asks for the two that make
// the page cross-origin isolated (for the benchmark's comparison). It counts
// what it is asked for, by path, and the bytes it sends.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

// Serves `folder` on a free port of 127.0.0.1; resolves to
// { origin, requests: Map(path -> count), bytes: total bytes sent, stop }.
function serveStatic(folder, { isolating = false } = {}) {
  const dir = path.resolve(folder);
  const served = { requests: new Map(), bytes: 0 };
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    served.requests.set(pathname, (served.requests.get(pathname) || 0) + 1);
    const file = path.join(dir, pathname.endsWith('/') ? pathname + 'index.html' : pathname);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    // Validators, as static hosts send them: a browser that asks again gets
    // "not modified" without the body.
    const stat = fs.statSync(file);
    const etag = `"${stat.size}-${stat.mtimeMs}"`;
    if (request.headers['if-none-match'] === etag) {
      response.writeHead(304, { ETag: etag }).end();
      return;
    }
    const body = fs.readFileSync(file);
    served.bytes += body.length;
    const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                      'Content-Length': body.length, ETag: etag };
    if (isolating) {
      Object.assign(headers, { 'Cross-Origin-Opener-Policy': 'same-origin',
                               'Cross-Origin-Embedder-Policy': 'require-corp',
                               'Cross-Origin-Resource-Policy': 'same-origin' });
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve(Object.assign(served, {
        origin: `http://localhost:${server.address().port}`,
        stop: () => new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        }),
      }));
    });
  });
}

module.exports = { serveStatic };
