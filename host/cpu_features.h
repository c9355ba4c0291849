// Which vector engines a build holds, and which of them this processor runs.
//
// PIXTRA_AVX2_ENGINES is defined by the build when it compiles the AVX2
// units (cmake/pixtra_cores.cmake: x86-64 targets, unless the portable build
// is asked for); code that names an AVX2 engine tests it and nothing else.
// The check asks the processor (cpuid) for the instructions and the
// operating system (xgetbv) whether it saves the registers they use, once
// per process. The same code serves every compiler; only the two
// instructions are spelled per compiler.
#pragma once

#include <cstdint>

#if defined(PIXTRA_AVX2_ENGINES)
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

// Forces inlining where a helper must become part of its caller's loop.
#if defined(_MSC_VER)
#define PIXTRA_ALWAYS_INLINE __forceinline
#elif defined(__GNUC__)
#define PIXTRA_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define PIXTRA_ALWAYS_INLINE inline
#endif

namespace pixtra {

#if defined(PIXTRA_AVX2_ENGINES)

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

// cpuid of leaf and subleaf; all zero for a leaf above the highest one.
inline CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
#if defined(_MSC_VER)
    int r[4];
    __cpuid(r, 0);
    if (static_cast<uint32_t>(r[0]) < leaf) return {0, 0, 0, 0};
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(subleaf));
    return {static_cast<uint32_t>(r[0]), static_cast<uint32_t>(r[1]), static_cast<uint32_t>(r[2]),
            static_cast<uint32_t>(r[3])};
#else
    CpuidResult r{0, 0, 0, 0};
    if (static_cast<uint32_t>(__get_cpuid_max(0, nullptr)) < leaf) return r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
#endif
}

// The register state the operating system saves (XCR0); only asked once
// cpuid has reported OSXSAVE.
inline uint64_t saved_register_state() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<uint64_t>(high) << 32 | low;
#endif
}

inline bool bit(uint32_t word, int n) { return (word >> n & 1) != 0; }

// AVX2 together with POPCNT, which every processor with AVX2 has and the
// engines count bits with, and the YMM state saved by the system.
inline bool detect_avx2() {
    const CpuidResult basic = cpuid(1, 0);
    const bool avx = bit(basic.ecx, 28), osxsave = bit(basic.ecx, 27), popcnt = bit(basic.ecx, 23);
    if (!avx || !osxsave || !popcnt) return false;
    constexpr uint64_t sse_and_ymm_state = 0x6;
    if ((saved_register_state() & sse_and_ymm_state) != sse_and_ymm_state) return false;
    return bit(cpuid(7, 0).ebx, 5);
}

inline bool cpu_has_avx2() {
    static const bool has = detect_avx2();
    return has;
}

#else

// No AVX2 units in this build.
inline bool cpu_has_avx2() { return false; }

#endif

}  // namespace pixtra
