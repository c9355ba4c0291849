"""Every kernel against independent references (plain Python, and numpy
where it is installed), bit for bit, over the special values of its family
and random cells, on rows wide enough for the vectorised loops; the integer
division kernels also on every row width that ends their vector loops
differently."""

import pytest

from rastercalc_reference import (
    FLOAT_KERNELS, INT_KERNELS, input_pairs, mismatches, numpy_reference, python_reference,
)
from rastercalc_support import compute

REFERENCES = {"python": python_reference, "numpy": numpy_reference}
INPUTS = {"I": input_pairs("I"), "F": input_pairs("F")}


@pytest.mark.parametrize("reference", sorted(REFERENCES))
@pytest.mark.parametrize("kernel", INT_KERNELS + FLOAT_KERNELS)
def test_kernel_matches_reference(kernel, reference):
    if reference == "numpy":
        pytest.importorskip("numpy")
    a, b = INPUTS[kernel[-1]]
    got = compute(kernel, a, b, width=37)
    want = REFERENCES[reference](kernel, a, b)
    assert mismatches(kernel, a, b, got, want)[:10] == []


# Up to twice the widest vector (8 cells) and one more: every split of a row
# into whole vectors, a shorter vector and single cells.
DIVISION_WIDTHS = range(1, 2 * 8 + 2)


@pytest.fixture(scope="module")
def division_references():
    a, b = INPUTS["I"]
    return {kernel: python_reference(kernel, a, b) for kernel in ("div_I", "mod_I")}


@pytest.mark.parametrize("separate_rows", [False, True], ids=["block", "separate-rows"])
@pytest.mark.parametrize("width", DIVISION_WIDTHS)
@pytest.mark.parametrize("kernel", ["div_I", "mod_I"])
def test_division_on_every_row_width(kernel, width, separate_rows, division_references):
    a, b = INPUTS["I"]
    got = compute(kernel, a, b, width=width, separate_rows=separate_rows)
    assert mismatches(kernel, a, b, got, division_references[kernel])[:10] == []
