#!/usr/bin/env bash
# The page over Web MIDI through a real kernel: boots the test machine
# (scripts/alsa-vm.sh --browser --usb-pedals 1) and runs webmidi_vm_test.js
# in it, with Chromium headless (and Firefox ESR) against kv-pedal-sim on
# snd-virmidi and on a USB MIDI pedal.
#
#   webmidi_vm.sh PAGE_DIR KV_UPDATE KV_PEDAL_SIM WORKDIR
#
# PAGE_DIR is the web build's page folder (build/web/kv-updater-web). Exits
# 77 (a skip, with the reason) when that page, Chromium, node or
# puppeteer-core is missing, or when the test machine cannot run; else the
# test's status. The logs and transcripts of the runs stay in WORKDIR, with
# the machine's kernel log (dmesg.txt), whose sequencer and USB lines are
# shown at the end.
set -euo pipefail

if (($# != 4)); then
  echo "usage: webmidi_vm.sh PAGE_DIR KV_UPDATE KV_PEDAL_SIM WORKDIR" >&2
  exit 2
fi
page_dir=$1
update=$2
pedal=$3
workdir=$4
here=$(cd "$(dirname "$0")" && pwd -P)

skip() {
  echo "SKIPPED: the page over Web MIDI in the test machine: $*" >&2
  exit 77
}
[[ -f "${page_dir}/index.html" ]] ||
  skip "no page in ${page_dir} (cmake --preset web && cmake --build --preset web makes it)"
[[ -x /usr/bin/chromium ]] || skip "Debian's chromium is not installed (scripts/install-deps.sh)"
node=$(command -v node || true)
[[ -n "${node}" ]] || skip "node is not installed (scripts/install-deps.sh)"
[[ -d "${here}/node_modules/puppeteer-core" ]] || skip "puppeteer-core is not installed (scripts/install-deps.sh)"

# The command runs in WORKDIR: every path it is given is whole.
page_dir=$(cd "${page_dir}" && pwd -P)
update=$(realpath "${update}")
pedal=$(realpath "${pedal}")
# The emulated machine is some ten times slower than this one, and a busy
# host slows it more (Chromium took over 120 s to start beside a load of
# 29): every wait of the browser helpers is scaled, not the page's own.
# The test has 45 minutes in the machine, which ends with it (a test that
# hangs is killed there and its output comes back); the boot, 1 to 4 more.
# A whole run took 18 minutes beside another test machine before the
# background tab, the floor's round trips and Firefox were added: the
# limits leave room for a busier one.
status=0
bash "${here}/../../scripts/alsa-vm.sh" --timeout 2940 --browser --usb-pedals 1 --workdir "${workdir}" -- \
  env HOME=/tmp KV_WEB_DIR="${page_dir}" KV_UPDATE="${update}" KV_PEDAL_SIM="${pedal}" KV_TEST_TIME_SCALE=8 \
  timeout --kill-after=10 2700 "${node}" "${here}/webmidi_vm_test.js" || status=$?
# What the kernel said of MIDI bytes it dropped or a USB transfer that failed.
if [[ -f "${workdir}/dmesg.txt" ]]; then
  trouble='overrun|seq_midi|f_midi|usb.*(error|fail|reset)|\<urb\>'
  echo "kernel log (${workdir}/dmesg.txt), MIDI and USB trouble: $(grep -ciE "${trouble}" "${workdir}/dmesg.txt") lines"
  grep -iE "${trouble}" "${workdir}/dmesg.txt" | tail -n 20 || true
fi
exit "${status}"
