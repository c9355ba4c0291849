// _rastercalc: whole-image arithmetic. The kernels are published as integer
// handles; unop and binop run the kernel a handle names over image records.
#include "python_host.h"

#include "kernel_loops.h"
#include "kernel_table.h"
#include "module_engine.h"

namespace pixtra::rastercalc {
namespace {

// The loop of the kernel a handle names, checked against the loop tables and
// the arity the method runs; raises ValueError and gives null otherwise, so
// that no address that merely came from Python is ever called.
const KernelLoop *kernel_arg(Py_ssize_t handle, Arity wanted, const char *method) {
    const auto [kernel, loop] = find_kernel(handle);
    if (kernel == nullptr) {
        PyErr_Format(PyExc_ValueError, "%s: %zd is not a kernel handle of this module", method, handle);
        return nullptr;
    }
    if (kernel->arity != wanted) {
        PyErr_Format(PyExc_ValueError, "%s takes a %s kernel; %s is %s", method,
                     wanted == Arity::unary ? "unary" : "binary", kernel->name,
                     kernel->arity == Arity::unary ? "unary (use unop)" : "binary (use binop)");
        return nullptr;
    }
    return loop;
}

PyObject *unop(PyObject *, PyObject *args) {
    Py_ssize_t op, out, in;
    if (!PyArg_ParseTuple(args, "nnn", &op, &out, &in)) return nullptr;
    const KernelLoop *loop = kernel_arg(op, Arity::unary, "unop");
    if (loop == nullptr) return nullptr;
    const ImageRecord *out_image = image_arg(out, "output image", PyExc_ValueError);
    if (out_image == nullptr) return nullptr;
    const ImageRecord *in_image = image_arg(in, "input image", PyExc_ValueError);
    if (in_image == nullptr) return nullptr;
    loop->unary(out_image, in_image);
    return none_result();
}

PyObject *binop(PyObject *, PyObject *args) {
    Py_ssize_t op, out, in1, in2;
    if (!PyArg_ParseTuple(args, "nnnn", &op, &out, &in1, &in2)) return nullptr;
    const KernelLoop *loop = kernel_arg(op, Arity::binary, "binop");
    if (loop == nullptr) return nullptr;
    const ImageRecord *out_image = image_arg(out, "output image", PyExc_ValueError);
    if (out_image == nullptr) return nullptr;
    const ImageRecord *in1_image = image_arg(in1, "first input image", PyExc_ValueError);
    if (in1_image == nullptr) return nullptr;
    const ImageRecord *in2_image = image_arg(in2, "second input image", PyExc_ValueError);
    if (in2_image == nullptr) return nullptr;
    loop->binary(out_image, in1_image, in2_image);
    return none_result();
}

// Each kernel's name bound to its loop's address in the chosen table; false,
// with the error raised, when an entry cannot be made or stored.
bool publish_kernels(PyObject *namespace_dict, const LoopTable &loops) {
    const auto kernels = kernel_table();
    for (size_t n = 0; n < kernels.size(); ++n) {
        PyObject *handle = PyLong_FromSsize_t(loop_handle(loops[n]));
        const bool stored = handle != nullptr && PyDict_SetItemString(namespace_dict, kernels[n].name, handle) == 0;
        Py_XDECREF(handle);
        if (!stored) return false;
    }
    return true;
}

PyMethodDef methods[] = {
    {"unop", unop, METH_VARARGS, nullptr},
    {"binop", binop, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "_rastercalc", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace pixtra::rastercalc

PyMODINIT_FUNC PyInit__rastercalc() {
    using namespace pixtra;
    PyObject *module = create_module(&rastercalc::definition);
    if (module == nullptr) return nullptr;
    const auto *engine = choose_module_engine(module, rastercalc::built_loop_engines());
    if (engine == nullptr || !rastercalc::publish_kernels(PyModule_GetDict(module), *engine->loops)) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
