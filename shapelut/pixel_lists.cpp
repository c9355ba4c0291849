// Where many pixels are listed, making the objects is the whole cost of
// these lists; where few are, scanning is. One scan gathers the coordinates
// (coordinates.h), stepping over unlisted stretches 32 pixels at a time by
// the selection masks, and then the list is made at its final size, by the
// assembly that is cheap for each runtime (pair_list.h).
#include "pixel_lists.h"

#include <algorithm>
#include <bit>

#include "coordinates.h"
#include "neighbourhood.h"
#include "run_selection.h"

namespace pixtra::shapelut {
namespace {

// Columns x_begin .. x_end-1 of rows y_begin .. y_end-1.
struct Area {
    int x_begin;
    int x_end;
    int y_begin;
    int y_end;
};

// Selection masks of a run (run_selection.h), one per 32 pixels.
constexpr int run_masks = run_length / vector_pixels;

// A selector sets the masks of pixels (first + i, y) for i < count.
struct NonZeroSamples {
    const ImageRecord &image;

    void operator()(int y, int first, int count, uint32_t *masks) const {
        select_non_zero(image.row8[y] + first, count, masks);
    }
};

struct LutMatches {
    const ImageRecord &image;
    LutSelection &selection;

    void operator()(int y, int first, int count, uint32_t *masks) const {
        select_matches(rows_around(image, y), first, count, selection, masks);
    }
};

// Calls visit(y, first, count, masks) for each run of the area, row by row.
template <class Select, class Visit>
void for_each_area_run(const Area &area, const Select &select, Visit &&visit) {
    uint32_t masks[run_masks];
    for (int y = area.y_begin; y < area.y_end; ++y) {
        for_each_run(area.x_begin, area.x_end, [&](int first, int count) {
            select(y, first, count, masks);
            visit(y, first, count, static_cast<const uint32_t *>(masks));
        });
    }
}

int masks_in(int count) { return (count + vector_pixels - 1) / vector_pixels; }

template <class Select>
PyObject *selected_pixels_list(const Area &area, const Select &select, PairTarget &target) {
    Coordinates found;
    if (!start_pairs(target, found)) return nullptr;
    for_each_area_run(area, select, [&](int y, int first, int count, const uint32_t *masks) {
        for (int j = 0; j < masks_in(count); ++j) {
            for (uint32_t mask = masks[j]; mask != 0; mask &= mask - 1) {
                add_coordinates(found, first + j * vector_pixels + std::countr_zero(mask), y);
            }
        }
    });
    return finish_pairs(target, found, area.x_begin, area.x_end);
}

}  // namespace

PyObject *on_pixels_list(const ImageRecord &image, PairTarget &target) {
    const Area area{0, std::max(image.width, 0), 0, std::max(image.height, 0)};
    return selected_pixels_list(area, NonZeroSamples{image}, target);
}

PyObject *matching_pixels_list(const uint8_t *lut, const ImageRecord &image, PairTarget &target) {
    LutSelection selection;
    start_lut_selection(lut, selection);
    const Area area{1, interior_end(image.width), 1, interior_end(image.height)};
    return selected_pixels_list(area, LutMatches{image, selection}, target);
}

}  // namespace pixtra::shapelut
