# Stops configuring with one message naming the compiler floor when the C++
# compiler or its standard library lacks the parts of C++20's library the
# modules use (std::bit_cast, std::span): GCC 10, Clang 13 with its libc++
# and Visual Studio 2019 would otherwise fail deep inside the sources.
# Included after CMAKE_CXX_STANDARD is set, so the check compiles as C++20.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

function(pixtra_require_cxx20_library)
  # Compiled only, never linked or run: a cross toolchain passes as well.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
#include <bit>
#include <cstdint>
#include <span>
int main() {
  float cell = 1.0f;
  std::span<const float> cells(&cell, 1);
  return static_cast<int>(std::bit_cast<std::uint32_t>(cells[0]) >> 31);
}
]] PIXTRA_HAVE_CXX20_LIBRARY)
  if(NOT PIXTRA_HAVE_CXX20_LIBRARY)
    message(FATAL_ERROR
      "pixtra: the C++ compiler ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} "
      "(${CMAKE_CXX_COMPILER}) with its standard library lacks std::bit_cast or std::span of "
      "C++20, which pixtra uses. Building pixtra needs GCC 11, Clang 14 or MSVC of Visual "
      "Studio 2022 (19.30) or newer, with a standard library as new.")
  endif()
endfunction()

pixtra_require_cxx20_library()
