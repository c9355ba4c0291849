// Whether two images' rows share memory.
#pragma once

#include <cstdint>

namespace pixtra::shapelut {

enum class OverlapVerdict { apart, overlap, unknown };  // unknown: out of memory

// Whether any byte of the first height rows of width bytes in rows_a is also
// in one of the first height rows of rows_b.
OverlapVerdict rows_overlap(uint8_t *const *rows_a, uint8_t *const *rows_b, int height, int width);

}  // namespace pixtra::shapelut
