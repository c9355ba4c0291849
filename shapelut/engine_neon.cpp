// The NEON engine: a morphology LUT's verdicts 16 pixels at a time by table
// lookups, and set bytes found 16 at a time. NEON is part of every AArch64
// processor, so it requires nothing there.
//
// The verdict bits (vector_row.h) are 64 bytes: for 16 pixels the index's
// bits 0-3 and 7-8 pick a byte of all 64 at once (vqtbl4q_u8), and its bits
// 4-6 a bit of that byte.
#include "vector_unit.h"

#include <cstring>

#include "engine.h"
#include "vector_row.h"

namespace pixtra::shapelut {
namespace {

constexpr int lanes = 16;
using Mask = LaneMask<lanes>;

PIXTRA_ALWAYS_INLINE uint8x16_t load(const uint8_t *samples) { return vld1q_u8(samples); }

// The lowest bit of each of the 16 samples moved to bit `to` (< 8).
template <int to>
PIXTRA_ALWAYS_INLINE uint8x16_t low_bit(const uint8_t *samples) {
    return vshlq_n_u8(vandq_u8(load(samples), vdupq_n_u8(1)), to);
}

// 0xFF in each lane whose bit of mask is set (bit i for lane i), else 0.
PIXTRA_ALWAYS_INLINE uint8x16_t lanes_of(Mask mask) {
    static constexpr uint8_t bits[lanes] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t halves =
        vcombine_u8(vdup_n_u8(static_cast<uint8_t>(mask)), vdup_n_u8(static_cast<uint8_t>(mask >> 8)));
    return vtstq_u8(halves, vld1q_u8(bits));
}

// 0xFF for each of the pixels x .. x+15 whose verdict is set, else 0.
PIXTRA_ALWAYS_INLINE uint8x16_t verdicts_at(const RowTriple &rows, int x, const uint8x16x4_t &table) {
    const uint8_t *above = rows.above + x;
    const uint8_t *at = rows.at + x;
    const uint8_t *below = rows.below + x;
    // Index bits 0-3 and 7-8, the byte of the 64; bits 4-6, its bit.
    const uint8x16_t byte_index =
        vorrq_u8(vorrq_u8(vorrq_u8(low_bit<0>(above - 1), low_bit<1>(above)),
                          vorrq_u8(low_bit<2>(above + 1), low_bit<3>(at - 1))),
                 vorrq_u8(low_bit<4>(below), low_bit<5>(below + 1)));
    const uint8x16_t bit_index = vorrq_u8(vorrq_u8(low_bit<0>(at), low_bit<1>(at + 1)), low_bit<2>(below - 1));
    const uint8x16_t byte = vqtbl4q_u8(table, byte_index);
    const uint8x16_t bit = vshlq_u8(vdupq_n_u8(1), vreinterpretq_s8_u8(bit_index));
    return vtstq_u8(byte, bit);
}

// Whether the lowest bits of the samples x-1 .. x+16 of all three rows are 0.
PIXTRA_ALWAYS_INLINE bool all_clear_around(const RowTriple &rows, int x) {
    const uint8x16_t left =
        vorrq_u8(vorrq_u8(load(rows.above + x - 1), load(rows.at + x - 1)), load(rows.below + x - 1));
    const uint8x16_t right =
        vorrq_u8(vorrq_u8(load(rows.above + x + 1), load(rows.at + x + 1)), load(rows.below + x + 1));
    return vmaxvq_u8(vandq_u8(vorrq_u8(left, right), vdupq_n_u8(1))) == 0;
}

// Verdict bytes into out, counting those that differ from the centre sample.
struct VerdictOp {
    const RowTriple rows;  // a copy, kept in registers while out is written
    const uint8x16x4_t table;
    const bool skip_clear;
    uint8_t *const out;
    uint32_t differ;

    PIXTRA_ALWAYS_INLINE uint8x16_t verdicts(const RowTriple &from, int i) const {
        if (skip_clear && all_clear_around(from, i)) return vdupq_n_u8(0);
        return verdicts_at(from, i, table);
    }

    // The lanes of fresh whose verdict and centre sample differ in their
    // lowest bit: at most 16, summed across the vector.
    PIXTRA_ALWAYS_INLINE void count_differing(uint8x16_t verdict, const uint8_t *centre, Mask fresh) {
        uint8x16_t differing = vandq_u8(veorq_u8(verdict, load(centre)), vdupq_n_u8(1));
        if (fresh != ~Mask{0}) differing = vandq_u8(differing, lanes_of(fresh));
        differ += vaddvq_u8(differing);
    }

    PIXTRA_ALWAYS_INLINE void vector(int i, Mask fresh) {
        const uint8x16_t verdict = verdicts(rows, i);
        vst1q_u8(out + i, verdict);
        count_differing(verdict, rows.at + i, fresh);
    }

    void short_row(int count) {
        PaddedRows<lanes> copies;
        const RowTriple short_rows = padded<lanes>(rows, count, copies);
        const uint8x16_t verdict = verdicts(short_rows, 0);
        uint8_t written[lanes];
        vst1q_u8(written, verdict);
        std::memcpy(out, written, static_cast<size_t>(count));
        count_differing(verdict, short_rows.at, first_lanes<lanes>(count));
    }
};

PIXTRA_ALWAYS_INLINE uint8x16x4_t lookup_of(const VerdictBits &bits) {
    return {{vld1q_u8(bits.bytes), vld1q_u8(bits.bytes + 16), vld1q_u8(bits.bytes + 32), vld1q_u8(bits.bytes + 48)}};
}

uint32_t verdict_row(const RowTriple &rows, int count, const PreparedLut &lut, uint8_t *out) {
    VerdictOp op{rows, lookup_of(table_of<VerdictBits>(lut)), lut.skip_clear, out, 0};
    vector_row<lanes>(count, op);
    return op.differ;
}

// Positions of set bytes. A vector's flags narrow to 64 bits, four per lane
// (one kept), so a clear vector costs one test and a set one a bit scan.
struct SetBytesOp {
    const uint8_t *const bytes;
    int32_t *const positions;
    int found;

    // Bit 4j+3 set for each set lane j of set (0xFF or 0 per lane).
    PIXTRA_ALWAYS_INLINE static uint64_t lane_bits(uint8x16_t set) {
        const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(set), 4);
        return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888u;
    }

    // Bit 8j+7 set for each non-zero byte j of the 8 from samples.
    PIXTRA_ALWAYS_INLINE static uint64_t byte_bits(const uint8_t *samples) {
        const uint8x8_t loaded = vld1_u8(samples);
        return vget_lane_u64(vreinterpret_u64_u8(vtst_u8(loaded, loaded)), 0) & 0x8080808080808080u;
    }

    // Adds i + (bit's position >> shift) for each set bit of flags.
    template <int shift>
    PIXTRA_ALWAYS_INLINE void add(int i, uint64_t flags) {
        for (; flags != 0; flags &= flags - 1) positions[found++] = i + (lowest_bit(flags) >> shift);
    }

    PIXTRA_ALWAYS_INLINE void vector(int i, Mask fresh) {
        const uint8x16_t loaded = load(bytes + i);
        uint8x16_t set = vtstq_u8(loaded, loaded);
        if (fresh != ~Mask{0}) set = vandq_u8(set, lanes_of(fresh));
        add<2>(i, lane_bits(set));
    }

    // Read in place, as two overlapping loads of 8 bytes, the second's first
    // 16 - count bytes left to the first.
    void short_row(int count) {
        if (count < 8) {
            for (int i = 0; i < count; ++i) {
                positions[found] = i;
                found += bytes[i] != 0;
            }
            return;
        }
        add<3>(0, byte_bits(bytes));
        if (count > 8) add<3>(count - 8, byte_bits(bytes + count - 8) & ~uint64_t{0} << 8 * (16 - count));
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
