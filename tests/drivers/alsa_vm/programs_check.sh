#!/bin/sh
# Runs inside the ALSA test machine (scripts/alsa-vm.sh): kv-update and
# kv-pedal-sim as a user runs them on two crossed virtual rawmidi devices.
#
#   programs_check.sh KV_UPDATE KV_PEDAL_SIM
#
# Each case prints "ok: ..." or "FAIL: ..."; the exit status is the number of
# failures. Every wait is bounded: a hang fails its case, never the machine.
# The programs run with the production waits, so the whole update's time is
# the figure this path costs; the fault cases use faults that end quickly.
update=$1
pedal=$2
. "$(dirname "$0")/check_lib.sh"

# The pedal on hw:0,1 with the given scenario options; sets $pedal_pid.
start_pedal() {
  "$pedal" --alsa hw:0,1 "$@" >pedal.log 2>&1 &
  pedal_pid=$!
  await_text pedal.log "ready" 20 || { fail "the pedal did not start"; show pedal.log; }
}

# kv-update on the ports named like hw:0,0; sets $update_pid.
start_update() {
  "$update" --in "$port_name" --out "$port_name" >update.log 2>&1 &
  update_pid=$!
}

aconnect 16:0 17:0 && aconnect 17:0 16:0 || { echo "FAIL: cannot cross the devices"; exit 1; }

# The lists: one entry a device, the second named with its ALSA address.
"$update" --list >list.log 2>&1
expected_list=$(printf 'MIDI IN\n  0  VirMIDI\n  1  VirMIDI (hw:0,1)\nMIDI OUT\n  0  VirMIDI\n  1  VirMIDI (hw:0,1)')
if [ "$(cat list.log)" = "$expected_list" ]; then ok "--list shows the card's devices"; else fail "--list"; show list.log; fi
# As a user would: the entry that is not hw:0,1 of card VirMIDI.
port_name=$(sed -n 's/^  [0-9]*  \(VirMIDI\)$/\1/p' list.log | head -n 1)

# A whole update with the production waits.
start_pedal
start=$(date +%s%N)
start_update
await_exit "$update_pid" 300
end=$(date +%s%N)
kill -TERM "$pedal_pid"
update_status=$status
await_exit "$pedal_pid" 20
if [ "$update_status" -eq 0 ] && grep -q "Version update completed." update.log && [ "$status" -eq 0 ] &&
   grep -q "flash verified" pedal.log; then
  wall_ms=$(((end - start) / 1000000))
  ok "whole update through hw:0,0 and hw:0,1: wall_ms ${wall_ms}" \
     "ms_per_exchange $(awk "BEGIN { printf \"%.2f\", ${wall_ms} / 1913 }")"
else
  fail "whole update (kv-update ${update_status}, pedal ${status})"; show update.log; show pedal.log
fi

# Faults through the kernel. Each: pedal options, the moment to act (a text
# of kv-update's output, or "-"), the action, kv-update's exit status and a
# text of its report.
run_fault() {
  what=$1; options=$2; moment=$3; action=$4; want_status=$5; want_text=$6
  # shellcheck disable=SC2086
  start_pedal $options
  start_update
  if [ "$moment" != "-" ]; then
    await_text update.log "$moment" 120 || fail "$what: never reached '$moment'"
    eval "$action"
  fi
  await_exit "$update_pid" 120
  update_status=$status
  kill -TERM "$pedal_pid" 2>/dev/null
  await_exit "$pedal_pid" 20
  if [ "$update_status" -eq "$want_status" ] && grep -q "$want_text" update.log; then
    ok "$what"
  else
    fail "$what (kv-update ${update_status})"; show update.log; show pedal.log
  fi
}

# 8 s: later than a chunk's seven waits with their pauses, within the others.
run_fault "a pedal that answers 8 s late: the first chunk times out" \
  "--sim-reply-delay-ms 8000" - "" 1 "Time out error(2)"
run_fault "a chunk answered with errors seven times: transfer error" \
  "--sim-chunk-status 3:8:7" - "" 1 "Transfer error occurred."
# Mid-run cases: a pedal busy writing its flash answers each chunk 200 ms
# late, so the first image's chunks take some 25 s and an act a second into
# them lands in a chunk's wait however fast or loaded the machine is (at full
# speed the whole image passes in about half a second).
mid_run="--sim-slow-from-chunk 0:200"
run_fault "the pedal killed mid-run: write time-out, no hang" \
  "$mid_run" "Step 3/9" 'sleep 1; kill -KILL "$pedal_pid"' 1 "Time out error(2)"
# The card leaves the machine under both open devices. The kernel's unbind
# returns once every user has closed the card, so it runs in the background.
unbind='(echo snd_virmidi.0 >/sys/bus/platform/drivers/snd_virmidi/unbind) & unbinder=$!'
# In the update-mode wait, which has no limit: the pedal would answer 3 s
# late; the run ends at once as the pedal's silence in the first phase does.
run_fault "the card unbound in the update-mode wait: the run ends with its report" \
  "--sim-reply-delay-ms 3000" "Erasing Flash memory." "$unbind" 1 "Time out error(1)"
await_exit "$unbinder" 20
[ "$status" -eq 0 ] || fail "the unbind did not finish"
echo snd_virmidi.0 >/sys/bus/platform/drivers/snd_virmidi/bind && sleep 1 &&
  aconnect 16:0 17:0 && aconnect 17:0 16:0 || fail "the card did not come back"
# Mid-run: the chunk's wait ends as its last time-out would.
run_fault "the card unbound mid-run: the run ends with its report" \
  "$mid_run" "Step 3/9" "sleep 1; $unbind" 1 "Time out error(2)"
await_exit "$unbinder" 20
[ "$status" -eq 0 ] || fail "the unbind did not finish"
if [ -e /dev/snd/midiC0D0 ]; then fail "the card is still there after the unbind"; fi

echo "alsa-vm programs: ${failures} failed"
exit "$failures"
