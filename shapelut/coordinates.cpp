/*
 * Replaces a full coordinate buffer with a larger bytes object, keeping the pairs in order.
 */
#include "coordinates.h"

#include <algorithm>
#include <cstring>

namespace pixtra::shapelut {

bool grow_coordinates(Coordinates &found, Py_ssize_t more) {
    if (found.failed) return false;
    constexpr auto pair_size = static_cast<Py_ssize_t>(2 * sizeof(int32_t));
    // Keeps both sums below within half the limit, since count never exceeds capacity.
    if (found.capacity > PY_SSIZE_T_MAX / pair_size / 4 || more > PY_SSIZE_T_MAX / pair_size / 4) {
        PyErr_NoMemory();
        found.failed = true;
        return false;
    }
    // With capacity 1024, count 1000 and more 3000, this gives 4000 rather than 2048.
    const Py_ssize_t capacity = std::max({2 * found.capacity, found.count + more, Py_ssize_t{1024}});
    PyObject *storage = PyBytes_FromStringAndSize(nullptr, capacity * pair_size);
    if (storage == nullptr) {
        found.failed = true;
        return false;
    }
    auto *items = reinterpret_cast<int32_t *>(PyBytes_AS_STRING(storage));
    // Copy before the release below: items may point into the old storage.
    if (found.count > 0) std::memcpy(items, found.items, static_cast<size_t>(found.count * pair_size));
    Py_XDECREF(found.storage);
    found.storage = storage;
    found.items = items;
    found.capacity = capacity;
    return true;
}

}  // namespace pixtra::shapelut
