// Lists of pixel coordinates: (x, y) pairs of ints in row-major order.
#pragma once

#include "engine.h"
#include "pair_list.h"
#include "python_host.h"

namespace pixtra::shapelut {

// The pixels whose sample is non-zero, found by engine: the result for
// target (pair_list.h), a new reference, or null with an error.
PyObject *on_pixels_list(const ImageRecord &image, const Engine &engine, PairTarget &target);

// The interior pixels whose neighbourhood index has a non-zero LUT entry: the
// result for target, a new reference, or null with an error.
PyObject *matching_pixels_list(const uint8_t *lut, const ImageRecord &image, const Engine &engine,
                               PairTarget &target);

}  // namespace pixtra::shapelut
