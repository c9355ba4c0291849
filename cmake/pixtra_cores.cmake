# The computing cores of _rastercalc and _shapelut, as static libraries that
# the modules, the C++ tests, the fuzzers and the Windows checks link: their
# sources are listed here only. Each instruction set of the table below has
# units of its own (the core's pattern with @SET@ replaced by the set's
# name), compiled with that set's flags for every compiler into an object
# library <core>_<set>, and PIXTRA_<SET>_ENGINES tells the code they are
# there (host/cpu_features.h). Included after cmake/pixtra_platform.cmake.
#   pixtra_shapelut_core(TARGET [PORTABLE_ONLY])
#   pixtra_rastercalc_core(TARGET [PORTABLE_ONLY])
# PORTABLE_ONLY: the same files without the instruction sets' units, as for
# processors other than x86-64.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

# Whether the compiler builds for x86-64 (asked of the compiler, since a
# cross build's host processor says nothing about its target).
check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(_M_X64)
#error not x86-64
#endif
int main() { return 0; }" PIXTRA_TARGET_X86_64)

# The instruction sets with units of their own, and each one's flags.
set(PIXTRA_INSTRUCTION_SETS)
if(PIXTRA_TARGET_X86_64)
  set(PIXTRA_INSTRUCTION_SETS avx2)
  if(MSVC)
    set(PIXTRA_FLAGS_avx2 /arch:AVX2)
  else()
    set(PIXTRA_FLAGS_avx2 -mavx2 -mpopcnt)
  endif()
endif()

function(pixtra_core name)
  cmake_parse_arguments(core "PORTABLE_ONLY" "UNIT_PATTERN" "SOURCES;INCLUDE" ${ARGN})
  add_library(${name} STATIC ${core_SOURCES})
  set(include ${PIXTRA_SOURCE_ROOT}/host ${core_INCLUDE})
  target_include_directories(${name} PUBLIC ${include})
  target_link_libraries(${name} PUBLIC pixtra_build_flags)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(core_PORTABLE_ONLY)
    return()
  endif()
  foreach(set IN LISTS PIXTRA_INSTRUCTION_SETS)
    string(REPLACE "@SET@" ${set} unit ${core_UNIT_PATTERN})
    string(TOUPPER ${set} upper)
    add_library(${name}_${set} OBJECT ${unit})
    target_include_directories(${name}_${set} PRIVATE ${include})
    target_link_libraries(${name}_${set} PRIVATE pixtra_build_flags)
    target_compile_options(${name}_${set} PRIVATE ${PIXTRA_FLAGS_${set}})
    target_compile_definitions(${name}_${set} PRIVATE PIXTRA_${upper}_ENGINES)
    set_target_properties(${name}_${set} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_${set}>)
    target_compile_definitions(${name} PUBLIC PIXTRA_${upper}_ENGINES)
  endforeach()
endfunction()

function(pixtra_shapelut_core name)
  set(dir ${PIXTRA_SOURCE_ROOT}/shapelut)
  pixtra_core(${name} ${ARGN} INCLUDE ${dir} UNIT_PATTERN ${dir}/engine_@SET@.cpp
    SOURCES ${dir}/engines.cpp ${dir}/engine_portable.cpp ${dir}/lut_tables.cpp ${dir}/lut_apply.cpp)
endfunction()

function(pixtra_rastercalc_core name)
  set(dir ${PIXTRA_SOURCE_ROOT}/rastercalc)
  pixtra_core(${name} ${ARGN} INCLUDE ${dir} UNIT_PATTERN ${dir}/kernel_loops_@SET@.cpp
    SOURCES ${dir}/kernel_table.cpp)
endfunction()
