#!/usr/bin/env bash
# The whole test suite: installs what it needs, then configures, builds and
# runs every test in the browser build (the page in headless Chromium), the
# normal, AddressSanitizer+UBSan and ThreadSanitizer builds, then builds,
# installs, runs and purges the Debian package (scripts/test-package.sh, as
# root), then the Windows programs. Fails at once
# when a source file is not formatted, and at the end when any build or test
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

jobs=$(nproc)
status=0
# The page first: the normal build's tests in the test machine load it too.
for preset in web default asan tsan; do
  echo "=== ${preset} ==="
  cmake --preset "${preset}" -G Ninja >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  if ! ctest --preset "${preset}" -j "${jobs}"; then
    status=1
  fi
done
bash scripts/test-package.sh || status=1
bash scripts/test-windows.sh || status=1
exit "${status}"
