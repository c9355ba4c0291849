#!/usr/bin/env bash
# pixtra on Linux aarch64, proven under emulation: the modules cross-built
# for Debian 12's arm64 CPython 3.11 and PyPy 3.9 with the same front end and
# back end as every other wheel (python -m build, scikit-build-core, the
# toolchain file cmake/aarch64-linux.cmake, the tag and suffix given), each
# wheel installed into a virtual environment the emulated interpreter made,
# the C++ engine tests cross-built and run under qemu-user, and the Python
# suite under qemu-user, whole on CPython and in part on PyPy (below), the
# Tk tests on Debian's arm64 Tk 8.6 against the caller's X display, and the
# computing modules' suites once more on the portable engines. qemu proves results, not speed:
# no figure measured here says anything about an arm64 processor.
#   scripts/arm64.sh [SUITE_FILES...]
# The interpreters and their sysroot come from scripts/arm64_sysroot.sh.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

arm64="$out/arm64"
dist="$arm64/dist"
front_end="$out/venv-cpython"
# What each runtime runs: CPython the whole suite; PyPy, whose JIT is the
# slowest under qemu (the whole suite was 64% done after 9.5 minutes on
# two cores), the files of the modules' methods and of the package. The image
# core's, the demo's and the kernel reference tables' files (pure Python, or
# the same compiled kernels once more) run on CPython only. SUITE_FILES,
# when given, run on both.
cpython_suite=(tests)
pypy_suite=(tests/test_shapelut.py tests/test_shapelut_hostile.py tests/test_rastercalc_module.py
  tests/test_rastercalc_int.py tests/test_rastercalc_float.py tests/test_engines.py tests/test_photobridge.py
  tests/test_package.py)
if [ $# -gt 0 ]; then
  cpython_suite=("$@")
  pypy_suite=("$@")
fi

need_debs g++-aarch64-linux-gnu qemu-user-static libsimde-dev googletest cmake binutils ||
  stop "the Debian packages of the arm64 step did not install (see above)"
bash "$root/scripts/arm64_sysroot.sh" || exit 1
sysroot="$arm64/sysroot"
# The build front end, and environments of the build machine's CPython 3.11
# and PyPy 3.9 whose pip fetches the emulated environments' packages.
host_pypy="$out/venv-pypy"
[ -x "$front_end/bin/python" ] && "$front_end/bin/python" -c "import build" 2>/dev/null ||
  make_venv "$front_end" python3 build || exit 1
[ -x "$host_pypy/bin/python" ] || make_venv "$host_pypy" pypy3 || exit 1

echo "Under qemu-user: these runs prove results on aarch64, not speed."

failed=()
part() {  # part NAME COMMAND...: one part of this step; a failure is remembered
  local name=$1
  shift
  log "arm64: $name"
  local started=$SECONDS
  if "$@"; then
    echo "arm64: $name: passed in $((SECONDS - started)) s"
  else
    failed+=("$name")
    echo "FAILED: arm64: $name (after $((SECONDS - started)) s)"
  fi
}

# cross_wheel NAME INTERPRETER: the wheel for the emulated INTERPRETER (its
# tag and extension suffix asked of it), compiled against its headers in
# the sysroot. FindPython is given the build machine's interpreter of the
# same version (Debian's, the same release) for what it asks of one, and the
# headers explicitly.
cross_wheel() {
  local name=$1 interpreter=$2 host_interpreter tag suffix include build="$arm64/wheel-build-$1"
  read -r tag suffix include < <("$arm64/bin/$interpreter" -c '
import sys, sysconfig
if sys.implementation.name == "pypy":
    version = "pp%d%d" % sys.version_info[:2]
    abi = sysconfig.get_config_var("SOABI").replace("-", "_")
else:
    version = abi = "cp%d%d" % sys.version_info[:2]
# Debian installs both in /usr (under qemu, PyPy takes / for its prefix).
include = sysconfig.get_paths(vars={"base": "/usr", "installed_base": "/usr"})["include"]
print("%s-%s-linux_aarch64" % (version, abi), sysconfig.get_config_var("EXT_SUFFIX"), include)') || return 1
  host_interpreter=/usr/bin/$interpreter
  [ -x "$host_interpreter" ] || { echo "the build machine has no $host_interpreter"; return 1; }
  echo "$name: $tag, modules named *$suffix"
  rm -rf "$build" "$dist/$name"
  # Debian's CPython pyconfig.h includes the one of its architecture by
  # path from /usr/include: searched after the compiler's own folders, the
  # sysroot's include folder serves only what those lack.
  "$front_end/bin/python" -m build --wheel --outdir "$dist/$name" \
    -C cmake.toolchain-file="$root/cmake/aarch64-linux.cmake" \
    -C cmake.python-hints=false \
    -C wheel.tags="$tag" \
    -C build-dir="$build" \
    -C cmake.define.PIXTRA_EXTENSION_SUFFIX="$suffix" \
    -C cmake.define.CMAKE_CXX_FLAGS="-idirafter $sysroot/usr/include" \
    -C cmake.define.Python_EXECUTABLE="$host_interpreter" \
    -C cmake.define.Python_INCLUDE_DIR="$sysroot$include" \
    "$root" >"$arm64/build-$name.log" 2>&1 || { tail -40 "$arm64/build-$name.log"; return 1; }
  ls "$dist/$name"/*.whl
  # Every module an AArch64 shared object.
  local module status=0 count=0
  while read -r module; do
    count=$((count + 1))
    if readelf -h "$module" | grep -q "Machine: *AArch64"; then
      echo "$(basename "$module"): AArch64"
    else
      echo "$(basename "$module"): not an AArch64 object"
      status=1
    fi
  done < <(find "$build" -name "*$suffix")
  [ $status -eq 0 ] && [ $count -eq 3 ]
}

# emulated_venv NAME INTERPRETER HOST_VENV PACKAGES...: a virtual environment
# made by the emulated INTERPRETER, without pip (pip under qemu takes
# minutes), into which the pip of HOST_VENV, an environment of the build
# machine's interpreter of the same implementation and version (so that
# the packages' markers read as the target's), installs the packages' wheels
# for aarch64 (a package written ?NAME may have none), and pixtra's wheel for
# that interpreter.
emulated_venv() {
  local name=$1 interpreter=$2 host=$3 venv="$arm64/venv-$1" site target host_target
  shift 3
  local which='import sys, sysconfig
print(sysconfig.get_paths()["purelib"], sys.implementation.name + "%d.%d" % sys.version_info[:2])'
  if [ ! -x "$venv/bin/python" ]; then
    log "creating $venv with $arm64/bin/$interpreter"
    "$arm64/bin/$interpreter" -m venv --without-pip "$venv" || return 1
  fi
  read -r site target < <("$venv/bin/python" -c "$which") || return 1
  read -r _ host_target < <("$host/bin/python" -c "$which") || return 1
  [ "$target" = "$host_target" ] || { echo "$host is $host_target, not $target"; return 1; }
  local pip=("$host/bin/python" -m pip install --upgrade --target "$site" --only-binary=:all:
    --platform manylinux_2_17_aarch64 --platform manylinux_2_28_aarch64 --platform linux_aarch64) pkg
  for pkg in "$@" "$dist/$name"/*.whl; do
    if "${pip[@]}" "${pkg#\?}" >"$arm64/pip-$name.log" 2>&1; then
      grep "^Successfully installed" "$arm64/pip-$name.log"
    elif [ "${pkg#\?}" != "$pkg" ]; then
      echo "note: ${pkg#\?} did not install for $target on aarch64, the cases that need it skip:" \
        "$(grep -m1 '^ERROR' "$arm64/pip-$name.log")"
    else
      tail -20 "$arm64/pip-$name.log"
      return 1
    fi
  done
  "$venv/bin/python" -c "
import platform
from pixtra import _rastercalc, _shapelut, _photobridge
print('pixtra imports on', platform.machine(), platform.python_implementation(), platform.python_version(),
      'with the engines', _shapelut.__engine__, 'and', _rastercalc.__engine__)"
}

# The C++ engine tests, cross-built (GoogleTest from its sources) and run
# by CTest under the toolchain's emulator: the engines natively for aarch64,
# and the x86 ones built against SIMDe. Then
# the check that each vector unit defines only its engine, also on a Debug
# build, where every inline function is left out of line.
cross_tests() {  # cross_tests BUILD_TYPE [BUILD_OPTIONS...]
  local type=$1 build="$arm64/cpp-tests-$1"
  shift
  cmake -S "$root/tests/cpp" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux.cmake" \
    -DCMAKE_BUILD_TYPE="$type" -DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest \
    -DPIXTRA_TCL9_INCLUDE_DIR="$build/no-tk9-headers" >"$build.log" 2>&1 &&
    cmake --build "$build" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL" "$@" >>"$build.log" 2>&1 ||
    { tail -40 "$build.log"; return 1; }
}
cpp_tests() {
  cross_tests Release && ctest --test-dir "$arm64/cpp-tests-Release" --output-on-failure &&
    grep -h '^engine ' "$arm64/cpp-tests-Release/Testing/Temporary/LastTest.log" | sort -u &&
    cross_tests Debug --target shapelut_core rastercalc_core &&
    ctest --test-dir "$arm64/cpp-tests-Debug" -R vector_units_define_only_their_engines --output-on-failure
}

# The suites, side by side (each is one process, and this step has the
# machine to itself): the Python suite in each emulated environment, run
# from the checkout (the package's sources are under src/, so the installed
# wheel is what is imported).
declare -A suite_pids
start_suite() {  # start_suite NAME FILES...
  local name=$1
  shift
  (cd "$root" && exec "$arm64/venv-$name/bin/python" -m pytest -q -p no:cacheprovider "$@") \
    >"$arm64/suite-$name.log" 2>&1 &
  suite_pids[$name]=$!
}
suite_result() {  # suite_result NAME: waits for that suite, shows how it ended
  local status=0
  wait "${suite_pids[$1]}" || status=$?
  grep -v '^[.sxEF]*\( *\[ *[0-9]*%\]\)\?$' "$arm64/suite-$1.log" | tail -25
  echo "($((SECONDS - suite_started)) s after both suites started)"
  return $status
}

part "CPython wheel, cross-built" cross_wheel cpython python3.11
part "PyPy wheel, cross-built" cross_wheel pypy pypy3
part "CPython environment" emulated_venv cpython python3.11 "$front_end" pytest numpy
part "PyPy environment" emulated_venv pypy pypy3 "$host_pypy" pytest ?numpy
part "C++ tests" cpp_tests
if [ -x "$arm64/venv-cpython/bin/python" ] && [ -x "$arm64/venv-pypy/bin/python" ]; then
  suite_started=$SECONDS
  start_suite cpython "${cpython_suite[@]}"
  start_suite pypy "${pypy_suite[@]}"
  part "suite on CPython: ${cpython_suite[*]}" suite_result cpython
  part "suite on PyPy: ${pypy_suite[*]}" suite_result pypy
  # The computing modules' suites once more on the portable engines, as on
  # x86-64 for each further engine (scripts/test_engines.sh).
  part "computing modules' suites on CPython, each further engine" bash "$root/scripts/test_engines.sh" \
    "$arm64/venv-cpython"
fi

echo "Under qemu-user: the times above are the emulator's, not an arm64 processor's."
if [ ${#failed[@]} -ne 0 ]; then
  echo "arm64 parts that failed: ${failed[*]}"
  exit 1
fi
