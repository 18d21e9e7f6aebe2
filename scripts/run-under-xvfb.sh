#!/usr/bin/env bash
# run-under-xvfb.sh [--screen WxHxD] COMMAND...
# Runs a command on an X server of its own, for every test that needs a
# display (the Qt dialog's, the Windows programs' under Wine): Xvfb picks a
# free display and reports its number, the command runs with DISPLAY set to
# it and the xcb platform, and the server stops afterwards. The programs
# number their copies through claims in the user's runtime directory,
# /run/user/<uid>: the command runs in a mount namespace of its own where
# that is a fresh, empty, private directory, so its copies meet no other copy
# on this machine.
set -euo pipefail

screen=1024x768x24
if [[ "${1:-}" == --screen ]]; then
  screen=$2
  shift 2
fi

work=$(mktemp -d)
chmod 700 "$work"
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# -noreset: a server reset when the last client leaves drops connections
# still waiting to be accepted, which many programs starting at once hit.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
display=$(head -n 1 "$work/display" 2>/dev/null || true)
if [[ -z "$display" ]]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"
mkdir -p /run/user
unshare --mount --propagation private -- bash -c '
  mount -t tmpfs -o mode=755 kv-test-runtime /run/user || exit 97
  mkdir -m 700 "/run/user/$(id -u)" || exit 97
  exec "$@"' run-private "$@"
