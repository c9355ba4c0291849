"""Benchmark: _shapelut against its peers, in one process, as ratios.

Every figure is for one thread: OpenCV is set to one thread, and every peer
runs a few times untimed first, so that its allocator holds the blocks it
reuses (glibc keeps a freed block of up to 32 MB for the next request), as
in a long-running program.

- apply on size x size binary images, about half the pixels set (ns per
  pixel), with a 3x3 hit-or-miss pattern as LUT, against OpenCV's
  morphologyEx(MORPH_HITMISS) and scipy.ndimage.binary_hit_or_miss on the
  same pattern, each given the input type it prefers and a preallocated
  output (and OpenCV's cheapest case, the kernel of the three set elements
  only), and against the memory bound: reading the input and writing the
  output once, timed as numpy.copyto of an image of the same size; all in
  warm caches, each call timed right after an untimed one.
  Targets on a processor with AVX-512 VBMI: at most 0.35x OpenCV's time at
  every size, at most 3x the memory bound at 512x512 and 1.2x at 4096x4096;
  on one with AVX2 only, at most 0.4x OpenCV's.
- Scans of sparse images, size x size: get_on_pixels, and match with a LUT
  whose entry 0 is 0, on an all-zero image against numpy.count_nonzero on
  the same samples in warm caches (targets at 4096x4096 with AVX-512: at
  most 0.8x and 1.5x), and both at 1% density
  (ns per pixel; the target, at least 2x faster than the version before the
  vector scans, is compared across versions), there against the least that
  making such a list costs: the same pairs zipped into tuples from lists of
  their coordinates.
- Per-call cost: both list methods on a 16x16 image with a 2x2 square set,
  four pixels listed, so that the fixed cost of a call shows (µs per call).
  Target on PyPy: at most 2 µs.
- get_on_pixels and match (ns per listed pixel) against plain Python that
  builds the same list of (x, y) tuples with a comprehension, and against
  numpy's nonzero turned into the same list of int tuples. Both peers start
  from the image's samples, or for match from the matched pixels already
  marked, so they do less work than the module. Every timing includes one
  pass over the list's items, since on PyPy objects made through its C API
  pay part of their cost when Python first touches them.
  Targets: on PyPy at most 2x the comprehension's time; on CPython at least
  as fast as the numpy-based list.

- With --baseline DIR, another build of pixtra (installed into DIR with
  pip install --target DIR) side by side with this one in the same process,
  each call of one timed in turn with the same call of the other, both right
  after an untimed call (warm caches, as in a loop): apply on
  images about half set and all zero, match and get_on_pixels on all-zero
  images (ns per pixel), and apply and match on a 1x1 and a 3x3 image (ns
  per call). Both builds choose their engine at import by the same
  PIXTRA_DISABLE_ENGINES. Targets against a baseline of the version before
  the neighbourhood codes: apply at most 0.6x its time at 512x512 and
  2048x2048 and 0.85x at 4096x4096 (0.7x at 512x512 on the portable
  engine), match on an all-zero image at most 0.6x, get_on_pixels no slower,
  apply per call at most 0.5x; and apply per call at most match's plus
  100 ns.

Peers that are not installed are skipped.

    python bench/bench_shapelut.py [--sizes 512 2048 4096] [--scan-size 4096]
                                   [--list-size 2048 1024] [--repeat 9]
                                   [--baseline DIR] [--only-baseline]
"""

import argparse
import gc
import glob
import importlib.machinery
import importlib.util
import os
import platform
import random
import time

# One thread for every peer: numpy's and scipy's BLAS start their threads at
# import, and their spinning would share the cores with the timed code.
for _variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_variable, "1")

from machine import describe, processor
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

WARM_UP_CALLS = 3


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


def sparse_image(width, height, density, seed):
    """Samples 0 or 255, the given share of them 255 at random places."""
    samples = bytearray(width * height)
    for i in random.Random(seed).sample(range(width * height), round(density * width * height)):
        samples[i] = 255
    return imagecore.new("L", width, height).frombytes(bytes(samples))


def best_of(repeat, *functions):
    """Best time of each function, run in turn each round so that drift in
    the machine's speed hits them alike, after a few untimed calls each.
    Results are dropped untimed."""
    for function in functions:
        for _ in range(WARM_UP_CALLS):
            function()
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for i, function in enumerate(functions):
            gc.collect()
            start = time.perf_counter()
            result = function()
            best[i] = min(best[i], time.perf_counter() - start)
            del result
    return best


def best_warm(repeat, *functions):
    """Best time of each function, run in turn each round, each timed call
    right after an untimed one, so that every function finds the images in
    the caches as a loop over them would."""
    best = [float("inf")] * len(functions)
    for _ in range(repeat):
        for i, function in enumerate(functions):
            function()
            start = time.perf_counter()
            function()
            best[i] = min(best[i], time.perf_counter() - start)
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
    ours_name = "_shapelut.apply"
    # The handles taken once, as a caller that keeps them does: each is a
    # property of the image that calls into ctypes.
    image_handle, out_handle = image.handle, out.handle
    timed = {ours_name: lambda: _shapelut.apply(lut, image_handle, out_handle)}
    checks = []
    if numpy is not None:
        source = image.array()
        interior = (slice(1, -1), slice(1, -1))
        kernel = numpy.array(PATTERN, dtype=numpy.int8)
        copy_out = numpy.empty_like(source)
        timed["memory bound (copyto)"] = lambda: numpy.copyto(copy_out, source)
        if cv2 is not None:
            cv_out = numpy.empty_like(source)
            cv_kernel = kernel.astype(int)
            timed["cv2 MORPH_HITMISS"] = lambda: cv2.morphologyEx(source, cv2.MORPH_HITMISS, cv_kernel, dst=cv_out)
            # OpenCV's cheapest case: a kernel of three elements, the set ones only.
            cheapest = numpy.maximum(cv_kernel, 0)
            cheap_out = numpy.empty_like(source)
            timed["cv2 MORPH_HITMISS, 3 elements"] = lambda: cv2.morphologyEx(source, cv2.MORPH_HITMISS, cheapest,
                                                                              dst=cheap_out)
            checks.append(("cv2", lambda: numpy.array_equal(cv_out[interior] != 0, out.array()[interior] != 0)))
        if ndimage is not None:
            as_bool = source != 0
            scipy_out = numpy.empty_like(as_bool)
            set_part, clear_part = kernel == 1, kernel == -1
            timed["scipy binary_hit_or_miss"] = lambda: ndimage.binary_hit_or_miss(
                as_bool, set_part, clear_part, output=scipy_out)
            checks.append(("scipy", lambda: numpy.array_equal(scipy_out[interior], out.array()[interior] != 0)))
    times = dict(zip(timed, best_warm(repeat, *timed.values())))
    # Every peer wrote its result; run ours last so that `out` holds it.
    _shapelut.apply(lut, image.handle, out.handle)
    pixels = size * size
    ours = times[ours_name]
    print(f"\napply, {size}x{size}, 3x3 hit-or-miss pattern")
    print(f"{'':<28}{'ns/pixel':>10}{'ours/peer':>11}")
    for name, seconds in times.items():
        ratio = "" if name == ours_name else f"{ours / seconds:10.2f}x"
        print(f"{name:<28}{seconds / pixels * 1e9:10.3f} {ratio}")
    for name, check in checks:
        print(f"results agree with {name} on the interior: {check()}")
    targets = []
    vbmi = "VBMI" in processor()
    if "cv2 MORPH_HITMISS" in times:
        share = 0.35 if vbmi else 0.4
        cheapest = min(times["cv2 MORPH_HITMISS"], times["cv2 MORPH_HITMISS, 3 elements"])
        targets.append(f"<= {share}x OpenCV's cheapest: {verdict(ours <= share * cheapest)}")
    bound = {512: 3, 4096: 1.2}.get(size)
    if vbmi and bound and "memory bound (copyto)" in times:
        targets.append(f"<= {bound}x the memory bound: {verdict(ours <= bound * times['memory bound (copyto)'])}")
    if targets:
        print("targets: " + "; ".join(targets))


def bench_scans(size, repeat):
    empty = imagecore.new("L", size, size, 0)
    sparse = sparse_image(size, size, 0.01, seed=3)
    lut = pattern_lut(PATTERN)
    assert lut[0] == 0
    empty_handle, sparse_handle = empty.handle, sparse.handle
    cases = [
        ("get_on_pixels", "all zero", lambda: _shapelut.get_on_pixels(empty_handle)),
        ("match", "all zero", lambda: _shapelut.match(lut, empty_handle)),
        ("get_on_pixels", "1% set", lambda: touched(_shapelut.get_on_pixels(sparse_handle))),
        ("match", "1% set", lambda: touched(_shapelut.match(CENTRE_LUT, sparse_handle))),
    ]
    # The least that making the 1% lists costs: the same pairs zipped from
    # lists of their coordinates, CPython's own tuple making.
    listed = {method: call() for method, kind, call in cases if kind == "1% set"}
    columns = {method: ([x for x, _ in pairs], [y for _, y in pairs]) for method, pairs in listed.items()}
    zipped = [lambda c=columns[method]: touched(list(zip(*c))) for method in listed]
    functions = [call for _, _, call in cases] + zipped
    if numpy is not None:
        samples = empty.array()
        functions.append(lambda: numpy.count_nonzero(samples))
    times = best_of(repeat, *functions)
    if numpy is not None:  # the scans of the all-zero image again, in warm caches as the peer's
        times[0], times[1], times[-1] = best_warm(repeat, cases[0][2], cases[1][2], functions[-1])
    pixels = size * size
    print(f"\nscans of sparse images, {size}x{size}")
    print(f"{'':<16}{'image':<10}{'ns/pixel':>10}{'ours/count_nonzero':>20}{'ours/zip':>10}")
    zip_times = dict(zip(listed, times[len(cases):len(cases) + len(zipped)]))
    for (method, kind, _), seconds in zip(cases, times):
        line = f"{method:<16}{kind:<10}{seconds / pixels * 1e9:10.3f}"
        if numpy is not None and kind == "all zero":
            line += f"{seconds / times[-1]:19.2f}x"
        if kind == "1% set":
            line += f"{'':20}{seconds / zip_times[method]:9.2f}x"
        print(line)
    for method, seconds in zip_times.items():
        print(f"{'zip, ' + method:<26}{seconds / pixels * 1e9:10.3f}   ({len(listed[method])} pairs)")
    if numpy is not None:
        print(f"{'count_nonzero':<16}{'all zero':<10}{times[-1] / pixels * 1e9:10.3f}")
        if "VBMI" in processor() and size >= 4096:
            print(f"targets: get_on_pixels <= 0.8x count_nonzero: {verdict(times[0] <= 0.8 * times[-1])}; "
                  f"match <= 1.5x: {verdict(times[1] <= 1.5 * times[-1])}")


def bench_per_call(calls):
    image = imagecore.new("L", 16, 16, 0)
    for x, y in ((7, 7), (8, 7), (7, 8), (8, 8)):
        image.put(x, y, 255)
    handle = image.handle
    print(f"\nper call, 16x16 image, 4 pixels listed ({platform.python_implementation()})")
    for method, call in (
        ("get_on_pixels", lambda: _shapelut.get_on_pixels(handle)),
        ("match", lambda: _shapelut.match(CENTRE_LUT, handle)),
    ):
        for _ in range(calls):  # warm-up, and on PyPy the JIT's traces
            call()
        best = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            for _ in range(calls):
                call()
            best = min(best, time.perf_counter() - start)
        micros = best / calls * 1e6
        line = f"{method:<16}{micros:8.2f} µs"
        if platform.python_implementation() == "PyPy":
            line += f"   target <= 2 µs: {verdict(micros <= 2)}"
        print(line)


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
    handle = image.handle
    for method, call in (
        ("get_on_pixels", lambda: _shapelut.get_on_pixels(handle)),
        ("match", lambda: _shapelut.match(CENTRE_LUT, handle)),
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


def load_baseline(folder):
    """The _shapelut of the build installed in folder, as a module of its own
    beside this build's (its init function is found by the name's last part)."""
    paths = [path for suffix in importlib.machinery.EXTENSION_SUFFIXES
             for path in glob.glob(os.path.join(folder, "pixtra", "_shapelut" + suffix))]
    if not paths:
        raise SystemExit(f"no pixtra/_shapelut module in {folder}")
    location = importlib.util.spec_from_file_location("pixtra_baseline._shapelut", paths[0])
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


def bench_baseline(baseline, sizes, repeat, calls):
    ours_engine = _shapelut.__engine__
    print(f"\nside by side with the baseline build (engine {baseline.__engine__}; ours {ours_engine})")
    print(f"{'':<34}{'ours':>9}{'baseline':>10}{'ratio':>8}  target")
    lut = pattern_lut(PATTERN)
    portable = ours_engine == "portable"

    def line(name, ours, theirs, unit, limit):
        ratio = ours / theirs
        target = f"<= {limit}x: {verdict(ratio <= limit)}" if limit else ""
        print(f"{name:<34}{ours:9.3f}{theirs:10.3f}{ratio:7.2f}x  {target}   ({unit})")

    for size in sizes:
        half = binary_image(size, size, seed=1)
        zero = imagecore.new("L", size, size, 0)
        out = imagecore.new("L", size, size)
        apply_limit = 0.85 if size >= 4096 else 0.7 if portable else 0.6
        half_handle, zero_handle, out_handle = half.handle, zero.handle, out.handle
        cases = [
            ("apply, half set", apply_limit, lambda m: m.apply(lut, half_handle, out_handle)),
            ("apply, all zero", apply_limit, lambda m: m.apply(lut, zero_handle, out_handle)),
            ("match, all zero", None if portable else 0.6, lambda m: m.match(lut, zero_handle)),
            ("get_on_pixels, all zero", None if portable else 1.0, lambda m: m.get_on_pixels(zero_handle)),
        ]
        for name, limit, call in cases:
            ours, theirs = best_warm(repeat, lambda: call(_shapelut), lambda: call(baseline))
            pixels = size * size
            line(f"{name}, {size}x{size}", ours / pixels * 1e9, theirs / pixels * 1e9, "ns/pixel", limit)

    per_call = {}
    for side in (1, 3):
        image = imagecore.new("L", side, side, 0)
        out = imagecore.new("L", side, side)
        # Handles taken once, as a caller that keeps them does: the property
        # costs more than the call it feeds.
        image_handle, out_handle = image.handle, out.handle

        def many_apply(module):
            apply = module.apply

            def run():
                for _ in range(calls):
                    apply(lut, image_handle, out_handle)
            return run

        def many_match(module):
            match = module.match

            def run():
                for _ in range(calls):
                    match(lut, image_handle)
            return run

        for name, many in (("apply", many_apply), ("match", many_match)):
            ours, theirs = best_warm(max(3, repeat // 2), many(_shapelut), many(baseline))
            per_call[name, side] = ours / calls * 1e9
            line(f"{name} per call, {side}x{side}", ours / calls * 1e9, theirs / calls * 1e9, "ns/call",
                 0.5 if name == "apply" and side == 1 else None)
    for side in (1, 3):
        extra = per_call["apply", side] - per_call["match", side]
        print(f"apply per call - match per call, {side}x{side}: {extra:6.0f} ns   target <= 100 ns: {verdict(extra <= 100)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=(512, 2048, 4096), help="sides of the apply images")
    parser.add_argument("--scan-size", type=int, default=4096, help="side of the sparse images")
    parser.add_argument("--list-size", type=int, nargs=2, default=(2048, 1024), metavar=("W", "H"))
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--calls", type=int, default=20000, help="calls per round of the per-call timing")
    parser.add_argument("--baseline", metavar="DIR", help="another build of pixtra, installed with pip --target DIR")
    parser.add_argument("--only-baseline", action="store_true", help="only the side by side timings")
    args = parser.parse_args()
    if cv2 is not None:
        cv2.setNumThreads(1)
    print(f"{platform.python_implementation()} {platform.python_version()}; one thread; peers: "
          + ", ".join(f"{name} {'yes' if module else 'no'}"
                      for name, module in (("numpy", numpy), ("scipy", ndimage), ("cv2", cv2))))
    print(describe(_shapelut))
    if args.baseline:
        bench_baseline(load_baseline(args.baseline), args.sizes, args.repeat, args.calls)
        if args.only_baseline:
            return
    for size in args.sizes:
        bench_apply(size, args.repeat)
    bench_scans(args.scan_size, args.repeat)
    bench_per_call(args.calls)
    bench_lists(*args.list_size, args.repeat)


if __name__ == "__main__":
    main()
