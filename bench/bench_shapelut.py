"""Benchmark: _shapelut against its peers, in one process, as ratios.

- apply on a size x size binary image (ns per pixel), with a 3x3 hit-or-miss
  pattern as LUT, against scipy.ndimage.binary_hit_or_miss and OpenCV's
  morphologyEx(MORPH_HITMISS) on the same pattern, each given the input
  type it prefers and a preallocated output.
  Targets: at most 1.0 ns per pixel, and at least 10x faster than scipy.
- get_on_pixels and match (ns per listed pixel) against plain Python that
  builds the same list of (x, y) tuples with a comprehension, and against
  numpy's nonzero turned into the same list of int tuples. Both peers start
  from the image's samples, or for match from the matched pixels already
  marked, so they do less work than the module. Every timing includes one
  pass over the list's items, since on PyPy objects made through its C API
  pay part of their cost when Python first touches them.
  Targets: on PyPy at most 2x the comprehension's time; on CPython at least
  as fast as the numpy-based list.

Peers that are not installed are skipped.

    python bench/bench_shapelut.py [--size 4096] [--list-size 2048 1024] [--repeat 9]
"""

import argparse
import gc
import platform
import random
import time

from pixtra import _shapelut, imagecore

try:
    import numpy
except ImportError:
    numpy = None
try:
    from scipy import ndimage
except ImportError:
    ndimage = None
try:
    import cv2
except ImportError:
    cv2 = None

# A corner detector: 1 must be set, -1 must be clear, 0 is free; rows top to
# bottom, columns left to right.
PATTERN = (
    (0, 1, 0),
    (-1, 1, 1),
    (-1, -1, 0),
)


def pattern_lut(pattern):
    """The LUT accepting exactly the neighbourhoods the pattern hits."""
    must_set = must_clear = 0
    for row in range(3):
        for column in range(3):
            bit = 1 << (3 * row + column)
            if pattern[row][column] == 1:
                must_set |= bit
            elif pattern[row][column] == -1:
                must_clear |= bit
    return bytes(int(k & must_set == must_set and k & must_clear == 0) for k in range(512))


CENTRE_LUT = bytes(k >> 4 & 1 for k in range(512))  # matches every set pixel


def binary_image(width, height, seed):
    """Samples 0 or 255, about half of them set."""
    noise = random.Random(seed).randbytes(width * height)
    to_binary = bytes(255 * (b & 1) for b in range(256))
    return imagecore.new("L", width, height).frombytes(noise.translate(to_binary))


def best_of(repeat, *functions):
    """Best time of each function, run in turn each round so that drift in
    the machine's speed hits them alike. Results are dropped untimed."""
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for i, function in enumerate(functions):
            gc.collect()
            start = time.perf_counter()
            result = function()
            best[i] = min(best[i], time.perf_counter() - start)
            del result
    return best


def touched(pairs):
    """The list, after one pass over its items."""
    for _ in pairs:
        pass
    return pairs


def verdict(ok):
    return "ok" if ok else "MISS"


def bench_apply(size, repeat):
    image = binary_image(size, size, seed=1)
    out = imagecore.new("L", size, size)
    lut = pattern_lut(PATTERN)
    timed = {"_shapelut.apply": lambda: _shapelut.apply(lut, image.handle, out.handle)}
    checks = []
    if numpy is not None:
        source = image.array()
        interior = (slice(1, -1), slice(1, -1))
        kernel = numpy.array(PATTERN, dtype=numpy.int8)
        if ndimage is not None:
            as_bool = source != 0
            scipy_out = numpy.empty_like(as_bool)
            set_part, clear_part = kernel == 1, kernel == -1
            timed["scipy binary_hit_or_miss"] = lambda: ndimage.binary_hit_or_miss(
                as_bool, set_part, clear_part, output=scipy_out)
            checks.append(("scipy", lambda: numpy.array_equal(scipy_out[interior], out.array()[interior] != 0)))
        if cv2 is not None:
            cv_out = numpy.empty_like(source)
            cv_kernel = kernel.astype(int)
            timed["cv2 MORPH_HITMISS"] = lambda: cv2.morphologyEx(source, cv2.MORPH_HITMISS, cv_kernel, dst=cv_out)
            checks.append(("cv2", lambda: numpy.array_equal(cv_out[interior] != 0, out.array()[interior] != 0)))
    times = dict(zip(timed, best_of(repeat, *timed.values())))
    # Every peer wrote its result; run ours last so that `out` holds it.
    _shapelut.apply(lut, image.handle, out.handle)
    pixels = size * size
    ours = times["_shapelut.apply"]
    print(f"\napply, {size}x{size}, 3x3 hit-or-miss pattern")
    print(f"{'':<28}{'ns/pixel':>10}{'peer/ours':>11}")
    for name, seconds in times.items():
        ratio = "" if name == "_shapelut.apply" else f"{seconds / ours:10.1f}x"
        print(f"{name:<28}{seconds / pixels * 1e9:10.3f} {ratio}")
    for name, check in checks:
        print(f"results agree with {name} on the interior: {check()}")
    print(f"target <= 1.0 ns/pixel: {verdict(ours / pixels * 1e9 <= 1.0)}", end="")
    if "scipy binary_hit_or_miss" in times:
        print(f"; >= 10x faster than scipy: {verdict(times['scipy binary_hit_or_miss'] / ours >= 10)}")
    else:
        print("; scipy not installed")


def comprehension_pairs(rows):
    return [(x, y) for y, row in enumerate(rows) for x, v in enumerate(row) if v]


def numpy_pairs(mask):
    ys, xs = numpy.nonzero(mask)
    return list(zip(xs.tolist(), ys.tolist()))


def bench_lists(width, height, repeat):
    image = binary_image(width, height, seed=2)
    pypy = platform.python_implementation() == "PyPy"
    print(f"\nlists of (x, y), {width}x{height}, about half the pixels listed ({platform.python_implementation()})")
    print(f"{'':<16}{'pairs':>9}{'ours ns':>9}{'comprehension':>15}{'ratio':>7}{'numpy':>9}{'ratio':>7}")
    for method, call in (
        ("get_on_pixels", lambda: _shapelut.get_on_pixels(image.handle)),
        ("match", lambda: _shapelut.match(CENTRE_LUT, image.handle)),
    ):
        expected = call()
        # What the peers start from: rows of bytes, non-zero where listed.
        marked = bytearray(width * height)
        for x, y in expected:
            marked[y * width + x] = 1
        rows = [bytes(marked[y * width:(y + 1) * width]) for y in range(height)]
        timed = [lambda: touched(call()), lambda: touched(comprehension_pairs(rows))]
        assert comprehension_pairs(rows) == expected
        if numpy is not None:
            mask = numpy.frombuffer(bytes(marked), dtype=numpy.uint8).reshape(height, width)
            assert numpy_pairs(mask) == expected
            timed.append(lambda: touched(numpy_pairs(mask)))
        per_pair = [t / len(expected) * 1e9 for t in best_of(repeat, *timed)]
        line = f"{method:<16}{len(expected):>9}{per_pair[0]:9.1f}{per_pair[1]:15.1f}{per_pair[0] / per_pair[1]:6.2f}x"
        if numpy is not None:
            line += f"{per_pair[2]:9.1f}{per_pair[0] / per_pair[2]:6.2f}x"
        print(line)
        if pypy:
            print(f"  target on PyPy, <= 2x the comprehension: {verdict(per_pair[0] <= 2 * per_pair[1])}")
        elif numpy is not None:
            print(f"  target on CPython, no slower than numpy: {verdict(per_pair[0] <= per_pair[2])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=4096, help="side of the apply image")
    parser.add_argument("--list-size", type=int, nargs=2, default=(2048, 1024), metavar=("W", "H"))
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    print(f"{platform.python_implementation()} {platform.python_version()}; peers: "
          + ", ".join(f"{name} {'yes' if module else 'no'}"
                      for name, module in (("numpy", numpy), ("scipy", ndimage), ("cv2", cv2))))
    bench_apply(args.size, args.repeat)
    bench_lists(*args.list_size, args.repeat)


if __name__ == "__main__":
    main()
