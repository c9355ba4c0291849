#include "lut_apply.h"

#include <cstring>

#include "neighbourhood.h"

namespace pixtra::shapelut {
namespace {

bool has_interior(const ImageRecord &image) { return image.width >= 3 && image.height >= 3; }

// Columns of the ring kept on the stack: 12 KB of codes, which stay in the
// first-level cache beside the rows read and written. Its rows lie a few
// cache lines more than 4 KB apart, so that a store of codes never seems to
// the processor to alias the loads of the other rows' codes at the same
// column (both would share their addresses' low 12 bits).
constexpr int stack_columns = 4096;
constexpr int stack_stride = stack_columns + 3 * 64;

struct StackRing {
    alignas(64) uint8_t rows[3][stack_stride];
    CodeRing ring() { return {{rows[0], rows[1], rows[2]}, stack_columns}; }
};

}  // namespace

int apply_lut(const uint8_t *lut, const ImageRecord &in, const ImageRecord &out, const Engine &engine) {
    const int width = in.width;
    const int height = in.height;
    for (int y = 0; y < height && width >= 1; ++y) {
        uint8_t *out_row = out.row8[y];
        if (y == 0 || y == height - 1) {
            std::memset(out_row, 0, static_cast<size_t>(width));
        } else {
            out_row[0] = 0;
            out_row[width - 1] = 0;
        }
    }
    if (!has_interior(in)) return 0;
    PreparedLut prepared;
    prepare_lut(lut, VerdictRule::lowest_bit, engine, prepared);
    StackRing ring;
    return static_cast<int>(engine.apply(in, out, prepared, ring.ring()));
}

void match_lut(const uint8_t *lut, const ImageRecord &image, const Engine &engine, MatchSink add, void *context) {
    if (!has_interior(image)) return;
    PreparedLut prepared;
    prepare_lut(lut, VerdictRule::non_zero, engine, prepared);
    StackRing ring;
    int32_t positions[stack_columns];
    engine.match(image, prepared, ring.ring(), {context, add, positions});
}

}  // namespace pixtra::shapelut
