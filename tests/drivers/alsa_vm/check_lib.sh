# Shared by the checks that run inside the ALSA test machine: counted
# results and bounded waits. Sourced, never run.
failures=0

ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
show() { echo "---- $1"; cat "$1"; echo "----"; }

# Waits up to $3 seconds for the text $2 in the file $1.
await_text() {
  i=0
  while [ "$i" -lt "$(($3 * 10))" ]; do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits up to $2 seconds for the process $1 and sets $status; 124 when it
# did not end in time (then it is killed).
await_exit() {
  i=0
  while kill -0 "$1" 2>/dev/null && [ "$i" -lt "$(($2 * 10))" ]; do
    sleep 0.1
    i=$((i + 1))
  done
  if kill -0 "$1" 2>/dev/null; then
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    status=124
  else
    wait "$1"
    status=$?
  fi
}
