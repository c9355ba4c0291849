"""The 17 kernels on 32-bit float cells: edge cases (signed zeros, NaNs,
division by zero, the float 1.0 of comparisons). The bit-for-bit
comparison with independent references is in test_rastercalc_reference.py."""

import pytest

from rastercalc_reference import (
    MAX_FINITE, MIN_NORMAL, MIN_SUBNORMAL, NEG_QNAN, PAYLOAD_NAN, QNAN, SIGN, bits_of_float,
    cell_matches,
)
from rastercalc_support import compute

INF = float("inf")
NAN = QNAN  # where a kernel's NaN payload is free, any NaN matches this

# (kernel, a, b, result): floats are values, ints are exact bit patterns; b
# is ignored by unary kernels. Results are compared as bits, so a comparison
# must write the float 1.0 (0x3f800000), not the integer 1.
CASES = [
    ("abs_F", -0.0, 0.0, 0.0),
    ("abs_F", -3.5, 0.0, 3.5),
    ("abs_F", -INF, 0.0, INF),
    ("abs_F", NEG_QNAN, 0.0, QNAN),
    ("neg_F", 0.0, 0.0, -0.0),
    ("neg_F", -3.5, 0.0, 3.5),
    ("neg_F", PAYLOAD_NAN, 0.0, PAYLOAD_NAN | SIGN),
    ("add_F", 1.0, 2.0, 3.0),
    ("add_F", -0.0, -0.0, -0.0),
    ("add_F", 0.0, -0.0, 0.0),
    ("add_F", INF, -INF, NAN),
    ("add_F", MAX_FINITE, MAX_FINITE, INF),
    ("sub_F", -0.0, 0.0, -0.0),
    ("sub_F", 1.0, 1.0, 0.0),
    ("diff_F", 1.0, 3.0, 2.0),
    ("diff_F", -0.0, 0.0, 0.0),
    ("diff_F", INF, INF, NAN),
    ("mul_F", -0.0, 5.0, -0.0),
    ("mul_F", 0.0, INF, NAN),
    ("mul_F", MIN_NORMAL, 0.5, 0x00400000),  # subnormal result, not flushed
    ("mul_F", MIN_SUBNORMAL, 3.0, 0x00000003),  # subnormal input, not flushed
    ("div_F", 1.0, 0.0, 0.0),
    ("div_F", 1.0, -0.0, 0.0),
    ("div_F", -1.0, -0.0, 0.0),
    ("div_F", 1.0, NAN, NAN),
    ("div_F", NAN, 0.0, 0.0),
    ("div_F", 0.0, 0.0, 0.0),
    ("div_F", -1.0, INF, -0.0),
    ("div_F", 1.0, 4.0, 0.25),
    ("mod_F", 5.5, 2.0, 1.5),
    ("mod_F", -5.5, 2.0, -1.5),
    ("mod_F", 5.5, -2.0, 1.5),
    ("mod_F", 5.5, 0.0, 0.0),
    ("mod_F", 5.5, -0.0, 0.0),
    ("mod_F", INF, 0.0, 0.0),
    ("mod_F", INF, 2.0, NAN),
    ("mod_F", 5.5, INF, 5.5),
    ("mod_F", -0.0, 2.0, -0.0),
    ("mod_F", 1.0, NAN, NAN),
    ("min_F", 1.0, 2.0, 1.0),
    ("min_F", NAN, 1.0, 1.0),
    ("min_F", 1.0, PAYLOAD_NAN, PAYLOAD_NAN),
    ("min_F", 0.0, -0.0, -0.0),
    ("min_F", -0.0, 0.0, 0.0),
    ("max_F", 2.0, 1.0, 2.0),
    ("max_F", NAN, 1.0, 1.0),
    ("max_F", 1.0, PAYLOAD_NAN, PAYLOAD_NAN),
    ("max_F", 0.0, -0.0, -0.0),
    ("pow_F", 2.0, 10.0, 1024.0),
    ("pow_F", -2.0, 3.0, -8.0),
    ("pow_F", 4.0, 0.5, 2.0),
    ("pow_F", -8.0, 1.0 / 3.0, NAN),
    ("pow_F", 2.0, 128.0, INF),
    ("pow_F", 0.0, -1.0, INF),
    ("pow_F", -0.0, -1.0, -INF),
    ("pow_F", NAN, 0.0, 1.0),
    ("pow_F", 1.0, NAN, 1.0),
    ("eq_F", 2.0, 2.0, 1.0),
    ("eq_F", NAN, NAN, 0.0),
    ("eq_F", 0.0, -0.0, 1.0),
    ("ne_F", NAN, NAN, 1.0),
    ("ne_F", 1.0, 1.0, 0.0),
    ("lt_F", -0.0, 0.0, 0.0),
    ("lt_F", NAN, 1.0, 0.0),
    ("lt_F", -INF, INF, 1.0),
    ("le_F", -0.0, 0.0, 1.0),
    ("le_F", NAN, NAN, 0.0),
    ("gt_F", 1.0, NAN, 0.0),
    ("gt_F", INF, MAX_FINITE, 1.0),
    ("ge_F", 2.0, 2.0, 1.0),
    ("ge_F", NAN, 1.0, 0.0),
]


def _bits(value):
    return value if isinstance(value, int) else bits_of_float(value)


def _shown(value):
    return f"{value:#x}" if isinstance(value, int) else repr(value)


def _case_id(case):
    kernel, a, b, _ = case
    return f"{kernel}({_shown(a)},{_shown(b)})"


@pytest.mark.parametrize("kernel, a, b, result", CASES, ids=[_case_id(c) for c in CASES])
def test_kernel_cell(kernel, a, b, result):
    (got,) = compute(kernel, [_bits(a)], [_bits(b)])
    assert cell_matches(kernel, got, _bits(result)), f"{kernel} gave {got:#010x}"
