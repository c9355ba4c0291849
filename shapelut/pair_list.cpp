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
    // Every pair is added unless an object could not be made. Released
    // partly filled, the list skips its empty slots.
    if (pairs.failed) {
        Py_CLEAR(pairs.list);
        return nullptr;
    }
    PyObject_GC_Track(pairs.list);
    return pairs.list;
}

#else

namespace {

// pairs(data): the list of the (x, y) pairs of the C ints in data. Its
// names are bound in its own namespace when it is made, so a caller that
// rebinds builtins or modules later changes nothing.
PyObject *pairs_function = nullptr;

constexpr const char pairs_source[] =
    "def pairs(data):\n"
    "    numbers = array('i', data)\n"
    "    return [(numbers[i], numbers[i + 1]) for i in range(0, len(numbers), 2)]\n";

// Sets namespace[name] to the attribute name of module; false with an error.
bool bind(PyObject *namespace_, const char *module, const char *name) {
    PyObject *found = PyImport_ImportModule(module);
    if (found == nullptr) return false;
    PyObject *attribute = PyObject_GetAttrString(found, name);
    Py_DECREF(found);
    const bool bound = attribute != nullptr && PyDict_SetItemString(namespace_, name, attribute) == 0;
    Py_XDECREF(attribute);
    return bound;
}

}  // namespace

bool prepare_pair_lists() {
    if (pairs_function != nullptr) return true;
    PyObject *namespace_ = PyDict_New();
    PyObject *no_builtins = namespace_ ? PyDict_New() : nullptr;
    bool made = no_builtins != nullptr && PyDict_SetItemString(namespace_, "__builtins__", no_builtins) == 0 &&
                bind(namespace_, "array", "array") && bind(namespace_, "builtins", "range") &&
                bind(namespace_, "builtins", "len");
    PyObject *run = made ? PyRun_String(pairs_source, Py_file_input, namespace_, namespace_) : nullptr;
    if (run != nullptr) {
        pairs_function = PyDict_GetItemString(namespace_, "pairs");  // borrowed
        Py_XINCREF(pairs_function);
    }
    Py_XDECREF(run);
    Py_XDECREF(no_builtins);
    Py_XDECREF(namespace_);
    return pairs_function != nullptr;
}

PyObject *list_of_int_pairs(PyObject *data) { return PyObject_CallOneArg(pairs_function, data); }

#endif

}  // namespace pixtra::shapelut
