#include "pair_list.h"

namespace pixtra::shapelut {

#ifndef PYPY_VERSION

namespace {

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

}  // namespace

bool prepare_pair_lists() { return true; }

bool start_pair_list(PairList &pairs, Py_ssize_t total, int x_begin, int x_end) {
    pairs = PairList{nullptr, nullptr, nullptr, x_begin, 0, total, 0, false};
    pairs.list = PyList_New(total);
    if (pairs.list == nullptr) return false;
    // Making the pairs can start a collection, whose callbacks may look at
    // every tracked object: the list is kept from the collector until every
    // slot is filled.
    PyObject_GC_UnTrack(pairs.list);
    // One int per column pays only when there are at least as many pairs;
    // otherwise each pair gets its own, and memory follows the result.
    if (total == 0 || total < x_end - x_begin) return true;
    pairs.xs = numbers(x_begin, x_end);
    if (pairs.xs == nullptr) {
        Py_CLEAR(pairs.list);
        return false;
    }
    return true;
}

PyObject *finish_pair_list(PairList &pairs) {
    Py_CLEAR(pairs.xs);
    Py_CLEAR(pairs.y_number);
    // Fewer pairs than counted only if the pixels changed during the call
    // (code run by the garbage collector): the unfilled tail is dropped.
    // Released partly filled, the list skips its empty slots.
    if (pairs.failed ||
        (pairs.filled < pairs.total && PyList_SetSlice(pairs.list, pairs.filled, pairs.total, nullptr) < 0)) {
        Py_CLEAR(pairs.list);
        return nullptr;
    }
    PyObject_GC_Track(pairs.list);
    return pairs.list;
}

#else

namespace {

// array.array and zip, taken once at import: a caller that rebinds
// builtins.zip or sys.modules['array'] later changes nothing here.
PyObject *array_type = nullptr;
PyObject *zip_type = nullptr;

// New reference to attribute name of module, or null with an error.
PyObject *module_attribute(const char *module, const char *name) {
    PyObject *found = PyImport_ImportModule(module);
    if (found == nullptr) return nullptr;
    PyObject *attribute = PyObject_GetAttrString(found, name);
    Py_DECREF(found);
    return attribute;
}

// list(zip(array('i', xs), array('i', ys))), or null with an error. Each
// step runs only when the one before it succeeded.
PyObject *zipped_arrays(PyObject *xs, PyObject *ys) {
    PyObject *x_array = PyObject_CallFunction(array_type, "sO", "i", xs);
    PyObject *y_array = x_array ? PyObject_CallFunction(array_type, "sO", "i", ys) : nullptr;
    PyObject *zipped = y_array ? PyObject_CallFunctionObjArgs(zip_type, x_array, y_array, nullptr) : nullptr;
    PyObject *list = zipped ? PySequence_List(zipped) : nullptr;
    Py_XDECREF(zipped);
    Py_XDECREF(y_array);
    Py_XDECREF(x_array);
    return list;
}

}  // namespace

bool prepare_pair_lists() {
    if (array_type == nullptr) array_type = module_attribute("array", "array");
    if (zip_type == nullptr && array_type != nullptr) zip_type = module_attribute("builtins", "zip");
    return zip_type != nullptr;
}

bool start_pair_list(PairList &pairs, Py_ssize_t total, int, int) {
    pairs = PairList{nullptr, nullptr, nullptr, nullptr, total, 0};
    if (total == 0) return true;
    if (total > PY_SSIZE_T_MAX / static_cast<Py_ssize_t>(sizeof(int))) {  // rows that alias one another
        PyErr_NoMemory();
        return false;
    }
    const Py_ssize_t size = total * static_cast<Py_ssize_t>(sizeof(int));
    pairs.xs = PyBytes_FromStringAndSize(nullptr, size);
    pairs.ys = PyBytes_FromStringAndSize(nullptr, size);
    if (pairs.xs == nullptr || pairs.ys == nullptr) {
        Py_CLEAR(pairs.xs);
        Py_CLEAR(pairs.ys);
        return false;
    }
    pairs.x_at = PyBytes_AS_STRING(pairs.xs);
    pairs.y_at = PyBytes_AS_STRING(pairs.ys);
    return true;
}

PyObject *finish_pair_list(PairList &pairs) {
    if (pairs.total == 0) return PyList_New(0);
    // add_pair runs no Python code, so every counted pair has been added.
    PyObject *list = zipped_arrays(pairs.xs, pairs.ys);
    Py_CLEAR(pairs.xs);
    Py_CLEAR(pairs.ys);
    return list;
}

#endif

}  // namespace pixtra::shapelut
