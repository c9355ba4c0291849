#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with Clang and runs each for a
# bounded time from its seed corpus in tests/fuzz/corpus. New inputs go to
# out/fuzz/corpus (the seeds stay as they are); an input that fails is kept
# in out/fuzz/findings and fails the command.
#   scripts/fuzz.sh [SECONDS_EACH]     (default 30)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds=${1:-30}
build="$out/fuzz-build"
need_command clang++ clang
need_file "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" libclang-rt-14-dev
need_file /usr/include/simde/x86/avx512.h libsimde-dev

CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build "$build" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL" || exit 1

status=0
for target in lut_engines kernel_loops; do
  corpus="$out/fuzz/corpus/$target"
  findings="$out/fuzz/findings"
  mkdir -p "$corpus" "$findings"
  log "fuzzing $target for $seconds s"
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" "$root/tests/fuzz/corpus/$target" \
    >"$out/fuzz/$target.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$out/fuzz/$target.log"
    grep '^engine ' "$out/fuzz/$target.log" | sort -u
  else
    tail -40 "$out/fuzz/$target.log"
    echo "FAILED: $target found an input that fails; saved as:"
    ls -t "$findings/$target-"* 2>/dev/null | head -1
    echo "(rerun it with $build/fuzz_$target FILE)"
    status=1
  fi
done
exit $status
