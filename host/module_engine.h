// The engine choice (engine_choice.h) as a module makes it at import: the
// name of the engine it runs is stored in its namespace as __engine__, so
// that callers (the benchmarks, the tests) can ask which one ran.
#pragma once

#include "engine_choice.h"
#include "python_host.h"

namespace pixtra {

// The engine of fastest_first that module runs, or null with ValueError set
// when PIXTRA_DISABLE_ENGINES cannot be used, or the error of storing the
// name.
template <class Engine>
const Engine *choose_module_engine(PyObject *module, std::span<const Engine *const> fastest_first) {
    const DisabledEngines disabled = disabled_engines_of_environment();
    if (!disabled.problem.empty()) {
        PyErr_SetString(PyExc_ValueError, disabled.problem.c_str());
        return nullptr;
    }
    const Engine &engine = first_usable(fastest_first, cpu_features(), disabled);
    PyObject *name = PyUnicode_FromString(engine.name);
    if (name == nullptr || PyDict_SetItemString(PyModule_GetDict(module), "__engine__", name) < 0) {
        Py_XDECREF(name);
        return nullptr;
    }
    Py_DECREF(name);
    return &engine;
}

}  // namespace pixtra
