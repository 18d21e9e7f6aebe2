#!/usr/bin/env bash
# The Windows zip, from outside: makes it with CPack from a Windows build
# folder, then checks that it holds exactly the two programs and the readme
# in one top folder, and that each program is a 64-bit Windows program that
# imports only DLLs every Windows has: no compiler runtime (libstdc++,
# libgcc, libwinpthread), nothing that would have to ship beside it.
#
#   check-windows-zip.sh BUILD_DIR CPACK OBJDUMP
set -euo pipefail

build=$1
cpack=$2
objdump=$3

fail() {
  echo "check-windows-zip: $*" >&2
  exit 1
}

# The DLLs of Windows itself the programs may use (lower case).
system_dlls=(
  kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll winmm.dll
  advapi32.dll shell32.dll shlwapi.dll ole32.dll oleaut32.dll uxtheme.dll
  version.dll msvcrt.dll
)

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

(cd "${build}" && "${cpack}" -G ZIP -B "${work}/out" >"${work}/cpack.log" 2>&1) || {
  cat "${work}/cpack.log" >&2
  fail "cpack -G ZIP failed"
}
zips=("${work}"/out/*.zip)
[[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]] || fail "expected one zip, got: ${zips[*]}"
zip=${zips[0]}
top=$(basename "${zip}" .zip)
[[ ${top} =~ ^kv-updater-[0-9]+(\.[0-9]+)*-win64$ ]] || fail "unexpected zip name ${top}.zip"

# Exactly these entries, directory entries for the top folder aside.
expected=$(printf '%s\n' "${top}/README.txt" "${top}/kv-update.exe" "${top}/kv-updater.exe")
actual=$(cd "${work}" && cmake -E tar tf "${zip}" | { grep -vx "${top}/\?" || true; } | LC_ALL=C sort)
if [[ ${actual} != "${expected}" ]]; then
  diff <(echo "${expected}") <(echo "${actual}") >&2 || true
  fail "the zip does not hold exactly the two programs and the readme"
fi

mkdir "${work}/unpacked"
(cd "${work}/unpacked" && cmake -E tar xf "${zip}")
readme=${work}/unpacked/${top}/README.txt
grep -q "kv-updater.exe" "${readme}" && grep -q "kv-update.exe" "${readme}" ||
  fail "README.txt does not describe both programs"
grep -q $'\r$' "${readme}" || fail "README.txt lacks Windows line ends"

for program in kv-updater.exe kv-update.exe; do
  exe=${work}/unpacked/${top}/${program}
  "${objdump}" -f "${exe}" | grep -q "file format pei-x86-64" || fail "${program} is not a 64-bit Windows program"
  mapfile -t imports < <("${objdump}" -p "${exe}" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  ((${#imports[@]})) || fail "${program}: no imports found"
  for dll in "${imports[@]}"; do
    allowed=0
    for system in "${system_dlls[@]}"; do
      [[ ${dll} == "${system}" ]] && allowed=1
    done
    ((allowed)) || fail "${program} imports ${dll}, which Windows does not have"
  done
  echo "${program}: ${imports[*]}"
done
echo "check-windows-zip: ${top}.zip holds exactly the two programs and the readme; system DLLs only"
