# Compiling for macOS on Linux, to show that the build's Darwin paths (the
# discovery layer chosen, the cores' units for the target processor, the
# photo bridge's sources) compile for a Mach-O target. Clang targets
# macOS 11 with the host's C and C++ library headers (no Darwin SDK is
# here), so this proves the code and the build's choices, not the system
# headers'. Nothing is linked (no Darwin linker here) and nothing runs.
#   -DPIXTRA_DARWIN_ARCH=x86_64 or arm64 (default x86_64)
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT PIXTRA_DARWIN_ARCH)
  set(PIXTRA_DARWIN_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${PIXTRA_DARWIN_ARCH})
# The build's checks compile for the same target.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIXTRA_DARWIN_ARCH)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${PIXTRA_DARWIN_ARCH}-apple-macos11)
set(CMAKE_CXX_COMPILER_TARGET ${PIXTRA_DARWIN_ARCH}-apple-macos11)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
# Asked for by CMake's Darwin support, never run: nothing is linked.
set(CMAKE_INSTALL_NAME_TOOL true)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_OSX_SYSROOT /)

# The host's libraries' headers for the target processor: the system's for
# x86-64, the aarch64 cross toolchain's for arm64. Clang for Darwin
# predefines __nonnull (nullability), which glibc's headers then take for
# their own macro: it is undefined.
if(PIXTRA_DARWIN_ARCH STREQUAL "arm64")
  set(headers /usr/aarch64-linux-gnu/include/c++/12 /usr/aarch64-linux-gnu/include/c++/12/aarch64-linux-gnu
    /usr/aarch64-linux-gnu/include)
else()
  set(headers /usr/include/c++/12 /usr/include/x86_64-linux-gnu/c++/12 /usr/include/x86_64-linux-gnu)
endif()
set(flags "-nostdinc++ -U__nonnull")
foreach(dir IN LISTS headers)
  string(APPEND flags " -isystem ${dir}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
