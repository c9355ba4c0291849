// The coordinates of listed pixels, gathered in list order by one scan of the
// image, before any object of the list is made. They go first into memory the
// list's assembly provides (pair_list.h), and once that is full into a bytes
// object that doubles as needed, so the extra memory follows the result.
#pragma once

#include <cstdint>

#include "python_host.h"

namespace pixtra::shapelut {

struct Coordinates {
    int32_t *items;        // x0, y0, x1, y1, ...: in the first memory or in storage
    Py_ssize_t count;      // pairs held
    Py_ssize_t capacity;   // pairs that fit in items
    PyObject *storage;     // bytes holding items once the first memory is full, or null
    bool failed;           // storage could not grow; the error is set
};

// Starts with room for capacity pairs at items.
inline void start_coordinates(Coordinates &found, int32_t *items, Py_ssize_t capacity) {
    found = Coordinates{items, 0, capacity, nullptr, false};
}

// Moves the pairs into storage of at least twice the size and room for
// `more` pairs beyond those held; false when that fails or failed before,
// with the error set.
bool grow_coordinates(Coordinates &found, Py_ssize_t more);

// Adds (x0 + positions[i], y) for i < count, in that order.
inline void add_positions(Coordinates &found, const int32_t *positions, int count, int x0, int y) {
    if (count > found.capacity - found.count && !grow_coordinates(found, count)) return;
    int32_t *pair = found.items + 2 * found.count;
    for (int i = 0; i < count; ++i) {
        pair[2 * i] = x0 + positions[i];
        pair[2 * i + 1] = y;
    }
    found.count += count;
}

}  // namespace pixtra::shapelut
