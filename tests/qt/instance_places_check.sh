#!/usr/bin/env bash
# kv-updater's numbering is one per user whatever the environment (run
# through scripts/run-under-xvfb.sh, which gives a private /run/user): copies of one
# user started as from a desktop, a terminal, su/sudo, cron and ssh take
# different numbers; another user, whose old fallback directory someone else
# has squatted, still numbers its own copies; and a user with no private
# place at all is told so instead of the "more than 20" refusal.
set -euo pipefail
built=$1
export KV_MIDI=sim

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ "$(id -u)" == 0 ]] || fail "needs root: it starts copies as another user"

title='TARVO KV-12 v2.00 Updater'
other=65534  # nobody: no home directory
work=$(mktemp -d)
chmod 755 "$work"
pids=()
squat=/tmp/kv-updater-$other
made_squat=
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [[ -n "$made_squat" ]] && rmdir "$squat" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Every copy runs from a copy of the program in the work directory: the
# build tree may lie where the other user cannot reach it (a checkout under
# /root, mode 0700). The program carries its images and icon inside it.
program="$work/kv-updater"
cp "$built" "$program"
chmod 755 "$program"
setpriv --reuid="$other" --regid="$other" --clear-groups test -x "$program" ||
  fail "user $other cannot reach $program (is $(dirname "$work") closed to other users? set TMPDIR)"

# The sanitizer options $1 with each suppression file they name copied into
# the work directory as $2-N.supp: the other user must read them as it reads
# the program, or a sanitized copy of it stops before it starts.
reachable_options() {
  local part n=0
  local -a parts kept=()
  IFS=: read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ "$part" == suppressions=* ]]; then
      n=$((n + 1))
      install -m 644 "${part#suppressions=}" "$work/$2-$n.supp"
      part="suppressions=$work/$2-$n.supp"
    fi
    kept+=("$part")
  done
  (IFS=:; echo "${kept[*]}")
}

# The ids of the visible windows titled exactly $1 (a plain text).
windows_titled() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g')
  xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null || true
}
# Waits (up to 60 s) for a window titled exactly $1 that process $2 shows.
await_window_of() {
  local i w
  for i in $(seq 240); do
    kill -0 "$2" 2>/dev/null || fail "copy $2 ended early, waiting for '$1'"
    for w in $(windows_titled "$1"); do
      [[ "$(xdotool getwindowpid "$w" 2>/dev/null)" == "$2" ]] && { echo "$w"; return 0; }
    done
    sleep 0.25
  done
  fail "copy $2 shows no window titled '$1'; windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
}
title_of() { if (($1 == 1)); then echo "$title"; else echo "$title ($1)"; fi; }

# One user, five environments: each copy takes the next number.
mkdir -m 700 "$work/own-runtime"
mkdir -m 770 "$work/group-runtime"
keep=(DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb KV_MIDI=sim PATH="$PATH"
      LSAN_OPTIONS="$(reachable_options "${LSAN_OPTIONS:-}" lsan)"
      TSAN_OPTIONS="$(reachable_options "${TSAN_OPTIONS:-}" tsan)"
      ASAN_OPTIONS="$(reachable_options "${ASAN_OPTIONS:-}" asan)")
environments=(
  "desktop:XDG_RUNTIME_DIR=/run/user/0 HOME=/root"
  "terminal without a runtime directory:HOME=/root"
  "su to root, the caller's runtime directory:XDG_RUNTIME_DIR=$work/own-runtime HOME=/home/someone USER=someone"
  "sudo, a runtime directory others may write:XDG_RUNTIME_DIR=$work/group-runtime SUDO_USER=someone HOME=$work"
  "cron, almost nothing:HOME=/"
)
n=0
for entry in "${environments[@]}"; do
  n=$((n + 1))
  # shellcheck disable=SC2086  # the variables are words on purpose
  env -i "${keep[@]}" ${entry#*:} "$program" & pids+=($!)
  await_window_of "$(title_of $n)" "$!" >/dev/null || fail "${entry%%:*}: not number $n"
  echo "  ${entry%%:*}: number $n"
done

# Another user, whose old fallback under /tmp someone else made first: its
# copies take 1 and 2 (they never look there).
if [[ ! -e "$squat" ]]; then
  mkdir -m 700 "$squat"
  made_squat=1
fi
[[ "$(stat -c %u "$squat")" != "$other" ]] || fail "$squat already belongs to $other"
mkdir -m 700 "/run/user/$other"
chown "$other:$other" "/run/user/$other"
as_other=(setpriv --reuid="$other" --regid="$other" --clear-groups env -i "${keep[@]}")
"${as_other[@]}" "$program" & pids+=($!)
await_window_of "$title" "$!" >/dev/null
"${as_other[@]}" XDG_RUNTIME_DIR=/tmp "$program" & pids+=($!)
await_window_of "$title (2)" "$!" >/dev/null
echo "  another user beside a squatted $squat: numbers 1 and 2"

# That user with no private place at all (no runtime directory, no home):
# a box that says so, and no dialog.
rm -rf "/run/user/$other"
"${as_other[@]}" "$program" & pids+=($!); lost=$!
box=$(await_window_of kv-updater "$lost")
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) click --repeat 3 --delay 80 1
shown=
for _ in $(seq 40); do
  shown=$(timeout 10 xclip -selection primary -o 2>/dev/null || true)
  [[ "$shown" == "This copy cannot be numbered"* ]] && break
  sleep 0.25
done
[[ "$shown" == "This copy cannot be numbered"*"/run/user/$other"* ]] || fail "the box reads '$shown'"
echo "  no private place: '$shown'"
echo "kv-updater: one numbering per user whatever the environment"
