#!/usr/bin/env bash
# Cross-builds the photo bridge's C++ tests (discovery with the Windows
# platform layer, the photo commands) for 64-bit Windows with mingw-w64, and
# runs them under wine.
#   scripts/test_windows.sh [BUILD_DIR]     (default: out/windows-tests)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/out/windows-tests}

cmake -S "$root/tests/cpp" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# A wine set-up of the build's own, kept off any X display.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Whether wine runs Windows programs here at all (the first run sets up the
# prefix; wineserver -w waits until that set-up has settled, so the first
# test run does not race it). The test command installs wine, so a wine that
# cannot run programs is a failure too, never a reason to skip.
wine_works() {
  command -v wine >/dev/null &&
    [ "$(timeout 300 wine cmd /c echo wine-works 2>/dev/null </dev/null | tr -d '\r')" = wine-works ] &&
    timeout 120 wineserver -w
}
if ! wine_works; then
  echo "wine cannot run Windows programs here (Debian packages wine and wine64): the Windows tests did not run"
  exit 1
fi
ctest --test-dir "$build" --output-on-failure
