# The computing cores of _rastercalc and _shapelut, as static libraries that
# the modules, the C++ tests, the fuzzers and the Windows checks link: their
# sources are listed here only, and so are the instruction sets (the table
# below). Included after cmake/pixtra_platform.cmake.
#   pixtra_shapelut_core(TARGET [PORTABLE_ONLY] [EMULATED])
#   pixtra_rastercalc_core(TARGET [PORTABLE_ONLY])
# Each core lists its files: its portable sources and, per instruction set it
# has code for, the unit compiled with that set's flags when the compiler
# builds for the set's processor (one file may serve several sets). A listed
# file that does not exist stops configuring with its name, whatever the
# processor, so that no engine drops out unnoticed.
# PORTABLE_ONLY: the same files without the instruction sets' units, as for
# other processors. EMULATED: each unit also compiled once more, with the
# build's baseline flags, against SIMDe's portable versions of the set's
# intrinsics; such a unit runs on any processor (for the tests and fuzzers).
# The units a core holds, and what each requires, reach its code as one
# generated header, pixtra_units.h (host/vector_unit.h tells how); the
# global property PIXTRA_UNITS_<core> lists their object libraries.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

# The processor the compiler builds for (asked of the compiler, since a
# cross build's host processor says nothing about its target).
check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(_M_X64)
#error not x86-64
#endif
int main() { return 0; }" PIXTRA_TARGET_X86_64)
check_cxx_source_compiles("
#if !defined(__aarch64__) && !defined(_M_ARM64)
#error not AArch64
#endif
int main() { return 0; }" PIXTRA_TARGET_AARCH64)
if(PIXTRA_TARGET_X86_64)
  set(PIXTRA_TARGET x86_64)
elseif(PIXTRA_TARGET_AARCH64)
  set(PIXTRA_TARGET aarch64)
else()
  set(PIXTRA_TARGET other)
endif()
# Each processor's own intrinsics header.
set(PIXTRA_INTRINSICS_x86_64 immintrin.h)
set(PIXTRA_INTRINSICS_aarch64 arm_neon.h)

# pixtra_instruction_set(NAME TARGET GNU_FLAGS MSVC_FLAGS REQUIRES EMULATION):
# one row of the table.
set(PIXTRA_INSTRUCTION_SETS)
macro(pixtra_instruction_set name target gnu_flags msvc_flags requires emulation)
  list(APPEND PIXTRA_INSTRUCTION_SETS ${name})
  set(PIXTRA_SET_TARGET_${name} ${target})
  set(PIXTRA_SET_GNU_FLAGS_${name} "${gnu_flags}")
  set(PIXTRA_SET_MSVC_FLAGS_${name} "${msvc_flags}")
  set(PIXTRA_SET_REQUIRES_${name} "${requires}")
  set(PIXTRA_SET_EMULATION_${name} ${emulation})
endmacro()

# The instruction sets, fastest first: the one list of them. Per row: the
# name (also what PIXTRA_DISABLE_ENGINES names), the processor, the flags for
# GCC and Clang and for MSVC (clang-cl takes the GCC ones), the CPU features
# it requires (host/cpu_features.h's names; none where the set is the
# processor's baseline) and the SIMDe header its emulated build includes.
#                      name   processor GCC and Clang flags                            MSVC flags     requires                              emulated with
pixtra_instruction_set(avx512 x86_64   "-mavx512f;-mavx512bw;-mavx512vbmi;-mgfni;-mpopcnt" "/arch:AVX512" "avx512f;avx512bw;avx512vbmi;gfni;popcnt" simde/x86/avx512.h)
pixtra_instruction_set(avx2   x86_64   "-mavx2;-mpopcnt"                             "/arch:AVX2"   "avx2;popcnt"                        simde/x86/avx2.h)
pixtra_instruction_set(neon   aarch64  ""                                            ""             ""                                   simde/arm/neon.h)

# The flags of a set for this compiler.
function(pixtra_set_flags set out)
  if(MSVC AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(TRANSFORM PIXTRA_SET_GNU_FLAGS_${set} PREPEND "/clang:" OUTPUT_VARIABLE flags)
  elseif(MSVC)
    set(flags ${PIXTRA_SET_MSVC_FLAGS_${set}})
  else()
    set(flags ${PIXTRA_SET_GNU_FLAGS_${set}})
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# One unit of a core as an object library compiled into it: the set's flags
# and intrinsics, or SIMDe's versions of them; then the core's own options.
function(pixtra_unit core set unit variant include)
  set(target ${core}_${variant})
  add_library(${target} OBJECT ${unit})
  target_include_directories(${target} PRIVATE ${include})
  target_link_libraries(${target} PRIVATE pixtra_build_flags)
  target_compile_options(${target} PRIVATE ${ARGN})
  # A unit calls nothing that throws; without exceptions it holds no
  # unwinding code, whose personality routine every unit would define
  # (GCC and Clang; MSVC's is the runtime's).
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endif()
  if(variant MATCHES "_emulated$")
    target_include_directories(${target} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/simde-include)
    target_compile_definitions(${target} PRIVATE PIXTRA_UNIT=${variant}
      PIXTRA_INTRINSICS="${PIXTRA_SET_EMULATION_${set}}" SIMDE_ENABLE_NATIVE_ALIASES)
    # SIMDe passes its vector types by value between its own functions,
    # which all have internal linkage: Clang's note that their ABI differs
    # without the set's flags concerns no call between units.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${target} PRIVATE -Wno-psabi)
    endif()
  else()
    pixtra_set_flags(${set} flags)
    target_compile_options(${target} PRIVATE ${flags})
    target_compile_definitions(${target} PRIVATE PIXTRA_UNIT=${variant}
      PIXTRA_INTRINSICS="${PIXTRA_INTRINSICS_${PIXTRA_TARGET}}")
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_sources(${core} PRIVATE $<TARGET_OBJECTS:${target}>)
  set_property(GLOBAL APPEND PROPERTY PIXTRA_UNITS_${core} ${target})
endfunction()

# pixtra_core(NAME [PORTABLE_ONLY] [EMULATED] INCLUDE DIRS... SOURCES FILES...
#             UNITS SET FILE [SET FILE]... [OPTIONS COMPILE_OPTIONS...])
function(pixtra_core name)
  cmake_parse_arguments(core "PORTABLE_ONLY;EMULATED" "" "SOURCES;INCLUDE;UNITS;OPTIONS" ${ARGN})
  foreach(file IN LISTS core_SOURCES)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "pixtra: ${name}'s source ${file} does not exist")
    endif()
  endforeach()
  while(core_UNITS)
    list(POP_FRONT core_UNITS set unit)
    if(NOT set IN_LIST PIXTRA_INSTRUCTION_SETS)
      message(FATAL_ERROR "pixtra: ${name} lists a unit for '${set}', which is not an instruction set of the table")
    endif()
    if(NOT unit OR NOT EXISTS ${unit})
      message(FATAL_ERROR "pixtra: ${name}'s unit for ${set}, ${unit}, does not exist")
    endif()
    set(unit_${set} ${unit})
  endwhile()
  add_library(${name} STATIC ${core_SOURCES})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_generated)
  set(include ${PIXTRA_SOURCE_ROOT}/host ${core_INCLUDE} ${generated})
  target_include_directories(${name} PUBLIC ${include})
  target_link_libraries(${name} PUBLIC pixtra_build_flags)
  target_compile_options(${name} PRIVATE ${core_OPTIONS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(core_EMULATED)
    # SIMDe is portable headers only: a cross build takes the build
    # machine's, through a folder that holds nothing else (the machine's
    # include folder would shadow the target's C library).
    find_path(PIXTRA_SIMDE_INCLUDE_DIR simde/x86/avx2.h PATHS /usr/local/include /usr/include NO_CMAKE_FIND_ROOT_PATH)
    if(NOT PIXTRA_SIMDE_INCLUDE_DIR)
      message(FATAL_ERROR "pixtra: the emulated engines need SIMDe's headers (Debian: libsimde-dev)")
    endif()
    set(simde ${CMAKE_BINARY_DIR}/simde-include)
    if(NOT EXISTS ${simde}/simde)
      file(MAKE_DIRECTORY ${simde})
      file(CREATE_LINK ${PIXTRA_SIMDE_INCLUDE_DIR}/simde ${simde}/simde SYMBOLIC)
    endif()
  endif()
  set(names)
  set(requires)
  set(native)
  set(emulated)
  foreach(set IN LISTS PIXTRA_INSTRUCTION_SETS)
    string(APPEND names " \"${set}\",")
    list(TRANSFORM PIXTRA_SET_REQUIRES_${set} PREPEND "pixtra::feature::" OUTPUT_VARIABLE features)
    list(JOIN features " | " features)
    if(NOT features)
      set(features 0)
    endif()
    string(APPEND requires "#define PIXTRA_REQUIRES_${set} (${features})\n#define PIXTRA_REQUIRES_${set}_emulated 0\n")
    if(NOT DEFINED unit_${set})
      continue()
    endif()
    set(unit ${unit_${set}})
    if(NOT core_PORTABLE_ONLY AND PIXTRA_SET_TARGET_${set} STREQUAL PIXTRA_TARGET)
      pixtra_unit(${name} ${set} ${unit} ${set} "${include}" ${core_OPTIONS})
      string(APPEND native " X(${set})")
    endif()
    if(core_EMULATED)
      pixtra_unit(${name} ${set} ${unit} ${set}_emulated "${include}" ${core_OPTIONS})
      string(APPEND emulated " X(${set}_emulated)")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${generated}/pixtra_units.h @ONLY CONTENT
"// Made by cmake/pixtra_cores.cmake for ${name}: the table's instruction sets,
// what each requires, and this core's units of them, fastest first.
#pragma once
#define PIXTRA_INSTRUCTION_SET_NAMES${names}
${requires}#define PIXTRA_NATIVE_UNITS(X)${native}
#define PIXTRA_EMULATED_UNITS(X)${emulated}
")
endfunction()

function(pixtra_shapelut_core name)
  set(dir ${PIXTRA_SOURCE_ROOT}/shapelut)
  pixtra_core(${name} ${ARGN} INCLUDE ${dir}
    SOURCES ${dir}/engines.cpp ${dir}/engine_portable.cpp ${dir}/lut_apply.cpp
    UNITS avx512 ${dir}/engine_avx512.cpp avx2 ${dir}/engine_avx2.cpp neon ${dir}/engine_neon.cpp)
endfunction()

# One loop source for every set: plain C++ that each set's flags vectorise.
# A kernel's inner loop is a few instructions: aligned to 64 bytes, the
# processor's fetch window, it never straddles two windows, which would slow
# the kernel on data in the caches and make its speed depend on where the
# linker happens to place the loop. (MSVC has no such option.)
function(pixtra_rastercalc_core name)
  set(dir ${PIXTRA_SOURCE_ROOT}/rastercalc)
  set(options)
  if(NOT MSVC)
    set(options -falign-loops=64)
  endif()
  pixtra_core(${name} ${ARGN} INCLUDE ${dir}
    SOURCES ${dir}/kernel_table.cpp
    UNITS avx2 ${dir}/kernel_loops_vector.cpp neon ${dir}/kernel_loops_vector.cpp
    OPTIONS ${options})
endfunction()
