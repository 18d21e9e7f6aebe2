#!/usr/bin/env bash
# One fuzz target's run in the test command: every input of its seed corpus,
# then new ones for SECONDS. New inputs go to FOUND (in the build tree), so
# the seed corpus in the source tree stays as committed; a crash, a broken
# promise or a hang leaves its input in FOUND and fails the test.
# Usage: run_fuzz_target.sh TARGET CORPUS FOUND SECONDS
set -euo pipefail
target=$1 corpus=$2 found=$3 seconds=$4
mkdir -p "$found"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$found/" "$found" "$corpus"
