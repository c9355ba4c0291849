// A morphology LUT prepared for the engines (engines.h): its verdict byte per
// neighbourhood index, and the tables an engine reads it from.
#pragma once

#include <cstdint>

#include "neighbourhood.h"

namespace pixtra::shapelut {

// What makes an entry's pixel set: apply reads the entry's lowest bit, match
// takes any non-zero entry.
enum class VerdictRule { lowest_bit, non_zero };

// The 512 verdicts as 512 bits, for byte shuffles: bit b of bytes[t][s] is
// the verdict of neighbourhood index k = s + 16b + 128t.
struct VerdictBits {
    uint8_t bytes[4][16];
};

// The verdict bytes of two neighbouring pixels, the left one first in
// memory, by the code of their four columns: column c (0 = leftmost) at bits
// 3c to 3c+2, its samples above, at and below in that order.
struct TwoPixelTable {
    uint16_t verdicts[8 * lut_entries];
};

struct LutTables {
    uint8_t verdict[lut_entries];  // 255 where the index's pixel is set, else 0
    // Skip stretches where all three rows are clear: index 0 gives 0 there.
    // Only match asks for it; its images are mostly clear, while on apply's
    // dense images the test would cost more than it saves.
    bool skip_clear;
    VerdictBits bits;  // for the vector engines
    TwoPixelTable two_pixels;  // for the portable engine
};

struct Engine;

// Fills tables from lut (lut_entries bytes) by rule, with what engine reads.
void prepare_lut(const uint8_t *lut, VerdictRule rule, const Engine &engine, LutTables &tables);

// The fillers engines name as their preparation.
void fill_verdict_bits(LutTables &tables);
void fill_two_pixel_table(LutTables &tables);

}  // namespace pixtra::shapelut
