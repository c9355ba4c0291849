#!/usr/bin/env bash
# Checks the Windows wheel that scripts/build_windows.sh made:
#  - it is complete by the wheel format, its METADATA is the sdist's (when
#    out/dist holds one), and pip accepts it for its tag;
#  - each module is a PE32+ x86-64 DLL exporting only its PyInit_ entry and
#    importing only from PyPy's runtime DLL (names it exports), KERNEL32,
#    PSAPI and the C runtime;
#  - under wine each module loads with LoadLibrary beside a stand-in runtime
#    DLL that exports the runtime's names, and its entry is found; a name
#    wine cannot bind ("No implementation for") is a failure;
#  - the kernels and the LUT evaluation, built for Windows and run under
#    wine, give the native build's results.
#   scripts/check_windows_wheel.sh [BUILD_DIR]     (default: out/windows-wheel)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$root/scripts/windows_target.sh"

build=${1:-$out/windows-wheel}

need_command cmake cmake
need_command g++ g++
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_command x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
need_command wine wine
need_file /usr/lib/wine/wine64 wine64
wheels=("$windows_dist/"*-"$windows_build_tag-$windows_tag.whl")
if [ ! -f "$build/runtime.def" ] || [ ${#wheels[@]} -ne 1 ] || [ ! -f "${wheels[0]}" ]; then
  echo "error: no $build/runtime.def or not one wheel $windows_dist/*-$windows_build_tag-$windows_tag.whl;" \
    "run scripts/build_windows.sh first" >&2
  exit 2
fi
wheel=${wheels[0]}

failures=0
check() {  # check NAME COMMAND...: runs one check and counts a failure
  log "$1"
  shift
  "$@" || { failures=$((failures + 1)); echo "FAILED"; }
}

sdists=("$out/dist/"pixtra-*.tar.gz)
same_as_sdist=()
[ -f "${sdists[0]}" ] && same_as_sdist=(--sdist "${sdists[0]}")
check "wheel format" python3 "$root/scripts/check_wheel.py" "$wheel" "$root/src/pixtra" "$windows_suffix" \
  "${same_as_sdist[@]}"
pip_accepts() {  # with a pip of its own: the system's Python may have none
  rm -rf "$build/pip-target"
  [ -x "$build/pip-venv/bin/pip" ] || python3 -m venv "$build/pip-venv"
  "$build/pip-venv/bin/pip" install -q --no-deps --no-index --target "$build/pip-target" --only-binary=:all: \
    --platform win_amd64 --implementation pp --python-version 3.9 --abi pypy39_pp73 "$wheel"
}
check "pip installs the wheel for $windows_tag" pip_accepts

unpacked="$build/unpacked"
rm -rf "$unpacked"
python3 -m zipfile -e "$wheel" "$unpacked"
modules=("$unpacked/pixtra/"*"$windows_suffix")
check "modules' PE headers, exports and imports" \
  python3 "$root/tests/windows/check_modules.py" "$build/runtime.def" "${modules[@]}"

log "building the check programs, natively and for Windows"
# The stand-in runtime binds every exported name to one function or datum.
sed -E 's/^    ([A-Za-z0-9_]+) DATA$/    \1=stand_in_data DATA/; t; s/^    ([A-Za-z0-9_]+)$/    \1=stand_in_function/' \
  "$build/runtime.def" >"$build/stand_in_runtime.def"
cmake -S "$root/tests/windows" -B "$build/checks-native" >/dev/null
cmake --build "$build/checks-native" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
mingw_configure "$root/tests/windows" "$build/checks-windows" \
  -DPIXTRA_STAND_IN_DEF="$build/stand_in_runtime.def" \
  -DPIXTRA_STAND_IN_NAME="${runtime_dll%.dll}"
cmake --build "$build/checks-windows" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
use_wine

# The loader, the stand-in and the modules in one folder: the application's
# folder is where Windows looks first for the runtime DLL.
load="$build/load"
rm -rf "$load"
mkdir -p "$load"
cp "$build/checks-windows/load_module.exe" "$build/checks-windows/$runtime_dll" "${modules[@]}" "$load/"
load_modules() {
  local module name status=0
  for module in "${modules[@]}"; do
    name=$(basename "$module")
    # warn+module shows the names wine binds to a stub instead of failing.
    (cd "$load" && WINEDEBUG=warn+module wine load_module.exe "$name" "PyInit_${name%%.*}" \
      </dev/null 2>"$load/$name.log") || status=1
    if grep 'No implementation for\|err:module' "$load/$name.log"; then status=1; fi
  done
  return $status
}
check "each module loads under wine and its entry is found" load_modules

compare_cores() {
  "$build/checks-native/core_results" >"$build/cores-native.txt" &&
    WINEDEBUG=-all wine "$build/checks-windows/core_results.exe" </dev/null >"$build/cores-windows.txt" &&
    python3 "$root/tests/windows/compare_cores.py" "$build/cores-native.txt" "$build/cores-windows.txt" pow_F mod_F
}
check "kernels and LUT evaluation: Windows results equal native results" compare_cores

echo
if [ "$failures" -ne 0 ]; then
  echo "$failures Windows wheel check(s) failed"
  exit 1
fi
echo "the Windows wheel passed every check"
