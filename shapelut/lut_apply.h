// Evaluating a morphology LUT over an image into a second image.
#pragma once

#include <cstdint>

#include "engine.h"
#include "image_record.h"

namespace pixtra::shapelut {

// Writes the LUT's verdict for every interior pixel of in into out (255 when
// the entry's lowest bit is 1, else 0) and zeroes out's border, over in's
// width and height, with the given engine. Returns how many interior pixels
// changed their lowest bit. out must not share memory with in's rows.
int apply_lut(const uint8_t *lut, const ImageRecord &in, const ImageRecord &out, const Engine &engine);

}  // namespace pixtra::shapelut
