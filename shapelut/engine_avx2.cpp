// The AVX2 engine: a morphology LUT's verdicts 32 pixels at a time by byte
// shuffles, and set bytes found 32 at a time.
//
// The verdict bits (vector_row.h): for 32 pixels the four low index bits
// pick a byte of each of the four 16-byte quarters of the table (one shuffle
// each), the two top bits pick one of the four (blends), and the three
// middle bits pick a bit of that byte (one more shuffle gives the bit's
// mask).
#include "vector_unit.h"

#include <cstring>

#include "engine.h"
#include "vector_row.h"

namespace pixtra::shapelut {
namespace {

constexpr int lanes = 32;
using Mask = LaneMask<lanes>;

PIXTRA_ALWAYS_INLINE __m256i load(const uint8_t *samples) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
}

PIXTRA_ALWAYS_INLINE Mask mask_of(__m256i flags) { return static_cast<Mask>(_mm256_movemask_epi8(flags)); }

// The tables, each in both 128-bit lanes, since shuffles stay in their lane.
struct Lookup {
    __m256i tables[4];
    __m256i bit_mask;  // 1 << i at byte i, for i < 8
};

PIXTRA_ALWAYS_INLINE Lookup lookup_of(const VerdictBits &bits) {
    Lookup lookup;
    for (int t = 0; t < 4; ++t) {
        const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits.bytes + 16 * t));
        lookup.tables[t] = _mm256_broadcastsi128_si256(table);
    }
    lookup.bit_mask = _mm256_broadcastsi128_si256(_mm_set_epi64x(0, static_cast<long long>(0x8040201008040201u)));
    return lookup;
}

// The lowest bit of each of the 32 samples moved to bit `to` (< 8): shifted
// in 16-bit lanes, a byte's bit stays in that byte.
PIXTRA_ALWAYS_INLINE __m256i low_bit(const uint8_t *samples, int to) {
    return _mm256_slli_epi16(_mm256_and_si256(load(samples), _mm256_set1_epi8(1)), to);
}

// Each byte's top bit set to its lowest bit, for the blends and the masks,
// which read only the top bit.
PIXTRA_ALWAYS_INLINE __m256i low_bit_on_top(const uint8_t *samples) { return _mm256_slli_epi16(load(samples), 7); }

// 0xFF for each of the pixels x .. x+31 whose verdict is set, else 0.
PIXTRA_ALWAYS_INLINE __m256i verdicts_at(const RowTriple &rows, int x, const Lookup &lookup) {
    const uint8_t *above = rows.above + x;
    const uint8_t *at = rows.at + x;
    const uint8_t *below = rows.below + x;
    // Index bits 0-3, the byte of a table; bits 4-6, the bit of the byte.
    const __m256i byte_index = _mm256_or_si256(_mm256_or_si256(low_bit(above - 1, 0), low_bit(above, 1)),
                                               _mm256_or_si256(low_bit(above + 1, 2), low_bit(at - 1, 3)));
    const __m256i bit_index =
        _mm256_or_si256(_mm256_or_si256(low_bit(at, 0), low_bit(at + 1, 1)), low_bit(below - 1, 2));
    // Index bits 7 and 8, the table.
    const __m256i bit7 = low_bit_on_top(below);
    const __m256i bit8 = low_bit_on_top(below + 1);
    const __m256i even = _mm256_blendv_epi8(_mm256_shuffle_epi8(lookup.tables[0], byte_index),
                                            _mm256_shuffle_epi8(lookup.tables[1], byte_index), bit7);
    const __m256i odd = _mm256_blendv_epi8(_mm256_shuffle_epi8(lookup.tables[2], byte_index),
                                           _mm256_shuffle_epi8(lookup.tables[3], byte_index), bit7);
    const __m256i byte = _mm256_blendv_epi8(even, odd, bit8);
    const __m256i bit = _mm256_shuffle_epi8(lookup.bit_mask, bit_index);
    return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
}

// Whether the lowest bits of the samples x-1 .. x+32 of all three rows are 0.
PIXTRA_ALWAYS_INLINE bool all_clear_around(const RowTriple &rows, int x) {
    const __m256i left = _mm256_or_si256(_mm256_or_si256(load(rows.above + x - 1), load(rows.at + x - 1)),
                                         load(rows.below + x - 1));
    const __m256i right = _mm256_or_si256(_mm256_or_si256(load(rows.above + x + 1), load(rows.at + x + 1)),
                                          load(rows.below + x + 1));
    return _mm256_testz_si256(_mm256_or_si256(left, right), _mm256_set1_epi8(1)) != 0;
}

// Verdict bytes into out, counting those that differ from the centre sample.
struct VerdictOp {
    const RowTriple rows;  // a copy, kept in registers while out is written
    const Lookup lookup;
    const bool skip_clear;
    uint8_t *const out;
    uint32_t differ;

    PIXTRA_ALWAYS_INLINE __m256i verdicts(const RowTriple &from, int i) const {
        if (skip_clear && all_clear_around(from, i)) return _mm256_setzero_si256();
        return verdicts_at(from, i, lookup);
    }

    PIXTRA_ALWAYS_INLINE void count_differing(__m256i verdict, const uint8_t *centre, Mask fresh) {
        differ += static_cast<uint32_t>(count_bits((mask_of(verdict) ^ mask_of(low_bit_on_top(centre))) & fresh));
    }

    PIXTRA_ALWAYS_INLINE void vector(int i, Mask fresh) {
        const __m256i verdict = verdicts(rows, i);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), verdict);
        count_differing(verdict, rows.at + i, fresh);
    }

    void short_row(int count) {
        PaddedRows<lanes> copies;
        const RowTriple short_rows = padded<lanes>(rows, count, copies);
        const __m256i verdict = verdicts(short_rows, 0);
        uint8_t written[lanes];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(written), verdict);
        std::memcpy(out, written, static_cast<size_t>(count));
        count_differing(verdict, short_rows.at, first_lanes<lanes>(count));
    }
};

uint32_t verdict_row(const RowTriple &rows, int count, const PreparedLut &lut, uint8_t *out) {
    VerdictOp op{rows, lookup_of(table_of<VerdictBits>(lut)), lut.skip_clear, out, 0};
    vector_row<lanes>(count, op);
    return op.differ;
}

// Positions of set bytes, from masks of them.
struct SetBytesOp {
    const uint8_t *const bytes;
    int32_t *const positions;
    int found;

    PIXTRA_ALWAYS_INLINE void add(int i, Mask set) { add_set_lanes(i, set, positions, found); }

    PIXTRA_ALWAYS_INLINE void vector(int i, Mask fresh) {
        add(i, ~mask_of(_mm256_cmpeq_epi8(load(bytes + i), _mm256_setzero_si256())) & fresh);
    }

    // Read in place, as two overlapping loads of 16 or 8 bytes: a copy into
    // a zeroed vector would stall the load on the narrower stores before it.
    void short_row(int count) {
        Mask set = 0;
        if (count >= 16) {
            set = non_zero_bits<16>(bytes) | non_zero_bits<16>(bytes + count - 16) << (count - 16);
        } else if (count >= 8) {
            set = non_zero_bits<8>(bytes) | non_zero_bits<8>(bytes + count - 8) << (count - 8);
        } else {
            for (int i = 0; i < count; ++i) set |= static_cast<Mask>(bytes[i] != 0) << i;
        }
        add(0, set);
    }

    // Bit i set where samples[i] is non-zero, for i < width (16 or 8).
    template <int width>
    static Mask non_zero_bits(const uint8_t *samples) {
        const __m128i loaded = width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples))
                                           : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples));
        const auto zeros = static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_setzero_si128())));
        return ~zeros & ((Mask{1} << width) - 1);
    }
};

int set_bytes(const uint8_t *bytes, int count, int32_t *positions) {
    SetBytesOp op{bytes, positions, 0};
    vector_row<lanes>(count, op);
    return op.found;
}

}  // namespace

extern const Engine PIXTRA_UNIT_SYMBOL(engine);
const Engine PIXTRA_UNIT_SYMBOL(engine) = {PIXTRA_UNIT_NAME, PIXTRA_UNIT_REQUIRES, prepare_verdict_bits, verdict_row,
                                           set_bytes};

}  // namespace pixtra::shapelut
