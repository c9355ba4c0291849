// Conventions every extension module of the library shares with its Python
// host: the C API version modules are created with, and small helpers for
// results and errors. Works unchanged for CPython and PyPy's cpyext.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "image_record.h"

namespace pixtra {

// The C API version modules are created with.
inline constexpr int host_api_version = 1013;

inline PyObject *create_module(PyModuleDef *definition) {
    return PyModule_Create2(definition, host_api_version);
}

// New reference to None.
inline PyObject *none_result() {
    Py_INCREF(Py_None);
    return Py_None;
}

// Sets exc with message and returns null, for `return fail(...)`.
inline PyObject *fail(PyObject *exc, const char *message) {
    PyErr_SetString(exc, message);
    return nullptr;
}

// Converts a handle argument to a record; a handle of 0 raises exc with a
// message naming the handle (what: "input image", "image", ...) and gives
// null, before anything reads a record.
inline ImageRecord *image_arg(Py_ssize_t handle, const char *what, PyObject *exc) {
    if (handle == 0) {
        PyErr_Format(exc, "%s handle is 0 (no image)", what);
        return nullptr;
    }
    return image_from_handle(handle);
}

}  // namespace pixtra
