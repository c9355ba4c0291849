// What every vector engine shares: the table of verdict bits, the row loops
// over code rows (code_rows.h) and set bytes, and the engine record. Each
// vector unit states only its primitives P:
//   P::lanes                    pixels a vector
//   P::Vector, P::Verdicts      a vector of bytes; the verdicts of one
//   P::Lookup, P::lookup_of(bits)   the verdict bits as the unit reads them
//   P::load(p), P::store(p, v)  a vector of bytes, unaligned
//   P::codes_of(samples)        the codes of pixels 0 .. lanes-1 from
//                               samples[-1 .. lanes], in the unit's own
//                               form (0 only for code 0), which
//                               P::verdicts and P::changed read
//   P::verdicts(above, at, below, lookup)   from three vectors of codes
//   P::store_verdicts(p, verdicts)          as bytes, 255 or 0
//   P::mask_of(verdicts)        a bit per pixel, set where the verdict is
//   P::changed(verdicts, at)    a bit per pixel, set where its verdict and
//                               its centre sample differ
//   P::clear(a, b, c)           whether three vectors are all zero
//   P::any_low_bit(samples)     whether a vector of samples has one set
//   P::non_zero(bytes)          a bit per byte, set where it is non-zero
//   P::short_non_zero(bytes, count)   the same for count < lanes bytes,
//                               reading none past them
// Included only by the vector units (after vector_unit.h), each of which
// gets its own copy of everything here (internal linkage), built with its
// own flags.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "code_rows.h"
#include "engine.h"
#include "force_inline.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace pixtra::shapelut {
namespace {

// The 512 verdicts as 512 bits, the vector engines' table: bit b of
// bytes[j] is the verdict of neighbourhood index j + 64b: the byte is picked
// by the above and at codes (above + 8 * at), the bit by the below code.
struct VerdictBits {
    uint8_t bytes[64];
};

inline void prepare_verdict_bits(PreparedLut &lut) {
    VerdictBits &bits = new_table<VerdictBits>(lut);
    // Eight bytes a word: entry j + 64b's lowest bit, moved up by b < 8,
    // stays in its byte.
    for (int word = 0; word < 8; ++word) {
        uint64_t bytes = 0;
        for (int b = 0; b < 8; ++b) bytes |= lut.low_bits[8 * b + word] << b;
        std::memcpy(bits.bytes + 8 * word, &bytes, sizeof bytes);
    }
}

// A mask with one bit per pixel of a vector.
template <int lanes>
using LaneMask = std::conditional_t<lanes == 64, uint64_t, uint32_t>;

// The low count bits of a mask (count < lanes).
template <int lanes>
constexpr LaneMask<lanes> first_lanes(int count) {
    return static_cast<LaneMask<lanes>>((LaneMask<lanes>{1} << count) - 1);
}

// Calls vector(i, slot, fresh) for the vectors at i = 0, lanes, 2 lanes,
// ... and, when count (>= lanes) is not a multiple of lanes, once more at
// count - lanes; bit j of fresh is set for each pixel i + j that no earlier
// vector covered. slot is where the vector's codes lie in a code row: at i,
// but the last one after the whole vectors, so that no two vectors' codes
// overlap there. A load of codes that spanned two stores would wait until
// both were done, and the rows after read the codes soon.
template <int lanes, class Vector>
PIXTRA_ALWAYS_INLINE void for_each_vector(int count, Vector &&vector) {
    using Mask = LaneMask<lanes>;
    int i = 0;
    for (; i <= count - lanes; i += lanes) vector(i, i, ~Mask{0});
    if (i < count) vector(count - lanes, i, static_cast<Mask>(~Mask{0} << (lanes - count % lanes)));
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

// The row loops of code_rows.h and set_bytes, from the primitives P.
template <class P>
struct VectorKernel {
    static constexpr int lanes = P::lanes;
    using Mask = LaneMask<lanes>;
    using Lookup = typename P::Lookup;

    static Lookup lookup_of(const PreparedLut &lut) { return P::lookup_of(table_of<VerdictBits>(lut)); }

    // The bytes of a code row for count pixels (count >= lanes): whole
    // vectors (for_each_vector's slots).
    static int code_bytes(int count) { return (count + lanes - 1) / lanes * lanes; }

    // Whether the lowest bits of samples[0 .. count-1] are all 0
    // (count >= lanes); stops at the first vector with one set.
    PIXTRA_ALWAYS_INLINE static bool low_bits_clear(const uint8_t *samples, int count) {
        int i = 0;
        for (; i <= count - lanes; i += lanes) {
            if (P::any_low_bit(samples + i)) return false;
        }
        return i == count || !P::any_low_bit(samples + count - lanes);
    }

    // A row shorter than a vector is copied, columns -1 .. count, into
    // zeroed bytes; the ring's row has room for the whole vector of codes.
    // A clear row's codes are stored as zeros without being made.
    PIXTRA_ALWAYS_INLINE static bool codes(const uint8_t *row, int count, uint8_t *codes) {
        if (count < lanes) {
            uint8_t padded[lanes + 2] = {};
            std::memcpy(padded, row - 1, static_cast<size_t>(count) + 2);
            const typename P::Vector made = P::codes_of(padded + 1);
            P::store(codes, made);
            return !P::clear(made, made, made);
        }
        if (low_bits_clear(row - 1, count + 2)) {
            std::memset(codes, 0, static_cast<size_t>(code_bytes(count)));
            return false;
        }
        for_each_vector<lanes>(count, [&](int i, int slot, Mask) PIXTRA_INLINE_LAMBDA {
            P::store(codes + slot, P::codes_of(row + i));
        });
        return true;
    }

    // One vector's verdicts into to, from the codes at slot and the below
    // ones given; returns how many of the fresh pixels changed. The centre
    // samples are read from the at codes, not the input row.
    PIXTRA_ALWAYS_INLINE static uint32_t verdict_vector(const uint8_t *above, const uint8_t *at, int slot,
                                                        typename P::Vector below, Mask fresh, const Lookup &lookup,
                                                        uint8_t *to) {
        const typename P::Vector centre = P::load(at + slot);
        const auto verdicts = P::verdicts(P::load(above + slot), centre, below, lookup);
        P::store_verdicts(to, verdicts);
        return static_cast<uint32_t>(count_bits(P::changed(verdicts, centre) & fresh));
    }

    PIXTRA_ALWAYS_INLINE static uint32_t apply_row(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count,
                              const Lookup &lookup, uint8_t *out) {
        if (count < lanes) {
            uint8_t written[lanes];
            const uint32_t differ = verdict_vector(above, at, 0, P::load(below), first_lanes<lanes>(count), lookup, written);
            std::memcpy(out, written, static_cast<size_t>(count));
            return differ;
        }
        uint32_t differ = 0;
        for_each_vector<lanes>(count, [&](int i, int slot, Mask fresh) PIXTRA_INLINE_LAMBDA {
            differ += verdict_vector(above, at, slot, P::load(below + slot), fresh, lookup, out + i);
        });
        return differ;
    }

    // Each vector's below codes are made from the row, stored for the rows
    // after, and used at once.
    PIXTRA_ALWAYS_INLINE static uint32_t apply_row_making(const uint8_t *above, const uint8_t *at, uint8_t *below,
                                                          const uint8_t *row, int count, const Lookup &lookup,
                                                          uint8_t *out) {
        uint32_t differ = 0;
        for_each_vector<lanes>(count, [&](int i, int slot, Mask fresh) PIXTRA_INLINE_LAMBDA {
            const typename P::Vector made = P::codes_of(row + i);
            P::store(below + slot, made);
            differ += verdict_vector(above, at, slot, made, fresh, lookup, out + i);
        });
        return differ;
    }

    PIXTRA_ALWAYS_INLINE static int match_row(const uint8_t *above, const uint8_t *at, const uint8_t *below, int count,
                         const Lookup &lookup, bool skip_clear, int32_t *positions) {
        int found = 0;
        const auto vector = [&](int i, int slot, Mask fresh) PIXTRA_INLINE_LAMBDA {
            const typename P::Vector a = P::load(above + slot), c = P::load(at + slot), b = P::load(below + slot);
            if (skip_clear && P::clear(a, c, b)) return;
            add_set_lanes(i, P::mask_of(P::verdicts(a, c, b, lookup)) & fresh, positions, found);
        };
        if (count < lanes) {
            vector(0, 0, first_lanes<lanes>(count));
        } else {
            for_each_vector<lanes>(count, vector);
        }
        return found;
    }

    // Three vectors at a time where they are all zero.
    static int set_bytes(const uint8_t *bytes, int count, int32_t *positions) {
        int found = 0;
        if (count < lanes) {
            add_set_lanes(0, P::short_non_zero(bytes, count), positions, found);
            return found;
        }
        int i = 0;
        for (; i <= count - 3 * lanes; i += 3 * lanes) {
            const uint8_t *from = bytes + i;
            if (P::clear(P::load(from), P::load(from + lanes), P::load(from + 2 * lanes))) continue;
            for (int k = 0; k < 3 * lanes; k += lanes) add_set_lanes(i + k, P::non_zero(from + k), positions, found);
        }
        for (; i <= count - lanes; i += lanes) add_set_lanes(i, P::non_zero(bytes + i), positions, found);
        if (i < count) {
            const auto fresh = static_cast<Mask>(~Mask{0} << (lanes - (count - i)));
            add_set_lanes(count - lanes, static_cast<Mask>(P::non_zero(bytes + count - lanes) & fresh), positions, found);
        }
        return found;
    }
};

// The engine record of a vector unit with primitives P.
template <class P>
constexpr Engine vector_engine(const char *name, Features required) {
    using K = VectorKernel<P>;
    return {name, required, prepare_verdict_bits, apply_image<K>, match_image<K>, K::set_bytes};
}

}  // namespace
}  // namespace pixtra::shapelut
