// Building a list method's result, a list of (x, y) pairs of ints, from the
// coordinates its scan gathers (coordinates.h).
//
// CPython: the coordinates go first into an array on the stack. The list is
// made at its final size, kept out of the collector's sight until it is full,
// and filled, one pair at a time in list order, with tuples; when there are at
// least as many pairs as columns, they share the coordinate ints made once per
// call.
//
// PyPy: every object made through its C API costs a conversion, up to a
// microsecond, when it first crosses into Python, and tuples made there cost
// it again when Python touches them. So the module's namespace holds, in
// place of get_on_pixels and match, the Python functions of the package's
// _shapelut_lists.py, which call the C methods with a buffer of C ints ahead
// of the caller's arguments. A method writes the count and the coordinates
// into that buffer and returns it, or, when they do not fit, returns them as
// one bytes object; the Python function makes the tuples.
#pragma once

#include <cstdint>

#include "coordinates.h"
#include "python_host.h"

namespace pixtra::shapelut {

#ifndef PYPY_VERSION

// Pairs gathered on the stack before a bytes object is needed.
inline constexpr Py_ssize_t local_pairs = 1024;

struct PairTarget {
    int32_t local[2 * local_pairs];
};

// The argument ahead of the caller's, as PyArg_ParseTuple takes it: none.
#define PAIR_TARGET_FORMAT ""
#define PAIR_TARGET_ARGUMENT(target)

#else

struct PairTarget {
    PyObject *buffer;  // the Python function's buffer: an int count, then x0, y0, x1, y1, ...
    Py_buffer view;
};

// The argument ahead of the caller's: the buffer.
#define PAIR_TARGET_FORMAT "O"
#define PAIR_TARGET_ARGUMENT(target) &(target).buffer,

#endif

// Starts found in the target's first memory; false with an error set when
// that cannot be had.
bool start_pairs(PairTarget &target, Coordinates &found);

// The method's result for the pairs found, whose x lie in x_begin ..
// x_end-1 (new reference), or null with an error set; releases what found
// and the target hold.
PyObject *finish_pairs(PairTarget &target, Coordinates &found, int x_begin, int x_end);

#ifdef PYPY_VERSION
// Puts the Python functions in place of the list methods in module's
// namespace (importing pixtra._shapelut_lists); false with an error set when
// that fails.
bool install_list_methods(PyObject *module);
#endif

}  // namespace pixtra::shapelut
