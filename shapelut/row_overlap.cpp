#include "row_overlap.h"

#include <algorithm>
#include <memory>
#include <new>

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

// The range from the lowest row start to the highest row end: the lowest
// and highest starts, of even and odd rows apart (independent chains).
Span bounds(uint8_t *const *rows, int height, int width) {
    const auto start = [rows](int y) { return reinterpret_cast<uintptr_t>(rows[y]); };
    uintptr_t lowest_even = start(0), highest_even = start(0);
    uintptr_t lowest_odd = start(height - 1), highest_odd = start(height - 1);
    for (int y = 0; y + 1 < height; y += 2) {
        lowest_even = std::min(lowest_even, start(y));
        highest_even = std::max(highest_even, start(y));
        lowest_odd = std::min(lowest_odd, start(y + 1));
        highest_odd = std::max(highest_odd, start(y + 1));
    }
    return {std::min(lowest_even, lowest_odd), std::max(highest_even, highest_odd) + static_cast<uintptr_t>(width)};
}

// The rows' spans ordered by where they begin, or null if memory ran out.
std::unique_ptr<Span[]> sorted_spans(uint8_t *const *rows, int height, int width) {
    std::unique_ptr<Span[]> spans(new (std::nothrow) Span[static_cast<size_t>(height)]);
    if (!spans) return nullptr;
    for (int y = 0; y < height; ++y) spans[y] = row_span(rows, y, width);
    std::sort(spans.get(), spans.get() + height, [](Span a, Span b) { return a.begin < b.begin; });
    return spans;
}

}  // namespace

OverlapVerdict rows_overlap(uint8_t *const *rows_a, uint8_t *const *rows_b, int height, int width) {
    if (height <= 0 || width <= 0) return OverlapVerdict::apart;
    // Separate images usually occupy separate address ranges: settled in one pass.
    if (!spans_meet(bounds(rows_a, height, width), bounds(rows_b, height, width))) return OverlapVerdict::apart;
    const auto a = sorted_spans(rows_a, height, width);
    const auto b = sorted_spans(rows_b, height, width);
    if (!a || !b) return OverlapVerdict::unknown;
    // Walk both in order: a span that ends before the other list's current
    // span begins cannot meet any later span of that list.
    for (int i = 0, j = 0; i < height && j < height;) {
        if (spans_meet(a[i], b[j])) return OverlapVerdict::overlap;
        if (a[i].end <= b[j].begin) {
            ++i;
        } else {
            ++j;
        }
    }
    return OverlapVerdict::apart;
}

}  // namespace pixtra::shapelut
