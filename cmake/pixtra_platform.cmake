# What depends on the compiler and the platform, decided once for the
# package build and the C++ test build (included by both, after project()):
#   pixtra_build_flags          interface target: warnings, optimisation,
#                               IEEE floats, the sanitizer option
#   PIXTRA_DISCOVERY_LAYER      "windows" or "elf"
#   PIXTRA_DISCOVERY_SOURCE     that layer's source file
#   PIXTRA_DISCOVERY_LIBRARIES  what it links against
include_guard(GLOBAL)

get_filename_component(PIXTRA_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(PIXTRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# MSVC: the C++ runtime and vcruntime linked into each module, the Universal
# C Runtime shared (ucrtbase.dll, part of Windows since 10, which Python uses
# too). A clean machine then imports the modules without the Visual C++
# redistributable (MSVCP140.dll), and the process keeps one C runtime. No C
# runtime object (heap block, FILE, errno) crosses between a module and the
# interpreter or Tcl.
if(MSVC)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

# Optimised, but IEEE semantics and errno from the maths library stay intact:
# no fast-math, no contraction into fused multiply-adds.
add_library(pixtra_build_flags INTERFACE)
if(MSVC)
  target_compile_options(pixtra_build_flags INTERFACE /W4 /fp:precise $<$<NOT:$<CONFIG:Debug>>:/O2>)
  # clang-cl passes MSVC's test and takes /fp:precise, which lets Clang
  # contract into fused multiply-adds (MSVC itself contracts only under
  # /fp:contract): Clang's own flag turns that off.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(pixtra_build_flags INTERFACE /clang:-ffp-contract=off)
  endif()
  # The static runtime's C part swapped for the shared UCRT (see above).
  target_link_options(pixtra_build_flags INTERFACE
    /NODEFAULTLIB:libucrt$<$<CONFIG:Debug>:d>.lib /DEFAULTLIB:ucrt$<$<CONFIG:Debug>:d>.lib)
  if(PIXTRA_SANITIZE)
    # MSVC has AddressSanitizer only.
    target_compile_options(pixtra_build_flags INTERFACE /fsanitize=address)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(pixtra_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    -fno-fast-math -ffp-contract=off $<$<NOT:$<CONFIG:Debug>>:-O3>)
  if(PIXTRA_SANITIZE)
    target_compile_options(pixtra_build_flags INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(pixtra_build_flags INTERFACE -fsanitize=address,undefined)
  endif()
else()
  message(WARNING "pixtra: no warning or optimisation flags known for ${CMAKE_CXX_COMPILER_ID}")
endif()

# The photo bridge finds Tcl and Tk among the modules loaded into the process;
# each platform needs a layer that lists them and looks up a module's own
# exports.
if(WIN32)
  set(PIXTRA_DISCOVERY_LAYER windows)
  set(PIXTRA_DISCOVERY_LIBRARIES psapi)
elseif(UNIX AND NOT APPLE)
  # The ELF layer relies on glibc: dl_iterate_phdr lists the objects, and
  # dladdr1 with dlinfo tell whether an address lies in the object itself.
  set(PIXTRA_DISCOVERY_LAYER elf)
  set(PIXTRA_DISCOVERY_LIBRARIES ${CMAKE_DL_LIBS})
  include(CheckCXXSymbolExists)
  set(CMAKE_REQUIRED_LIBRARIES ${CMAKE_DL_LIBS})
  check_cxx_symbol_exists(dladdr1 dlfcn.h PIXTRA_HAVE_DLADDR1)
  check_cxx_symbol_exists(dlinfo dlfcn.h PIXTRA_HAVE_DLINFO)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT PIXTRA_HAVE_DLADDR1 OR NOT PIXTRA_HAVE_DLINFO)
    message(FATAL_ERROR
      "pixtra: the photo bridge's ELF layer (photobridge/platform_elf.cpp) needs glibc's "
      "dladdr1 and dlinfo, which this C library lacks (musl, the BSDs). A layer for it is missing.")
  endif()
else()
  message(FATAL_ERROR
    "pixtra: no module discovery layer for ${CMAKE_SYSTEM_NAME}. The photo bridge has one for Windows "
    "(photobridge/platform_windows.cpp) and one for glibc ELF systems (photobridge/platform_elf.cpp); "
    "this platform needs its own, listing the loaded modules and looking up a module's own exports "
    "(on macOS: dyld's image list and dlsym).")
endif()
set(PIXTRA_DISCOVERY_SOURCE ${PIXTRA_SOURCE_ROOT}/photobridge/platform_${PIXTRA_DISCOVERY_LAYER}.cpp)
