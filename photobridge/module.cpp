// _photobridge: at import, finds Tcl and Tk in the process; `tkinit` adds the
// photo commands to a Tcl interpreter.
#include "python_host.h"

#include <cstdint>

#include "discovery.h"
#include "photo_commands.h"

namespace pixtra {
namespace {

// The bindings of the interpreters tkinit was given, one for each pair of
// libraries.
BindingStore bindings;

// tkinter brings Tcl and Tk into the process; then they are searched for.
bool discover_routines() {
    PyObject *tkinter = PyImport_ImportModule("tkinter");
    if (tkinter == nullptr) return false;
    Py_DECREF(tkinter);
    const DiscoveryResult result = find_routines(platform_modules());
    if (!result.found) {
        PyErr_SetString(PyExc_RuntimeError, result.message);
        return false;
    }
    return true;
}

// How the commands find a Tk loaded into an interpreter bound without one.
DiscoveryResult find_tk(const TclRoutines &tcl, Tcl_Interp *interp, TkRoutines &tk) {
    return bind_tk(platform_modules(), tcl, interp, tk);
}

// The address an int names, or null with the error set (or not, for 0).
// A negative int is taken as its two's complement, as CPython's
// PyLong_AsVoidPtr takes it and PyPy's does not, so both refuse -1 alike.
void *address_arg(PyObject *number) {
    if (PyLong_Check(number)) {
        const long long value = PyLong_AsLongLong(number);
        if (value < 0 && !PyErr_Occurred()) return reinterpret_cast<void *>(static_cast<std::intptr_t>(value));
        PyErr_Clear();  // beyond long long: PyLong_AsVoidPtr decides
    }
    return PyLong_AsVoidPtr(number);
}

// The interpreter of tkinter's default root (the first Tk() made while
// there is none, until it is destroyed), or null when there is none or it
// cannot be had.
void *default_root_interp() {
    PyObject *tkinter = PyImport_ImportModule("tkinter");
    PyObject *root = tkinter != nullptr ? PyObject_GetAttrString(tkinter, "_default_root") : nullptr;
    PyObject *app = root != nullptr && root != Py_None ? PyObject_GetAttrString(root, "tk") : nullptr;
    PyObject *address = app != nullptr ? PyObject_CallMethod(app, "interpaddr", nullptr) : nullptr;
    void *interp = address != nullptr && PyLong_Check(address) ? PyLong_AsVoidPtr(address) : nullptr;
    Py_XDECREF(address);
    Py_XDECREF(app);
    Py_XDECREF(root);
    Py_XDECREF(tkinter);
    PyErr_Clear();
    return interp;
}

// Whether the interpreter surely belongs to another thread: it is the
// default root's, which runs Tk in its own thread, while this thread runs no
// Tk application. Any other interpreter (one without Tk, say) cannot be
// told so without calling into it.
bool of_another_thread(void *interp) {
    return interp == default_root_interp() && !thread_runs_tk(platform_modules());
}

PyObject *refused(const char *reason) {
    PyErr_Format(PyExc_RuntimeError, "tkinit: %s", reason);
    return nullptr;
}

// tkinit(interp): interp is the interpreter's address, as tkinter's
// `tk.interpaddr()` gives it. The commands are bound to the interpreter's
// own Tcl and Tk, whichever of the loaded ones those are; an address that
// is no interpreter as far as can be told without faulting, an interpreter
// whose Tcl library cannot be told (or is not one) or of a Tcl version not
// supported, and a call from a thread that is surely not the interpreter's,
// are refused with a RuntimeError, and no command is created.
PyObject *tkinit(PyObject *, PyObject *args) {
    PyObject *address;
    if (!PyArg_ParseTuple(args, "O", &address)) return nullptr;
    void *interp = address_arg(address);
    if (interp == nullptr) {
        if (PyErr_Occurred()) return nullptr;
        return fail(PyExc_ValueError, "tkinit: interpreter address is 0");
    }
    // A Tcl interpreter must be used only in its own thread: any call into it
    // while that thread runs it may crash the process.
    if (of_another_thread(interp)) {
        return refused("called from a thread other than the interpreter's; a Tcl interpreter may be used "
                       "only in its own thread");
    }
    auto *tcl_interp = static_cast<Tcl_Interp *>(interp);
    InterpreterBinding binding{{}, find_tk};
    const DiscoveryResult bound = bind_interpreter(platform_modules(), tcl_interp, binding.routines);
    if (!bound.found) return refused(bound.message);
    InterpreterBinding *kept = keep_binding(bindings, binding);
    if (kept == nullptr) return refused("too many different pairs of Tcl and Tk libraries in one process");
    register_photo_commands(tcl_interp, *kept);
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
