#!/usr/bin/env bash
# Serves the updater's page on this computer, for a browser on it:
#
#   scripts/serve-web.sh [--port N] [DIR]
#
# DIR is the page's folder (default: build/web/kv-updater-web, made by
# `cmake --preset web && cmake --build --preset web`). The address printed
# (http://localhost:PORT/) is a secure context, as Web MIDI requires, and
# every answer carries the headers the page needs: cross-origin isolation
# (Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy:
# require-corp), without which its threads cannot share memory, and a
# Content-Security-Policy that lets it load nothing from anywhere else.
# Port 0 takes any free port. Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

port=8080
while (($#)); do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
dir="${1:-build/web/kv-updater-web}"
if [[ ! -f "${dir}/index.html" ]]; then
  echo "serve-web.sh: no page in ${dir}; build it first:" >&2
  echo "  cmake --preset web && cmake --build --preset web" >&2
  exit 2
fi

exec python3 - "${dir}" "${port}" <<'PY'
import functools, http.server, sys

folder, port = sys.argv[1], int(sys.argv[2])

class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm", ".svg": "image/svg+xml"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Content-Security-Policy",
                         "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
                         "connect-src 'self'; img-src 'self'; style-src 'self'; object-src 'none'; "
                         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, fmt, *args):
        pass  # quiet: a page load is a dozen requests

server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(PageHandler, directory=folder))
print(f"Serving {folder} at http://localhost:{server.server_address[1]}/ (Ctrl+C stops)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
