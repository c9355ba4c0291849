// The CPU features an engine may require, and those this processor has.
//
// A feature counts as present only when the processor reports it (cpuid) and
// the operating system saves the registers it uses (xgetbv): the YMM state
// for AVX2, the opmask and ZMM state too for AVX-512. Asked once per process;
// the same code serves every compiler, only the two instructions are spelled
// per compiler. On other processors no feature is reported: their vector
// units are the processor's baseline and require none.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define PIXTRA_CPUID
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace pixtra {

// A set of features, one bit each.
using Features = uint32_t;

namespace feature {
inline constexpr Features popcnt = 1u << 0;
inline constexpr Features avx2 = 1u << 1;
inline constexpr Features avx512f = 1u << 2;
inline constexpr Features avx512bw = 1u << 3;
inline constexpr Features avx512vbmi = 1u << 4;
inline constexpr Features gfni = 1u << 5;
}  // namespace feature

// The features' names, in the order of their bits.
inline constexpr const char *feature_names[] = {"popcnt", "avx2", "avx512f", "avx512bw", "avx512vbmi", "gfni"};

#if defined(PIXTRA_CPUID)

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

inline Features feature_if(bool holds, Features features) { return holds ? features : 0; }

inline bool bit(uint32_t word, int n) { return (word >> n & 1) != 0; }

inline Features detect_features() {
    const CpuidResult basic = cpuid(1, 0);
    const CpuidResult extended = cpuid(7, 0);
    // GFNI's instructions come in the encodings of each register width:
    // reported as cpuid has it, usable with the width's state.
    Features found = feature_if(bit(basic.ecx, 23), feature::popcnt) | feature_if(bit(extended.ecx, 8), feature::gfni);
    if (!bit(basic.ecx, 27) || !bit(basic.ecx, 28)) return found;  // no OSXSAVE or no AVX
    const uint64_t saved = saved_register_state();
    constexpr uint64_t sse_and_ymm = 0x6, opmask_and_zmm = 0xe0;
    if ((saved & sse_and_ymm) != sse_and_ymm) return found;
    found |= feature_if(bit(extended.ebx, 5), feature::avx2);
    if ((saved & opmask_and_zmm) != opmask_and_zmm) return found;
    return found | feature_if(bit(extended.ebx, 16), feature::avx512f) |
           feature_if(bit(extended.ebx, 30), feature::avx512bw) | feature_if(bit(extended.ecx, 1), feature::avx512vbmi);
}

#else

inline Features detect_features() { return 0; }

#endif

inline Features cpu_features() {
    static const Features features = detect_features();
    return features;
}

}  // namespace pixtra
