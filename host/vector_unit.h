// The first include of every instruction set's unit. The build compiles each
// such unit (cmake/pixtra_cores.cmake) with PIXTRA_UNIT, the unit's name
// ("avx2", or "avx2_emulated" for the build against SIMDe's portable
// versions of the intrinsics), and PIXTRA_INTRINSICS, the header of its
// intrinsics (the processor's own, or SIMDe's, whose native aliases let the
// same source compile unchanged). A unit defines one record, named
// PIXTRA_UNIT_SYMBOL(kind) (avx2_engine, avx2_emulated_engine, ...), whose
// name is PIXTRA_UNIT_NAME and whose required features are
// PIXTRA_UNIT_REQUIRES (none when emulated); everything else in it has
// internal linkage, so that no function built with its flags can stand in
// for one of another unit.
#pragma once

#include PIXTRA_INTRINSICS

#if defined(SIMDE_ENABLE_NATIVE_ALIASES) && defined(SIMDE_X86_AVX_H)
// SIMDe 0.7.4's _mm_testz_si128, which its _mm256_testz_si256 uses, gives 1
// when either 64-bit half of a & b is zero, rather than both: replaced in the
// emulated builds by an equivalent of the instruction.
#undef _mm256_testz_si256
#define _mm256_testz_si256(a, b) pixtra_testz_si256(a, b)
static inline int pixtra_testz_si256(simde__m256i a, simde__m256i b) {
    const simde__m256i zero = simde_mm256_setzero_si256();
    return simde_mm256_movemask_epi8(simde_mm256_cmpeq_epi8(simde_mm256_and_si256(a, b), zero)) == -1;
}
#endif

#if defined(SIMDE_ENABLE_NATIVE_ALIASES) && defined(SIMDE_X86_AVX512_H)
// SIMDe keeps GFNI apart from AVX-512.
#include <simde/x86/gfni.h>
#endif

#include "cpu_features.h"
#include "force_inline.h"
#include "pixtra_units.h"

#define PIXTRA_JOIN_(a, b) a##b
#define PIXTRA_JOIN(a, b) PIXTRA_JOIN_(a, b)
#define PIXTRA_STRING_(a) #a
#define PIXTRA_STRING(a) PIXTRA_STRING_(a)

#define PIXTRA_UNIT_NAME PIXTRA_STRING(PIXTRA_UNIT)
#define PIXTRA_UNIT_REQUIRES PIXTRA_JOIN(PIXTRA_REQUIRES_, PIXTRA_UNIT)
#define PIXTRA_UNIT_SYMBOL(kind) PIXTRA_JOIN(PIXTRA_UNIT, PIXTRA_JOIN(_, kind))
