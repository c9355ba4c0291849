#!/usr/bin/env bash
# Cross-builds the photo bridge's C++ tests (discovery with the Windows
# platform layer, the photo commands) for 64-bit Windows with mingw-w64, and
# runs them under wine when wine works here; otherwise it only builds them.
#   scripts/test_windows.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TMPDIR:-/tmp}/pixtra-windows-tests}
tcl_headers=${PIXTRA_TCL_INCLUDE_DIR:-/usr/include/tcl8.6}

cmake -S "$root/tests/cpp" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest \
  -DPIXTRA_TCL_INCLUDE_DIR="$tcl_headers" \
  -DPIXTRA_TK_INCLUDE_DIR="$tcl_headers"
cmake --build "$build" --parallel

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if command -v wine >/dev/null && timeout 300 wine "$build/photobridge_tests.exe" --gtest_list_tests >/dev/null 2>&1; then
  ctest --test-dir "$build" --output-on-failure
else
  echo "wine cannot run Windows programs here: the Windows tests were cross-compiled only, not run"
fi
