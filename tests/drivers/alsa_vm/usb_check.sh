#!/bin/sh
# Runs inside the ALSA test machine with USB MIDI pedals
# (scripts/alsa-vm.sh --usb-pedals N): kv-update as a user runs it on a pedal
# bound by the kernel's USB-MIDI class driver, against kv-pedal-sim on each
# USB device's own side.
#
#   usb_check.sh pedals KV_UPDATE KV_PEDAL_SIM USB_KERNEL_TEST   (2 pedals)
#       names and preselection for each product string, two pedals at once,
#       the longest message through USB, the cost per exchange over USB and
#       over snd-virmidi in the same boot
#   usb_check.sh pull KV_UPDATE KV_PEDAL_SIM                     (1 pedal)
#       the pedal pulled out in each phase of a run, plugged in again, and
#       a new run that completes
#   usb_check.sh busy KV_UPDATE KV_PEDAL_SIM BRIDGE_PROBE         (1 pedal)
#       the pedal's input held by another program through the sequencer:
#       what kv-update says and logs; then what a bridge from the sequencer
#       to JACK (a2jmidid) carries of the update's messages, both ways
#   usb_check.sh repeat KV_UPDATE KV_PEDAL_SIM RUNS              (1 pedal)
#       the preselected update RUNS times beside two busy loops (not a
#       ctest test: a way to look for rare failures)
#
# Each case prints "ok: ..." or "FAIL: ..."; the exit status is the number of
# failures. A failed run shows kv-update's and the pedal's output and the end
# of both transcripts (kv-update's and the pedal's); the whole transcripts
# stay in the working folder.
# Every wait is bounded; the programs run with the production waits.
section=$1
update=$2
pedal=$3
usb_kernel_test=${4:-}
. "$(dirname "$0")/check_lib.sh"
usb_pedals=${KV_USB_PEDALS:?"run by scripts/alsa-vm.sh --usb-pedals N"}
exchanges=1913  # erase requests and write-data messages of a whole update
attempts=3      # of a whole update, see whole_update
runs=0          # numbers kv-update's transcripts
pedal_runs=0    # and the pedals' transcripts

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The last lines of transcript $1, each cut to its first 120 characters (a
# write-data line holds over 7,000).
show_transcript() {
  echo "---- $1 (last 30 of $(wc -l <"$1") lines; whole in $(pwd)/$1)"
  tail -n 30 "$1" | cut -c 1-120
  echo "----"
}

show_run() {
  show update.log
  for log in pedal*.log; do show "${log}"; done
  if [ -n "${transcript}" ]; then show_transcript "${transcript}"; fi
  show_transcript "pedal-transcript-${pedal_runs}.txt"
  echo "---- the kernel's last words"
  dmesg | tail -n 15
  echo "----"
}

# Pedal $1's simulated pedal on its USB device's own side, with the scenario
# options that follow; sets pedal_pid_$1 and writes pedal$1.log.
start_pedal() {
  number=$1
  shift
  pedal_runs=$((pedal_runs + 1))
  "$pedal" --alsa "$(sh "$usb_pedals" device "$number")" --transcript "pedal-transcript-${pedal_runs}.txt" "$@" \
    >"pedal${number}.log" 2>&1 &
  eval "pedal_pid_${number}=$!"
  await_text "pedal${number}.log" "ready" 20 || { fail "pedal ${number} did not start"; show "pedal${number}.log"; }
}

# Stops pedal $1 and sets $verified when its flash holds the images.
stop_pedal() {
  eval "pid=\$pedal_pid_$1"
  kill -TERM "$pid" 2>/dev/null
  await_exit "$pid" 20
  verified=0
  if [ "$status" -eq 0 ] && grep -q "flash verified" "pedal$1.log"; then verified=1; fi
}

# kv-update with the given options and a transcript of its own (none
# with --all, whose pedals would share it); sets $update_pid, $transcript
# and $started (ms).
start_update() {
  runs=$((runs + 1))
  transcript="transcript-${runs}.txt"
  if [ "$1" = "--all" ]; then transcript=""; fi
  # A run of an earlier boot in this folder left one of the same name; what
  # it holds must not be taken for this run's progress.
  rm -f "transcript-${runs}.txt"
  started=$(now_ms)
  "$update" ${transcript:+--transcript "${transcript}"} "$@" >update.log 2>&1 &
  update_pid=$!
}

# True when the pedal's transcript $1 shows a message the host sent again:
# a resend, after the answer stayed out longer than the host's wait (1 s for
# a chunk). The emulated machine, shared with other work, was seen to hold
# the pedal's answers back that long now and then (the pedal got each send
# and answered it at once, the host got the answers together later); the
# run then ends in the protocol's "Transfer error occurred." (more answers
# than the host counts for its message).
resent() {
  awk '$1 == "host" { if ($0 == previous) found = 1; previous = $0 } END { exit !found }' "$1"
}

# True when the pedal's transcript $1 holds nothing: the pedal never heard
# the host. Seen twice on a loaded machine, in the first run after a pedal
# was plugged in again: the host sent its identity request and, with the
# pedal reading, the request never reached the device side of the emulated
# USB (the run ended in the identity wait's "Time out error(1)", as it
# should). It did not come back in some fifty replugs tried for it, with
# and without load.
unheard() {
  [ ! -s "$1" ]
}

# A whole update with the given options against pedal 1; $1 names the case.
# A run that failed after a resend, or whose pedal never heard the host, is
# shown and tried again, up to three times in all: a driver that loses
# messages fails every time. Sets $wall_ms (0 when it never completed).
whole_update() {
  what=$1
  shift
  attempt=1
  while :; do
    start_pedal 1
    start_update "$@"
    await_exit "$update_pid" 600
    update_status=$status
    wall_ms=$(($(now_ms) - started))
    stop_pedal 1
    if [ "$update_status" -eq 0 ] && grep -q "Version update completed." update.log && [ "$verified" -eq 1 ]; then
      ok "${what}: wall_ms ${wall_ms}"
      rm -f "${transcript}" "pedal-transcript-${pedal_runs}.txt"  # some 9 MB each; a failed run's stay
      return
    fi
    heard="pedal-transcript-${pedal_runs}.txt"
    why=""
    if resent "${heard}"; then
      why="after a resend (an answer later than the host's wait)"
    elif unheard "${heard}"; then
      why="and the pedal never heard the host"
    fi
    if [ "${attempt}" -lt "${attempts}" ] && [ -n "${why}" ]; then
      echo "note: ${what}: kv-update ${update_status} ${why}; tried again"
      show_run
      attempt=$((attempt + 1))
      continue
    fi
    fail "${what} (kv-update ${update_status}, pedal flash verified: ${verified})"
    show_run
    wall_ms=0
    return
  done
}

per_exchange() { awk "BEGIN { printf \"%.2f\", $1 / ${exchanges} }"; }

# The entry of `kv-update --list` under "MIDI $1" (IN or OUT) that is named $2.
listed() {
  awk -v side="MIDI $1" -v name="$2" '
    /^MIDI / { in_side = ($0 == side); next }
    in_side && substr($0, 1, 2) == "  " {
      sub(/^ +[0-9]+  /, ""); sub(/  \(preselected\)$/, ""); if ($0 == name) found = 1
    }
    END { exit !found }' list.log
}

check_pedals() {
  # Both pedals as the host lists them: named after the USB product string,
  # the second numbered as copy 2 of the dialog looks for it.
  "$update" --list >list.log 2>&1
  if listed IN "TARVO KV Series" && listed OUT "TARVO KV Series" &&
     listed IN "TARVO KV Series (2)" && listed OUT "TARVO KV Series (2)" &&
     [ "$(grep -c "^  [0-9]*  TARVO KV Series  (preselected)$" list.log)" -eq 2 ]; then
    ok "--list names the USB pedals after their product string and preselects pedal 1"
  else
    fail "--list"; show list.log
  fi
  "$update" --list --all >pairs.log 2>&1
  if grep -q "^ *1 .*TARVO KV Series, .*TARVO KV Series$" pairs.log &&
     grep -q "^ *2 .*TARVO KV Series (2), .*TARVO KV Series (2)$" pairs.log; then
    ok "--list --all pairs them as pedal 1 and pedal 2"
  else
    fail "--list --all"; show pairs.log
  fi
  show pairs.log

  # Two pedals of one name at once, each flash checked; tried again as a
  # single update is, after a resend.
  attempt=1
  while :; do
    start_pedal 1
    first_transcript="pedal-transcript-${pedal_runs}.txt"
    start_pedal 2
    start_update --all
    await_exit "$update_pid" 900
    update_status=$status
    wall_ms=$(($(now_ms) - started))
    stop_pedal 1
    first=$verified
    stop_pedal 2
    if [ "$update_status" -eq 0 ] && [ "$first" -eq 1 ] && [ "$verified" -eq 1 ]; then
      ok "kv-update --all updates both USB pedals, both flashes verify: wall_ms ${wall_ms}"
      rm -f "${first_transcript}" "pedal-transcript-${pedal_runs}.txt"
      break
    fi
    if [ "${attempt}" -lt 3 ] &&
       { resent "${first_transcript}" || resent "pedal-transcript-${pedal_runs}.txt"; }; then
      echo "note: kv-update --all: exit ${update_status} after a resend; tried again"
      show_run
      attempt=$((attempt + 1))
      continue
    fi
    fail "kv-update --all (exit ${update_status}, flashes verified: ${first} ${verified})"
    show_run
    break
  done

  # One pedal at a time from here on, preselected with no --in/--out, for
  # each product string the preselection knows.
  sh "$usb_pedals" pull 2 || fail "pedal 2 did not come out"
  whole_update "the preselected update over USB, product \"TARVO KV Series\""
  usb_ms=${wall_ms}
  sh "$usb_pedals" rename 1 "USB Audio Device" || fail "pedal 1 was not renamed"
  whole_update "the preselected update over USB, product \"USB Audio Device\""
  # The platform's Japanese name for a USB audio device takes 32 bytes in
  # UTF-8; the kernel keeps 31 of a card's name, so no USB device carries it.
  sh "$usb_pedals" rename 1 "USB オーディオ デバイス" || fail "pedal 1 was not renamed"
  "$update" --list >list.log 2>&1
  echo "note: a USB device with the Japanese product string is listed as:"
  sed -n 's/^  [0-9]*  \(USB .*\)$/      \1/p' list.log | head -n 1
  sh "$usb_pedals" rename 1 "TARVO KV Series" || fail "pedal 1 was not renamed back"

  # The longest message through USB, both ways, by the driver and the
  # pedal's link themselves.
  if "$usb_kernel_test" >usb_kernel.log 2>&1; then
    ok "the longest message crosses USB whole both ways"
    grep -E "^\[ +(OK|FAILED) " usb_kernel.log
  else
    fail "the USB kernel test"; show usb_kernel.log
  fi

  # What an exchange costs over snd-virmidi in this boot, beside USB.
  aconnect 16:0 17:0 && aconnect 17:0 16:0 || fail "cannot cross the virtual devices"
  "$pedal" --alsa hw:0,1 >pedal1.log 2>&1 &
  pedal_pid_1=$!
  await_text pedal1.log "ready" 20 || fail "the pedal on hw:0,1 did not start"
  start_update --in VirMIDI --out VirMIDI
  await_exit "$update_pid" 600
  update_status=$status
  virmidi_ms=$(($(now_ms) - started))
  stop_pedal 1
  if [ "$update_status" -eq 0 ] && [ "$verified" -eq 1 ]; then
    ok "the update over snd-virmidi: wall_ms ${virmidi_ms}"
  else
    fail "the update over snd-virmidi (kv-update ${update_status})"; show_run
    virmidi_ms=0
  fi
  if [ "${usb_ms}" -gt 0 ] && [ "${virmidi_ms}" -gt 0 ]; then
    # Printed, not judged: the machine is emulated and shared.
    echo "figure: ms_per_exchange usb $(per_exchange "${usb_ms}") snd-virmidi $(per_exchange "${virmidi_ms}")" \
         "ratio $(awk "BEGIN { printf \"%.2f\", ${usb_ms} / ${virmidi_ms} }") (target: usb <= 2x snd-virmidi)"
  fi
}

# Pulls pedal 1 out when the text $2 is in the run's transcript (and after
# $3 more seconds), in a run against a pedal with the options $4, and checks
# the report $5, exit 1, within 20 s of the pull (the run's own waits are
# 30 s or without limit). Then plugs the pedal in again and checks that it is
# listed again and that a new run completes.
pull_in() {
  what=$1; moment=$2; after=$3; options=$4; want_text=$5
  # shellcheck disable=SC2086
  start_pedal 1 $options
  start_update
  if await_text "${transcript}" "${moment}" 120; then
    sleep "${after}"
    pulled=$(now_ms)
    sh "$usb_pedals" pull 1 || fail "${what}: the pedal did not come out"
    await_exit "$update_pid" 60
    update_status=$status
    ended_ms=$(($(now_ms) - pulled))
    if [ "$update_status" -eq 1 ] && grep -q "${want_text}" update.log && [ "${ended_ms}" -lt 20000 ]; then
      ok "pulled out ${what}: \"${want_text}\", exit 1, ${ended_ms} ms after the pull"
    else
      fail "pulled out ${what} (kv-update ${update_status} after ${ended_ms} ms, wanted \"${want_text}\")"
      show_run
    fi
  else
    fail "${what}: the run never reached '${moment}'"
    kill -KILL "$update_pid" 2>/dev/null
    show_run
  fi
  eval "pid=\$pedal_pid_1"
  await_exit "$pid" 20  # the pedal's device left with the cable
  sh "$usb_pedals" plug 1 || fail "${what}: the pedal did not come back"
  "$update" --list >list.log 2>&1
  if listed IN "TARVO KV Series" && listed OUT "TARVO KV Series"; then
    ok "plugged in again: listed again"
  else
    fail "plugged in again: not listed"; show list.log
  fi
  whole_update "plugged in again: a new run completes"
}

check_pull() {
  identity="host F0 7E 00 06 01 F7"
  update_mode="host F0 52 00 5F 01 F7"
  erase="host F0 52 00 5F 0A"
  finish="host F0 52 00 5F 04 F7"
  pull_in "in the identity wait" "${identity}" 1 "--sim-silent" "Time out error(1)"
  # The update-mode wait has no limit of its own: only the device's going ends it.
  # The pedal answers 8 s late: identity within its 30 s, and the run waits
  # for the update-mode answer when the pedal goes.
  pull_in "in the update-mode wait" "${update_mode}" 1 "--sim-reply-delay-ms 8000" "Time out error(1)"
  pull_in "in an erase" "${erase}" 1 "--sim-late-erase 1:60000" "Time out error(3)"
  # A pedal busy writing its flash answers each chunk 200 ms late, so the first
  # image's chunks take some 25 s and a pull a second into them lands in a
  # chunk's wait however fast or loaded the machine is.
  pull_in "in the middle of the chunks" "host F0 52 00 5F 02" 1 "--sim-slow-from-chunk 0:200" "Time out error(2)"
  pull_in "in the finish wait" "${finish}" 1 "--sim-no-finish-reply" "Transfer error occurred."
}

# The preselected update repeated $1 times beside two busy loops, each run
# with its transcript; the logs of a failed run are kept as failed-N-*.
check_repeat() {
  busy() { while :; do :; done; }
  busy & busy1=$!
  busy & busy2=$!
  attempts=1  # every failure counts and is kept
  n=1
  while [ "$n" -le "$1" ]; do
    whole_update "run ${n} of $1 beside two busy loops"
    if [ "${wall_ms}" -eq 0 ]; then
      cp update.log "failed-${n}-update.log"
      cp pedal1.log "failed-${n}-pedal.log"
      cp "${transcript}" "failed-${n}-transcript.txt"
      cp "pedal-transcript-${pedal_runs}.txt" "failed-${n}-pedal-transcript.txt"
    else
      echo "figure: run ${n} ms_per_exchange $(per_exchange "${wall_ms}")"
    fi
    n=$((n + 1))
  done
  kill "$busy1" "$busy2"
}

# Another program reads the pedal through the sequencer: the kernel opens the
# pedal's rawmidi input for it, and kv-update's open of that input is refused
# as busy. Then a2jmidid bridges every sequencer port to JACK, and a probe
# measures whether the bridge carries the update's messages whole.
check_busy() {
  modprobe snd-seq-midi || fail "snd-seq-midi did not load"
  stdbuf -oL aseqdump -p "TARVO KV Series" >aseqdump.log 2>&1 &
  holder=$!
  await_text aseqdump.log "Waiting for data" 20 || { fail "aseqdump did not start"; show aseqdump.log; }

  : >TEST_LOG.txt
  start_update
  await_exit "$update_pid" 120
  busy_line="kv-update: another program is using the pedal's MIDI port; close the programs that use MIDI"
  if [ "$status" -eq 3 ] &&
     [ "$(sed -n 1p update.log)" = "Error: Can't open MIDI In device." ] &&
     sed -n 2p update.log | grep -q "^${busy_line}" && [ "$(wc -l <update.log)" -eq 2 ]; then
    ok "the sequencer holds the pedal's input: exit 3, the box's text, then the busy line"
  else
    fail "the sequencer holds the pedal's input (kv-update ${status})"; show update.log
  fi
  if [ "$(cut -c 25- TEST_LOG.txt)" = "$(printf '%s\n%s' "Midi out error." \
       "(MIDI In)Device busy: another program has it open.")" ]; then
    ok "the log holds entry 0 and the reason"
  else
    fail "the log"; show TEST_LOG.txt
  fi
  show update.log

  # The bridge, with the holder still there. The probe opens the pedal's own
  # side before the bridge starts, so that the bridge cannot take it.
  JACK_NO_START_SERVER=1 jackd -R -d dummy -r 48000 -p 128 >jackd.log 2>&1 &
  jackd_pid=$!
  i=0
  until jack_lsp >/dev/null 2>&1 || [ "$i" -ge 100 ]; do sleep 0.1; i=$((i + 1)); done
  "$bridge_probe" "TARVO KV Series" "$(sh "$usb_pedals" device 1)" 20 >probe.log 2>&1 &
  probe_pid=$!
  await_text probe.log "ready" 20 || fail "the probe did not open the pedal's side"
  # a2jmidid keeps a log under $HOME, which is read-only in the machine.
  HOME=/tmp a2jmidid -e >a2j.log 2>&1 &
  a2j_pid=$!
  await_exit "$probe_pid" 300
  if [ "$status" -eq 0 ]; then
    ok "a2jmidid carries 2,359-byte messages whole and in order both ways"
  else
    echo "note: a2jmidid did not carry 2,359-byte messages whole and in order (probe ${status})"
  fi
  show probe.log
  "$update" --list >list.log 2>&1
  # The bridge's ports carry the name of what they bridge, never preselected.
  if [ "$(grep -c '^  [0-9]*  TARVO KV Series (a2j)$' list.log)" -eq 2 ] &&
     ! grep -Eq '^  [0-9]+  a2j( |$)' list.log && ! grep -q '(a2j).*(preselected)' list.log; then
    ok "kv-update --list names the bridged pedal \"TARVO KV Series (a2j)\", not preselected"
  else
    fail "kv-update --list names the bridged ports"
  fi
  show list.log

  # The bridge alone holds the pedal: it subscribes to every port it
  # exports, the pedal's output included.
  kill -TERM "$holder" 2>/dev/null
  await_exit "$holder" 20
  start_update
  await_exit "$update_pid" 120
  if [ "$status" -eq 3 ] && [ "$(sed -n 1p update.log)" = "Error: Can't open MIDI Out device." ] &&
     sed -n 2p update.log | grep -q "^${busy_line}" && [ "$(wc -l <update.log)" -eq 2 ]; then
    ok "a2jmidid holds the pedal: exit 3, the box's text, then the busy line"
  else
    fail "a2jmidid holds the pedal (kv-update ${status})"; show update.log
  fi
  kill -TERM "$a2j_pid" 2>/dev/null
  await_exit "$a2j_pid" 20
  show a2j.log
  kill -TERM "$jackd_pid"
  await_exit "$jackd_pid" 20
}

case "${section}" in
  pedals) check_pedals ;;
  busy) bridge_probe=$4; check_busy ;;
  pull) check_pull ;;
  repeat) check_repeat "${usb_kernel_test:-10}" ;;
  *) echo "usage: usb_check.sh pedals|pull|busy|repeat KV_UPDATE KV_PEDAL_SIM [USB_KERNEL_TEST|BRIDGE_PROBE|RUNS]"; exit 99 ;;
esac
echo "usb ${section}: ${failures} failed"
exit "$failures"
