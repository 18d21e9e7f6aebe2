#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 clang-format
  libgtest-dev libgmock-dev googletest
  qt6-base-dev libgl-dev
  libasound2-dev libjack-jackd2-dev jackd2
  # A bridge from the ALSA sequencer to JACK, for the test machine's busy-pedal check.
  a2jmidid
  xvfb xauth x11-apps imagemagick fonts-ipafont-gothic xdotool xclip
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  help2man lintian desktop-file-utils man-db dpkg-dev
  # The ALSA test machine: a kernel with virtual rawmidi devices under QEMU.
  qemu-system-x86 linux-image-amd64 busybox-static alsa-utils cpio xz-utils kmod
  # The page: Emscripten builds it, headless Chromium and Firefox ESR test it.
  emscripten chromium firefox-esr nodejs
  # The fuzz targets: clang 14 with libFuzzer and the sanitizers' runtimes.
  clang-14 libclang-rt-14-dev
)

# On a machine just booted another apt or dpkg (an unattended upgrade, a
# package index refresh) often holds the package lock for a while: wait for
# it, saying so, up to a bound, instead of failing at once.
lock_wait_s=${KV_APT_LOCK_WAIT_S:-900}
lock_retry_s=5

apt_get() {
  local errors deadline=$((SECONDS + lock_wait_s)) told=0
  errors=$(mktemp)
  until apt-get "$@" 2>"$errors"; do
    if ! grep -q -e 'Could not get lock' -e 'Unable to acquire the dpkg' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    if ((SECONDS >= deadline)); then
      cat "$errors" >&2
      echo "install-deps: the package lock was still held after ${lock_wait_s} s; giving up" >&2
      rm -f "$errors"
      return 1
    fi
    if ((!told)); then
      echo "install-deps: another package manager holds the lock; waiting for it (at most ${lock_wait_s} s)" >&2
      told=1
    fi
    sleep "$lock_retry_s"
  done
  cat "$errors" >&2
  rm -f "$errors"
  if ((told)); then echo "install-deps: the lock is free; went on" >&2; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' driver, at the versions tests/web/package-lock.json pins
# (puppeteer-core, which downloads no browser: the tests use Debian's).
web_tests=tests/web
stamp="${web_tests}/node_modules/.kv-installed"
cd "$(dirname "$0")/.."
if [[ ! -f "${stamp}" || "${web_tests}/package-lock.json" -nt "${stamp}" ]]; then
  command -v npm >/dev/null || { apt-get install -y -qq --no-install-recommends npm >/dev/null; }
  (cd "${web_tests}" && npm ci --no-audit --no-fund --loglevel=error)
  touch "${stamp}"
fi
