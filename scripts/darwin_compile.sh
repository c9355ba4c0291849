#!/usr/bin/env bash
# Compiles, on Linux, what ships on macOS for both Mac processors
# (cmake/darwin-compile-check.cmake, the C++ tests' project): the photo
# bridge with the Darwin layer the build chooses there, and the computing
# cores with the processor's vector units; then checks that the layer's
# object binds to exactly the dyld, dlfcn and Mach names it declares, under
# their Mach-O symbol names. Nothing is linked or run: no Darwin SDK, linker
# or machine is here.
#   scripts/darwin_compile.sh [BUILD_DIR]     (default: out/darwin-compile)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_debs clang llvm ninja-build libstdc++-12-dev-arm64-cross libc6-dev-arm64-cross ||
  stop "the Debian packages the Darwin compile check needs did not install"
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
  # The objects of the bridge's and the cores' own sources (the tests'
  # units need GoogleTest's Darwin port, not compiled here).
  objects=$(ninja -C "$build" -t targets all | sed -n 's/^\(.*\/\(photobridge\|shapelut\|rastercalc\)\/[^/]*\.cpp\.o\): .*/\1/p' | sort -u)
  layer=$(grep '/photobridge/platform_' <<<"$objects" | sed 's/.*\/platform_\([a-z]*\)\.cpp\.o/\1/' | sort -u)
  [ "$layer" = darwin ] || { echo "$arch: the build chose the discovery layer(s) '$layer', not darwin"; exit 1; }
  ninja -C "$build" $objects >>"$build.log" 2>&1 || { grep -E "error|FAILED" "$build.log" | head -20; exit 1; }
  units=$(sed 's/.*\/\([^/]*\/[^/]*\)\.cpp\.o$/\1/' <<<"$objects" | sort -u | tr '\n' ' ')
  echo "$arch: compiled for $arch-apple-macos11: $units"
  # x86-64 has the AVX2 units, arm64 none of them.
  avx2_units=$(grep -o '[a-z_]*_avx2' <<<"$units" | sort -u | tr '\n' ' ')
  expected_avx2=""
  [ "$arch" = x86_64 ] && expected_avx2="engine_avx2 kernel_loops_avx2 "
  [ "$avx2_units" = "$expected_avx2" ] || { echo "$arch: AVX2 units '$avx2_units', expected '$expected_avx2'"; exit 1; }
  file $(head -1 <<<"$objects" | sed "s|^|$build/|") | grep -q "Mach-O 64-bit" || { echo "$arch: not Mach-O"; exit 1; }

  # Every name the layer binds to, beside the C++ runtime's and memmove.
  layer_object=$(grep -m1 '/photobridge/platform_darwin\.cpp\.o$' <<<"$objects")
  bound=$(llvm-nm -u "$build/$layer_object" | grep -v -E '^(__Z|___gxx_personality|__Unwind_|_mem)' | sort | tr '\n' ' ')
  wanted=$(tr ' \n' '\n\n' <<<"$darwin_calls" | grep . | sort | tr '\n' ' ')
  [ "$bound" = "$wanted" ] || { echo "$arch: the Darwin layer binds to: $bound; expected: $wanted"; exit 1; }
  echo "$arch: the Darwin layer binds to $bound"
done
