#include "coordinates.h"

#include <cstring>

#include "pair_list.h"

namespace pixtra::shapelut {

bool grow_coordinates(Coordinates &found) {
    if (found.failed) return false;
    constexpr auto pair_size = static_cast<Py_ssize_t>(2 * sizeof(int32_t));
    if (found.capacity > PY_SSIZE_T_MAX / pair_size / 2) {
        PyErr_NoMemory();
        found.failed = true;
        return false;
    }
    const Py_ssize_t capacity = 2 * found.capacity;
    PyObject *storage = PyBytes_FromStringAndSize(nullptr, capacity * pair_size);
    if (storage == nullptr) {
        found.failed = true;
        return false;
    }
    auto *items = reinterpret_cast<int32_t *>(PyBytes_AS_STRING(storage));
    std::memcpy(items, found.items, static_cast<size_t>(found.count * pair_size));
    Py_XDECREF(found.storage);
    found.storage = storage;
    found.items = items;
    found.capacity = capacity;
    return true;
}

#ifndef PYPY_VERSION

PyObject *coordinates_list(Coordinates &found, int x_begin, int x_end) {
    PyObject *list = nullptr;
    PairList pairs;
    if (!found.failed && start_pair_list(pairs, found.count, x_begin, x_end)) {
        for (Py_ssize_t i = 0; i < found.count; ++i) add_pair(pairs, found.items[2 * i], found.items[2 * i + 1]);
        list = finish_pair_list(pairs);
    }
    Py_CLEAR(found.storage);
    return list;
}

#else

PyObject *coordinates_list(Coordinates &found, int, int) {
    if (found.failed) {
        Py_CLEAR(found.storage);
        return nullptr;
    }
    if (found.count == 0) return PyList_New(0);
    const auto size = static_cast<Py_ssize_t>(2 * sizeof(int32_t)) * found.count;
    PyObject *data = found.storage;
    found.storage = nullptr;
    if (data == nullptr) {
        data = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(found.local), size);
    } else if (_PyBytes_Resize(&data, size) < 0) {  // releases data
        data = nullptr;
    }
    if (data == nullptr) return nullptr;
    PyObject *list = list_of_int_pairs(data);
    Py_DECREF(data);
    return list;
}

#endif

}  // namespace pixtra::shapelut
