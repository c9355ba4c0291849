// The AVX-512 engine (F, BW and VBMI): a morphology LUT's verdicts 64 pixels
// at a time, and set bytes found 64 at a time.
//
// The verdict bits (vector_row.h) are one 64-byte vector: six bits of each
// pixel's index pick its byte by one permute (VBMI's vpermb), the three
// others its bit, whose mask one byte shuffle gives; a byte test turns the
// 64 verdicts into a mask, and a mask into bytes.
#include "vector_unit.h"

#include <cstring>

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

constexpr int lanes = 64;
using Mask = LaneMask<lanes>;

PIXTRA_ALWAYS_INLINE __m512i load(const uint8_t *samples) { return _mm512_loadu_si512(samples); }

PIXTRA_ALWAYS_INLINE __m512i ones() { return _mm512_set1_epi8(1); }

// Bit i set where the lowest bit of samples[i] is.
PIXTRA_ALWAYS_INLINE Mask lowest_bits(const uint8_t *samples) {
    return static_cast<Mask>(_mm512_test_epi8_mask(load(samples), ones()));
}

struct Lookup {
    __m512i bits;      // the 64 bytes of verdict bits
    __m512i bit_mask;  // 1 << i at byte i of each 128-bit lane, for i < 8
};

PIXTRA_ALWAYS_INLINE Lookup lookup_of(const VerdictBits &bits) {
    return {_mm512_loadu_si512(bits.bytes), _mm512_set1_epi64(static_cast<long long>(0x8040201008040201u))};
}

// The lowest bit of each of the 64 samples moved to bit `to` (< 8): shifted
// in 16-bit lanes, a byte's bit stays in that byte.
PIXTRA_ALWAYS_INLINE __m512i low_bit(const uint8_t *samples, unsigned to) {
    return _mm512_slli_epi16(_mm512_and_si512(load(samples), ones()), to);
}

// Bit j set for each of the pixels x .. x+63 whose verdict is set.
PIXTRA_ALWAYS_INLINE Mask verdicts_at(const RowTriple &rows, int x, const Lookup &lookup) {
    const uint8_t *above = rows.above + x;
    const uint8_t *at = rows.at + x;
    const uint8_t *below = rows.below + x;
    // Index bits 0-3 and 7-8, the byte; bits 4-6, the bit of the byte.
    const __m512i byte_index = _mm512_or_si512(
        _mm512_or_si512(_mm512_or_si512(low_bit(above - 1, 0), low_bit(above, 1)),
                        _mm512_or_si512(low_bit(above + 1, 2), low_bit(at - 1, 3))),
        _mm512_or_si512(low_bit(below, 4), low_bit(below + 1, 5)));
    const __m512i bit_index =
        _mm512_or_si512(_mm512_or_si512(low_bit(at, 0), low_bit(at + 1, 1)), low_bit(below - 1, 2));
    const __m512i byte = _mm512_permutexvar_epi8(byte_index, lookup.bits);
    const __m512i bit = _mm512_shuffle_epi8(lookup.bit_mask, bit_index);
    return static_cast<Mask>(_mm512_test_epi8_mask(byte, bit));
}

// Whether the lowest bits of the samples x-1 .. x+64 of all three rows are 0.
PIXTRA_ALWAYS_INLINE bool all_clear_around(const RowTriple &rows, int x) {
    const __m512i left =
        _mm512_or_si512(_mm512_or_si512(load(rows.above + x - 1), load(rows.at + x - 1)), load(rows.below + x - 1));
    const __m512i right =
        _mm512_or_si512(_mm512_or_si512(load(rows.above + x + 1), load(rows.at + x + 1)), load(rows.below + x + 1));
    return _mm512_test_epi8_mask(_mm512_or_si512(left, right), ones()) == 0;
}

// Verdict bytes into out, counting those that differ from the centre sample.
struct VerdictOp {
    const RowTriple rows;  // a copy, kept in registers while out is written
    const Lookup lookup;
    const bool skip_clear;
    uint8_t *const out;
    uint32_t differ;

    PIXTRA_ALWAYS_INLINE Mask verdicts(const RowTriple &from, int i) const {
        if (skip_clear && all_clear_around(from, i)) return 0;
        return verdicts_at(from, i, lookup);
    }

    PIXTRA_ALWAYS_INLINE void count_differing(Mask verdict, const uint8_t *centre, Mask fresh) {
        differ += static_cast<uint32_t>(count_bits((verdict ^ lowest_bits(centre)) & fresh));
    }

    PIXTRA_ALWAYS_INLINE void vector(int i, Mask fresh) {
        const Mask verdict = verdicts(rows, i);
        _mm512_storeu_si512(out + i, _mm512_movm_epi8(verdict));
        count_differing(verdict, rows.at + i, fresh);
    }

    void short_row(int count) {
        PaddedRows<lanes> copies;
        const RowTriple short_rows = padded<lanes>(rows, count, copies);
        const Mask verdict = verdicts(short_rows, 0);
        uint8_t written[lanes];
        _mm512_storeu_si512(written, _mm512_movm_epi8(verdict));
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

    PIXTRA_ALWAYS_INLINE void vector(int i, Mask fresh) {
        const __m512i loaded = load(bytes + i);
        add_set_lanes(i, static_cast<Mask>(_mm512_test_epi8_mask(loaded, loaded)) & fresh, positions, found);
    }

    // Read in place, as two overlapping loads of 32 bytes where the row has
    // them: a copy into a zeroed vector would stall the load on the narrower
    // stores before it. Shorter rows byte by byte.
    void short_row(int count) {
        Mask set = 0;
        if (count >= 32) {
            set = non_zero_bits(bytes) | non_zero_bits(bytes + count - 32) << (count - 32);
        } else {
            for (int i = 0; i < count; ++i) set |= static_cast<Mask>(bytes[i] != 0) << i;
        }
        add_set_lanes(0, set, positions, found);
    }

    // Bit i set where samples[i] is non-zero, for i < 32.
    static Mask non_zero_bits(const uint8_t *samples) {
        const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
        const auto zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(loaded, _mm256_setzero_si256())));
        return static_cast<Mask>(~zeros);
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
