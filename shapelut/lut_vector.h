// A morphology LUT's verdicts 32 pixels at a time, by byte shuffles (AVX2 on
// x86-64 processors that have it).
//
// The 512 verdicts are held as 512 bits: bit b of bytes[t][s] is the verdict
// of neighbourhood index k = s + 16b + 128t. For 32 pixels the four low index
// bits pick a byte of each of the four 16-byte tables (one shuffle each), the
// two top bits pick one of the four tables (blends), and the three middle
// bits pick a bit of that byte (one more shuffle gives the bit's mask).
//
// Each helper does as many pixels of its run as it can and returns how many,
// from the start of the run; the pair table (neighbourhood.h) or a plain loop
// finishes the run. Without AVX2 they do nothing and return 0. With it,
// they do every run whole: the last vector of a run overlaps the one before
// it, and a run shorter than a vector is copied into zeroed rows of one.
#pragma once

#include <cstdint>

#include "neighbourhood.h"

namespace pixtra::shapelut {

// Pixels per vector, and per selection mask.
inline constexpr int vector_pixels = 32;

struct VerdictBits {
    uint8_t bytes[4][16];
};

// Fills bits from verdict, one byte per neighbourhood index, of which only
// the lowest bit is read.
void fill_verdict_bits(const uint8_t *verdict, VerdictBits &bits);

// For pixels first .. first+count-1 of the middle row (1 <= first,
// first+count <= width-1): writes 255 where the verdict is 1, else 0, to
// out[0 .. count-1], and adds to changed the pixels whose verdict differs
// from the lowest bit of their sample.
int apply_verdicts(const RowTriple &rows, int first, int count, const VerdictBits &bits, uint8_t *out,
                   uint32_t &changed);

// Selection masks: bit i of masks[j] is pixel first + 32j + i; bits past the
// pixels done are 0.

// Sets the bits of the pixels first .. first+count-1 whose verdict is 1, as
// apply_verdicts does (count <= run_length). With empty_is_0 (the verdict of
// index 0 is 0), stretches where all three rows are clear are skipped.
int match_masks(const RowTriple &rows, int first, int count, const VerdictBits &bits, bool empty_is_0,
                uint32_t *masks);

// Sets the bits of row[0 .. count-1] that are non-zero (count <= run_length).
int non_zero_masks(const uint8_t *row, int count, uint32_t *masks);

}  // namespace pixtra::shapelut
