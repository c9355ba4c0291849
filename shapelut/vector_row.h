// What every vector engine shares: the table of verdict bits they look
// verdicts up in, their one row loop, and the copy of a row shorter than a
// vector. Included only by the vector units (after vector_unit.h), each of
// which gets its own copy of everything here (internal linkage), built with
// its own flags.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine.h"
#include "force_inline.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace pixtra::shapelut {
namespace {

// The 512 verdicts as 512 bits, the vector engines' table, for byte
// shuffles and permutes: bit b of bytes[s + 16t] is the verdict of
// neighbourhood index k = s + 16b + 128t. So the index's bits 0-3 (the row
// above and the left sample of the middle row) and 7-8 (the middle and right
// samples of the row below) pick the byte, and its bits 4-6 the bit of that
// byte.
struct VerdictBits {
    uint8_t bytes[64];
};

inline void prepare_verdict_bits(PreparedLut &lut) {
    VerdictBits &bits = new_table<VerdictBits>(lut);
    // Eight entries at a time in a 64-bit word: each byte's lowest bit,
    // moved up by b < 8, stays in its byte.
    constexpr uint64_t low_bits = 0x0101010101010101;
    for (int t = 0; t < 4; ++t) {
        for (int half = 0; half < 16; half += 8) {
            uint64_t bytes = 0;
            for (int b = 0; b < 8; ++b) {
                uint64_t entries;
                std::memcpy(&entries, lut.verdict + 128 * t + 16 * b + half, sizeof entries);
                bytes |= (entries & low_bits) << b;
            }
            std::memcpy(bits.bytes + 16 * t + half, &bytes, sizeof bytes);
        }
    }
}

// A mask with one bit per pixel of a vector.
template <int lanes>
using LaneMask = std::conditional_t<lanes == 64, uint64_t, uint32_t>;

// Calls op.vector(i, fresh) for the vectors at i = 0, lanes, 2 lanes, ...
// and, when count is not a multiple of lanes, once more at count - lanes;
// bit j of fresh is set for each pixel i + j that no earlier vector covered.
// A row shorter than a vector is given whole to op.short_row(count).
template <int lanes, class Op>
PIXTRA_ALWAYS_INLINE void vector_row(int count, Op &op) {
    using Mask = LaneMask<lanes>;
    if (count < lanes) {
        op.short_row(count);
        return;
    }
    int i = 0;
    for (; i <= count - lanes; i += lanes) op.vector(i, ~Mask{0});
    if (i < count) op.vector(count - lanes, ~Mask{0} << (lanes - count % lanes));
}

// The low count bits of a mask (count < lanes).
template <int lanes>
constexpr LaneMask<lanes> first_lanes(int count) {
    return static_cast<LaneMask<lanes>>((LaneMask<lanes>{1} << count) - 1);
}

// A row shorter than a vector, columns -1 .. count of each row, copied into
// zeroed rows of a vector and two, so that a vector at column 1 reads nothing
// outside them; pixel i is then at column 1+i.
template <int lanes>
using PaddedRows = uint8_t[3][lanes + 2];

template <int lanes>
inline RowTriple padded(const RowTriple &rows, int count, PaddedRows<lanes> &copies) {
    const uint8_t *from[] = {rows.above, rows.at, rows.below};
    for (int r = 0; r < 3; ++r) {
        std::memset(copies[r], 0, sizeof copies[r]);
        std::memcpy(copies[r], from[r] - 1, static_cast<size_t>(count) + 2);
    }
    return {copies[0] + 1, copies[1] + 1, copies[2] + 1};
}

// Bit counts and positions by the compilers' own builtins: a library
// template instantiated here would be shared with other units.
PIXTRA_ALWAYS_INLINE int count_bits(uint64_t bits) {
#if defined(_MSC_VER) && !defined(__clang__)
    return static_cast<int>(__popcnt64(bits));
#else
    return __builtin_popcountll(bits);
#endif
}

// The position of the lowest set bit (bits != 0).
PIXTRA_ALWAYS_INLINE int lowest_bit(uint64_t bits) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long at;
    _BitScanForward64(&at, bits);
    return static_cast<int>(at);
#else
    return __builtin_ctzll(bits);
#endif
}

// Appends i + j to positions for each set bit j of set, lowest first.
template <class Mask>
PIXTRA_ALWAYS_INLINE void add_set_lanes(int i, Mask set, int32_t *positions, int &found) {
    for (; set != 0; set &= set - 1) positions[found++] = i + lowest_bit(set);
}

}  // namespace
}  // namespace pixtra::shapelut
