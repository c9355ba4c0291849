// The coordinates of listed pixels, gathered in list order by one scan of the
// image, before any object of the list is made. They sit in an array on the
// stack, and once that is full in a bytes object that doubles as needed, so
// the extra memory follows the result.
#pragma once

#include <cstdint>

#include "python_host.h"

namespace pixtra::shapelut {

// Pairs held on the stack before a bytes object is needed.
inline constexpr Py_ssize_t local_pairs = 1024;

struct Coordinates {
    int32_t *items;        // x0, y0, x1, y1, ...: in local or in storage
    Py_ssize_t count;      // pairs held
    Py_ssize_t capacity;   // pairs that fit in items
    PyObject *storage;     // bytes holding items once local is full, or null
    bool failed;           // storage could not grow; the error is set
    int32_t local[2 * local_pairs];
};

inline void start_coordinates(Coordinates &found) {
    found.items = found.local;
    found.count = 0;
    found.capacity = local_pairs;
    found.storage = nullptr;
    found.failed = false;
}

// Moves the pairs into storage twice the size; false when that fails or
// failed before, with the error set.
bool grow_coordinates(Coordinates &found);

inline void add_coordinates(Coordinates &found, int x, int y) {
    if (found.count == found.capacity && !grow_coordinates(found)) return;
    found.items[2 * found.count] = x;
    found.items[2 * found.count + 1] = y;
    ++found.count;
}

// The list of (x, y) pairs for the pairs held, whose x lie in x_begin ..
// x_end-1 (new reference), or null with an error set; releases the storage.
PyObject *coordinates_list(Coordinates &found, int x_begin, int x_end);

}  // namespace pixtra::shapelut
