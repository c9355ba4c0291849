"""The 23 kernels on signed 32-bit cells: edge cases. The bit-for-bit
comparison with independent references is in test_rastercalc_reference.py."""

import pytest

from rastercalc_reference import (
    INT_MAX, INT_MIN, ZERO_TO_NEGATIVE, bits_of_int, cell_matches,
)
from rastercalc_support import compute

# (kernel, a, b, result); b is ignored by unary kernels, and a tuple result
# lists every acceptable value.
CASES = [
    ("abs_I", -5, 0, 5),
    ("abs_I", INT_MIN, 0, INT_MIN),
    ("neg_I", 5, 0, -5),
    ("neg_I", INT_MIN, 0, INT_MIN),
    ("add_I", INT_MAX, 1, INT_MIN),
    ("add_I", -1, -1, -2),
    ("sub_I", INT_MIN, 1, INT_MAX),
    ("diff_I", 3, 10, 7),
    ("diff_I", INT_MAX, -1, INT_MIN),
    ("mul_I", 65536, 65536, 0),
    ("mul_I", INT_MAX, 2, -2),
    ("mul_I", -3, 7, -21),
    ("div_I", -7, 2, -3),
    ("div_I", 7, -2, -3),
    ("div_I", 7, 0, 0),
    ("div_I", 0, 0, 0),
    ("div_I", INT_MIN, -1, INT_MIN),
    ("div_I", INT_MIN, 1, INT_MIN),
    ("mod_I", -7, 2, -1),
    ("mod_I", 7, -2, 1),
    ("mod_I", 7, 0, 0),
    ("mod_I", INT_MIN, -1, 0),
    ("mod_I", -7, -1, 0),
    ("min_I", INT_MIN, INT_MAX, INT_MIN),
    ("min_I", -1, 1, -1),
    ("max_I", -1, 1, 1),
    ("max_I", INT_MIN, INT_MAX, INT_MAX),
    ("pow_I", 3, 4, 81),
    ("pow_I", 2, 30, 1 << 30),
    ("pow_I", -2, 3, -7),
    ("pow_I", -1, 3, 0),
    ("pow_I", -1, 2, 1),
    ("pow_I", -1, INT_MAX, 0),
    ("pow_I", 1, INT_MIN, 1),
    ("pow_I", 2, 31, INT_MAX),
    ("pow_I", 10, 10, INT_MAX),
    ("pow_I", -2, 31, -2147483647),
    ("pow_I", -2, 33, INT_MIN),
    ("pow_I", 2, -1, 1),
    ("pow_I", 4, -1, 0),
    ("pow_I", -2, -1, 0),
    ("pow_I", 0, 0, 1),
    ("pow_I", 0, -1, ZERO_TO_NEGATIVE),
    ("invert_I", 0, 0, -1),
    ("invert_I", INT_MIN, 0, INT_MAX),
    ("and_I", 0x0F0F, 0x00FF, 0x000F),
    ("and_I", -1, INT_MIN, INT_MIN),
    ("or_I", 0x0F0F, 0x00FF, 0x0FFF),
    ("xor_I", 0x0F0F, 0x00FF, 0x0FF0),
    ("xor_I", -1, INT_MAX, INT_MIN),
    ("lshift_I", 1, 33, 2),
    ("lshift_I", 1, -1, INT_MIN),
    ("lshift_I", 1, 32, 1),
    ("lshift_I", 1, 31, INT_MIN),
    ("lshift_I", 0x40000001, 2, 4),
    ("lshift_I", -1, 4, -16),
    ("rshift_I", -8, 1, -4),
    ("rshift_I", -8, 32, -8),
    ("rshift_I", -1, 31, -1),
    ("rshift_I", INT_MIN, 31, -1),
    ("rshift_I", 16, 33, 8),
    ("rshift_I", INT_MAX, 30, 1),
    ("eq_I", 5, 5, 1),
    ("eq_I", 5, 6, 0),
    ("ne_I", 5, 6, 1),
    ("ne_I", -1, -1, 0),
    ("lt_I", INT_MIN, INT_MAX, 1),
    ("lt_I", 3, 3, 0),
    ("le_I", 3, 3, 1),
    ("le_I", 0, -1, 0),
    ("gt_I", -1, 0, 0),
    ("gt_I", INT_MAX, INT_MIN, 1),
    ("ge_I", 3, 3, 1),
    ("ge_I", INT_MIN, -1, 0),
]


def _case_id(case):
    kernel, a, b, _ = case
    return f"{kernel}({a},{b})"


@pytest.mark.parametrize("kernel, a, b, result", CASES, ids=[_case_id(c) for c in CASES])
def test_kernel_cell(kernel, a, b, result):
    want = tuple(map(bits_of_int, result)) if isinstance(result, tuple) else bits_of_int(result)
    (got,) = compute(kernel, [bits_of_int(a)], [bits_of_int(b)])
    assert cell_matches(kernel, got, want), f"{kernel}({a}, {b}) gave {got:#x}"
