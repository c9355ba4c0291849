"""_rastercalc as a module: its namespace, the kernel frame over the records'
rows (layouts, aliasing, sizes), argument errors and rejected handles."""

import ctypes
import importlib.util
import subprocess
import sys
import textwrap

import pytest

from pixtra import _rastercalc, imagecore

from rastercalc_reference import (
    KERNELS, UNARY, bits_of_float, bits_of_int, cell_matches, input_pairs, mismatches,
    python_cell, python_reference,
)
from rastercalc_support import bits_of, image_of, mode_of, raw_bytes, run

SENTINEL = 0xAB


def test_namespace_holds_the_methods_then_the_kernels_in_table_order():
    names = [name for name in vars(_rastercalc) if not (name.startswith("__") and name.endswith("__"))]
    assert names == ["unop", "binop", *KERNELS]


def test_kernel_handles_are_distinct_nonzero_ints():
    handles = [getattr(_rastercalc, name) for name in KERNELS]
    assert all(type(h) is int and h != 0 for h in handles)
    assert len(set(handles)) == len(KERNELS)



# In a child, the import's n-th allocation made to fail (CPython's _testcapi),
# for n = 1, 2, ... until an import succeeds: the number of kernels of the
# first module made.
FIRST_MODULE_UNDER_FAILING_ALLOCATIONS = textwrap.dedent("""
    import _imp, importlib.util, _testcapi
    found = importlib.util.find_spec("pixtra._rastercalc")
    fail, stop, create = _testcapi.set_nomemory, _testcapi.remove_mem_hooks, _imp.create_dynamic
    for n in range(1, 5000):
        fail(n, n + 1)
        try:
            module = create(found)
        except MemoryError:
            stop()
            continue
        stop()
        print(n, sum(name.endswith(("_I", "_F")) for name in vars(module)))
        break
""")


@pytest.mark.skipif(sys.implementation.name != "cpython" or importlib.util.find_spec("_testcapi") is None,
                    reason="needs CPython's _testcapi")
def test_an_import_that_cannot_publish_a_kernel_fails_with_the_error():
    child = subprocess.run([sys.executable, "-c", FIRST_MODULE_UNDER_FAILING_ALLOCATIONS],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    attempts, kernels = map(int, child.stdout.split())
    assert kernels == len(KERNELS)
    assert attempts > len(KERNELS)  # each kernel's handle is an allocation that failed once

# Images of 19 x 3 cells: wide enough for whole vectors and a tail in each
# row. Their cells are a spread of the special and random input pairs.
WIDTH, HEIGHT = 19, 3
CELLS = {
    family: tuple(cells[::29][: WIDTH * HEIGHT] for cells in input_pairs(family))
    for family in ("I", "F")
}


def _cells(kernel):
    return CELLS[mode_of(kernel)]


def _check(kernel, got, a, b):
    assert mismatches(kernel, a, b, got, python_reference(kernel, a, b)) == []


SAMPLE_KERNELS = ["sub_I", "lshift_I", "div_I", "neg_I", "div_F", "mod_F", "abs_F"]

LAYOUTS = {
    "block": {},
    "padded": {"padding": 12},
    "padded-more": {"padding": 20},
    "separate": {"separate_rows": True},
}


def _filled(mode, bits, layout):
    """An image whose padding bytes hold a sentinel, then the cells."""
    image = imagecore.new(mode, WIDTH, HEIGHT, **LAYOUTS[layout])
    if image.has_block:
        ctypes.memset(image.record.block, SENTINEL, image.stride * HEIGHT)
    image.frombytes(image_of(mode, bits, WIDTH).tobytes())
    return image


@pytest.mark.parametrize("kernel", SAMPLE_KERNELS)
@pytest.mark.parametrize("layouts", [
    ("padded", "block", "padded-more"),
    ("separate", "padded", "block"),
    ("block", "separate", "separate"),
], ids="-".join)
def test_rows_are_found_through_each_records_row_table(kernel, layouts):
    mode = mode_of(kernel)
    a, b = _cells(kernel)
    out_layout, a_layout, b_layout = layouts
    out = _filled(mode, [0] * len(a), out_layout)
    inputs = [_filled(mode, a, a_layout), _filled(mode, b, b_layout)][: 1 if kernel in UNARY else 2]
    before = [raw_bytes(image) for image in inputs]
    run(kernel, out, *inputs)
    _check(kernel, bits_of(out), a, b)
    assert [raw_bytes(image) for image in inputs] == before
    raw = raw_bytes(out)
    padding = b"".join(raw[y * out.stride + WIDTH * 4:(y + 1) * out.stride] for y in range(HEIGHT))
    assert padding == bytes([SENTINEL]) * len(padding)


# Which of two images (holding a and b) are the output and the inputs.
ALIASINGS = {"out=in": (0, 0), "out=in1": (0, 0, 1), "out=in2": (1, 0, 1), "out=in1=in2": (0, 0, 0)}


@pytest.mark.parametrize("kernel, aliasing", [
    (kernel, aliasing)
    for kernel in SAMPLE_KERNELS
    for aliasing in (["out=in"] if kernel in UNARY else ["out=in1", "out=in2", "out=in1=in2"])
])
def test_output_may_be_an_input(kernel, aliasing):
    mode = mode_of(kernel)
    a, b = _cells(kernel)
    if aliasing == "out=in1=in2":
        b = a
    images = [image_of(mode, a, WIDTH), image_of(mode, b, WIDTH)]
    positions = ALIASINGS[aliasing]
    run(kernel, *[images[i] for i in positions])
    _check(kernel, bits_of(images[positions[0]]), a, b)


def _in_order(kernel, cells, stride, out_x, in_xs, width, height):
    """The frame's stated order on one list of cells: row by row, cell by
    cell, the inputs at a position read, then the output there written."""
    cells = list(cells)
    for y in range(height):
        row = y * stride
        for x in range(width):
            cells[row + out_x + x] = python_cell(kernel, *(cells[row + i + x] for i in in_xs))
    return cells


# Windows of one image: the output's column, then the inputs' columns. Ahead:
# the output starts right of an input, so cells the loop writes are read
# later as input; behind: left of it, so they were read before.
UNARY_WINDOWS = {
    "ahead-1": (1, (0,)), "ahead-3": (3, (0,)), "ahead-9": (9, (0,)),
    "behind-1": (0, (1,)), "behind-5": (0, (5,)),
}
BINARY_WINDOWS = {
    "ahead-1-of-in1": (1, (0, 6)), "ahead-2-of-in2": (2, (6, 0)),
    "behind-1-of-in1": (0, (1, 6)), "between": (2, (0, 5)),
}


@pytest.mark.parametrize("kernel, windows", [
    (kernel, windows)
    for kernel in ["neg_I", "abs_F", "sub_I", "div_I", "add_F"]
    for windows in (UNARY_WINDOWS if kernel in UNARY else BINARY_WINDOWS)
])
def test_output_overlapping_an_input_at_an_offset_gives_the_in_order_result(kernel, windows):
    out_x, in_xs = {**UNARY_WINDOWS, **BINARY_WINDOWS}[windows]
    mode = mode_of(kernel)
    stride = WIDTH + max(out_x, *in_xs)
    a, b = input_pairs(mode)
    cells = [x if i % 2 else y for i, (x, y) in enumerate(zip(a, b))][: stride * HEIGHT]
    base = image_of(mode, cells, stride)
    out, *inputs = (base.window(x, 0, WIDTH, HEIGHT) for x in (out_x, *in_xs))
    run(kernel, out, *inputs)
    want = _in_order(kernel, cells, stride, out_x, in_xs, WIDTH, HEIGHT)
    assert [i for i, (g, w) in enumerate(zip(bits_of(base), want)) if not cell_matches(kernel, g, w)] == []


@pytest.mark.parametrize("inputs_say", ["larger", "empty"])
@pytest.mark.parametrize("kernel", ["add_I", "pow_F", "abs_I"])
def test_only_the_outputs_size_is_consulted(kernel, inputs_say):
    """Inputs hold 4 more columns and 3 more rows of 1s beyond a and b; their
    records give that size or claim to be empty."""
    mode = mode_of(kernel)
    big_width, big_height = WIDTH + 4, HEIGHT + 3
    a, b = _cells(kernel)
    filler = bits_of_int(1) if mode == "I" else bits_of_float(1.0)

    def bigger(cells):
        rows = [cells[y * WIDTH:(y + 1) * WIDTH] + [filler] * 4 for y in range(HEIGHT)]
        rows += [[filler] * big_width] * (big_height - HEIGHT)
        return image_of(mode, [c for row in rows for c in row], big_width)

    inputs = [bigger(a), bigger(b)][: 1 if kernel in UNARY else 2]
    before = [image.tobytes() for image in inputs]
    out = image_of(mode, [0] * len(a), WIDTH)
    if inputs_say == "empty":
        for image in inputs:
            image.record.width = image.record.height = 0
    run(kernel, out, *inputs)
    for image in inputs:
        image.record.width, image.record.height = big_width, big_height
    _check(kernel, bits_of(out), a, b)
    assert [image.tobytes() for image in inputs] == before


@pytest.mark.parametrize("field, value", [
    ("height", 0), ("width", 0), ("height", -1), ("width", -2147483648),
])
@pytest.mark.parametrize("kernel", ["add_I", "neg_F"])
def test_an_empty_output_leaves_every_record_untouched(kernel, field, value):
    mode = mode_of(kernel)
    a, b = _cells(kernel)
    out = _filled(mode, [0] * len(a), "padded")
    inputs = [image_of(mode, a, WIDTH), image_of(mode, b, WIDTH)][: 1 if kernel in UNARY else 2]
    images = [out, *inputs]
    before = [raw_bytes(image) for image in images]
    setattr(out.record, field, value)
    run(kernel, out, *inputs)
    setattr(out.record, field, WIDTH if field == "width" else HEIGHT)
    assert [raw_bytes(image) for image in images] == before


# -- arguments and rejected handles ------------------------------------------------

@pytest.fixture
def images():
    """An int output full of sentinel cells and two int inputs."""
    out = image_of("I", [0x5A5A5A5A] * 4, 2)
    return out, image_of("I", [1, 2, 3, 4], 2), image_of("I", [5, 6, 7, 8], 2)


@pytest.mark.parametrize("method, args, error", [
    pytest.param("unop", (), TypeError, id="unop-no-arguments"),
    pytest.param("unop", (1, 2), TypeError, id="unop-two"),
    pytest.param("unop", (1, 2, 3, 4), TypeError, id="unop-four"),
    pytest.param("binop", (1, 2, 3), TypeError, id="binop-three"),
    pytest.param("binop", (1, 2, 3, 4, 5), TypeError, id="binop-five"),
    pytest.param("unop", ("abs_I", 1, 1), TypeError, id="unop-name-for-handle"),
    pytest.param("unop", (1.0, 1, 1), TypeError, id="unop-float"),
    pytest.param("binop", (1, 1, None, 1), TypeError, id="binop-none"),
    pytest.param("binop", (1, 1, 1, 2**64), OverflowError, id="binop-too-large"),
])
def test_bad_arguments_raise_the_conversions_error(method, args, error):
    with pytest.raises(error):
        getattr(_rastercalc, method)(*args)


def test_keyword_arguments_are_refused(images):
    out, a, _ = images
    with pytest.raises(TypeError):
        _rastercalc.unop(_rastercalc.abs_I, out.handle, in_=a.handle)
    assert bits_of(out) == [0x5A5A5A5A] * 4


def _not_a_kernel():
    handles = [getattr(_rastercalc, name) for name in KERNELS]
    return [0, 1, -1, max(handles) + 1, min(handles) - 16, id(_rastercalc)]


@pytest.mark.parametrize("method", ["unop", "binop"])
@pytest.mark.parametrize("handle", _not_a_kernel(), ids=["0", "1", "-1", "past-last", "before-first", "object-id"])
def test_a_handle_not_in_the_table_is_refused(images, method, handle):
    out, a, b = images
    args = (out.handle, a.handle) if method == "unop" else (out.handle, a.handle, b.handle)
    with pytest.raises(ValueError, match="kernel"):
        getattr(_rastercalc, method)(handle, *args)
    assert bits_of(out) == [0x5A5A5A5A] * 4


@pytest.mark.parametrize("method, kernel", [
    ("unop", "add_I"), ("unop", "pow_F"), ("binop", "abs_I"), ("binop", "neg_F"),
])
def test_a_kernel_of_the_other_arity_is_refused(images, method, kernel):
    out, a, b = images
    args = (out.handle, a.handle) if method == "unop" else (out.handle, a.handle, b.handle)
    with pytest.raises(ValueError, match=kernel):
        getattr(_rastercalc, method)(getattr(_rastercalc, kernel), *args)
    assert bits_of(out) == [0x5A5A5A5A] * 4


@pytest.mark.parametrize("method, kernel, zero_at", [
    ("unop", "neg_I", 0), ("unop", "neg_I", 1),
    ("binop", "add_I", 0), ("binop", "add_I", 1), ("binop", "add_I", 2),
])
def test_an_image_handle_of_0_is_refused(images, method, kernel, zero_at):
    out, a, b = images
    handles = [out.handle, a.handle, b.handle][: 2 if method == "unop" else 3]
    handles[zero_at] = 0
    with pytest.raises(ValueError, match="image handle is 0"):
        getattr(_rastercalc, method)(getattr(_rastercalc, kernel), *handles)
    assert bits_of(out) == [0x5A5A5A5A] * 4
    assert bits_of(a) == [1, 2, 3, 4] and bits_of(b) == [5, 6, 7, 8]
