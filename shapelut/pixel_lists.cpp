// Where many pixels are listed, making the objects is the whole cost of
// these lists; where few are, scanning is. One scan gathers the coordinates
// (coordinates.h), a run at a time: the engine finds the run's set bytes,
// in the image's row for get_on_pixels, and for match in the verdict bytes
// it has just written into a buffer, as apply writes them into its output.
// Then the list is made at its final size, by the assembly that is cheap for
// each runtime (pair_list.h).
#include "pixel_lists.h"

#include <algorithm>

#include "coordinates.h"
#include "engine.h"
#include "neighbourhood.h"

namespace pixtra::shapelut {
namespace {

// Gathers the coordinates of the set bytes that bytes_of(y, first, count)
// gives for each run of columns x_begin .. x_end-1 of rows y_begin ..
// y_end-1, and makes the result.
template <class BytesOf>
PyObject *set_bytes_list(const Engine &engine, int x_begin, int x_end, int y_begin, int y_end,
                         const BytesOf &bytes_of, PairTarget &target) {
    Coordinates found;
    if (!start_pairs(target, found)) return nullptr;
    int32_t positions[run_length];
    for (int y = y_begin; y < y_end; ++y) {
        for_each_run(x_begin, x_end, [&](int first, int count) {
            const int set = engine.set_bytes(bytes_of(y, first, count), count, positions);
            add_positions(found, positions, set, first, y);
        });
    }
    return finish_pairs(target, found, x_begin, x_end);
}

}  // namespace

PyObject *on_pixels_list(const ImageRecord &image, const Engine &engine, PairTarget &target) {
    const auto samples = [&](int y, int first, int) -> const uint8_t * { return image.row8[y] + first; };
    return set_bytes_list(engine, 0, std::max(image.width, 0), 0, std::max(image.height, 0), samples,
                          target);
}

PyObject *matching_pixels_list(const uint8_t *lut, const ImageRecord &image, const Engine &engine,
                               PairTarget &target) {
    PreparedLut prepared;
    prepare_lut(lut, VerdictRule::non_zero, engine, prepared);
    uint8_t verdicts[run_length];
    const auto verdicts_of = [&](int y, int first, int count) -> const uint8_t * {
        engine.verdict_row(rows_around(image, y, first), count, prepared, verdicts);
        return verdicts;
    };
    return set_bytes_list(engine, 1, interior_end(image.width), 1, interior_end(image.height), verdicts_of,
                          target);
}

}  // namespace pixtra::shapelut
