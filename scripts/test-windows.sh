#!/usr/bin/env bash
# The Windows programs: cross-built with MinGW-w64 (preset "windows", in
# build/windows), then every test run under Wine, the portable suites and the
# Windows-only ones alike; ctest starts each test program through
# cmake/wine-run.sh, which keeps a private Wine prefix in build/windows/wine.
# The dialog's tests get a private Xvfb display. Fails when the build or any
# test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
echo "=== windows ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${jobs}"

prefix="${PWD}/build/windows/wine/prefix"
cleanup() {
  if [[ -d "${prefix}" ]]; then
    WINEPREFIX="${prefix}" wineserver -k >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

bash scripts/run-under-xvfb.sh --screen 1280x1024x24 ctest --preset windows -j "${jobs}"
