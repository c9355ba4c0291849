// Object creation is the whole cost of these lists. Both runtimes get a
// counting pass first, so that everything is made at its final size, and
// each runtime gets the assembly that is cheap for it (pair_list.h).
#include "pixel_lists.h"

#include <algorithm>

#include "neighbourhood.h"
#include "pair_list.h"

namespace pixtra::shapelut {
namespace {

// Columns x_begin .. x_end-1 of rows y_begin .. y_end-1.
struct Area {
    int x_begin;
    int x_end;
    int y_begin;
    int y_end;
};

// A selector sets flags[i] to 1 when pixel (first + i, y) is listed, else to
// 0, for i < count <= run_length.
struct NonZeroSamples {
    const ImageRecord &image;

    void operator()(int y, int first, int count, uint8_t *flags) const {
        const uint8_t *row = image.row8[y] + first;
        for (int i = 0; i < count; ++i) flags[i] = row[i] != 0;
    }
};

struct LutMatches {
    const ImageRecord &image;
    const PairTable &table;  // verdict 1 where the LUT byte is non-zero

    void operator()(int y, int first, int count, uint8_t *flags) const {
        run_verdicts(rows_around(image, y), first, count, table, flags);
    }
};

// Calls visit(y, first, count, flags) for each run of the area, row by row.
template <class Select, class Visit>
void for_each_area_run(const Area &area, const Select &select, Visit &&visit) {
    uint8_t flags[run_length];
    for (int y = area.y_begin; y < area.y_end; ++y) {
        for_each_run(area.x_begin, area.x_end, [&](int first, int count) {
            select(y, first, count, flags);
            visit(y, first, count, static_cast<const uint8_t *>(flags));
        });
    }
}

template <class Select>
PyObject *selected_pixels_list(const Area &area, const Select &select) {
    Py_ssize_t total = 0;
    for_each_area_run(area, select, [&](int, int, int count, const uint8_t *flags) {
        unsigned run_total = 0;
        for (int i = 0; i < count; ++i) run_total += flags[i];
        total += run_total;
    });
    PairList pairs;
    if (!start_pair_list(pairs, total, area.x_begin, area.x_end)) return nullptr;
    for_each_area_run(area, select, [&](int y, int first, int count, const uint8_t *flags) {
        for (int i = 0; i < count; ++i) {
            if (flags[i]) add_pair(pairs, first + i, y);
        }
    });
    return finish_pair_list(pairs);
}

}  // namespace

PyObject *on_pixels_list(const ImageRecord &image) {
    const Area area{0, std::max(image.width, 0), 0, std::max(image.height, 0)};
    return selected_pixels_list(area, NonZeroSamples{image});
}

PyObject *matching_pixels_list(const uint8_t *lut, const ImageRecord &image) {
    uint8_t listed[lut_entries];
    for (int k = 0; k < lut_entries; ++k) listed[k] = lut[k] != 0;
    PairTable table;
    fill_pair_table(listed, table);
    const Area area{1, interior_end(image.width), 1, interior_end(image.height)};
    return selected_pixels_list(area, LutMatches{image, table});
}

}  // namespace pixtra::shapelut
