// The AVX2 engine: 32 pixels a vector. A row's codes are stored as the bare
// 3-bit code, which the above and below codes' shuffles read as it is and
// shifts move into place for the at code's uses. For a verdict,
// the above code and the at code's first bit pick a byte of each 16-byte
// quarter of the verdict bits (one shuffle each, since shuffles stay in their
// 128-bit lane), the at code's other two bits pick the quarter (blends), and
// the below code picks the bit (one more shuffle gives its mask).
#include "vector_unit.h"

#include "engine.h"
#include "vector_row.h"

namespace pixtra::shapelut {
namespace {

struct Avx2 {
    static constexpr int lanes = 32;
    using Mask = LaneMask<lanes>;
    using Vector = __m256i;
    using Verdicts = __m256i;  // 0xFF where set, else 0

    // The quarters, each in both 128-bit lanes.
    struct Lookup {
        __m256i quarters[4];
        __m256i bit_mask;  // 1 << (i & 7) at byte i of each lane
    };

    static Lookup lookup_of(const VerdictBits &bits) {
        Lookup lookup;
        for (int q = 0; q < 4; ++q) {
            const __m128i quarter = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits.bytes + 16 * q));
            lookup.quarters[q] = _mm256_broadcastsi128_si256(quarter);
        }
        lookup.bit_mask = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
        return lookup;
    }

    PIXTRA_ALWAYS_INLINE static __m256i load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    PIXTRA_ALWAYS_INLINE static void store(uint8_t *p, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    PIXTRA_ALWAYS_INLINE static __m256i bytes_of(uint8_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }

    PIXTRA_ALWAYS_INLINE static __m256i codes_of(const uint8_t *samples) {
        // Shifted in 16-bit lanes and masked, each byte keeps its own bit.
        const __m256i left = _mm256_and_si256(load(samples - 1), bytes_of(1));
        const __m256i centre = _mm256_and_si256(_mm256_slli_epi16(load(samples), 1), bytes_of(2));
        const __m256i right = _mm256_and_si256(_mm256_slli_epi16(load(samples + 1), 2), bytes_of(4));
        return _mm256_or_si256(_mm256_or_si256(left, centre), right);
    }

    // Each byte's top bit set to its at code's bit `bit` (1 or 2), for the
    // blends and the masks, which read only the top bit. A code has no bit
    // above bit 2, so nothing crosses into the next byte's top bit.
    template <int bit>
    PIXTRA_ALWAYS_INLINE static __m256i at_bit_on_top(__m256i at) {
        return _mm256_slli_epi16(at, 7 - bit);
    }

    // b where the selector's top bit is set, else a. GCC turns a blend into a
    // comparison with 0 and a blend of its result, and shares that one
    // comparison between blends of the same selector: an extra operation.
    // A selector it cannot see through keeps it a single blend.
    PIXTRA_ALWAYS_INLINE static __m256i blend(__m256i a, __m256i b, __m256i selector) {
#if defined(__GNUC__) && !defined(__clang__) && defined(__AVX2__)
        __asm__ volatile("" : "+x"(selector));
#endif
        return _mm256_blendv_epi8(a, b, selector);
    }

    PIXTRA_ALWAYS_INLINE static __m256i verdicts(__m256i above, __m256i at, __m256i below, const Lookup &lookup) {
        // above + 8 * at: the shuffles read bits 0-3 (and bit 7, clear).
        const __m256i byte_index = _mm256_or_si256(above, _mm256_slli_epi16(at, 3));
        const __m256i first = at_bit_on_top<1>(at);
        const __m256i low = blend(_mm256_shuffle_epi8(lookup.quarters[0], byte_index),
                                  _mm256_shuffle_epi8(lookup.quarters[1], byte_index), first);
        const __m256i high = blend(_mm256_shuffle_epi8(lookup.quarters[2], byte_index),
                                   _mm256_shuffle_epi8(lookup.quarters[3], byte_index), first);
        const __m256i byte = blend(low, high, at_bit_on_top<2>(at));
        const __m256i bit = _mm256_shuffle_epi8(lookup.bit_mask, below);
        return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
    }

    PIXTRA_ALWAYS_INLINE static void store_verdicts(uint8_t *p, __m256i verdicts) { store(p, verdicts); }
    PIXTRA_ALWAYS_INLINE static Mask mask_of(__m256i flags) { return static_cast<Mask>(_mm256_movemask_epi8(flags)); }
    // The centre's bit on top against the verdict's: one mask of both.
    PIXTRA_ALWAYS_INLINE static Mask changed(__m256i verdicts, __m256i at) {
        return mask_of(_mm256_xor_si256(verdicts, at_bit_on_top<1>(at)));
    }

    PIXTRA_ALWAYS_INLINE static bool clear(__m256i a, __m256i b, __m256i c) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), c);
        return _mm256_testz_si256(any, any) != 0;
    }

    PIXTRA_ALWAYS_INLINE static bool any_low_bit(const uint8_t *samples) {
        return _mm256_testz_si256(load(samples), bytes_of(1)) == 0;
    }

    PIXTRA_ALWAYS_INLINE static Mask non_zero(const uint8_t *bytes) {
        return ~mask_of(_mm256_cmpeq_epi8(load(bytes), _mm256_setzero_si256()));
    }

    // Read in place, as two overlapping loads of 16 or 8 bytes: a copy into
    // a zeroed vector would stall the load on the narrower stores before it.
    static Mask short_non_zero(const uint8_t *bytes, int count) {
        Mask set = 0;
        if (count >= 16) {
            set = part_non_zero<16>(bytes) | part_non_zero<16>(bytes + count - 16) << (count - 16);
        } else if (count >= 8) {
            set = part_non_zero<8>(bytes) | part_non_zero<8>(bytes + count - 8) << (count - 8);
        } else {
            for (int i = 0; i < count; ++i) set |= static_cast<Mask>(bytes[i] != 0) << i;
        }
        return set;
    }

    // Bit i set where samples[i] is non-zero, for i < width (16 or 8).
    template <int width>
    static Mask part_non_zero(const uint8_t *samples) {
        const __m128i loaded = width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples))
                                           : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples));
        const auto zeros = static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_setzero_si128())));
        return ~zeros & ((Mask{1} << width) - 1);
    }
};

}  // namespace

extern const Engine PIXTRA_UNIT_SYMBOL(engine);
const Engine PIXTRA_UNIT_SYMBOL(engine) = vector_engine<Avx2>(PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES);

}  // namespace pixtra::shapelut
