"""Benchmark: every _rastercalc kernel against numpy doing the closest
equivalent into a preallocated output on the same memory, beside a plain
memory copy of the same size, in one process. Prints a table of ratios.

Targets: kernels that numpy does in one ufunc take at most 1.0x numpy's time;
add_I and mul_F at most 1.3x the time the measured copy bandwidth allows for
three streams (two reads and a write: 1.5 copies).

    python bench/bench_rastercalc.py [--sizes 2048 4096] [--repeat 15]
"""

import argparse
import time

import numpy as np

from pixtra import _rastercalc as rc
from pixtra import imagecore


def subtract_abs(a, b, out):
    np.subtract(a, b, out=out)
    np.abs(out, out=out)


# kernel: (numpy equivalent taking (inputs..., out), one ufunc?)
INT_PEERS = {
    "abs_I": (lambda a, o: np.abs(a, out=o), True),
    "neg_I": (lambda a, o: np.negative(a, out=o), True),
    "add_I": (lambda a, b, o: np.add(a, b, out=o), True),
    "sub_I": (lambda a, b, o: np.subtract(a, b, out=o), True),
    "diff_I": (subtract_abs, False),
    "mul_I": (lambda a, b, o: np.multiply(a, b, out=o), True),
    "div_I": (lambda a, b, o: np.floor_divide(a, b, out=o), False),
    "mod_I": (lambda a, b, o: np.fmod(a, b, out=o), False),
    "min_I": (lambda a, b, o: np.minimum(a, b, out=o), True),
    "max_I": (lambda a, b, o: np.maximum(a, b, out=o), True),
    "pow_I": (lambda a, b, o: np.power(a, b, out=o), False),
    "invert_I": (lambda a, o: np.invert(a, out=o), True),
    "and_I": (lambda a, b, o: np.bitwise_and(a, b, out=o), True),
    "or_I": (lambda a, b, o: np.bitwise_or(a, b, out=o), True),
    "xor_I": (lambda a, b, o: np.bitwise_xor(a, b, out=o), True),
    "lshift_I": (lambda a, b, o: np.left_shift(a, b, out=o), True),
    "rshift_I": (lambda a, b, o: np.right_shift(a, b, out=o), True),
    "eq_I": (lambda a, b, o: np.equal(a, b, out=o), True),
    "ne_I": (lambda a, b, o: np.not_equal(a, b, out=o), True),
    "lt_I": (lambda a, b, o: np.less(a, b, out=o), True),
    "le_I": (lambda a, b, o: np.less_equal(a, b, out=o), True),
    "gt_I": (lambda a, b, o: np.greater(a, b, out=o), True),
    "ge_I": (lambda a, b, o: np.greater_equal(a, b, out=o), True),
}
FLOAT_PEERS = {
    "abs_F": (lambda a, o: np.abs(a, out=o), True),
    "neg_F": (lambda a, o: np.negative(a, out=o), True),
    "add_F": (lambda a, b, o: np.add(a, b, out=o), True),
    "sub_F": (lambda a, b, o: np.subtract(a, b, out=o), True),
    "diff_F": (subtract_abs, False),
    "mul_F": (lambda a, b, o: np.multiply(a, b, out=o), True),
    "div_F": (lambda a, b, o: np.divide(a, b, out=o), False),
    "mod_F": (lambda a, b, o: np.fmod(a, b, out=o), False),
    "min_F": (lambda a, b, o: np.minimum(a, b, out=o), True),
    "max_F": (lambda a, b, o: np.maximum(a, b, out=o), True),
    "pow_F": (lambda a, b, o: np.power(a, b, out=o), False),
    "eq_F": (lambda a, b, o: np.equal(a, b, out=o), True),
    "ne_F": (lambda a, b, o: np.not_equal(a, b, out=o), True),
    "lt_F": (lambda a, b, o: np.less(a, b, out=o), True),
    "le_F": (lambda a, b, o: np.less_equal(a, b, out=o), True),
    "gt_F": (lambda a, b, o: np.greater(a, b, out=o), True),
    "ge_F": (lambda a, b, o: np.greater_equal(a, b, out=o), True),
}
UNARY = {"abs_I", "neg_I", "invert_I", "abs_F", "neg_F"}
CHECKED_AGAINST_COPY = {"add_I", "mul_F"}


def best_of(repeat, *functions):
    """Best time of each function, the functions run in turn each round so
    that drift in the machine's speed hits them alike."""
    for function in functions:
        function()
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for i, function in enumerate(functions):
            start = time.perf_counter()
            function()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def operands(kernel, size, rng):
    """Inputs for the kernel: full-range cells, but shift counts within
    0..31 and small powers, so that numpy's equivalent is defined too."""
    shape = (size, size)
    if kernel.endswith("_I"):
        a = rng.integers(-(2**31), 2**31, shape, dtype=np.int64).astype(np.int32)
        if kernel in ("lshift_I", "rshift_I"):
            b = rng.integers(0, 32, shape, dtype=np.int32)
        elif kernel == "pow_I":
            a = rng.integers(-50, 50, shape, dtype=np.int32)
            b = rng.integers(0, 5, shape, dtype=np.int32)
        else:
            b = rng.integers(-(2**31), 2**31, shape, dtype=np.int64).astype(np.int32)
            b[b == 0] = 1
        return a, b, np.empty_like(a), "I"
    a = rng.standard_normal(shape, dtype=np.float32) * 100
    b = rng.standard_normal(shape, dtype=np.float32) * 3
    if kernel == "pow_F":
        a = np.abs(a)
    return a, b, np.empty_like(a), "F"


def run(size, repeat, rng):
    source = np.ones((size, size), np.int32)
    target = np.empty_like(source)
    (copy_time,) = best_of(repeat, lambda: np.copyto(target, source))
    three_streams = 1.5 * copy_time
    print(f"\n{size}x{size}: memory copy {copy_time * 1e3:.2f} ms, three-stream bound {three_streams * 1e3:.2f} ms")
    print(f"{'kernel':<10}{'ours ms':>9}{'numpy ms':>10}{'ratio':>7}  {'vs 3 streams':>12}  target")
    misses = []
    for kernel, (peer, one_ufunc) in {**INT_PEERS, **FLOAT_PEERS}.items():
        a, b, out, mode = operands(kernel, size, rng)
        images = [imagecore.Image.from_array(x, mode) for x in (out, a, b)]
        handle = getattr(rc, kernel)
        o, i1, i2 = (image.handle for image in images)
        if kernel in UNARY:
            ours = lambda: rc.unop(handle, o, i1)
            theirs = lambda: peer(a, out)
        else:
            ours = lambda: rc.binop(handle, o, i1, i2)
            theirs = lambda: peer(a, b, out)
        with np.errstate(all="ignore"):
            ours_time, numpy_time = best_of(repeat, ours, theirs)
        ratio = ours_time / numpy_time
        bound_ratio = ours_time / three_streams
        notes = []
        if one_ufunc:
            notes.append("<=1.0x numpy " + ("ok" if ratio <= 1.0 else "MISSED"))
            if ratio > 1.0:
                misses.append(f"{kernel} {ratio:.2f}x numpy")
        if kernel in CHECKED_AGAINST_COPY:
            notes.append("<=1.3x bound " + ("ok" if bound_ratio <= 1.3 else "MISSED"))
            if bound_ratio > 1.3:
                misses.append(f"{kernel} {bound_ratio:.2f}x three-stream bound")
        print(f"{kernel:<10}{ours_time * 1e3:>9.2f}{numpy_time * 1e3:>10.2f}{ratio:>7.2f}  {bound_ratio:>12.2f}  {'; '.join(notes)}")
    return misses


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[2048, 4096])
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()
    rng = np.random.default_rng(20261221)
    misses = []
    for size in args.sizes:
        misses += [f"{size}: {m}" for m in run(size, args.repeat, rng)]
    print("\nall targets met" if not misses else "\ntargets missed: " + ", ".join(misses))


if __name__ == "__main__":
    main()
