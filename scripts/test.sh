#!/usr/bin/env bash
# Runs every test suite: installs what is missing, builds the sdist and a
# wheel for CPython and PyPy with the standard front end, runs the Python
# suites on those wheels (Tk tests on a private Xvfb display; the photo
# bridge's also on Debian 13's Tk 9; the computing modules' once per engine
# the processor runs), again on CPython with AddressSanitizer
# and UndefinedBehaviorSanitizer, then the C++ unit tests (GCC, GCC with the
# sanitizers, and Clang; the vector units' symbols also on Debug builds),
# the engines' differential fuzzers for 30 s each, the suite's collection as
# on Windows, the Windows build of the C++ tests, and Linux aarch64 under
# qemu-user (the modules cross-built, the C++ tests and the suites on
# Debian's arm64 CPython and PyPy).
# Then the distributions: the wheels checked, the suite on pixtra built from
# the sdist alone with g++-11 and on every other CPython 3.9+ pyenv has, a
# compiler below the floor refused at configure time, the suite as the
# hosted runners' test step runs it (no tkinter; /sys read-only), the
# Windows check wheel for PyPy 3.9 cross-built and checked, the index's
# checks on every artifact, the release check, and the hosted workflow's
# configuration. Exits non-zero if any step failed.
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
# g++-11 and clang: the oldest GCC Debian offers here and its Clang, the
# compilers the modules and the C++ tests are built with once each; clang's
# runtime also serves the fuzzers. Clang 13 with its libc++: a compiler
# below the floor. SIMDe: the emulated engines of the C++ tests and the
# fuzzers.
need_debs tcl8.6-dev tk8.6-dev xvfb xauth googletest libgtest-dev libsimde-dev cmake binutils g++-11 clang \
  libclang-rt-14-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 git \
  clang-13 libc++-13-dev libc++abi-13-dev ||
  stop "the Debian packages the tests need did not install (see above)"

cpython="$out/venv-cpython"
pypy="$out/venv-pypy"
asan="$out/venv-asan"
make_venv "$cpython" python3 pytest numpy build auditwheel twine check-wheel-contents cibuildwheel==2.23.3 pyyaml ||
  stop "the CPython environment $cpython is incomplete"
make_venv "$pypy" pypy3 pytest ?numpy build || stop "the PyPy environment $pypy is incomplete"
make_venv "$asan" python3 pytest numpy || stop "the sanitizer environment $asan is incomplete"

# The sdist and a wheel for each runtime, with the standard build front end,
# each compiled once from scratch as a user's build would be: CPython's wheel
# from the sdist, PyPy's from the checkout in a build folder under out/. The
# suites below run on these wheels.
dist="$out/dist"
front_end() {  # front_end VENV LOG BUILD_OPTIONS...: python -m build, its log shown on failure
  local dir=$1 build_log=$2
  shift 2
  "$dir/bin/python" -m build --outdir "$dist" "$@" "$root" >"$build_log" 2>&1 || { tail -30 "$build_log"; return 1; }
}
build_distributions() {
  rm -rf "$dist" "$out/wheel-build-pypy"
  front_end "$cpython" "$out/build-cpython.log" &&
    front_end "$pypy" "$out/build-pypy.log" --wheel -C build-dir="$out/wheel-build-pypy" &&
    ls "$dist"
}
install_wheel() {  # install_wheel VENV: the wheel of out/dist that pip picks for its runtime
  "$1/bin/python" -m pip install -q --force-reinstall --no-deps --no-index --only-binary pixtra \
    --find-links "$dist" pixtra
}
step "sdist and Linux wheels" build_distributions
step "install the CPython wheel" install_wheel "$cpython"
step "install the PyPy wheel" install_wheel "$pypy"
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
step "tests of the computing modules on each engine" bash "$root/scripts/test_engines.sh" "$cpython" "$pypy"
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
    ctest --test-dir "$build" --output-on-failure &&
    engines_that_ran "$build"
}
engines_that_ran() {  # engines_that_ran BUILD_DIR: how each engine ran in the tests (natively, emulated)
  grep -h '^engine ' "$1/Testing/Temporary/LastTest.log" | sort -u
}
step "C++ unit tests" cpp_tests "$out/cpp-tests"
# Rows there are allocations of exactly their width: AddressSanitizer sees
# a vector that reads past one.
step "C++ unit tests with sanitizers" cpp_tests "$out/cpp-tests-sanitized" -DPIXTRA_SANITIZE=ON
cpp_tests_clang() { CXX=clang++ CC=clang cpp_tests "$out/cpp-tests-clang"; }
step "C++ unit tests built with clang" cpp_tests_clang
step "vector units define only their engines, Debug builds" bash "$root/scripts/check_vector_units.sh"
step "C++ units compiled for macOS, unlinked" bash "$root/scripts/darwin_compile.sh"
step "differential fuzzing of the engines and loops" bash "$root/scripts/fuzz.sh" 30

# Collecting the suite needs nothing of Linux: collected as on Windows,
# with tkinter (PyPy) and without (cibuildwheel's CPython from nuget).
collect_as_windows() {  # collect_as_windows [--without-tkinter]
  (cd "$root" && PYTHONPATH="$root/tests/windows" "$cpython/bin/python" -m pytest --collect-only -q \
    -p no:cacheprovider -p collect_as_windows "$@" tests >"$out/collect-as-windows.log" 2>&1)
  local status=$?
  sed -n '/^collected as on Windows/,$p' "$out/collect-as-windows.log"
  return $status
}
step "the suite collects as on Windows" collect_as_windows
step "the suite collects as on a Windows Python without tkinter" collect_as_windows --without-tkinter
step "Windows build and tests" bash "$root/scripts/test_windows.sh"
# Linux aarch64 under qemu-user: the wheels cross-built for Debian 12's arm64
# CPython and PyPy, the C++ engine tests and both suites emulated (results,
# not speed).
step "Linux aarch64 under qemu-user" bash "$root/scripts/arm64.sh"

# Each Linux wheel is complete, describes the distribution as the sdist
# does, and auditwheel finds nothing in it that a manylinux tag forbids.
check_linux_wheels() {
  local wheel report status=0
  for wheel in "$dist"/pixtra-*-linux_*.whl; do
    python3 "$root/scripts/check_wheel.py" "$wheel" "$root/src/pixtra" --sdist "$dist"/pixtra-*.tar.gz || status=1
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
  # Built with g++-11, the compiler floor: a use of a newer library
  # feature fails here first.
  make_venv "$sdist_venv" python3 pytest numpy &&
    CXX=g++-11 "$sdist_venv/bin/python" -m pip install -v "$sdist" >"$out/build-sdist.log" 2>&1 &&
    grep -q "The CXX compiler identification is GNU 11\." "$out/build-sdist.log" &&
    mkdir -p "$sdist_tree" && tar -xzf "$sdist" -C "$sdist_tree" --strip-components=1 ||
    { tail -30 "$out/build-sdist.log"; return 1; }
}
step "install from the sdist alone, built with g++-11" install_from_sdist

# Below the floor, configuring stops with one message naming it: Clang 13
# with its own libc++ 13, which has std::span but not std::bit_cast.
below_the_floor() {
  local build="$out/below-the-floor" floor_log="$out/below-the-floor.log"
  rm -rf "$build"
  if cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-13 -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    >"$floor_log" 2>&1; then
    echo "configuring with Clang 13 and libc++ 13 went through"
    return 1
  fi
  grep -A5 "^CMake Error" "$floor_log"
  [ "$(grep -c "^CMake Error" "$floor_log")" -eq 1 ] &&
    tr -s ' \n' ' ' <"$floor_log" | grep -q "Clang 13\.[0-9.]* .* lacks std::bit_cast or std::span of C++20.* needs GCC 11, Clang 14 or MSVC of Visual Studio 2022"
}
step "configuring below the compiler floor stops with one message" below_the_floor
step "tests from the sdist" run_pytest "$sdist_tree" "$sdist_venv"

# The suite as cibuildwheel's test step runs it on the hosted runners: each
# wheel installed with its test extras into a fresh environment, pytest
# from a folder outside the checkout, no display, Tk not required; on a
# Python without tkinter (Windows CPython) and with /sys read-only (the
# Linux builds' container).
step "tests as on Windows CPython: no tkinter" bash "$root/scripts/hosted_tests.sh" no-tkinter python3
step "tests as in the Linux container: /sys read-only, CPython" \
  bash "$root/scripts/hosted_tests.sh" read-only-sys python3
step "tests as in the Linux container: /sys read-only, PyPy" \
  bash "$root/scripts/hosted_tests.sh" read-only-sys pypy3

# The sdist holds exactly the tracked files (and the PKG-INFO it adds).
sdist_is_tracked_files() {
  if ! git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: the sdist's files are not compared with the tracked ones"
    return 0
  fi
  diff <(git -C "$root" ls-files | sort) \
    <(tar -tzf "$dist"/pixtra-*.tar.gz | grep -v '/$' | cut -d/ -f2- | grep -vx PKG-INFO | sort)
}
step "the sdist holds the tracked files" sdist_is_tracked_files

# Every CPython the wheels claim (3.9 and newer) that pyenv has here, beside
# the system's: pixtra built for each and the suite run. Tk is required
# where that interpreter has tkinter.
pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
other_cpythons() {  # one version per minor, the newest, oldest minor first
  local own
  own=$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  ls "$pyenv_root/versions" 2>/dev/null | grep -E '^3\.(9|[1-9][0-9])\.[0-9]+$' | sort -t. -k2,2n -k3,3nr |
    awk -F. -v own="$own" '$1"."$2 != own && !seen[$1"."$2]++'
}
cpython_suite() {  # cpython_suite VERSION: builds pixtra for pyenv's CPython VERSION, runs the suite
  local minor=${1%.*} require_tk=1
  local venv="$out/venv-cp${minor/./}"
  make_venv "$venv" "$pyenv_root/versions/$1/bin/python" pytest numpy && install_pixtra "$venv" || return 1
  if ! "$venv/bin/python" -c "import tkinter" 2>/dev/null; then
    echo "CPython $1 has no tkinter here: its Tk tests skip, and are reported"
    require_tk=0
  fi
  run_pytest "$root" "$venv" PIXTRA_REQUIRE_TK=$require_tk
}
versions=$(other_cpythons)
if [ -z "$versions" ]; then
  echo "no other CPython 3.9 or newer here (none under $pyenv_root/versions): tested on the system's only"
fi
# The interpreters' builds and suites run side by side, the build jobs
# shared out among them; each one's log is shown when it is done.
declare -A suite_pids
count=$(wc -w <<<"$versions")
for version in $versions; do
  CMAKE_BUILD_PARALLEL_LEVEL=$(((CMAKE_BUILD_PARALLEL_LEVEL + count - 1) / count)) \
    cpython_suite "$version" >"$out/tests-cpython-$version.log" 2>&1 &
  suite_pids[$version]=$!
done
suite_result() {  # suite_result VERSION: waits for that interpreter's suite, shows how it ended
  local status=0
  wait "${suite_pids[$1]}" || status=$?
  grep -v "^WARNING: Location" "$out/tests-cpython-$1.log" | tail -12
  return $status
}
for version in $versions; do
  step "tests on CPython $version" suite_result "$version"
done

# Every artifact passes the index's own checks.
index_checks() {
  "$cpython/bin/twine" check --strict "$dist"/* "$out"/windows-check/*.whl &&
    "$cpython/bin/check-wheel-contents" "$dist"/*.whl "$out"/windows-check/*.whl
}

step "Windows wheel build" bash "$root/scripts/build_windows.sh"
step "Windows wheel checks" bash "$root/scripts/check_windows_wheel.sh"
step "twine check and check-wheel-contents on every artifact" index_checks

# The publish job's check (scripts/check_release.py): the sdist and wheels
# pass under the tag of their version, and are refused under another tag or
# with the build-tagged Windows check wheel among them.
release_check() {
  local version files="$out/release-check" status=0
  version=$(python3 -c 'import sys, tomllib; print(tomllib.load(open(sys.argv[1], "rb"))["project"]["version"])' \
    "$root/pyproject.toml") || return 1
  rm -rf "$files" && mkdir -p "$files" && cp "$dist"/* "$files" || return 1
  python3 "$root/scripts/check_release.py" "v$version" "$files" || status=1
  python3 "$root/scripts/check_release.py" "v$version.post1" "$files" >/dev/null &&
    { echo "a tag other than v$version was accepted"; status=1; }
  cp "$out"/windows-check/*.whl "$files" || return 1
  if report=$(python3 "$root/scripts/check_release.py" "v$version" "$files"); then
    echo "the build-tagged check wheel was accepted"
    status=1
  fi
  echo "$report"
  grep -q "has the build tag" <<<"$report" || status=1
  return $status
}
step "the release check" release_check

# What of the hosted workflow can be checked here (scripts/check_workflow.py):
# its YAML parses and pins the cibuildwheel installed here, its jobs are
# exactly the build identifiers that cibuildwheel selects, from the checkout
# and from the sdist, for Linux (x86-64, aarch64), Windows and macOS (x86-64,
# arm64), each the claimed Pythons, and the README names each platform. The
# line printed before the Tk tests of PyPy on Windows (scripts/tk_report.py)
# is tried with Tk and without a display.
workflow_config() {
  local report
  "$cpython/bin/python" "$root/scripts/check_workflow.py" "$root" "$dist"/pixtra-*.tar.gz || return 1
  report=$("$cpython/bin/python" "$root/scripts/tk_report.py") && echo "$report" &&
    [[ $report =~ ^Tcl\ [89]\.[0-9]+\.[0-9]+,\ Tk\ [89]\.[0-9]+\.[0-9]+,\ tcl_library\ .+$ ]] || return 1
  report=$(env -u DISPLAY "$cpython/bin/python" "$root/scripts/tk_report.py") &&
    { echo "tk_report.py passed without a display: $report"; return 1; }
  echo "without a display: $report"
  [ "$(wc -l <<<"$report")" -eq 1 ]
}
step "the hosted workflow's configuration" workflow_config

echo
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed steps: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
