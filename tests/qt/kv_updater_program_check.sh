#!/usr/bin/env bash
# kv-updater itself on an X server (run through scripts/run-under-xvfb.sh), driven
# with xdotool as an operator would: two copies get titles 1 and (2), Enter
# starts a run on the simulated pedal, Return, keypad Enter and Space during
# the run and after it leave the dialog and the run alone, the run completes,
# Escape ends a copy at once with exit status 0, and a freed number is taken
# again.
# A screenshot of both windows goes to KV_SCREENSHOT_DIR.
set -euo pipefail
program=$1
shots=${KV_SCREENSHOT_DIR:-.}
mkdir -p "$shots"
export KV_MIDI=sim

title='TARVO KV-12 v2\.00 Updater'
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits until the X input focus is on window $1 (up to 10 s).
focus_on() {
  local i
  for i in $(seq 200); do
    [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]] && return 0
    sleep 0.05
  done
  return 1
}

# Waits for the window whose whole name matches $1, and for the copy to have
# taken the focus on showing it (with no window manager, Qt does that itself
# a moment later, and a key sent meanwhile could land in the wrong copy);
# prints its id.
window_named() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) || return 1
  [[ -n "$id" ]] || return 1
  focus_on "$id" || true
  echo "$id"
}

# Waits up to 10 s for process $1 to end; fails unless it ended with status 0.
expect_exit() {
  local pid=$1 i
  for i in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && fail "copy $pid still runs after its window closed"
  wait "$pid" || fail "copy $pid ended with status $?"
}

press() {  # window key
  xdotool windowfocus --sync "$1"
  focus_on "$1" || fail "window $1 did not take the focus"
  sleep 0.2  # Qt activates the window on the focus event
  xdotool key --clearmodifiers "$2"
}

"$program" & pids+=($!); first=$!
w1=$(window_named "$title") || fail "no window titled like the first copy"
"$program" & pids+=($!); second=$!
w2=$(window_named "$title \\(2\\)") || fail "no window titled like the second copy"
xdotool windowmove "$w1" 40 40
xdotool windowmove "$w2" 520 300

# The status field's text, as an operator copies it: a triple click selects
# it all into the primary selection.
status_of() {  # window
  eval "$(xdotool getwindowgeometry --shell "$1")"
  # The field sits at 12,91 dialog units (DejaVu Sans 9 pt: 7 x 14 px units of 4 and 8).
  xdotool mousemove $((X + 12 * 7 / 4 + 20)) $((Y + 91 * 14 / 8 + 6)) click --repeat 3 --delay 80 1
  sleep 0.2
  timeout 5 xclip -selection primary -o 2>/dev/null || true
}

# The first copy preselects the simulated pedal's ports; Enter runs the
# update, which takes seconds (1,908 acknowledged chunks after a 500 ms
# pause), so a second later it is under way. Return, keypad Enter and Space
# during the run neither close the dialog nor stop the run.
press "$w1" Return
sleep 1
for key in Return KP_Enter space; do
  press "$w1" "$key"
  sleep 0.3
  kill -0 "$first" 2>/dev/null || fail "$key during the run ended the program"
done
import -window root "$shots/kv-updater-program.png"
completed=
for _ in $(seq 120); do
  [[ "$(status_of "$w1")" == "Version update completed." ]] && { completed=1; break; }
  kill -0 "$first" 2>/dev/null || fail "the first copy ended during the run"
  sleep 1
done
[[ -n "$completed" ]] || fail "the run did not complete: '$(status_of "$w1")'"
# After it, the same keys leave the dialog as it is.
for key in Return KP_Enter space; do
  press "$w1" "$key"
  sleep 0.3
  kill -0 "$first" 2>/dev/null || fail "$key after the run ended the program"
done
[[ "$(status_of "$w1")" == "Version update completed." ]] || fail "a key after the run changed the status"
import -window root "$shots/kv-updater-program-completed.png"

press "$w2" Escape
expect_exit "$second"

# Number 2 is free again: the next copy takes it.
"$program" & pids+=($!); third=$!
w3=$(window_named "$title \\(2\\)") || fail "the freed number 2 was not taken again"
press "$w3" Escape
expect_exit "$third"

# Escape after the run ends the first copy at once.
press "$w1" Escape
expect_exit "$first"
echo "kv-updater: titles, instance numbers, Enter and Escape as expected"
