#!/usr/bin/env bash
# Fails, naming the files, when a C++ source or header differs from what the
# repository's .clang-format would write. With --fix it rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (bash scripts/install-deps.sh)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

# One run over every file; each difference is reported as "file:line:col: error: ...".
mapfile -t unformatted < <(clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#unformatted[@]})); then
  echo "check-format: not formatted as .clang-format says (bash scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
