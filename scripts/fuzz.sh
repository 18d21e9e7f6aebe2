#!/usr/bin/env bash
# One fuzz target for longer than the test command gives it:
#   bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is one of tests/fuzz/CMakeLists.txt's (fuzz_stream_input, ...).
# Builds it in the fuzz preset, then runs it on a scratch copy of its seed
# corpus (build/fuzz/long/TARGET), so what it finds stays out of the tree's
# small seed corpus; a crash's input lands there too. Runs at the lowest
# priority: the machine may be shared. Prints libFuzzer's final figures.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -lt 2 ]]; then
  echo "usage: bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
seeds=tests/fuzz/corpus/${target}
[[ -d "${seeds}" ]] || { echo "fuzz.sh: no seed corpus ${seeds}" >&2; exit 2; }

cmake --preset fuzz -G Ninja >/dev/null
cmake --build --preset fuzz --target "${target}" -j "$(nproc)"
work=build/fuzz/long/${target}
mkdir -p "${work}/corpus"
cp -n "${seeds}"/* "${work}/corpus/"
exec nice -n 19 "build/fuzz/tests/fuzz/${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="${work}/" "$@" "${work}/corpus"
