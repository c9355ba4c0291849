# The computing cores of _rastercalc and _shapelut, as static libraries that
# the modules, the C++ tests, the fuzzers and the Windows checks link: their
# sources are listed here only. Each instruction set's units are compiled
# with that set's flags, for every compiler, in an object library of their
# own (<core>_avx2), and PIXTRA_AVX2_ENGINES tells the code they are there
# (host/cpu_features.h). Included after cmake/pixtra_platform.cmake.
#   pixtra_shapelut_core(TARGET [PORTABLE_ONLY])
#   pixtra_rastercalc_core(TARGET [PORTABLE_ONLY])
# PORTABLE_ONLY: the same files without the vector units, as for processors
# other than x86-64.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

# Whether the compiler builds for x86-64 (asked of the compiler, since a
# cross build's host processor says nothing about its target).
check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(_M_X64)
#error not x86-64
#endif
int main() { return 0; }" PIXTRA_TARGET_X86_64)

if(MSVC)
  set(PIXTRA_AVX2_FLAGS /arch:AVX2)
else()
  set(PIXTRA_AVX2_FLAGS -mavx2 -mpopcnt)
endif()

function(pixtra_core name)
  cmake_parse_arguments(core "PORTABLE_ONLY" "" "SOURCES;AVX2_SOURCES;INCLUDE" ${ARGN})
  add_library(${name} STATIC ${core_SOURCES})
  set(include ${PIXTRA_SOURCE_ROOT}/host ${core_INCLUDE})
  target_include_directories(${name} PUBLIC ${include})
  target_link_libraries(${name} PUBLIC pixtra_build_flags)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(PIXTRA_TARGET_X86_64 AND NOT core_PORTABLE_ONLY)
    add_library(${name}_avx2 OBJECT ${core_AVX2_SOURCES})
    target_include_directories(${name}_avx2 PRIVATE ${include})
    target_link_libraries(${name}_avx2 PRIVATE pixtra_build_flags)
    target_compile_options(${name}_avx2 PRIVATE ${PIXTRA_AVX2_FLAGS})
    target_compile_definitions(${name}_avx2 PRIVATE PIXTRA_AVX2_ENGINES)
    set_target_properties(${name}_avx2 PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${name}_avx2>)
    target_compile_definitions(${name} PUBLIC PIXTRA_AVX2_ENGINES)
  endif()
endfunction()

function(pixtra_shapelut_core name)
  set(dir ${PIXTRA_SOURCE_ROOT}/shapelut)
  pixtra_core(${name} ${ARGN} INCLUDE ${dir}
    SOURCES ${dir}/engines.cpp ${dir}/engine_portable.cpp ${dir}/lut_tables.cpp ${dir}/lut_apply.cpp
    AVX2_SOURCES ${dir}/engine_avx2.cpp)
endfunction()

function(pixtra_rastercalc_core name)
  set(dir ${PIXTRA_SOURCE_ROOT}/rastercalc)
  pixtra_core(${name} ${ARGN} INCLUDE ${dir}
    SOURCES ${dir}/kernel_table.cpp
    AVX2_SOURCES ${dir}/kernel_loops_avx2.cpp)
endfunction()
