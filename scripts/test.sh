#!/usr/bin/env bash
# Runs every test suite: installs what is missing, builds pixtra for CPython
# and PyPy, runs the Python suites on both (Tk tests on a private Xvfb
# display), again on CPython with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the C++ unit tests (also with the
# sanitizers), the engines' differential fuzzers for 30 s each, and the
# Windows build of the C++ tests. Then the distributions: the sdist and a wheel
# for each runtime (checked, and installed from the sdist alone into a fresh
# environment that passes the suite), and the Windows wheel for PyPy 3.9,
# cross-built and checked. Exits non-zero if any step failed.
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

need_build_debs || stop "the Debian packages every build needs did not install (see above)"
need_debs tcl8.6-dev tk8.6-dev xvfb xauth googletest libgtest-dev cmake binutils \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev ||
  stop "the Debian packages the tests need did not install (see above)"

cpython="$out/venv-cpython"
pypy="$out/venv-pypy"
asan="$out/venv-asan"
make_venv "$cpython" python3 pytest numpy build auditwheel || stop "the CPython environment $cpython is incomplete"
make_venv "$pypy" pypy3 pytest ?numpy build || stop "the PyPy environment $pypy is incomplete"
make_venv "$asan" python3 pytest numpy || stop "the sanitizer environment $asan is incomplete"
step "build for CPython" install_pixtra "$cpython"
step "build for PyPy" install_pixtra "$pypy"
step "build for CPython with sanitizers" install_pixtra "$asan" -C cmake.define.PIXTRA_SANITIZE=ON
# Debian 13's Tcl/Tk 9.0, unpacked under out/tk9, for the photo bridge's Tk 9
# tests (tests/test_photobridge_tk9.py) and the C++ check of its headers.
step "Tcl/Tk 9 from Debian 13" bash "$root/scripts/tk9.sh"
export PIXTRA_TK9="$out/tk9/root"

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

run_pytest() {  # run_pytest SOURCE_DIR VENV [env assignments...]: SOURCE_DIR/tests
  local source=$1 dir=$2
  shift 2
  (cd "$source" && env "$@" "$dir/bin/python" -m pytest -q -p no:cacheprovider tests)
}
step "tests on CPython" run_pytest "$root" "$cpython"
step "tests on PyPy" run_pytest "$root" "$pypy"
sanitizer_runtime="$(gcc -print-file-name=libasan.so)"
# PYTHONMALLOC=malloc: each object its own allocation, so that a read past a
# small row is seen, not hidden inside one of pymalloc's pools.
step "tests on CPython with sanitizers" run_pytest "$root" "$asan" \
  LD_PRELOAD="$sanitizer_runtime" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  PIXTRA_SANITIZED=1

cpp_tests() {  # cpp_tests BUILD_DIR [CMAKE_OPTIONS...]
  local build=$1
  shift
  cmake -S "$root/tests/cpp" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DPIXTRA_REQUIRE_TCL_TK_HEADERS=ON "$@" >/dev/null &&
    cmake --build "$build" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL" &&
    ctest --test-dir "$build" --output-on-failure
}
step "C++ unit tests" cpp_tests "$out/cpp-tests"
# Rows there are allocations of exactly their width: AddressSanitizer sees
# a vector that reads past one.
step "C++ unit tests with sanitizers" cpp_tests "$out/cpp-tests-sanitized" -DPIXTRA_SANITIZE=ON
step "differential fuzzing of the engines and loops" bash "$root/scripts/fuzz.sh" 30
step "Windows build and tests" bash "$root/scripts/test_windows.sh"

# The sdist and a wheel for each runtime, with the standard build front end,
# each compiled from scratch as a user's build would be: CPython's wheel from
# the sdist, PyPy's from the checkout in a build folder under out/.
dist="$out/dist"
front_end() {  # front_end VENV LOG BUILD_OPTIONS...: python -m build, its log shown on failure
  local dir=$1 build_log=$2
  shift 2
  "$dir/bin/python" -m build --outdir "$dist" "$@" "$root" >"$build_log" 2>&1 || { tail -30 "$build_log"; return 1; }
}
build_distributions() {
  rm -rf "$dist"/pixtra-*.tar.gz "$dist"/pixtra-*-linux_*.whl "$out/wheel-build-pypy"
  front_end "$cpython" "$out/build-cpython.log" &&
    front_end "$pypy" "$out/build-pypy.log" --wheel -C build-dir="$out/wheel-build-pypy" &&
    ls "$dist"
}
step "sdist and Linux wheels" build_distributions

# Each Linux wheel is complete, and auditwheel finds nothing in it that a
# manylinux tag forbids.
check_linux_wheels() {
  local wheel report status=0
  for wheel in "$dist"/pixtra-*-linux_*.whl; do
    python3 "$root/scripts/check_wheel.py" "$wheel" "$root/src/pixtra" || status=1
    report=$("$cpython/bin/auditwheel" show "$wheel" 2>&1 | tr -s ' \n' ' ')
    if [[ $report =~ consistent\ with\ the\ following\ platform\ tag:\ \"(manylinux_[a-z0-9_]+)\" ]]; then
      echo "$(basename "$wheel"): consistent with ${BASH_REMATCH[1]}"
    else
      echo "$(basename "$wheel"): not consistent with a manylinux tag: $report"
      status=1
    fi
  done
  return $status
}
step "Linux wheels: complete and manylinux-consistent" check_linux_wheels

# A fresh environment that gets pixtra from the sdist alone, and the suite
# as the sdist carries it.
sdist_venv="$out/venv-sdist"
sdist_tree="$out/sdist-tree"
install_from_sdist() {
  local sdist
  sdist=$(ls "$dist"/pixtra-*.tar.gz) || return 1
  rm -rf "$sdist_venv" "$sdist_tree"
  make_venv "$sdist_venv" python3 pytest numpy &&
    "$sdist_venv/bin/python" -m pip install -q "$sdist" &&
    mkdir -p "$sdist_tree" && tar -xzf "$sdist" -C "$sdist_tree" --strip-components=1
}
step "install from the sdist alone" install_from_sdist
step "tests from the sdist" run_pytest "$sdist_tree" "$sdist_venv"

step "Windows wheel build" bash "$root/scripts/build_windows.sh"
step "Windows wheel checks" bash "$root/scripts/check_windows_wheel.sh"

echo
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed steps: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
