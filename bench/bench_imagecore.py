"""Benchmark: pixtra.imagecore against another version of itself, side by side.

The other version is an imagecore.py file, or a commit of this repository
whose src/pixtra/imagecore.py is copied to a scratch folder; both are loaded
as separate modules into the same process and timed interleaved.

- Creation: new("I", n, n) zeroed and filled with 7, made and dropped (ms per
  image, median of the repeats), at 256 and 2048 and for 4x4 images (µs).
  Target: at most 1.2x the other version's time at 256 and 2048.
- Mappings and memory, each in a fresh child process: the lines of
  /proc/self/maps and the resident memory added by 100,000 live 4x4 images
  (and by 50,000 filled ones). Target: a handful of mappings.
- Collection (PyPy above all), each in a fresh child process: with 2 million
  small strings alive, new("L", 4, 4) made and dropped 1,000,000 times, and
  500 dropped 2048x2048 RGBA images, each written: whether the loop completes and the
  process's peak resident memory. Target: it completes, and the peak stays
  near the strings' own.

    python bench/bench_imagecore.py --against 4b39a34 [--this FILE] [--repeat 15] [--skip-children]
"""

import argparse
import ctypes
import importlib.util
import os
import platform
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from machine import processor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def load(path, name):
    """The imagecore.py at `path` as a module of its own."""
    source = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


def other_version(against, folder):
    """The path of the other imagecore.py: `against` itself, or that commit's copy."""
    if os.path.isfile(against):
        return against
    text = subprocess.run(["git", "-C", ROOT, "show", f"{against}:src/pixtra/imagecore.py"],
                          check=True, capture_output=True, text=True).stdout
    path = os.path.join(folder, "imagecore_other.py")
    with open(path, "w") as file:
        file.write(text)
    return path


def per_image(core, side, fill, count):
    start = time.perf_counter()
    for _ in range(count):
        image = core.new("I", side, side, fill)
        del image
    return (time.perf_counter() - start) / count


def creation(cores, repeat):
    """Median seconds per image of each core, for each case, timed interleaved."""
    cases = [(side, fill) for side in (4, 256, 2048) for fill in (None, 7)]
    counts = {4: 2000, 256: 100, 2048: 5}
    results = {}
    for side, fill in cases:
        times = {name: [] for name in cores}
        for name, core in cores.items():  # untimed: the allocator and the JIT warm up
            per_image(core, side, fill, counts[side])
        for _ in range(repeat):
            for name, core in cores.items():
                times[name].append(per_image(core, side, fill, counts[side]))
        results[(side, fill)] = {name: statistics.median(values) for name, values in times.items()}
    return results


def mappings():
    with open("/proc/self/maps") as maps:
        return sum(1 for _ in maps)


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_resident():
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB on Linux
    return peak * 1024


def child_live(core, count, fill):
    before_maps, before_memory = mappings(), resident()
    images = [core.new("L", 4, 4, fill) for _ in range(count)]
    print(f"{len(images)} live 4x4 images{' filled' if fill else ''}: "
          f"+{mappings() - before_maps} mappings, +{(resident() - before_memory) / 2**20:.0f} MB resident")


def child_loop(core, count):
    strings = [str(i) for i in range(2_000_000)]
    base = peak_resident()
    start = time.perf_counter()
    done = 0
    try:
        for done in range(1, count + 1):
            core.new("L", 4, 4)
    except MemoryError as error:
        print(f"create-and-drop loop with {len(strings)} strings: MemoryError at iteration {done}: {error}")
        return
    print(f"create-and-drop loop with {len(strings)} strings: {count} iterations in "
          f"{time.perf_counter() - start:.1f} s, peak {peak_resident() / 2**20:.0f} MB "
          f"({base / 2**20:.0f} MB before the loop)")


def child_large(core, count):
    for _ in range(count):
        image = core.new("RGBA", 2048, 2048)
        ctypes.memset(image.record.block, 1, image.stride * image.height)  # every page touched, in any version
    print(f"{count} dropped 2048x2048 RGBA images, written: peak {peak_resident() / 2**20:.0f} MB")


CHILD_CASES = {
    "live": lambda core: child_live(core, 100_000, None),
    "live-filled": lambda core: child_live(core, 50_000, 1),
    "loop": lambda core: child_loop(core, 1_000_000),
    "large": lambda core: child_large(core, 500),
}


def run_children(paths):
    for case in CHILD_CASES:
        for name, path in paths.items():
            result = subprocess.run([sys.executable, __file__, "--child", case, path],
                                    capture_output=True, text=True, timeout=600)
            lines = (result.stdout.strip() or f"exit status {result.returncode}: "
                     f"{result.stderr.strip().splitlines()[-1:] or ''}")
            print(f"  {name:>6}: {lines}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--against", help="an imagecore.py file or a commit to compare with")
    parser.add_argument("--this", help="the imagecore.py to measure (the installed one by default)")
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--skip-children", action="store_true", help="only the creation times")
    parser.add_argument("--child", nargs=2, metavar=("CASE", "PATH"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        case, path = args.child
        CHILD_CASES[case](load(path, "imagecore_child"))
        return
    if args.this is None:
        from pixtra import imagecore

        args.this = imagecore.__file__
    print(f"{platform.python_implementation()} {platform.python_version()}; processor: {processor()}")
    with tempfile.TemporaryDirectory() as folder:
        paths = {"this": args.this}
        if args.against:
            paths["other"] = other_version(args.against, folder)
        cores = {name: load(path, f"imagecore_{name}") for name, path in paths.items()}
        results = creation(cores, args.repeat)
        print("creation, made and dropped: " + ", ".join(f"{name} {path}" for name, path in paths.items()))
        for (side, fill), times in results.items():
            unit, scale = ("µs", 1e6) if side == 4 else ("ms", 1e3)
            figures = "  ".join(f"{name} {seconds * scale:8.3f} {unit}" for name, seconds in times.items())
            ratio = f"  ratio {times['this'] / times['other']:.2f}x" if "other" in times else ""
            print(f"  {side:>4}x{side:<4} {'fill 7' if fill else 'zeroed':>6}  {figures}{ratio}")
        if not args.skip_children:
            print("in child processes:")
            run_children(paths)


if __name__ == "__main__":
    main()
