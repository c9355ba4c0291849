// The one row loop of the vector engines, whatever they compute: a vector of
// `lanes` pixels at a time, and a last vector that overlaps the one before
// it, so that every row is done whole and nothing is left for another loop.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu_features.h"

namespace pixtra::shapelut {

// A mask with one bit per pixel of a vector.
template <int lanes>
using LaneMask = std::conditional_t<lanes == 64, uint64_t, uint32_t>;

// Calls op.vector(i, fresh) for the vectors at i = 0, lanes, 2 lanes, ...
// and, when count is not a multiple of lanes, once more at count - lanes;
// bit j of fresh is set for each pixel i + j that no earlier vector covered.
// A row shorter than a vector is given whole to op.short_row(count).
template <int lanes, class Op>
PIXTRA_ALWAYS_INLINE void vector_row(int count, Op &op) {
    using Mask = LaneMask<lanes>;
    if (count < lanes) {
        op.short_row(count);
        return;
    }
    int i = 0;
    for (; i <= count - lanes; i += lanes) op.vector(i, ~Mask{0});
    if (i < count) op.vector(count - lanes, ~Mask{0} << (lanes - count % lanes));
}

// The low count bits of a mask (count < lanes).
template <int lanes>
constexpr LaneMask<lanes> first_lanes(int count) {
    return (LaneMask<lanes>{1} << count) - 1;
}

}  // namespace pixtra::shapelut
