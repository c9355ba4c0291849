#!/usr/bin/env bash
# pixtra on Linux aarch64, proven under emulation: the modules cross-built
# for Debian 12's arm64 CPython 3.11 and PyPy 3.9 with the same front end and
# back end as every other wheel (python -m build, scikit-build-core, the
# toolchain file cmake/aarch64-linux.cmake, the tag and suffix given), each
# wheel installed into a virtual environment the emulated interpreter made,
# the C++ engine tests cross-built and run under qemu-user, and the Python
# suite run under qemu-user on both runtimes (Tk tests on Debian's arm64
# Tk 8.6, against the caller's X display). qemu proves results, not speed:
# no figure measured here says anything about an arm64 processor.
#   scripts/arm64.sh [SUITE_FILES...]   (default: the whole suite)
# The interpreters and their sysroot come from scripts/arm64_sysroot.sh.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

arm64="$out/arm64"
dist="$arm64/dist"
front_end="$out/venv-cpython"
suite=("$@")
[ ${#suite[@]} -eq 0 ] && suite=(tests)

need_debs g++-aarch64-linux-gnu qemu-user-static libsimde-dev googletest cmake binutils ||
  stop "the Debian packages of the arm64 step did not install (see above)"
bash "$root/scripts/arm64_sysroot.sh" || exit 1
sysroot="$arm64/sysroot"
[ -x "$front_end/bin/python" ] && "$front_end/bin/python" -c "import build" 2>/dev/null ||
  make_venv "$front_end" python3 build || exit 1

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

# emulated_venv NAME INTERPRETER PACKAGES...: a virtual environment made by
# the emulated interpreter, with pixtra's wheel for it.
emulated_venv() {
  local name=$1 interpreter=$2
  shift 2
  make_venv "$arm64/venv-$name" "$arm64/bin/$interpreter" "$@" &&
    "$arm64/venv-$name/bin/python" -m pip install -q --force-reinstall --no-deps "$dist/$name"/*.whl &&
    "$arm64/venv-$name/bin/python" -c "
import platform
from pixtra import _rastercalc, _shapelut, _photobridge
print('pixtra imports on', platform.machine(), platform.python_implementation(), platform.python_version())"
}

# The C++ engine tests, cross-built (GoogleTest from its sources) and run
# by CTest under the toolchain's emulator: the engines natively for aarch64,
# and the x86 ones built against SIMDe (from a folder holding only SIMDe's
# headers, since the cross compiler must not see the build machine's).
cpp_tests() {
  local build="$arm64/cpp-tests" simde="$arm64/simde-include"
  mkdir -p "$simde" && ln -sfn /usr/include/simde "$simde/simde"
  cmake -S "$root/tests/cpp" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest -DPIXTRA_SIMDE_INCLUDE_DIR="$simde" \
    -DPIXTRA_TCL9_INCLUDE_DIR="$build/no-tk9-headers" >"$arm64/cpp-tests.log" 2>&1 &&
    cmake --build "$build" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL" >>"$arm64/cpp-tests.log" 2>&1 ||
    { tail -40 "$arm64/cpp-tests.log"; return 1; }
  ctest --test-dir "$build" --output-on-failure
}

# run_suite NAME: the Python suite in that emulated environment, from a copy of
# nothing but the tests (the installed wheel is what is imported).
run_suite() {
  (cd "$root" && "$arm64/venv-$1/bin/python" -m pytest -q -p no:cacheprovider "${suite[@]}")
}

part "CPython wheel, cross-built" cross_wheel cpython python3.11
part "PyPy wheel, cross-built" cross_wheel pypy pypy3
part "CPython environment" emulated_venv cpython python3.11 pytest numpy
part "PyPy environment (no numpy: PyPI has no aarch64 numpy wheel for PyPy 3.9)" emulated_venv pypy pypy3 pytest
part "C++ tests" cpp_tests
part "suite on CPython" run_suite cpython
part "suite on PyPy" run_suite pypy

echo "Under qemu-user: the times above are the emulator's, not an arm64 processor's."
if [ ${#failed[@]} -ne 0 ]; then
  echo "arm64 parts that failed: ${failed[*]}"
  exit 1
fi
