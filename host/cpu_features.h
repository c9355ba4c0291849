// The run-time choice between a loop's plain build and its AVX2 build.
#pragma once

namespace pixtra {

#if defined(__GNUC__) && defined(__x86_64__)
// AVX2 together with POPCNT, which every processor with AVX2 has and the
// vector code may count bits with. Asked once per module.
inline bool cpu_has_avx2() {
    static const bool has =
        (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
    return has;
}
#endif

}  // namespace pixtra
