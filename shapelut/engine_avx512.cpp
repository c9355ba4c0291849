// The AVX-512 engine (F, BW, VBMI and GFNI): 64 pixels a vector. A row's
// codes come from three bit-matrix products (GFNI), one per sample column,
// each moving the samples' lowest bits to their places in the code. The
// verdict's byte is picked from the 64 bytes of verdict bits by one permute
// (VBMI's vpermb) of the above and at codes, merged by one bit select, and
// its bit by one byte shuffle of the below code.
#include "vector_unit.h"

#include "engine.h"
#include "vector_row.h"

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
// GCC 11 and 12 start _mm512_permutexvar_epi8 from _mm512_undefined_epi32(),
// which their -Wmaybe-uninitialized takes for a read of an uninitialised
// value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pixtra::shapelut {
namespace {

struct Avx512 {
    static constexpr int lanes = 64;
    using Mask = LaneMask<lanes>;
    using Vector = __m512i;
    using Verdicts = Mask;

    struct Lookup {
        __m512i bits;      // the 64 bytes of verdict bits
        __m512i bit_mask;  // 1 << (i & 7) at byte i of each 128-bit lane
    };

    static Lookup lookup_of(const VerdictBits &bits) {
        return {_mm512_loadu_si512(bits.bytes), _mm512_set1_epi64(static_cast<long long>(0x8040201008040201u))};
    }

    PIXTRA_ALWAYS_INLINE static __m512i load(const uint8_t *p) { return _mm512_loadu_si512(p); }
    // The same 64 bytes as two loads of 32.
    PIXTRA_ALWAYS_INLINE static __m512i load_as_halves(const uint8_t *p) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    PIXTRA_ALWAYS_INLINE static void store(uint8_t *p, __m512i v) { _mm512_storeu_si512(p, v); }

    PIXTRA_ALWAYS_INLINE static Mask low_bits(const uint8_t *samples) {
        return static_cast<Mask>(_mm512_test_epi8_mask(load(samples), _mm512_set1_epi8(1)));
    }

    // The matrix whose product with a byte is its bit 0 at bits `at` and
    // at + 3 (byte 7 - i of the matrix makes bit i of the product).
    static constexpr long long low_bit_to(int at) {
        return static_cast<long long>(uint64_t{1} << 8 * (7 - at) | uint64_t{1} << 8 * (4 - at));
    }

    // The code times 9, as the verdicts read it: bits 0-2 and 3-5 each hold
    // the code. Of the three loads of a row's samples, one byte apart, the
    // right one is made as two halves: three 64-byte loads across the same
    // two cache lines wait on each other while those lines come from memory.
    PIXTRA_ALWAYS_INLINE static __m512i codes_of(const uint8_t *samples) {
        const __m512i left = _mm512_gf2p8affine_epi64_epi8(load(samples - 1), _mm512_set1_epi64(low_bit_to(0)), 0);
        const __m512i centre = _mm512_gf2p8affine_epi64_epi8(load(samples), _mm512_set1_epi64(low_bit_to(1)), 0);
        const __m512i right =
            _mm512_gf2p8affine_epi64_epi8(load_as_halves(samples + 1), _mm512_set1_epi64(low_bit_to(2)), 0);
        return _mm512_ternarylogic_epi32(left, centre, right, 0xfe);  // left | centre | right
    }

    PIXTRA_ALWAYS_INLINE static Mask verdicts(__m512i above, __m512i at, __m512i below, const Lookup &lookup) {
        // Bits 0-2 from above, 3-5 from at: (mask & at) | (~mask & above).
        const __m512i byte_index = _mm512_ternarylogic_epi32(_mm512_set1_epi8(0x38), at, above, 0xca);
        const __m512i byte = _mm512_permutexvar_epi8(byte_index, lookup.bits);
        const __m512i bit = _mm512_shuffle_epi8(lookup.bit_mask, below);
        return static_cast<Mask>(_mm512_test_epi8_mask(byte, bit));
    }

    PIXTRA_ALWAYS_INLINE static void store_verdicts(uint8_t *p, Mask verdicts) { store(p, _mm512_movm_epi8(verdicts)); }
    PIXTRA_ALWAYS_INLINE static Mask mask_of(Mask verdicts) { return verdicts; }

    PIXTRA_ALWAYS_INLINE static Mask changed(Mask verdicts, __m512i at) {
        return verdicts ^ static_cast<Mask>(_mm512_test_epi8_mask(at, _mm512_set1_epi8(2)));
    }

    PIXTRA_ALWAYS_INLINE static bool clear(__m512i a, __m512i b, __m512i c) {
        const __m512i any = _mm512_ternarylogic_epi32(a, b, c, 0xfe);
        return _mm512_test_epi8_mask(any, any) == 0;
    }

    PIXTRA_ALWAYS_INLINE static bool any_low_bit(const uint8_t *samples) { return low_bits(samples) != 0; }

    PIXTRA_ALWAYS_INLINE static Mask non_zero(const uint8_t *bytes) {
        const __m512i loaded = load(bytes);
        return static_cast<Mask>(_mm512_test_epi8_mask(loaded, loaded));
    }

    // Read in place, as two overlapping loads of 32 bytes where the row has
    // them: a copy into a zeroed vector would stall the load on the narrower
    // stores before it. Shorter rows byte by byte.
    static Mask short_non_zero(const uint8_t *bytes, int count) {
        Mask set = 0;
        if (count >= 32) {
            set = half_non_zero(bytes) | half_non_zero(bytes + count - 32) << (count - 32);
        } else {
            for (int i = 0; i < count; ++i) set |= static_cast<Mask>(bytes[i] != 0) << i;
        }
        return set;
    }

    // Bit i set where samples[i] is non-zero, for i < 32.
    static Mask half_non_zero(const uint8_t *samples) {
        const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
        const auto zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(loaded, _mm256_setzero_si256())));
        return static_cast<Mask>(~zeros);
    }
};

}  // namespace

extern const Engine PIXTRA_UNIT_SYMBOL(engine);
const Engine PIXTRA_UNIT_SYMBOL(engine) = vector_engine<Avx512>(PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES);

}  // namespace pixtra::shapelut
