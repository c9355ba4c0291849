// _shapelut: binary morphology of single-band 8-bit images by 512-entry
// lookup tables over 3x3 neighbourhoods, and listing of set pixels.
#include "python_host.h"

#include "engine.h"
#include "lut_apply.h"
#include "module_engine.h"
#include "neighbourhood.h"
#include "pair_list.h"
#include "pixel_lists.h"
#include "row_overlap.h"

namespace pixtra::shapelut {
namespace {

// The engine the methods run, chosen at import.
const Engine *engine = nullptr;

// A failed conversion's own error is replaced by this one.
PyObject *argument_problem() { return fail(PyExc_RuntimeError, "Argument parsing problem"); }

PyObject *unsupported_type() { return fail(PyExc_RuntimeError, "Unsupported image type"); }

// A LUT's entries for one call, and the bytes object holding them.
struct Lut {
    PyObject *held = nullptr;  // owned
    const uint8_t *entries = nullptr;

    Lut() = default;
    Lut(const Lut &) = delete;
    Lut &operator=(const Lut &) = delete;
    ~Lut() { Py_XDECREF(held); }
};

// Takes the LUT's entries from the bytes the object really holds; false with
// the error set. On PyPy the C-level size of a bytes subclass is what its
// __len__ said when the object first crossed into C, which need not be the
// size of its data (the rest of the block is not the object's); so a
// subclass's data is copied into an exact bytes object through the runtime's
// own buffer of it, which has the true size on both runtimes.
bool take_lut(PyObject *object, Lut &lut) {
    if (!PyBytes_Check(object)) {
        fail(PyExc_RuntimeError, "The morphology LUT is not a bytes object");
        return false;
    }
    if (PyBytes_CheckExact(object)) {
        Py_INCREF(object);
        lut.held = object;
    } else {
        lut.held = PyBytes_FromObject(object);
        if (lut.held == nullptr) return false;
    }
    char *data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(lut.held, &data, &size) != 0) return false;
    if (size < lut_entries) {
        fail(PyExc_RuntimeError, "The morphology LUT has the wrong size");
        return false;
    }
    lut.entries = reinterpret_cast<const uint8_t *>(data);
    return true;
}

// Whether the methods can read the image's samples: a row8 table.
bool has_rows(const ImageRecord &image) { return image.row8 != nullptr; }

bool single_band_8bit(const ImageRecord &image) {
    return image.pixel_type == 0 && image.band_count == 1 && has_rows(image);
}

// The small counts that calls on small images return are made once and
// kept: an int built anew parses its format each time, and on PyPy an int
// made through the C API also costs a conversion each time it reaches
// Python.
constexpr int kept_counts = 256;
PyObject *kept_count[kept_counts] = {};

// The count as an int (new reference), or null with an error set.
PyObject *count_result(int count) {
    if (count >= 0 && count < kept_counts) {
        PyObject *&number = kept_count[count];
        if (number == nullptr) number = Py_BuildValue("i", count);
        Py_XINCREF(number);
        return number;
    }
    return Py_BuildValue("i", count);
}

PyObject *apply(PyObject *, PyObject *args) {
    PyObject *lut_object;
    Py_ssize_t in_handle, out_handle;
    if (!PyArg_ParseTuple(args, "Onn", &lut_object, &in_handle, &out_handle)) return argument_problem();
    Lut lut;
    if (!take_lut(lut_object, lut)) return nullptr;
    const ImageRecord *in = image_arg(in_handle, "input image", PyExc_RuntimeError);
    if (in == nullptr) return nullptr;
    const ImageRecord *out = image_arg(out_handle, "output image", PyExc_RuntimeError);
    if (out == nullptr) return nullptr;
    if (!single_band_8bit(*in) || !single_band_8bit(*out)) return unsupported_type();
    // Output rows are written while the input rows around them are still read.
    const OverlapVerdict overlap =
        in == out ? OverlapVerdict::overlap : rows_overlap(in->row8, out->row8, in->height, in->width);
    if (overlap == OverlapVerdict::unknown) return PyErr_NoMemory();
    if (overlap == OverlapVerdict::overlap) {
        return fail(PyExc_RuntimeError, "The input and output images must be different");
    }
    return count_result(apply_lut(lut.entries, *in, *out, *engine));
}

PyObject *get_on_pixels(PyObject *, PyObject *args) {
    PairTarget target;
    Py_ssize_t handle;
    if (!PyArg_ParseTuple(args, PAIR_TARGET_FORMAT "n", PAIR_TARGET_ARGUMENT(target) &handle)) {
        return argument_problem();
    }
    const ImageRecord *image = image_arg(handle, "image", PyExc_RuntimeError);
    if (image == nullptr) return nullptr;
    if (!has_rows(*image)) return unsupported_type();
    return on_pixels_list(*image, *engine, target);
}

PyObject *match(PyObject *, PyObject *args) {
    PairTarget target;
    PyObject *lut_object;
    Py_ssize_t handle;
    if (!PyArg_ParseTuple(args, PAIR_TARGET_FORMAT "On", PAIR_TARGET_ARGUMENT(target) &lut_object, &handle)) {
        return argument_problem();
    }
    Lut lut;
    if (!take_lut(lut_object, lut)) return nullptr;
    const ImageRecord *image = image_arg(handle, "image", PyExc_RuntimeError);
    if (image == nullptr) return nullptr;
    if (!single_band_8bit(*image)) return unsupported_type();
    return matching_pixels_list(lut.entries, *image, *engine, target);
}

PyMethodDef methods[] = {
    {"apply", apply, METH_VARARGS, nullptr},
    {"get_on_pixels", get_on_pixels, METH_VARARGS, nullptr},
    {"match", match, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "_shapelut", "A module for doing image morphology", -1, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace pixtra::shapelut

PyMODINIT_FUNC PyInit__shapelut() {
    using namespace pixtra;
    PyObject *module = create_module(&shapelut::definition);
    if (module == nullptr) return nullptr;
    shapelut::engine = choose_module_engine(module, shapelut::built_engines());
    if (shapelut::engine == nullptr) {
        Py_DECREF(module);
        return nullptr;
    }
#ifdef PYPY_VERSION
    if (!shapelut::install_list_methods(module)) {
        Py_DECREF(module);
        return nullptr;
    }
#endif
    PyObject *version = PyUnicode_FromString("0.1");
    if (version == nullptr || PyDict_SetItemString(PyModule_GetDict(module), "__version", version) < 0) {
        Py_XDECREF(version);
        Py_DECREF(module);
        return nullptr;
    }
    Py_DECREF(version);
    return module;
}
