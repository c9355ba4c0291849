// The 3x3 neighbourhoods of a binary image that a morphology LUT judges.
//
// A pixel's neighbourhood index takes nine bits, the lowest bits of the
// samples above, at and below, in columns x-1, x and x+1 (bit 3r + c for
// row r, column c). The index itself is computed only by the tests' per-pixel
// reference; the engines (engine.h) get the same verdicts by other routes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image_record.h"

namespace pixtra::shapelut {

// Entries of a morphology LUT that are read; later bytes are ignored.
inline constexpr int lut_entries = 512;

// Pixels per run where a row is taken in pieces (a multiple of 64).
inline constexpr int run_length = 2048;

// The rows above, at and below the pixels being judged, each pointing at the
// first pixel's column: a run of count pixels reads columns -1 .. count.
struct RowTriple {
    const uint8_t *above;
    const uint8_t *at;
    const uint8_t *below;
};

// Rows y-1, y and y+1 of an image from column x (1 <= y <= height-2).
inline RowTriple rows_around(const ImageRecord &image, int y, int x) {
    return {image.row8[y - 1] + x, image.row8[y] + x, image.row8[y + 1] + x};
}

// End of the interior along a side of the given size: size-1, or 1 when
// there is no interior (clear of overflow for any size).
inline int interior_end(int size) { return size > 1 ? size - 1 : 1; }

// Calls visit(first, count) for the runs that cover columns begin .. end-1,
// for 0 <= begin. Each step moves by the run's own count, so no index
// passes end and none overflows, whatever end is.
template <class Visit>
void for_each_run(int begin, int end, Visit &&visit) {
    for (int first = begin; first < end;) {
        const int count = std::min(run_length, end - first);
        visit(first, count);
        first += count;
    }
}

}  // namespace pixtra::shapelut
