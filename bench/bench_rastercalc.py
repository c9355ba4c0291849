"""Benchmark: every _rastercalc kernel against numpy doing the closest
equivalent into a preallocated output on the same memory, beside a plain
memory copy of the same size, in one process. Prints a table of ratios.

The bound is the time the measured copy bandwidth allows for the kernel's
streams: a read and a write (one copy) for a unary kernel, two reads and a
write (1.5 copies) for a binary one.

Targets: kernels that numpy does in one ufunc take at most 1.0x numpy's time;
add_I and mul_F at most 1.3x their bound. A kernel without a numpy
equivalent is timed against its bound only.

    python bench/bench_rastercalc.py [--sizes 2048 4096] [--repeat 15] [--kernels div_I mod_I]
"""

import argparse
import time

import numpy as np

from machine import describe
from pixtra import _rastercalc as rc
from pixtra import imagecore


def subtract_abs(a, b, out):
    np.subtract(a, b, out=out)
    np.abs(out, out=out)


# operation: numpy's closest equivalent, writing into out. Those that numpy
# does in one ufunc carry the 1.0x target.
ONE_UFUNC = {
    "abs": np.abs, "neg": np.negative, "add": np.add, "sub": np.subtract, "mul": np.multiply,
    "min": np.minimum, "max": np.maximum, "invert": np.invert, "and": np.bitwise_and,
    "or": np.bitwise_or, "xor": np.bitwise_xor, "lshift": np.left_shift, "rshift": np.right_shift,
    "eq": np.equal, "ne": np.not_equal, "lt": np.less, "le": np.less_equal,
    "gt": np.greater, "ge": np.greater_equal,
}
OTHERS = {"diff": subtract_abs, "mod": np.fmod, "pow": np.power,
          "div_I": np.floor_divide, "div_F": np.divide}
UNARY = {"abs", "neg", "invert"}


def numpy_peer(kernel):
    """(numpy's equivalent of the kernel, called as f(*inputs, out), whether
    it is one ufunc), or (None, False) where numpy has none listed."""
    operation = kernel[:-2]
    if operation in ONE_UFUNC:
        ufunc = ONE_UFUNC[operation]
        return (lambda *args: ufunc(*args[:-1], out=args[-1])), True
    peer = OTHERS.get(kernel) or OTHERS.get(operation)
    if peer is None or peer is subtract_abs:
        return peer, False
    return (lambda a, b, out: peer(a, b, out=out)), False


CHECKED_AGAINST_COPY = {"add_I", "mul_F"}
# The kernels in the module's own order, abs_I .. ge_F.
KERNELS = [name for name in vars(rc) if name[-2:] in ("_I", "_F")]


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


def run(size, repeat, rng, kernels):
    source = np.ones((size, size), np.int32)
    target = np.empty_like(source)
    (copy_time,) = best_of(repeat, lambda: np.copyto(target, source))
    print(f"\n{size}x{size}: memory copy {copy_time * 1e3:.2f} ms; bound 1.0 copy (unary), "
          f"1.5 copies {1.5 * copy_time * 1e3:.2f} ms (binary)")
    print(f"{'kernel':<10}{'ours ms':>9}{'numpy ms':>10}{'ratio':>7}  {'vs bound':>8}  target")
    misses = []
    for kernel in kernels:
        peer, one_ufunc = numpy_peer(kernel)
        a, b, out, mode = operands(kernel, size, rng)
        images = [imagecore.Image.from_array(x, mode) for x in (out, a, b)]
        handle = getattr(rc, kernel)
        o, i1, i2 = (image.handle for image in images)
        if kernel[:-2] in UNARY:
            ours = lambda: rc.unop(handle, o, i1)
            theirs = lambda: peer(a, out)
            bound = copy_time
        else:
            ours = lambda: rc.binop(handle, o, i1, i2)
            theirs = lambda: peer(a, b, out)
            bound = 1.5 * copy_time
        with np.errstate(all="ignore"):
            ours_time, *numpy_time = best_of(repeat, ours, *([theirs] if peer else []))
        bound_ratio = ours_time / bound
        if not numpy_time:
            print(f"{kernel:<10}{ours_time * 1e3:>9.2f}{'-':>10}{'-':>7}  {bound_ratio:>8.2f}  "
                  "no numpy equivalent: not compared")
            continue
        ratio = ours_time / numpy_time[0]
        notes = []
        if one_ufunc:
            notes.append("<=1.0x numpy " + ("ok" if ratio <= 1.0 else "MISSED"))
            if ratio > 1.0:
                misses.append(f"{kernel} {ratio:.2f}x numpy")
        if kernel in CHECKED_AGAINST_COPY:
            notes.append("<=1.3x bound " + ("ok" if bound_ratio <= 1.3 else "MISSED"))
            if bound_ratio > 1.3:
                misses.append(f"{kernel} {bound_ratio:.2f}x bound")
        print(f"{kernel:<10}{ours_time * 1e3:>9.2f}{numpy_time[0] * 1e3:>10.2f}{ratio:>7.2f}  "
              f"{bound_ratio:>8.2f}  {'; '.join(notes)}")
    return misses


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[2048, 4096])
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--kernels", nargs="+", choices=KERNELS, default=KERNELS, metavar="KERNEL")
    args = parser.parse_args()
    rng = np.random.default_rng(20261221)
    print(describe(rc))
    misses = []
    for size in args.sizes:
        misses += [f"{size}: {m}" for m in run(size, args.repeat, rng, args.kernels)]
    print("\nall targets met" if not misses else "\ntargets missed: " + ", ".join(misses))


if __name__ == "__main__":
    main()
