#!/usr/bin/env bash
# The whole test suite: installs what it needs, then configures, builds and
# runs every test in the browser build (the page in headless Chromium), the
# normal, AddressSanitizer+UBSan and ThreadSanitizer builds, a short run of
# every fuzz target (scripts/fuzz.sh runs one longer), then builds,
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
# The page's test in the test machine takes 15 to 20 minutes of the hour
# this command may take on two cores: it runs in a plain build of the default
# preset (ctest --preset default), not here.
for preset in web default asan tsan; do
  echo "=== ${preset} ==="
  options=()
  [[ "${preset}" == default ]] && options=(-DKV_WEB_VM_TESTS=OFF)
  cmake --preset "${preset}" -G Ninja "${options[@]}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  if ! ctest --preset "${preset}" -j "${jobs}"; then
    status=1
  fi
done
# The fuzz targets only (the build preset names them), each through its seed
# corpus and then about 30 seconds of new inputs: some four minutes with the
# build on two cores.
echo "=== fuzz ==="
cmake --preset fuzz -G Ninja >/dev/null
cmake --build --preset fuzz -j "${jobs}"
if ! ctest --preset fuzz -j "${jobs}"; then
  status=1
fi
bash scripts/test-package.sh || status=1
bash scripts/test-windows.sh || status=1
exit "${status}"
