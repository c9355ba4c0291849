#include "lut_apply.h"

#include <cstring>

#include "neighbourhood.h"

namespace pixtra::shapelut {

int apply_lut(const uint8_t *lut, const ImageRecord &in, const ImageRecord &out, const Engine &engine) {
    PreparedLut prepared;
    prepare_lut(lut, VerdictRule::lowest_bit, engine, prepared);
    const int width = in.width;
    const int height = in.height;
    uint32_t changed = 0;  // wraps like the 32-bit count it is returned as
    for (int y = 0; y < height; ++y) {
        uint8_t *out_row = out.row8[y];
        if (width >= 1) {
            out_row[width - 1] = 0;
            out_row[0] = 0;
        }
        if (y == 0 || y == height - 1) {
            if (width > 0) std::memset(out_row, 0, static_cast<size_t>(width));
            continue;
        }
        if (width >= 3) changed += engine.verdict_row(rows_around(in, y, 1), width - 2, prepared, out_row + 1);
    }
    return static_cast<int>(changed);
}

}  // namespace pixtra::shapelut
