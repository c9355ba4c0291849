// Where many pixels are listed, making the objects is the whole cost of
// these lists; where few are, scanning is. One scan gathers the coordinates
// (coordinates.h): for get_on_pixels the engine finds each run's set bytes
// in the image's row; for match it gives the positions of the accepted
// pixels of each row straight from its verdicts (lut_apply.h). Then the list
// is made at its final size, by the assembly that is cheap for each runtime
// (pair_list.h).
#include "pixel_lists.h"

#include <algorithm>

#include "coordinates.h"
#include "engine.h"
#include "lut_apply.h"
#include "neighbourhood.h"

namespace pixtra::shapelut {
PyObject *on_pixels_list(const ImageRecord &image, const Engine &engine, PairTarget &target) {
    Coordinates found;
    if (!start_pairs(target, found)) return nullptr;
    const int width = std::max(image.width, 0);
    int32_t positions[run_length];
    for (int y = 0; y < image.height; ++y) {
        for_each_run(0, width, [&](int first, int count) {
            const int set = engine.set_bytes(image.row8[y] + first, count, positions);
            add_positions(found, positions, set, first, y);
        });
    }
    return finish_pairs(target, found, 0, width);
}

PyObject *matching_pixels_list(const uint8_t *lut, const ImageRecord &image, const Engine &engine,
                               PairTarget &target) {
    Coordinates found;
    if (!start_pairs(target, found)) return nullptr;
    const auto add = [](void *context, const int32_t *positions, int count, int x0, int y) noexcept {
        add_positions(*static_cast<Coordinates *>(context), positions, count, x0, y);
    };
    match_lut(lut, image, engine, add, &found);
    return finish_pairs(target, found, 1, interior_end(image.width));
}

}  // namespace pixtra::shapelut
