#!/usr/bin/env bash
# The check that each instruction set's unit defines nothing but its engine
# (tests/cpp/check_vector_units.sh), on Debug builds with GCC and with Clang:
# unoptimised, every inline function a unit calls is left out of line, where
# the linker could take it for another unit's. (The C++ test steps run the
# same check on their Release builds.)
#   scripts/check_vector_units.sh
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

status=0
for compiler in g++ clang++; do
  build="$out/vector-units-debug-$compiler"
  log "vector units of a Debug build with $compiler"
  CXX=$compiler cmake -S "$root/tests/cpp" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
    cmake --build "$build" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL" --target shapelut_core rastercalc_core >/dev/null &&
    ctest --test-dir "$build" -R vector_units_define_only_their_engines --output-on-failure || status=1
done
exit $status
