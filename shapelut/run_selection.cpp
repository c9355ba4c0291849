/*
 * Selection runs in two stages: the vector helper writes the leading masks and returns how many
 * pixels it did, then the remaining pixels become 0/1 flags on the stack and are packed into the
 * later masks. start_lut_selection must fill the LutSelection before select_matches reads it.
 */
#include "run_selection.h"

#include <algorithm>

namespace pixtra::shapelut {
namespace {

// Sets the masks of pixels done .. count-1 from flags[done .. count-1], each
// 0 or 1; done < count is a multiple of 32.
void masks_from_flags(const uint8_t *flags, int done, int count, uint32_t *masks) {
    // With done 64 and count 70, j starts at 2 and n is 6: masks[2] takes flags 64 .. 69 in bits 0
    // .. 5, and its upper bits stay 0.
    for (int j = done / vector_pixels; j * vector_pixels < count; ++j) {
        const int n = std::min(vector_pixels, count - j * vector_pixels);
        uint32_t mask = 0;
        for (int i = 0; i < n; ++i) mask |= static_cast<uint32_t>(flags[j * vector_pixels + i]) << i;
        masks[j] = mask;
    }
}

}  // namespace

void start_lut_selection(const uint8_t *lut, LutSelection &selection) {
    for (int k = 0; k < lut_entries; ++k) selection.listed[k] = lut[k] != 0;
    fill_verdict_bits(selection.listed, selection.bits);
    start_lazy_pair_table(selection.listed, selection.table);
}

void select_matches(const RowTriple &rows, int first, int count, LutSelection &selection, uint32_t *masks) {
    // listed[0] == 0 says that a neighbourhood of nine clear low bits lists nothing.
    const int done = match_masks(rows, first, count, selection.bits, selection.listed[0] == 0, masks);
    if (done == count) return;
    uint8_t flags[run_length];
    run_verdicts(rows, first + done, count - done, pair_table(selection.table), flags + done);
    masks_from_flags(flags, done, count, masks);
}

void select_non_zero(const uint8_t *row, int count, uint32_t *masks) {
    const int done = non_zero_masks(row, count, masks);
    if (done == count) return;
    uint8_t flags[run_length];
    for (int i = done; i < count; ++i) flags[i] = row[i] != 0;
    masks_from_flags(flags, done, count, masks);
}

}  // namespace pixtra::shapelut
