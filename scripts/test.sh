#!/usr/bin/env bash
# Runs every test suite: installs what is missing, builds pixtra for CPython
# and PyPy, runs the Python suites on both (Tk tests on a private Xvfb
# display), again on CPython with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the C++ unit tests and the Windows build.
# Exits non-zero if any step failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$root"

failed=()
step() {  # step NAME COMMAND...: runs one step and remembers a failure
  local name=$1
  shift
  log "$name"
  if ! "$@"; then
    failed+=("$name")
    echo "FAILED: $name"
  fi
}

need_build_debs
need_debs tcl8.6-dev tk8.6-dev xvfb xauth googletest libgtest-dev cmake g++-mingw-w64-x86-64 wine wine64

cpython="$out/venv-cpython"
pypy="$out/venv-pypy"
asan="$out/venv-asan"
make_venv "$cpython" python3 pytest numpy
make_venv "$pypy" pypy3 pytest numpy
make_venv "$asan" python3 pytest numpy
step "build for CPython" install_pixtra "$cpython"
step "build for PyPy" install_pixtra "$pypy"
step "build for CPython with sanitizers" install_pixtra "$asan" -C cmake.define.PIXTRA_SANITIZE=ON

# A private X display for the Tk tests, unless one is already given.
if [ -z "${DISPLAY:-}" ]; then
  display_number=$((90 + RANDOM % 400))
  while [ -e "/tmp/.X${display_number}-lock" ]; do display_number=$((display_number + 1)); done
  Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=":$display_number"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display_number" ] && break
    sleep 0.1
  done
fi
# Tk tests fail instead of skipping when the display is missing.
export PIXTRA_REQUIRE_TK=1

run_pytest() {  # run_pytest VENV [env assignments...]
  local dir=$1
  shift
  (cd "$root" && env "$@" "$dir/bin/python" -m pytest -q -p no:cacheprovider tests)
}
step "tests on CPython" run_pytest "$cpython"
step "tests on PyPy" run_pytest "$pypy"
sanitizer_runtime="$(gcc -print-file-name=libasan.so)"
step "tests on CPython with sanitizers" run_pytest "$asan" \
  LD_PRELOAD="$sanitizer_runtime" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  PIXTRA_SANITIZED=1

if [ -f "$root/tests/cpp/CMakeLists.txt" ]; then
  cpp_tests() {
    cmake -S "$root/tests/cpp" -B "$out/cpp-tests" -DCMAKE_BUILD_TYPE=Release \
      -DPIXTRA_REQUIRE_TCL_TK_HEADERS=ON >/dev/null &&
      cmake --build "$out/cpp-tests" &&
      ctest --test-dir "$out/cpp-tests" --output-on-failure
  }
  step "C++ unit tests" cpp_tests
fi
if [ -f "$root/scripts/test_windows.sh" ]; then
  step "Windows build and tests" bash "$root/scripts/test_windows.sh"
fi

echo
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed steps: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
