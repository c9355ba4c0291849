// Lists of pixel coordinates: new Python lists of (x, y) tuples of ints, in
// row-major order.
#pragma once

#include "python_host.h"

namespace pixtra::shapelut {

// The pixels whose sample is non-zero. New reference, or null with an error.
PyObject *on_pixels_list(const ImageRecord &image);

// The interior pixels whose neighbourhood index has a non-zero LUT entry.
// New reference, or null with an error.
PyObject *matching_pixels_list(const uint8_t *lut, const ImageRecord &image);

}  // namespace pixtra::shapelut
