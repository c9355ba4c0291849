#!/usr/bin/env bash
# Compiles, on Linux, what ships on macOS for both Mac processors
# (cmake/darwin-compile-check.cmake, the C++ tests' project): the photo
# bridge with the Darwin layer the build chooses there, and the computing
# cores with the processor's vector units; then checks that the layer's
# object binds to exactly the dyld, dlfcn and Mach names it declares, under
# their Mach-O symbol names. Nothing is linked or run: no Darwin SDK, linker
# or machine is here.
#   scripts/darwin_compile.sh [BUILD_DIR]     (default: out/darwin-compile)
# (the nox session darwin-compile installs its Debian packages first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/out"
base=${1:-$out/darwin-compile}
darwin_calls="__dyld_get_image_header __dyld_get_image_name __dyld_image_count _dladdr _dlclose _dlopen _dlsym
_mach_task_self_ _mach_vm_read_overwrite"

for arch in x86_64 arm64; do
  build="$base/$arch"
  rm -rf "$build"
  mkdir -p "$base"
  cmake -G Ninja -S "$root/tests/cpp" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/darwin-compile-check.cmake" -DPIXTRA_DARWIN_ARCH="$arch" \
    -DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest -Wno-dev >"$build.log" 2>&1 || { tail -20 "$build.log"; exit 1; }
  # The objects of the bridge's, the cores' and the host's own sources, as
  # the modules hold them (the tests' units, which need GoogleTest's Darwin
  # port, and the engines emulated with SIMDe for the tests are left out),
  # each as TARGET/FOLDER/UNIT. The NEON units are left out too: with
  # glibc's headers in place of a macOS SDK, clang 14 crashes mangling the
  # NEON vector types for an Apple target; they are compiled and run for
  # Linux aarch64 by the arm64-cpp session.
  objects=$(ninja -C "$build" -t targets all |
    sed -n 's/^\(CMakeFiles\/.*\/\(photobridge\|shapelut\|rastercalc\|host\)\/[^/]*\.cpp\.o\): .*/\1/p' |
    grep -v -E '^CMakeFiles/[^/]*_(emulated|neon)\.dir/' | sort -u)
  units=$(sed 's/^CMakeFiles\/\([^/]*\)\.dir\/.*\/\([^/]*\/[^/]*\)\.cpp\.o$/\1\/\2/' <<<"$objects")
  layer=$(grep -o '/photobridge/platform_[a-z]*' <<<"$units" | sort -u | tr '\n' ' ')
  [ "$layer" = "/photobridge/platform_darwin " ] || { echo "$arch: the build chose the layer(s) $layer"; exit 1; }
  ninja -C "$build" $objects >>"$build.log" 2>&1 || { grep -E "error|FAILED" "$build.log" | head -20; exit 1; }
  for object in $objects; do
    file "$build/$object" | grep -q "Mach-O 64-bit" || { echo "$arch: $object is not a Mach-O object"; exit 1; }
  done
  echo "$arch: compiled for $arch-apple-macos11: $(sed 's/^[^/]*\///' <<<"$units" | sort -u | tr '\n' ' ')"
  # The x86 units compiled natively (not against SIMDe): the AVX2 ones on
  # x86-64, none on arm64.
  x86_targets=$({ grep -o -E '^[a-z_]*_(avx2|avx512)/' <<<"$units" || true; } | sort -u | tr '\n' ' ')
  echo "$arch: native x86 units: ${x86_targets:-none}"
  if [ "$arch" = x86_64 ]; then
    grep -q -E '(^| )shapelut_core_avx2/' <<<"$x86_targets" && grep -q -E '(^| )rastercalc_core_avx2/' <<<"$x86_targets" ||
      { echo "$arch: the cores' AVX2 units are missing"; exit 1; }
  elif [ -n "$x86_targets" ]; then
    echo "$arch: x86 units compiled natively for arm64"
    exit 1
  fi

  # Every name the layer binds to, beside the C++ runtime's and memmove.
  layer_object=$(grep -m1 '/photobridge/platform_darwin\.cpp\.o$' <<<"$objects")
  bound=$(llvm-nm -u "$build/$layer_object" | grep -v -E '^(__Z|___gxx_personality|__Unwind_|_mem)' | sort | tr '\n' ' ')
  wanted=$(tr ' \n' '\n\n' <<<"$darwin_calls" | grep . | sort | tr '\n' ' ')
  [ "$bound" = "$wanted" ] || { echo "$arch: the Darwin layer binds to: $bound; expected: $wanted"; exit 1; }
  echo "$arch: the Darwin layer binds to $bound"
done
