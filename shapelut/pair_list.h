// Building a list of (x, y) pairs of ints, known in advance to hold exactly
// `total` pairs, given one pair at a time in list order.
//
// CPython: the list is made at its final size, kept out of the collector's
// sight until it is full, and filled with tuples; when there are at least
// as many pairs as columns, they share the coordinate ints made once per
// call. PyPy: tuples made through its C API each cost a conversion when
// Python first touches them, so the coordinates are written as two arrays
// of C ints and the tuples are made by the interpreter itself, as
// list(zip(array('i', xs), array('i', ys))).
#pragma once

#include <cstdint>
#include <cstring>

#include "python_host.h"

namespace pixtra::shapelut {

#ifndef PYPY_VERSION

struct PairList {
    PyObject *list;      // the result, made at its final size
    PyObject *xs;        // tuple of the ints x_begin .. x_end-1, or null: ints per pair
    PyObject *y_number;  // int of row y, or null before the first pair
    int x_begin;
    int y;
    Py_ssize_t total;
    Py_ssize_t filled;
    bool failed;  // an object could not be made; the error is set
};

// The tuple (x, y), each item taking a new reference. New reference.
inline PyObject *new_pair(PyObject *x, PyObject *y) {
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

inline void add_pair(PairList &pairs, int x, int y) {
    if (pairs.failed || pairs.filled == pairs.total) return;
    if (pairs.y_number == nullptr || y != pairs.y) {
        Py_XDECREF(pairs.y_number);
        pairs.y = y;
        pairs.y_number = PyLong_FromSsize_t(y);
        if (pairs.y_number == nullptr) {
            pairs.failed = true;
            return;
        }
    }
    PyObject *item;
    if (pairs.xs != nullptr) {
        item = new_pair(PyTuple_GET_ITEM(pairs.xs, x - pairs.x_begin), pairs.y_number);
    } else {
        PyObject *x_number = PyLong_FromSsize_t(x);
        item = x_number != nullptr ? new_pair(x_number, pairs.y_number) : nullptr;
        Py_XDECREF(x_number);
    }
    if (item == nullptr) {
        pairs.failed = true;
        return;
    }
    PyList_SET_ITEM(pairs.list, pairs.filled++, item);
}

#else

struct PairList {
    PyObject *xs;  // bytes: total C ints, the x of each pair
    PyObject *ys;  // bytes: the y of each pair
    char *x_at;  // their contents, written before Python sees them
    char *y_at;
    Py_ssize_t total;
    Py_ssize_t filled;
};

// Makes no Python object, so nothing else runs while the pairs are added.
inline void add_pair(PairList &pairs, int x, int y) {
    if (pairs.filled == pairs.total) return;
    const auto at = static_cast<size_t>(pairs.filled) * sizeof(int);
    std::memcpy(pairs.x_at + at, &x, sizeof(int));
    std::memcpy(pairs.y_at + at, &y, sizeof(int));
    ++pairs.filled;
}

#endif

// Takes what list building needs from Python, once, at module import; false
// with an error set when that fails.
bool prepare_pair_lists();

// Prepares pairs for total pairs whose x lies in x_begin .. x_end-1; false
// with an error set when that fails.
bool start_pair_list(PairList &pairs, Py_ssize_t total, int x_begin, int x_end);

// The list (new reference), or null with an error set; releases everything
// else that pairs holds.
PyObject *finish_pair_list(PairList &pairs);

}  // namespace pixtra::shapelut
