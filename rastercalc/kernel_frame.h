// The one loop every kernel runs in: walk the output's rows and cells and
// compute each output cell from the input cells at the same position.
#pragma once

#include <cstdint>

#include "cpu_features.h"
#include "image_record.h"

namespace pixtra::rastercalc {

using UnaryKernel = void (*)(const ImageRecord *out, const ImageRecord *in);
using BinaryKernel = void (*)(const ImageRecord *out, const ImageRecord *in1, const ImageRecord *in2);

template <typename Cell>
inline Cell *row_cells(const ImageRecord *image, int32_t y) {
    return reinterpret_cast<Cell *>(image->rows[y]);
}

#if defined(__GNUC__)
#define PIXTRA_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define PIXTRA_ALWAYS_INLINE __forceinline
#else
#define PIXTRA_ALWAYS_INLINE inline
#endif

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
PIXTRA_ALWAYS_INLINE void image_loop(const ImageRecord *out, const Image *...in) {
    const int32_t width = out->width;
    const int32_t height = out->height;
    if (width <= 0 || height <= 0) return;
    for (int32_t y = 0; y < height; ++y) {
        row_loop<Cell, op>(row_cells<Cell>(out, y), width, row_cells<const Cell>(in, y)...);
    }
}

// On x86-64 the same loop is also compiled for AVX2 (variable shifts, 32-bit
// multiplies, wider selects), chosen at run time on processors that have it.
#if defined(__GNUC__) && defined(__x86_64__)
template <typename Cell, auto op, typename... Image>
[[gnu::target("avx2")]] void image_loop_avx2(const ImageRecord *out, const Image *...in) {
    image_loop<Cell, op>(out, in...);
}

template <typename Cell, auto op, typename... Image>
inline void run_kernel(const ImageRecord *out, const Image *...in) {
    if (cpu_has_avx2()) {
        image_loop_avx2<Cell, op>(out, in...);
    } else {
        image_loop<Cell, op>(out, in...);
    }
}
#else
// Elsewhere (MSVC among them: it cannot compile one function for another
// instruction set) the plain loop runs alone. The results are the same: the
// source is, and floats keep IEEE semantics (no fast-math, no contraction).
template <typename Cell, auto op, typename... Image>
inline void run_kernel(const ImageRecord *out, const Image *...in) {
    image_loop<Cell, op>(out, in...);
}
#endif

// The two kernel shapes; a kernel's address is its handle.
template <typename Cell, auto op>
void unary_kernel(const ImageRecord *out, const ImageRecord *in) {
    run_kernel<Cell, op>(out, in);
}

template <typename Cell, auto op>
void binary_kernel(const ImageRecord *out, const ImageRecord *in1, const ImageRecord *in2) {
    run_kernel<Cell, op>(out, in1, in2);
}

}  // namespace pixtra::rastercalc
