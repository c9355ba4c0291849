// The one walk over an image that every engine shares: each input row's
// neighbourhood codes are made once, into a ring of three code rows, and
// every output row combines the codes of the rows above, at and below it.
//
// A pixel's code in its row is (left, centre, right), the lowest bits of the
// samples in columns x-1, x and x+1 at bits 0, 1 and 2; the neighbourhood
// index is then above + 8 * at + 64 * below. An engine may store a code in
// its own form (P::codes_of in vector_row.h).
//
// The caller gives the ring (engine.h's CodeRing), of a fixed size: apply
// takes an image wider than it in strips of its columns, each from the top
// row to the bottom one; match, whose positions must come in row order,
// takes such an image row by row, making each strip's three code rows anew.
//
// An engine's kernel K states:
//   K::Lookup                   its table as the row loops read it
//   K::lookup_of(lut)           that, from a prepared LUT
//   K::codes(row, count, codes) the codes of pixels 0 .. count-1 of an input
//                               row (reading its columns -1 .. count);
//                               returns whether any is non-zero
//   K::apply_row(above, at, below, count, lookup, out)
//                               the verdict bytes of count pixels into out;
//                               returns how many differ in their lowest bit
//                               from the pixels' samples (the centre bits of
//                               the at codes)
//   K::apply_row_making(above, at, below, row, count, lookup, out)
//                               (optional, count >= K::lanes) the same, in
//                               the same pass making the below codes from
//                               the input row below (as K::codes, which the
//                               walk then need not call)
//   K::lanes, K::low_bits_clear(samples, count), K::code_bytes(count)
//                               (with apply_row_making) the pixels it takes
//                               at a time; whether the lowest bits of
//                               samples[0 .. count-1] are 0; the bytes of a
//                               code row of count pixels
//   K::match_row(above, at, below, count, lookup, skip_clear, positions)
//                               the positions of the set verdicts; returns
//                               how many
// Included only by the engines' units; everything here has internal linkage
// (so no library template either, whose out-of-line copy the units would
// share).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine.h"
#include "force_inline.h"

namespace pixtra::shapelut {
namespace {

// The codes of three rows over the same columns, and whether all are 0
// (then every index is 0). The walk gives the below row to be made.
struct CodeRows {
    const uint8_t *above, *at;
    uint8_t *below;
    bool clear;
};

// Calls rows.row_and_codes(y, first, count, codes, next) for each interior
// row y of image and each strip of its interior columns first ..
// first+count-1, with the code rows of y-1 and y over those columns and
// whether both are clear; it makes the codes of next, the input row y+1,
// into codes.below and returns whether any is non-zero.
template <class K, class Rows>
PIXTRA_ALWAYS_INLINE void for_each_code_row(const ImageRecord &image, const CodeRing &ring, Rows &rows) {
    const int end = image.width - 1;
    for (int first = 1; first < end;) {
        const int count = end - first < ring.columns ? end - first : ring.columns;
        uint8_t *above = ring.rows[0];
        uint8_t *at = ring.rows[1];
        uint8_t *below = ring.rows[2];
        bool any_above = K::codes(image.row8[0] + first, count, above);
        bool any_at = K::codes(image.row8[1] + first, count, at);
        for (int y = 1; y + 1 < image.height; ++y) {
            const bool any_below = rows.row_and_codes(y, first, count, CodeRows{above, at, below, !(any_above || any_at)},
                                                      image.row8[y + 1] + first);
            uint8_t *const oldest = above;
            above = at;
            at = below;
            below = oldest;
            any_above = any_at;
            any_at = any_below;
        }
        first += count;
    }
}

// Whether loads from one row, moving along it with stores to another row,
// meet the stores of the last few vectors, or of the one before, at the same
// offsets within a 4 KB page: the processor takes those for the same address
// and the loads wait for the stores (4K aliasing). lanes bytes a vector.
PIXTRA_ALWAYS_INLINE bool loads_meet_recent_stores(const uint8_t *loads, const uint8_t *stores, int lanes) {
    const auto apart = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loads) - reinterpret_cast<uintptr_t>(stores)) & 4095u;
    const auto vector = static_cast<uint32_t>(lanes);
    return apart < 2 * vector || apart > 4096 - 16 * vector;
}

// rows.row(y, ...) once the below codes are made (any_below: whether one is
// non-zero); returns any_below, as row_and_codes does.
template <class Rows>
PIXTRA_ALWAYS_INLINE bool row_with_below(Rows &rows, int y, int first, int count, CodeRows codes, bool any_below) {
    codes.clear = codes.clear && !any_below;
    rows.row(y, first, count, codes);
    return any_below;
}

// Where all three rows are clear every pixel gets index 0's verdict, and
// changes when that is set.
template <class K>
struct ApplyRows {
    const typename K::Lookup lookup;
    const ImageRecord &out;
    const bool set_at_0;
    uint32_t differ;  // wraps like the 32-bit count it is returned as

    // Where the kernel can, the row below's codes are made in the pass that
    // writes this row's verdicts; not where that pass's loads would wait on
    // its stores.
    PIXTRA_ALWAYS_INLINE bool row_and_codes(int y, int first, int count, CodeRows codes, const uint8_t *next) {
        if constexpr (requires { &K::apply_row_making; }) {
            uint8_t *to = out.row8[y] + first;
            if (count >= K::lanes && !loads_meet_recent_stores(next, to, K::lanes)) {
                if (!K::low_bits_clear(next - 1, count + 2)) {
                    differ += K::apply_row_making(codes.above, codes.at, codes.below, next, count, lookup, to);
                    return true;
                }
                std::memset(codes.below, 0, static_cast<size_t>(K::code_bytes(count)));
                return row_with_below(*this, y, first, count, codes, false);
            }
        }
        return row_with_below(*this, y, first, count, codes, K::codes(next, count, codes.below));
    }

    PIXTRA_ALWAYS_INLINE void row(int y, int first, int count, CodeRows codes) {
        uint8_t *to = out.row8[y] + first;
        if (codes.clear) {
            std::memset(to, set_at_0 ? 255 : 0, static_cast<size_t>(count));
            differ += set_at_0 ? static_cast<uint32_t>(count) : 0;
            return;
        }
        differ += K::apply_row(codes.above, codes.at, codes.below, count, lookup, to);
    }
};

template <class K>
uint32_t apply_image(const ImageRecord &in, const ImageRecord &out, const PreparedLut &lut, const CodeRing &ring) {
    ApplyRows<K> rows{K::lookup_of(lut), out, (lut.low_bits[0] & 1) != 0, 0};
    for_each_code_row<K>(in, ring, rows);
    return rows.differ;
}

template <class K>
struct MatchRows {
    const typename K::Lookup lookup;
    const bool skip_clear;
    const PositionSink &sink;

    PIXTRA_ALWAYS_INLINE bool row_and_codes(int y, int first, int count, CodeRows codes, const uint8_t *next) {
        return row_with_below(*this, y, first, count, codes, K::codes(next, count, codes.below));
    }

    PIXTRA_ALWAYS_INLINE void row(int y, int first, int count, CodeRows codes) {
        if (skip_clear && codes.clear) return;
        const int found = K::match_row(codes.above, codes.at, codes.below, count, lookup, skip_clear, sink.positions);
        if (found > 0) sink.add(sink.context, sink.positions, found, first, y);
    }
};

// Positions come in list order, row by row: an image wider than the ring
// is taken row by row, each strip's three code rows made anew.
template <class K>
void match_image(const ImageRecord &image, const PreparedLut &lut, const CodeRing &ring, const PositionSink &sink) {
    MatchRows<K> rows{K::lookup_of(lut), lut.skip_clear, sink};
    const int end = image.width - 1;
    if (end - 1 <= ring.columns) {
        for_each_code_row<K>(image, ring, rows);
        return;
    }
    for (int y = 1; y + 1 < image.height; ++y) {
        for (int first = 1; first < end;) {
            const int count = end - first < ring.columns ? end - first : ring.columns;
            bool any = false;
            for (int r = 0; r < 3; ++r) any = K::codes(image.row8[y - 1 + r] + first, count, ring.rows[r]) || any;
            rows.row(y, first, count, CodeRows{ring.rows[0], ring.rows[1], ring.rows[2], !any});
            first += count;
        }
    }
}

}  // namespace
}  // namespace pixtra::shapelut
