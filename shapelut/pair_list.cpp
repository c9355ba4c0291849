#include "pair_list.h"

#include <algorithm>

namespace pixtra::shapelut {
namespace {

#ifndef PYPY_VERSION

struct PairList {
    PyObject *list;      // the result, made at its final size
    PyObject *xs;        // tuple of the ints x_begin .. x_end-1, or null: ints per pair
    PyObject *y_number;  // int of row y, or null before the first pair
    int x_begin;
    int y;
    Py_ssize_t filled;
};

// Tuple of the ints first .. end-1. New reference, or null with an error.
PyObject *numbers(int first, int end) {
    PyObject *tuple = PyTuple_New(end - first);
    if (tuple == nullptr) return nullptr;
    // Ints take no part in reference cycles; untracked, the collector never
    // sees the tuple while its slots are still empty.
    PyObject_GC_UnTrack(tuple);
    for (int n = first; n < end; ++n) {
        PyObject *number = PyLong_FromSsize_t(n);
        if (number == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, n - first, number);
    }
    return tuple;
}

// The tuple (x, y), each item taking a new reference. New reference.
PyObject *new_pair(PyObject *x, PyObject *y) {
    PyObject *tuple = PyTuple_New(2);
    if (tuple == nullptr) return nullptr;
    Py_INCREF(x);
    PyTuple_SET_ITEM(tuple, 0, x);
    Py_INCREF(y);
    PyTuple_SET_ITEM(tuple, 1, y);
    // A tuple of ints takes no part in reference cycles; the collector would
    // untrack it at its first pass, and leaving it tracked makes long lists
    // cost several full collections.
    PyObject_GC_UnTrack(tuple);
    return tuple;
}

// Appends (x, y); false with an error set when an object cannot be made.
bool add_pair(PairList &pairs, int x, int y) {
    if (pairs.y_number == nullptr || y != pairs.y) {
        Py_XDECREF(pairs.y_number);
        pairs.y = y;
        pairs.y_number = PyLong_FromSsize_t(y);
        if (pairs.y_number == nullptr) return false;
    }
    PyObject *item;
    if (pairs.xs != nullptr) {
        item = new_pair(PyTuple_GET_ITEM(pairs.xs, x - pairs.x_begin), pairs.y_number);
    } else {
        PyObject *x_number = PyLong_FromSsize_t(x);
        item = x_number != nullptr ? new_pair(x_number, pairs.y_number) : nullptr;
        Py_XDECREF(x_number);
    }
    if (item == nullptr) return false;
    PyList_SET_ITEM(pairs.list, pairs.filled++, item);
    return true;
}

// The list of found's pairs (new reference), or null with an error set.
PyObject *pair_list(const Coordinates &found, int x_begin, int x_end) {
    PairList pairs{PyList_New(found.count), nullptr, nullptr, x_begin, 0, 0};
    if (pairs.list == nullptr) return nullptr;
    // Making the pairs can start a collection, whose callbacks may look at
    // every tracked object: the list is kept from the collector until every
    // slot is filled.
    PyObject_GC_UnTrack(pairs.list);
    // One int per column pays only when there are at least as many pairs;
    // otherwise each pair gets its own, and memory follows the result.
    bool made = true;
    if (found.count > 0 && found.count >= x_end - x_begin) {
        pairs.xs = numbers(x_begin, x_end);
        made = pairs.xs != nullptr;
    }
    for (Py_ssize_t i = 0; made && i < found.count; ++i) {
        made = add_pair(pairs, found.items[2 * i], found.items[2 * i + 1]);
    }
    Py_XDECREF(pairs.xs);
    Py_XDECREF(pairs.y_number);
    // Released partly filled, the list skips its empty slots.
    if (!made) {
        Py_DECREF(pairs.list);
        return nullptr;
    }
    PyObject_GC_Track(pairs.list);
    return pairs.list;
}

#else

// Replaces namespace[name], a C method, by lister(method); false with an error.
bool replace_method(PyObject *namespace_, PyObject *lister, const char *name) {
    PyObject *method = PyDict_GetItemString(namespace_, name);  // borrowed
    if (method == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "no method %s to list with", name);
        return false;
    }
    PyObject *listed = PyObject_CallOneArg(lister, method);
    const bool replaced = listed != nullptr && PyDict_SetItemString(namespace_, name, listed) == 0;
    Py_XDECREF(listed);
    return replaced;
}

#endif

}  // namespace

#ifndef PYPY_VERSION

bool start_pairs(PairTarget &target, Coordinates &found) {
    start_coordinates(found, target.local, local_pairs);
    return true;
}

PyObject *finish_pairs(PairTarget &, Coordinates &found, int x_begin, int x_end) {
    PyObject *list = found.failed ? nullptr : pair_list(found, x_begin, x_end);
    Py_CLEAR(found.storage);
    return list;
}


#else

bool start_pairs(PairTarget &target, Coordinates &found) {
    constexpr auto item = static_cast<Py_ssize_t>(sizeof(int32_t));
    if (PyObject_GetBuffer(target.buffer, &target.view, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_STRIDES) < 0) {
        return false;
    }
    // Written as one array of C ints: a view with gaps or reversed, or of
    // other items, would be written past its end.
    if (target.view.itemsize != item || !PyBuffer_IsContiguous(&target.view, 'C') || target.view.len < item ||
        reinterpret_cast<uintptr_t>(target.view.buf) % alignof(int32_t) != 0) {
        PyBuffer_Release(&target.view);
        PyErr_SetString(PyExc_RuntimeError,
                        "The coordinate buffer must be a writable, C-contiguous and aligned buffer of at least one "
                        "4-byte item");
        return false;
    }
    auto *counted = static_cast<int32_t *>(target.view.buf);
    const Py_ssize_t pairs = (target.view.len / item - 1) / 2;
    start_coordinates(found, counted + 1, std::min<Py_ssize_t>(pairs, INT32_MAX));
    return true;
}

PyObject *finish_pairs(PairTarget &target, Coordinates &found, int, int) {
    PyObject *more = found.storage;
    found.storage = nullptr;
    PyObject *result;
    if (found.failed) {
        Py_XDECREF(more);
        result = nullptr;
    } else if (more == nullptr) {
        // found.count <= the buffer's capacity, which fits an int32_t
        *static_cast<int32_t *>(target.view.buf) = static_cast<int32_t>(found.count);
        Py_INCREF(target.buffer);
        result = target.buffer;
    } else {
        const auto size = static_cast<Py_ssize_t>(2 * sizeof(int32_t)) * found.count;
        result = _PyBytes_Resize(&more, size) == 0 ? more : nullptr;  // releases more when it fails
    }
    PyBuffer_Release(&target.view);
    return result;
}

bool install_list_methods(PyObject *module) {
    // The package's Python half of the list methods.
    PyObject *lists = PyImport_ImportModule("pixtra._shapelut_lists");
    if (lists == nullptr) return false;
    PyObject *lister = PyObject_GetAttrString(lists, "lister");
    Py_DECREF(lists);
    if (lister == nullptr) return false;
    PyObject *methods = PyModule_GetDict(module);  // borrowed
    const bool installed =
        replace_method(methods, lister, "get_on_pixels") && replace_method(methods, lister, "match");
    Py_DECREF(lister);
    return installed;
}

#endif

}  // namespace pixtra::shapelut
