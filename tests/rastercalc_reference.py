"""Independent references for the _rastercalc kernels, on cells given as
32-bit patterns (unsigned ints), so that NaN payloads and signed zeros are
compared exactly.

`python_reference` is plain Python (struct, math; float32 rounding through
struct), usable on every runtime. `numpy_reference` does the same with numpy
where it is installed. Both call the C library's powf through ctypes for
pow_F, since the kernel's result is by definition what powf returns.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import functools
import math
import random
import struct
import sys

INT_KERNELS = (
    "abs_I", "neg_I", "add_I", "sub_I", "diff_I", "mul_I", "div_I", "mod_I",
    "min_I", "max_I", "pow_I", "invert_I", "and_I", "or_I", "xor_I",
    "lshift_I", "rshift_I", "eq_I", "ne_I", "lt_I", "le_I", "gt_I", "ge_I",
)
FLOAT_KERNELS = (
    "abs_F", "neg_F", "add_F", "sub_F", "diff_F", "mul_F", "div_F", "mod_F",
    "min_F", "max_F", "pow_F", "eq_F", "ne_F", "lt_F", "le_F", "gt_F", "ge_F",
)
KERNELS = INT_KERNELS + FLOAT_KERNELS
UNARY = frozenset({"abs_I", "neg_I", "invert_I", "abs_F", "neg_F"})

MASK = 0xFFFFFFFF
SIGN = 0x80000000
INT_MIN, INT_MAX = -(2**31), 2**31 - 1

# Float bit patterns.
POS_ZERO, NEG_ZERO = 0x00000000, 0x80000000
ONE = 0x3F800000
POS_INF, NEG_INF = 0x7F800000, 0xFF800000
QNAN, NEG_QNAN, PAYLOAD_NAN = 0x7FC00000, 0xFFC00000, 0x7FC12345
MIN_SUBNORMAL, NEG_MAX_SUBNORMAL = 0x00000001, 0x807FFFFF
MIN_NORMAL, MAX_FINITE = 0x00800000, 0x7F7FFFFF

# Kernels whose NaN results come from the hardware or the C library, with a
# payload (and, but for diff_F, a sign) that nothing defines: there a NaN
# only has to meet a NaN. Every other result, NaN or not, is exact.
FREE_NAN = frozenset({"add_F", "sub_F", "diff_F", "mul_F", "div_F", "mod_F", "pow_F"})

# 0 to a negative power: the C library reports a domain error (0) or an
# infinite power (saturated); both are right.
ZERO_TO_NEGATIVE = (0, INT_MAX)


def signed(bits: int) -> int:
    return bits - (1 << 32) if bits & SIGN else bits


def bits_of_int(value: int) -> int:
    return value & MASK


def float_of(bits: int) -> float:
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def bits_of_float(value: float) -> int:
    """The float32 nearest to a double, as bits (overflow rounds to inf)."""
    try:
        return struct.unpack("<I", struct.pack("<f", value))[0]
    except OverflowError:
        return POS_INF if value > 0 else NEG_INF


def is_nan(bits: int) -> bool:
    return (bits & 0x7F800000) == 0x7F800000 and (bits & 0x007FFFFF) != 0


def cell_matches(kernel: str, got: int, want) -> bool:
    """Whether the kernel's cell `got` is the reference's `want` (bits, or a
    tuple of acceptable bits)."""
    if isinstance(want, tuple):
        return got in want
    if kernel in FREE_NAN and is_nan(want):
        return is_nan(got) and (kernel != "diff_F" or not got & SIGN)
    return got == want


def mismatches(kernel: str, a, b, got, want) -> list:
    """(a, b, got, want) in hex for every cell that does not match."""
    return [
        (hex(x), hex(y), hex(g), w if isinstance(w, tuple) else hex(w))
        for x, y, g, w in zip(a, b, got, want)
        if not cell_matches(kernel, g, w)
    ]


# -- powf from the C library -------------------------------------------------

@functools.lru_cache(maxsize=None)
def _c_powf():
    """The powf that pow_F calls: glibc's libm on Linux, the Universal C
    Runtime on Windows. Loaded at first use, so that importing this module
    needs neither."""
    if sys.platform == "win32":
        library = ctypes.CDLL("ucrtbase")
    else:
        library = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
    powf = library.powf
    powf.argtypes = [ctypes.c_float, ctypes.c_float]
    powf.restype = ctypes.c_float
    return powf


def powf_bits(a: int, b: int) -> int:
    return bits_of_float(_c_powf()(float_of(a), float_of(b)))


# -- plain Python --------------------------------------------------------------

def _trunc_div(a: int, b: int) -> int:
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def _pow_int(a: int, b: int):
    """pow_I exactly: the integer power, then + 0.5, clamp, truncation."""
    if b < 0:
        if a == 0:
            return ZERO_TO_NEGATIVE
        if a == 1 or (a == -1 and b % 2 == 0):
            return 1
        if a == 2 and b == -1:
            return 1  # 0.5 + 0.5
        return 0  # |p| <= 0.5, or (-1)^odd: -1 + 0.5 truncates to 0
    if abs(a) >= 2 and b > 40:  # far beyond the range either way
        p = (1 if a > 0 or b % 2 == 0 else -1) * 2**64
    else:
        p = a**b
    if p >= 0:
        return min(p, INT_MAX)
    return INT_MIN if p < INT_MIN else p + 1  # trunc(p + 0.5) moves toward zero


def _int_abs(a: int) -> int:
    return a if a >= 0 else -a


_INT_OPS = {
    "abs_I": lambda a, b: _int_abs(a),
    "neg_I": lambda a, b: -a,
    "add_I": lambda a, b: a + b,
    "sub_I": lambda a, b: a - b,
    "diff_I": lambda a, b: _int_abs(signed(bits_of_int(a - b))),
    "mul_I": lambda a, b: a * b,
    "div_I": lambda a, b: 0 if b == 0 else _trunc_div(a, b),
    "mod_I": lambda a, b: 0 if b == 0 else a - b * _trunc_div(a, b),
    "min_I": lambda a, b: a if a < b else b,
    "max_I": lambda a, b: a if a > b else b,
    "pow_I": _pow_int,
    "invert_I": lambda a, b: ~a,
    "and_I": lambda a, b: a & b,
    "or_I": lambda a, b: a | b,
    "xor_I": lambda a, b: a ^ b,
    "lshift_I": lambda a, b: a << (b & 31),
    "rshift_I": lambda a, b: a >> (b & 31),
    "eq_I": lambda a, b: int(a == b),
    "ne_I": lambda a, b: int(a != b),
    "lt_I": lambda a, b: int(a < b),
    "le_I": lambda a, b: int(a <= b),
    "gt_I": lambda a, b: int(a > b),
    "ge_I": lambda a, b: int(a >= b),
}


def _fmod(a: float, b: float) -> float:
    if math.isinf(a) or math.isnan(a) or math.isnan(b):
        return math.nan  # math.fmod raises for an infinite dividend
    return math.fmod(a, b)


def _compare(test):
    return lambda a, b, x, y: ONE if test(x, y) else POS_ZERO


# Float ops take the bits (a, b) and the values (x, y) and give bits.
_FLOAT_OPS = {
    "abs_F": lambda a, b, x, y: a & ~SIGN & MASK,
    "neg_F": lambda a, b, x, y: a ^ SIGN,
    "add_F": lambda a, b, x, y: bits_of_float(x + y),
    "sub_F": lambda a, b, x, y: bits_of_float(x - y),
    "diff_F": lambda a, b, x, y: bits_of_float(x - y) & ~SIGN & MASK,
    "mul_F": lambda a, b, x, y: bits_of_float(x * y),
    "div_F": lambda a, b, x, y: POS_ZERO if y == 0 else bits_of_float(x / y),
    "mod_F": lambda a, b, x, y: POS_ZERO if y == 0 else bits_of_float(_fmod(x, y)),
    "min_F": lambda a, b, x, y: a if x < y else b,
    "max_F": lambda a, b, x, y: a if x > y else b,
    "pow_F": lambda a, b, x, y: powf_bits(a, b),
    "eq_F": _compare(lambda x, y: x == y),
    "ne_F": _compare(lambda x, y: x != y),
    "lt_F": _compare(lambda x, y: x < y),
    "le_F": _compare(lambda x, y: x <= y),
    "gt_F": _compare(lambda x, y: x > y),
    "ge_F": _compare(lambda x, y: x >= y),
}


def python_cell(kernel: str, a: int, b: int = 0):
    """One reference cell: bits in, bits (or a tuple of bits) out."""
    if kernel in _INT_OPS:
        result = _INT_OPS[kernel](signed(a), signed(b))
        return tuple(map(bits_of_int, result)) if isinstance(result, tuple) else bits_of_int(result)
    return _FLOAT_OPS[kernel](a, b, float_of(a), float_of(b))


def python_reference(kernel: str, a: list, b: list) -> list:
    return [python_cell(kernel, x, y) for x, y in zip(a, b)]


# -- numpy ----------------------------------------------------------------------

def numpy_reference(kernel: str, a: list, b: list) -> list:
    import numpy as np

    ua, ub = np.array(a, np.uint32), np.array(b, np.uint32)
    if kernel in _INT_OPS:
        result = _numpy_int(np, kernel, ua.view(np.int32), ub.view(np.int32))
    else:
        result = _numpy_float(np, kernel, ua, ub)
    cells = [int(v) for v in np.asarray(result).view(np.uint32)]
    if kernel == "pow_I":
        zero_to_negative = (ua == 0) & (ub.view(np.int32) < 0)
        cells = [ZERO_TO_NEGATIVE if z else c for c, z in zip(cells, zero_to_negative)]
    return cells


def _numpy_int(np, kernel, a, b):
    wide_a, wide_b = a.astype(np.int64), b.astype(np.int64)
    safe_b = np.where(wide_b == 0, 1, wide_b)
    quotient = np.sign(wide_a) * np.sign(safe_b) * (np.abs(wide_a) // np.abs(safe_b))
    count = (b & 31).astype(np.uint32)
    ops = {
        "abs_I": lambda: np.abs(a),
        "neg_I": lambda: np.negative(a),
        "add_I": lambda: a + b,
        "sub_I": lambda: a - b,
        "diff_I": lambda: np.abs(a - b),
        "mul_I": lambda: a * b,
        "div_I": lambda: np.where(wide_b == 0, 0, quotient),
        "mod_I": lambda: np.where(wide_b == 0, 0, wide_a - quotient * wide_b),
        "min_I": lambda: np.minimum(a, b),
        "max_I": lambda: np.maximum(a, b),
        "pow_I": lambda: _numpy_pow_int(np, wide_a, wide_b),
        "invert_I": lambda: np.invert(a),
        "and_I": lambda: a & b,
        "or_I": lambda: a | b,
        "xor_I": lambda: a ^ b,
        "lshift_I": lambda: a.view(np.uint32) << count,
        "rshift_I": lambda: a >> count.astype(np.int32),
        "eq_I": lambda: a == b,
        "ne_I": lambda: a != b,
        "lt_I": lambda: a < b,
        "le_I": lambda: a <= b,
        "gt_I": lambda: a > b,
        "ge_I": lambda: a >= b,
    }
    with np.errstate(all="ignore"):
        return ops[kernel]().astype(np.int64).astype(np.uint32)


def _numpy_pow_int(np, a, b):
    v = np.power(a.astype(np.float64), b.astype(np.float64)) + 0.5
    clamped = np.trunc(np.minimum(v, float(INT_MAX)))
    return np.where(v < float(INT_MIN), INT_MIN, clamped).astype(np.int64)


def _numpy_float(np, kernel, a_bits, b_bits):
    a, b = a_bits.view(np.float32), b_bits.view(np.float32)
    zero, one = np.float32(0.0), np.float32(1.0)
    ops = {
        "abs_F": lambda: np.abs(a),
        "neg_F": lambda: np.negative(a),
        "add_F": lambda: a + b,
        "sub_F": lambda: a - b,
        "diff_F": lambda: np.abs(a - b),
        "mul_F": lambda: a * b,
        "div_F": lambda: np.where(b == 0, zero, a / b),
        "mod_F": lambda: np.where(
            b == 0, zero, np.fmod(a.astype(np.float64), b.astype(np.float64)).astype(np.float32)),
        "min_F": lambda: np.where(a < b, a, b),
        "max_F": lambda: np.where(a > b, a, b),
        "pow_F": lambda: np.array(
            [powf_bits(x, y) for x, y in zip(a_bits.tolist(), b_bits.tolist())], np.uint32),
        "eq_F": lambda: np.where(a == b, one, zero),
        "ne_F": lambda: np.where(a != b, one, zero),
        "lt_F": lambda: np.where(a < b, one, zero),
        "le_F": lambda: np.where(a <= b, one, zero),
        "gt_F": lambda: np.where(a > b, one, zero),
        "ge_F": lambda: np.where(a >= b, one, zero),
    }
    with np.errstate(all="ignore"):
        return ops[kernel]()


# -- inputs ----------------------------------------------------------------------

INT_SPECIALS = tuple(bits_of_int(v) for v in (
    INT_MIN, INT_MIN + 1, -65536, -8, -3, -2, -1, 0, 1, 2, 3, 31, 32, 33, 65536, INT_MAX))
FLOAT_SPECIALS = tuple(
    [POS_ZERO, NEG_ZERO, POS_INF, NEG_INF, QNAN, NEG_QNAN, PAYLOAD_NAN,
     MIN_SUBNORMAL, NEG_MAX_SUBNORMAL, MIN_NORMAL, MAX_FINITE]
    + [bits_of_float(v) for v in (1.0, -1.0, 2.0, -2.0, 0.5, 3.0, 5.5, -5.5, 1e-20, -3.0e38)])


def _quiet(bits: int) -> int:
    """Signalling NaNs made quiet: runtimes pass them on to powf differently."""
    return bits | 0x00400000 if is_nan(bits) else bits


def input_pairs(family: str, count: int = 1500, seed: int = 20240601):
    """Every pair of special values, then random pairs: raw 32-bit patterns and
    small or moderate values (where powers, remainders and equality are
    interesting). Returns the two lists of bits."""
    rng = random.Random(seed)
    specials = INT_SPECIALS if family == "I" else FLOAT_SPECIALS
    pairs = [(x, y) for x in specials for y in specials]
    for i in range(count):
        if i % 2:
            pairs.append((rng.getrandbits(32), rng.getrandbits(32)))
        elif family == "I":
            pairs.append((bits_of_int(rng.randint(-40, 40)), bits_of_int(rng.randint(-40, 40))))
        else:
            pairs.append((bits_of_float(rng.uniform(-50, 50)), bits_of_float(rng.choice(
                [rng.uniform(-50, 50), float(rng.randint(-6, 6)), rng.uniform(-1, 1)]))))
    if family == "F":
        pairs = [(_quiet(x), _quiet(y)) for x, y in pairs]
    return [x for x, _ in pairs], [y for _, y in pairs]
