#!/usr/bin/env bash
# The Debian package, from outside: builds it from the normal build
# (build/default), has lintian check it (any error fails), installs it with
# apt-get, runs the installed programs from /usr/bin, finds the manual pages
# with man, validates the desktop entry, then purges the package and checks
# that nothing it installed is left. Fails when any step fails.
#
# It changes the machine, so it needs root, takes a lock against a second
# copy, refuses to start when the package is already installed or one of its
# files already exists, and purges the package however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

package=kv-updater
fail() {
  echo "test-package: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || fail "needs root: it installs and removes the package"

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}
installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "${package}" 2>/dev/null || true) == installed ]]
}

exec 9>"/var/lock/${package}-package-test.lock"
flock -w 900 9 || fail "another package test holds the lock"
installed && fail "${package} is already installed here; the test installs and purges it, so remove it first (apt-get purge ${package})"

echo "=== package: build ==="
cmake --preset default -G Ninja >/dev/null
cmake --build --preset default -j "$(nproc)" --target kv-updater kv-update kv-pedal-sim kv_install_files
out="${PWD}/build/default/package"
rm -rf "${out}"
(cd build/default && cpack -G DEB -B "${out}")
debs=("${out}"/${package}_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one ${package}_*.deb in ${out}"
deb=${debs[0]}
version=$(dpkg-deb -f "${deb}" Version)
echo "package: ${deb}, version ${version}"

echo "=== package: lintian ==="
lintian --fail-on error --display-info --tag-display-limit 0 "${deb}" || fail "lintian reports errors"

# Paths the package holds that exist before it is installed: directories it
# shares with the system. A file would be silently taken over by dpkg and then
# removed by the purge, so one that exists already stops the test.
before=$(mktemp)
scratch=$(mktemp -d)
installed_by_us=0
cleanup() {
  if ((installed_by_us)) && installed; then
    echo "test-package: purging ${package} after a failure" >&2
    apt_get purge "${package}" >/dev/null || true
  fi
  rm -rf "${before}" "${scratch}"
}
trap cleanup EXIT

while IFS= read -r path; do
  if [[ -d ${path} ]]; then
    echo "${path}" >>"${before}"
  elif [[ -e ${path} || -L ${path} ]]; then
    fail "${path} already exists; installing the package would take it over"
  fi
done < <(dpkg-deb --fsys-tarfile "${deb}" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$')

echo "=== package: install ==="
installed_by_us=1
apt_get install --no-install-recommends "${deb}"
installed || fail "${package} is not installed after apt-get install"
files=$(mktemp -p "${scratch}")
dpkg -L "${package}" >"${files}"

echo "=== package: installed programs ==="
for program in kv-update kv-pedal-sim; do
  got=$("/usr/bin/${program}" --version) || fail "/usr/bin/${program} --version failed"
  [[ ${got} == "${program} ${version}" ]] || fail "/usr/bin/${program} --version says '${got}', expected '${program} ${version}'"
done

# The whole update against the built-in simulated pedal, in an empty folder
# (no TEST_LOG.txt) and with the system's ports, not a KV_MIDI choice.
run_log="${scratch}/simulate.log"
if ! (cd "${scratch}" && env -u KV_MIDI timeout 300 /usr/bin/kv-update --simulate >"${run_log}" 2>&1); then
  tail -n 20 "${run_log}" >&2
  fail "/usr/bin/kv-update --simulate failed"
fi
grep -qx "Version update completed." "${run_log}" || fail "kv-update --simulate did not report completion"
grep -q "^flash verified: " "${run_log}" || fail "kv-update --simulate did not verify the simulated flash"

echo "=== package: manual pages ==="
for page in kv-update kv-pedal-sim kv-updater; do
  where=$(man -w "${page}") || fail "man -w ${page} finds no page"
  [[ ${where} == "/usr/share/man/man1/${page}.1.gz" ]] || fail "man -w ${page} finds ${where}, not the package's page"
  echo "${page}: ${where}"
done
# A page that is found but does not render, or lacks the options, is no use.
page_text=$(MANWIDTH=80 man kv-update 2>&1) || fail "man kv-update fails"
grep -q -- "--simulate" <<<"${page_text}" || fail "man kv-update does not show the options"

echo "=== package: desktop entry ==="
entry=/usr/share/applications/${package}.desktop
desktop-file-validate "${entry}" || fail "desktop-file-validate rejects ${entry}"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "${entry}")
[[ $(command -v "${exec_program}") == /usr/bin/kv-updater ]] || fail "${entry} starts '${exec_program}', not the installed kv-updater"
icon=$(sed -n 's/^Icon=//p' "${entry}")
for size in 16 32 48; do
  [[ -f /usr/share/icons/hicolor/${size}x${size}/apps/${icon}.png ]] || fail "no ${size}x${size} icon '${icon}' in the hicolor theme"
done

echo "=== package: purge ==="
apt_get purge "${package}"
installed_by_us=0
dpkg-query -W "${package}" >/dev/null 2>&1 && fail "dpkg still knows ${package} after the purge"
left=0
while IFS= read -r path; do
  [[ -z ${path} || ${path} == /. ]] && continue
  if [[ -e ${path} || -L ${path} ]] && ! grep -qxF "${path}" "${before}"; then
    echo "left behind: ${path}" >&2
    left=1
  fi
done <"${files}"
((left == 0)) || fail "the purge left files of ${package} behind"
echo "package: installed, ran and purged cleanly"
