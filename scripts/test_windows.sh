#!/usr/bin/env bash
# Cross-builds the photo bridge's C++ tests (discovery with the Windows
# platform layer, the photo commands) for 64-bit Windows with mingw-w64, and
# runs them under wine.
#   scripts/test_windows.sh [BUILD_DIR]     (default: out/windows-tests)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$root/scripts/windows_target.sh"

build=${1:-$out/windows-tests}

mingw_configure "$root/tests/cpp" "$build" -DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build "$build" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
use_wine || { echo "the Windows tests did not run"; exit 1; }
WINEDEBUG=-all ctest --test-dir "$build" --output-on-failure
# How each engine ran (natively, emulated).
grep -h '^engine ' "$build/Testing/Temporary/LastTest.log" | sort -u
