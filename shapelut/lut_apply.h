// Evaluating a morphology LUT over an image: into a second image, or as the
// positions of the pixels it accepts.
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

// Takes (x0 + positions[i], y), i < count, for the pixels found.
using MatchSink = void (*)(void *context, const int32_t *positions, int count, int x0, int y) noexcept;

// Calls add(context, ...) with the interior pixels of image whose LUT entry
// is non-zero, in row-major order.
void match_lut(const uint8_t *lut, const ImageRecord &image, const Engine &engine, MatchSink add, void *context);

}  // namespace pixtra::shapelut
