// _photobridge: at import, finds Tcl and Tk in the process; `tkinit` adds the
// photo commands to a Tcl interpreter.
#include "python_host.h"

#include "discovery.h"
#include "photo_commands.h"

namespace pixtra {
namespace {

// tkinter brings Tcl and Tk into the process; then they are searched for.
bool discover_routines() {
    PyObject *tkinter = PyImport_ImportModule("tkinter");
    if (tkinter == nullptr) return false;
    Py_DECREF(tkinter);
    const DiscoveryResult result = find_routines(platform_modules(), routines);
    if (!result.found) {
        PyErr_SetString(PyExc_RuntimeError, result.message);
        return false;
    }
    return true;
}

// tkinit(interp): interp is the interpreter's address, as tkinter's
// `tk.interpaddr()` gives it.
PyObject *tkinit(PyObject *, PyObject *args) {
    PyObject *address;
    if (!PyArg_ParseTuple(args, "O", &address)) return nullptr;
    void *interp = PyLong_AsVoidPtr(address);
    if (interp == nullptr) {
        if (PyErr_Occurred()) return nullptr;
        return fail(PyExc_ValueError, "tkinit: interpreter address is 0");
    }
    register_photo_commands(static_cast<Tcl_Interp *>(interp));
    return none_result();
}

PyMethodDef methods[] = {
    {"tkinit", tkinit, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "_photobridge", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace pixtra

PyMODINIT_FUNC PyInit__photobridge() {
    PyObject *module = pixtra::create_module(&pixtra::definition);
    if (module == nullptr) return nullptr;
    if (!pixtra::discover_routines()) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
