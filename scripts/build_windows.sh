#!/usr/bin/env bash
# Cross-builds pixtra for PyPy 3.9 on 64-bit Windows with mingw-w64, through
# the same front end and back end as every other wheel (python -m build,
# scikit-build-core), into out/windows-check/. The modules are compiled
# against PyPy 3.9's headers and linked against an import library for PyPy's
# runtime DLL, made from the names Debian's libpypy3.9-c.so exports (the same
# PyPy-prefixed names as on Windows). The wheel carries a build tag: it is a
# check artifact, not the release (see the README).
#   scripts/build_windows.sh [BUILD_DIR]     (default: out/windows-wheel)
# The import library's .def file, BUILD_DIR/runtime.def, lists what the
# runtime exports (data marked DATA); scripts/check_windows_wheel.sh reads it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$root/scripts/windows_target.sh"

build=${1:-$out/windows-wheel}
pypy_headers=${PIXTRA_PYPY_INCLUDE_DIR:-/usr/include/pypy3.9}
pypy_runtime=${PIXTRA_PYPY_RUNTIME:-/usr/lib/x86_64-linux-gnu/libpypy3.9-c.so}
front_end="$out/venv-cpython"

need_command cmake cmake
need_command nm binutils
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_command x86_64-w64-mingw32-dlltool binutils-mingw-w64-x86-64
need_command pypy3 pypy3
need_file "$pypy_headers/Python.h" pypy3-dev
need_file "$pypy_runtime" pypy3
[ -x "$front_end/bin/python" ] && "$front_end/bin/python" -c "import build" 2>/dev/null ||
  make_venv "$front_end" python3 build

mkdir -p "$build"
log "import library for $runtime_dll from $pypy_runtime"
{
  echo "LIBRARY \"$runtime_dll\""
  echo "EXPORTS"
  # Code symbols (T, W, i) are functions; anything else (B, D, R, ...) is data.
  nm -D --defined-only "$pypy_runtime" | awk '$2 ~ /^[TWi]$/ { print "    " $3; next } { print "    " $3 " DATA" }'
} >"$build/runtime.def"
x86_64-w64-mingw32-dlltool -d "$build/runtime.def" -D "$runtime_dll" -l "$build/$runtime_dll.a"

log "cross-building the wheel for $windows_tag"
# The tag and the suffix are set explicitly: the back end could only ask an
# interpreter of the build machine. FindPython is given the build machine's
# PyPy 3.9 (the same version) and, explicitly, the headers and the import
# library, instead of the front end's own interpreter.
rm -rf "$windows_dist"
"$front_end/bin/python" -m build --wheel --outdir "$windows_dist" \
  -C cmake.toolchain-file="$root/cmake/windows-pypy39.cmake" \
  -C cmake.python-hints=false \
  -C wheel.tags="$windows_tag" \
  -C wheel.build-tag="$windows_build_tag" \
  -C build-dir="$build/cmake" \
  -C cmake.define.PIXTRA_EXTENSION_SUFFIX="$windows_suffix" \
  -C cmake.define.Python_EXECUTABLE="$(command -v pypy3)" \
  -C cmake.define.Python_INCLUDE_DIR="$pypy_headers" \
  -C cmake.define.Python_LIBRARY="$build/$runtime_dll.a" \
  "$root" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
ls "$windows_dist"/*.whl
