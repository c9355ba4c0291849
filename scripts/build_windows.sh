#!/usr/bin/env bash
# Cross-builds pixtra for PyPy 3.9 on 64-bit Windows with mingw-w64 and
# assembles out/dist/pixtra-<version>-pp39-pypy39_pp73-win_amd64.whl.
# The modules are compiled against PyPy 3.9's headers and linked against an
# import library for PyPy's runtime DLL, made from the names Debian's
# libpypy3.9-c.so exports (the same PyPy-prefixed names as on Windows).
#   scripts/build_windows.sh [BUILD_DIR]     (default: out/windows-wheel)
# The import library's .def file, BUILD_DIR/runtime.def, lists what the
# runtime exports (data marked DATA); scripts/check_windows_wheel.sh reads it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build=${1:-$out/windows-wheel}
pypy_headers=${PIXTRA_PYPY_INCLUDE_DIR:-/usr/include/pypy3.9}
pypy_runtime=${PIXTRA_PYPY_RUNTIME:-/usr/lib/x86_64-linux-gnu/libpypy3.9-c.so}
runtime_dll=libpypy3.9-c.dll
tag=pp39-pypy39_pp73-win_amd64

need_command cmake cmake
need_command nm binutils
need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need_command x86_64-w64-mingw32-dlltool binutils-mingw-w64-x86-64
need_command pypy3 pypy3
need_file "$pypy_headers/Python.h" pypy3-dev
need_file "$pypy_runtime" pypy3

mkdir -p "$build"
log "import library for $runtime_dll from $pypy_runtime"
{
  echo "LIBRARY \"$runtime_dll\""
  echo "EXPORTS"
  # Code symbols (T, W, i) are functions; anything else (B, D, R, ...) is data.
  nm -D --defined-only "$pypy_runtime" | awk '$2 ~ /^[TWi]$/ { print "    " $3; next } { print "    " $3 " DATA" }'
} >"$build/runtime.def"
x86_64-w64-mingw32-dlltool -d "$build/runtime.def" -D "$runtime_dll" -l "$build/$runtime_dll.a"

log "cross-building the modules for $tag"
# The finder insists on an interpreter: the build machine's PyPy 3.9, of the
# same version; the headers and the import library are named explicitly.
cmake -S "$root" -B "$build/cmake" -C "$root/cmake/windows-pypy39.cmake" \
  -DPython_EXECUTABLE="$(command -v pypy3)" \
  -DPython_INCLUDE_DIR="$pypy_headers" \
  -DPython_LIBRARY="$build/$runtime_dll.a" >/dev/null
cmake --build "$build/cmake"

# The wheel's tree: the modules as installed, beside the package's Python
# files and stubs.
stage="$build/stage"
rm -rf "$stage"
cmake --install "$build/cmake" --prefix "$stage" >/dev/null
cp -r "$root/src/pixtra/." "$stage/pixtra/"
rm -f "$out/dist/"*-"$tag.whl"
python3 "$root/scripts/make_wheel.py" "$root/pyproject.toml" "$tag" "$stage" "$out/dist"
