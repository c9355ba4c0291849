// A morphology LUT's verdicts over runs of pixels of a binary image.
//
// A pixel's neighbourhood index takes three bits, the lowest bits of the
// samples above, at and below, from each of the columns x-1, x and x+1. Two
// neighbouring pixels together depend on four columns, twelve bits, so one
// read of a 4096-entry table gives the verdicts of both; each column's bits
// are gathered once, for a run of pixels at a time, in loops that vectorise.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image_record.h"

namespace pixtra::shapelut {

// Entries of a morphology LUT that are read; later bytes are ignored.
inline constexpr int lut_entries = 512;

// Pixels per run (even); the run buffers live on the stack.
inline constexpr int run_length = 512;

// The rows above, at and below the pixels being judged.
struct RowTriple {
    const uint8_t *above;
    const uint8_t *at;
    const uint8_t *below;
};

// Rows y-1, y and y+1 of an image (1 <= y <= height-2).
inline RowTriple rows_around(const ImageRecord &image, int y) {
    return {image.row8[y - 1], image.row8[y], image.row8[y + 1]};
}

// The verdict bytes of two neighbouring pixels, the left one first in
// memory, by the code of their four columns: column c (0 = leftmost) at bits
// 3c to 3c+2, its samples above, at and below in that order.
struct PairTable {
    uint16_t verdicts[8 * lut_entries];
};

// Fills table from verdict, the byte to write for each neighbourhood index.
void fill_pair_table(const uint8_t *verdict, PairTable &table);

// A pair table filled from its verdict bytes only when first asked for: the
// vector helpers leave it most runs, or all.
struct LazyPairTable {
    const uint8_t *verdict;  // kept alive by the owner for the table's use
    bool filled;
    PairTable table;
};

inline void start_lazy_pair_table(const uint8_t *verdict, LazyPairTable &lazy) {
    lazy.verdict = verdict;
    lazy.filled = false;
}

inline const PairTable &pair_table(LazyPairTable &lazy) {
    if (!lazy.filled) {
        fill_pair_table(lazy.verdict, lazy.table);
        lazy.filled = true;
    }
    return lazy.table;
}

// Writes the verdicts of pixels first .. first+count-1 of the middle row to
// result[0 .. count-1], for 1 <= first, first+count <= width-1 and
// 1 <= count <= run_length.
void run_verdicts(const RowTriple &rows, int first, int count, const PairTable &table, uint8_t *result);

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
