#include "row_overlap.h"

#include <algorithm>

namespace pixtra::shapelut {
namespace {

// The address range of one row, begin inclusive, end exclusive.
struct Span {
    uintptr_t begin;
    uintptr_t end;
};

Span row_span(uint8_t *const *rows, int y, int width) {
    const auto begin = reinterpret_cast<uintptr_t>(rows[y]);
    return {begin, begin + static_cast<uintptr_t>(width)};
}

bool spans_meet(Span a, Span b) { return a.begin < b.end && b.begin < a.end; }

// The range from the lowest row start to the highest row end.
Span bounds(uint8_t *const *rows, int height, int width) {
    Span all = row_span(rows, 0, width);
    for (int y = 1; y < height; ++y) {
        const Span row = row_span(rows, y, width);
        all.begin = std::min(all.begin, row.begin);
        all.end = std::max(all.end, row.end);
    }
    return all;
}

// Each row starts at or after the end of the row before it, as rows in one
// block do.
bool ascending(uint8_t *const *rows, int height, int width) {
    for (int y = 1; y < height; ++y) {
        if (row_span(rows, y - 1, width).end > row_span(rows, y, width).begin) return false;
    }
    return true;
}

// Both row lists ascending: walk them together like a merge.
bool ascending_rows_meet(uint8_t *const *rows_a, uint8_t *const *rows_b, int height, int width) {
    int a = 0;
    int b = 0;
    while (a < height && b < height) {
        const Span span_a = row_span(rows_a, a, width);
        const Span span_b = row_span(rows_b, b, width);
        if (spans_meet(span_a, span_b)) return true;
        if (span_a.end <= span_b.begin) {
            ++a;
        } else {
            ++b;
        }
    }
    return false;
}

bool any_rows_meet(uint8_t *const *rows_a, uint8_t *const *rows_b, int height, int width) {
    for (int a = 0; a < height; ++a) {
        const Span span_a = row_span(rows_a, a, width);
        for (int b = 0; b < height; ++b) {
            if (spans_meet(span_a, row_span(rows_b, b, width))) return true;
        }
    }
    return false;
}

}  // namespace

bool rows_overlap(uint8_t *const *rows_a, uint8_t *const *rows_b, int height, int width) {
    if (height <= 0 || width <= 0) return false;
    // Separate images usually occupy separate address ranges: settled in one pass.
    if (!spans_meet(bounds(rows_a, height, width), bounds(rows_b, height, width))) return false;
    if (ascending(rows_a, height, width) && ascending(rows_b, height, width)) {
        return ascending_rows_meet(rows_a, rows_b, height, width);
    }
    return any_rows_meet(rows_a, rows_b, height, width);
}

}  // namespace pixtra::shapelut
