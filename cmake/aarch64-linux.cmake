# Cross-compiling for Linux on AArch64 with Debian's g++-aarch64-linux-gnu;
# the toolchain of the arm64 wheels and C++ tests built here
# (the nox sessions arm64-*). Programs built for tests run under qemu-user, with
# the Debian 12 arm64 sysroot that scripts/provision/debian_trees.py unpacks as the
# root their loader and libraries come from (PIXTRA_AARCH64_SYSROOT, by
# default out/arm64/sysroot beside the sources), else the cross compiler's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DEFINED ENV{PIXTRA_AARCH64_SYSROOT})
  set(pixtra_aarch64_sysroot $ENV{PIXTRA_AARCH64_SYSROOT})
else()
  get_filename_component(pixtra_aarch64_sysroot ${CMAKE_CURRENT_LIST_DIR}/../out/arm64/sysroot ABSOLUTE)
endif()
if(NOT EXISTS ${pixtra_aarch64_sysroot}/lib/ld-linux-aarch64.so.1)
  set(pixtra_aarch64_sysroot /usr/aarch64-linux-gnu)
endif()
find_program(PIXTRA_QEMU_AARCH64 qemu-aarch64-static)
if(PIXTRA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PIXTRA_QEMU_AARCH64} -L ${pixtra_aarch64_sysroot})
endif()
