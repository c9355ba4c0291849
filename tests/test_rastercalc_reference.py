"""Every kernel against independent references (plain Python, and numpy
where it is installed), bit for bit, over the special values of its family
and random cells, on rows wide enough for the vectorised loops."""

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
