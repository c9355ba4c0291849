// Selection masks of runs of pixels, for the list methods: bit i of masks[j]
// is pixel first + 32j + i (lut_vector.h), set when the pixel is listed, for
// i < count <= run_length. The vector helpers do what they can; the pair
// table or a plain loop does the rest.
#pragma once

#include <cstdint>

#include "lut_vector.h"
#include "neighbourhood.h"

namespace pixtra::shapelut {

// What match needs of its LUT: an entry lists its pixels when it is non-zero.
struct LutSelection {
    uint8_t listed[lut_entries];  // 1 where the LUT byte is non-zero
    VerdictBits bits;             // the same
    LazyPairTable table;          // the same, for runs the vector helpers leave
};

void start_lut_selection(const uint8_t *lut, LutSelection &selection);

// Pixels first .. first+count-1 of the middle row whose LUT entry is non-zero.
void select_matches(const RowTriple &rows, int first, int count, LutSelection &selection, uint32_t *masks);

// Samples row[0 .. count-1] that are non-zero.
void select_non_zero(const uint8_t *row, int count, uint32_t *masks);

}  // namespace pixtra::shapelut
