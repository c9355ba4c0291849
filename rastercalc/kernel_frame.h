// The one loop every kernel runs in: walk the output's rows and cells and
// compute each output cell from the input cells at the same position.
//
// The loops are compiled once per instruction set, each in a unit of its own
// (kernel_loops.h). Everything here has internal linkage, so that each unit
// keeps its own build: a loop of the AVX2 unit must never stand in for the
// portable one.
#pragma once

#include <cstdint>

#include "force_inline.h"
#include "image_record.h"

namespace pixtra::rastercalc {
namespace {

template <typename Cell>
PIXTRA_ALWAYS_INLINE Cell *row_cells(const ImageRecord *image, int32_t y) {
    return reinterpret_cast<Cell *>(image->rows[y]);
}

// Each output cell is written after the input cells at the same position are
// read, so the output may be one of the inputs, or overlap one at an offset
// (windows of one image), and the result is that of this order. No promise
// of independence is made to the compiler: its own overlap check before the
// vector loop keeps the order, and still takes the vector loop for separate
// rows and for an output that is an input.
template <typename Cell, auto op, typename... Input>
PIXTRA_ALWAYS_INLINE void row_loop(Cell *out, int32_t width, const Input *...in) {
    for (int32_t x = 0; x < width; ++x) out[x] = op(in[x]...);
}

// Only the output's size is consulted; nothing is written for a width or
// height of 0 or less.
template <typename Cell, auto op, typename... Image>
void image_loop(const ImageRecord *out, const Image *...in) {
    const int32_t width = out->width;
    const int32_t height = out->height;
    if (width <= 0 || height <= 0) return;
    for (int32_t y = 0; y < height; ++y) {
        row_loop<Cell, op>(row_cells<Cell>(out, y), width, row_cells<const Cell>(in, y)...);
    }
}

}  // namespace
}  // namespace pixtra::rastercalc
