#include "lut_vector.h"

#include <cstring>

// PIXTRA_PORTABLE_ONLY leaves the helpers out, as on other processors (for
// tests of the portable code).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(PIXTRA_PORTABLE_ONLY)
#define PIXTRA_AVX2_HELPERS 1
#include <immintrin.h>

#include "cpu_features.h"
#endif

namespace pixtra::shapelut {

void fill_verdict_bits(const uint8_t *verdict, VerdictBits &bits) {
    // Index k = s + 16b + 128t. Eight entries at a time in a 64-bit word:
    // each byte's lowest bit, moved up by b < 8, stays in its byte.
    constexpr uint64_t low_bits = 0x0101010101010101;
    for (int t = 0; t < 4; ++t) {
        for (int half = 0; half < 16; half += 8) {
            uint64_t bytes = 0;
            for (int b = 0; b < 8; ++b) {
                uint64_t entries;
                std::memcpy(&entries, verdict + 128 * t + 16 * b + half, sizeof entries);
                bytes |= (entries & low_bits) << b;
            }
            std::memcpy(bits.bytes[t] + half, &bytes, sizeof bytes);
        }
    }
}

#if defined(PIXTRA_AVX2_HELPERS)

namespace {

// The tables, each in both 128-bit lanes, since shuffles stay in their lane.
struct Lookup {
    __m256i tables[4];
    __m256i bit_mask;  // 1 << i at byte i, for i < 8
};

[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline __m256i load(const uint8_t *samples) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
}

[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline Lookup lookup_of(const VerdictBits &bits) {
    Lookup lookup;
    for (int t = 0; t < 4; ++t) {
        const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits.bytes[t]));
        lookup.tables[t] = _mm256_broadcastsi128_si256(table);
    }
    lookup.bit_mask = _mm256_broadcastsi128_si256(_mm_set_epi64x(0, 0x8040201008040201));
    return lookup;
}

// The lowest bit of each of the 32 samples moved to bit `to` (< 8): shifted
// in 16-bit lanes, a byte's bit stays in that byte.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline __m256i low_bit(const uint8_t *samples, int to) {
    return _mm256_slli_epi16(_mm256_and_si256(load(samples), _mm256_set1_epi8(1)), to);
}

// Each byte's top bit set to its lowest bit, for the blends, which read only
// the top bit.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline __m256i low_bit_on_top(const uint8_t *samples) {
    return _mm256_slli_epi16(load(samples), 7);
}

// 0xFF for each of the pixels x .. x+31 whose verdict is 1, else 0.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline __m256i verdicts_at(const RowTriple &rows, int x,
                                                                              const Lookup &lookup) {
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

[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline uint32_t mask_of(__m256i flags) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(flags));
}

// Whether the lowest bits of the samples x-1 .. x+32 of all three rows are 0.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline bool all_clear_around(const RowTriple &rows, int x) {
    const __m256i left = _mm256_or_si256(_mm256_or_si256(load(rows.above + x - 1), load(rows.at + x - 1)),
                                         load(rows.below + x - 1));
    const __m256i right = _mm256_or_si256(_mm256_or_si256(load(rows.above + x + 1), load(rows.at + x + 1)),
                                          load(rows.below + x + 1));
    return _mm256_testz_si256(_mm256_or_si256(left, right), _mm256_set1_epi8(1)) != 0;
}

// A run shorter than a vector, columns first-1 .. first+count of each row,
// copied into zeroed rows of a vector and two, so that a vector at column 1
// reads nothing outside them; pixel first+i is then at column 1+i.
using PaddedRows = uint8_t[3][vector_pixels + 2];

RowTriple padded(const RowTriple &rows, int first, int count, PaddedRows &copies) {
    const uint8_t *from[] = {rows.above, rows.at, rows.below};
    for (int r = 0; r < 3; ++r) {
        std::memset(copies[r], 0, sizeof copies[r]);
        std::memcpy(copies[r], from[r] + first - 1, static_cast<size_t>(count) + 2);
    }
    return {copies[0], copies[1], copies[2]};
}

// The low count bits (count < 32).
inline uint32_t first_bits(uint32_t mask, int count) { return mask & ((1u << count) - 1); }

// The bits of a mask for the pixels last-31 .. last, last = start of the
// run + count - 1, that the vectors before it have not done: the top
// count % 32 bits, moved to the bottom.
inline uint32_t tail_bits(uint32_t mask, int count) { return mask >> (vector_pixels - count % vector_pixels); }

[[gnu::target("avx2,popcnt")]] int apply_verdicts_avx2(const RowTriple &row_pointers, int first, int count,
                                                        const VerdictBits &bits, uint8_t *out, uint32_t &changed) {
    const Lookup lookup = lookup_of(bits);
    if (count < vector_pixels) {
        PaddedRows copies;
        const RowTriple short_rows = padded(row_pointers, first, count, copies);
        const __m256i verdicts = verdicts_at(short_rows, 1, lookup);
        uint8_t written[vector_pixels];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(written), verdicts);
        std::memcpy(out, written, static_cast<size_t>(count));
        const uint32_t differ = mask_of(verdicts) ^ mask_of(low_bit_on_top(short_rows.at + 1));
        changed += static_cast<uint32_t>(__builtin_popcount(first_bits(differ, count)));
        return count;
    }
    const RowTriple rows = row_pointers;  // kept in registers while out is written
    uint32_t row_changed = 0;
    int done = 0;
    for (; count - done >= vector_pixels; done += vector_pixels) {
        const int x = first + done;
        const __m256i verdicts = verdicts_at(rows, x, lookup);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), verdicts);
        const uint32_t differ = mask_of(verdicts) ^ mask_of(low_bit_on_top(rows.at + x));
        row_changed += static_cast<uint32_t>(__builtin_popcount(differ));
    }
    if (done < count) {
        const int back = count - vector_pixels;
        const __m256i verdicts = verdicts_at(rows, first + back, lookup);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + back), verdicts);
        const uint32_t differ = mask_of(verdicts) ^ mask_of(low_bit_on_top(rows.at + first + back));
        row_changed += static_cast<uint32_t>(__builtin_popcount(tail_bits(differ, count)));
    }
    changed += row_changed;
    return count;
}

[[gnu::target("avx2,popcnt")]] int match_masks_avx2(const RowTriple &rows, int first, int count,
                                                     const VerdictBits &bits, bool empty_is_0, uint32_t *masks) {
    const Lookup lookup = lookup_of(bits);
    if (count < vector_pixels) {
        PaddedRows copies;
        masks[0] = first_bits(mask_of(verdicts_at(padded(rows, first, count, copies), 1, lookup)), count);
        return count;
    }
    int done = 0;
    for (; count - done >= vector_pixels; done += vector_pixels) {
        const int x = first + done;
        masks[done / vector_pixels] =
            empty_is_0 && all_clear_around(rows, x) ? 0 : mask_of(verdicts_at(rows, x, lookup));
    }
    if (done < count) {
        const __m256i verdicts = verdicts_at(rows, first + count - vector_pixels, lookup);
        masks[done / vector_pixels] = tail_bits(mask_of(verdicts), count);
    }
    return count;
}

constexpr int half_vector = vector_pixels / 2;

// Bit i set where samples[i] is non-zero, for i < 16.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline uint32_t non_zero_half(const uint8_t *samples) {
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples));
    const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_setzero_si128())));
    return ~zeros & 0xFFFF;
}

[[gnu::target("avx2,popcnt")]] int non_zero_masks_avx2(const uint8_t *row, int count, uint32_t *masks) {
    const __m256i zero = _mm256_setzero_si256();
    if (count < vector_pixels) {
        // Read in place: a copy into a zeroed vector would stall the load
        // on the narrower stores before it.
        uint32_t mask = 0;
        if (count >= half_vector) {
            const uint32_t low = non_zero_half(row);
            const uint32_t high = non_zero_half(row + count - half_vector);
            mask = low | high << (count - half_vector);
        } else {
            for (int i = 0; i < count; ++i) mask |= static_cast<uint32_t>(row[i] != 0) << i;
        }
        masks[0] = mask;
        return count;
    }
    int done = 0;
    for (; count - done >= vector_pixels; done += vector_pixels) {
        masks[done / vector_pixels] = ~mask_of(_mm256_cmpeq_epi8(load(row + done), zero));
    }
    if (done < count) {
        const __m256i last = load(row + count - vector_pixels);
        masks[done / vector_pixels] = tail_bits(~mask_of(_mm256_cmpeq_epi8(last, zero)), count);
    }
    return count;
}

}  // namespace

int apply_verdicts(const RowTriple &rows, int first, int count, const VerdictBits &bits, uint8_t *out,
                   uint32_t &changed) {
    if (count <= 0 || !cpu_has_avx2()) return 0;
    return apply_verdicts_avx2(rows, first, count, bits, out, changed);
}

int match_masks(const RowTriple &rows, int first, int count, const VerdictBits &bits, bool empty_is_0,
                uint32_t *masks) {
    if (count <= 0 || !cpu_has_avx2()) return 0;
    return match_masks_avx2(rows, first, count, bits, empty_is_0, masks);
}

int non_zero_masks(const uint8_t *row, int count, uint32_t *masks) {
    if (count <= 0 || !cpu_has_avx2()) return 0;
    return non_zero_masks_avx2(row, count, masks);
}

#else

int apply_verdicts(const RowTriple &, int, int, const VerdictBits &, uint8_t *, uint32_t &) { return 0; }

int match_masks(const RowTriple &, int, int, const VerdictBits &, bool, uint32_t *) { return 0; }

int non_zero_masks(const uint8_t *, int, uint32_t *) { return 0; }

#endif

}  // namespace pixtra::shapelut
