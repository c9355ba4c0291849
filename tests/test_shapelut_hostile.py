"""_shapelut under careless or hostile use: handles of 0, records without
rows, collections during a listing, rebound builtins. Cases that could crash
run in a child interpreter, so that a crash fails its test instead of ending
the suite."""

import array
import builtins
import gc
import inspect
import platform
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from pixtra import _shapelut, _shapelut_lists, imagecore

from conftest import SANITIZED
from shapelut_reference import DILATION, IDENTITY

TESTS = Path(__file__).parent


def run_isolated(source: str, timeout: float = 120) -> str:
    """Runs source in a new interpreter like this one (same environment, the
    tests folder importable) and gives its output; fails on a crash or error."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(source)], cwd=TESTS,
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, f"exit status {done.returncode}\n{done.stderr[-4000:]}"
    return done.stdout


UNSUPPORTED = "Unsupported image type"

# (method, arguments, message); "lut" stands for a dilation LUT, a name for
# that image's handle.
REFUSALS = {
    "apply-input-0": ("apply", ("lut", 0, "out"), "input image handle is 0 (no image)"),
    "apply-input-False": ("apply", ("lut", False, "out"), "input image handle is 0 (no image)"),
    "apply-output-0": ("apply", ("lut", "in", 0), "output image handle is 0 (no image)"),
    "apply-both-0": ("apply", ("lut", 0, 0), "input image handle is 0 (no image)"),
    "apply-output-0-input-wrong-type": ("apply", ("lut", "int", 0), "output image handle is 0 (no image)"),
    "match-0": ("match", ("lut", 0), "image handle is 0 (no image)"),
    "match-False": ("match", ("lut", False), "image handle is 0 (no image)"),
    "get_on_pixels-0": ("get_on_pixels", (0,), "image handle is 0 (no image)"),
    "get_on_pixels-False": ("get_on_pixels", (False,), "image handle is 0 (no image)"),
    "apply-input-no-row8": ("apply", ("lut", "no_row8", "out"), UNSUPPORTED),
    "apply-output-no-row8": ("apply", ("lut", "in", "no_row8"), UNSUPPORTED),
    "match-no-row8": ("match", ("lut", "no_row8"), UNSUPPORTED),
}


@pytest.mark.parametrize("method, arguments, message", list(REFUSALS.values()), ids=list(REFUSALS))
def test_refused_records_raise_and_write_nothing(method, arguments, message):
    output = run_isolated(f"""
        from pixtra import _shapelut, _shapelut_lists, imagecore
        from shapelut_reference import DILATION

        images = {{
            "in": imagecore.new("L", 4, 4, 255),
            "out": imagecore.new("L", 4, 4, 7),
            "int": imagecore.new("I", 4, 4, 7),
            "no_row8": imagecore.new("L", 4, 4, 7),
        }}
        images["no_row8"].record.row8 = None
        before = [image.tobytes() for image in images.values()]
        resolved = [DILATION if a == "lut" else images[a].handle if isinstance(a, str) else a
                    for a in {arguments!r}]
        try:
            getattr(_shapelut, {method!r})(*resolved)
        except Exception as error:
            print(type(error).__name__, error, sep=": ")
        print("unchanged" if [image.tobytes() for image in images.values()] == before else "written")
        """)
    assert output == f"RuntimeError: {message}\nunchanged\n"


# -- lists seen by the garbage collector's callbacks --------------------------

@pytest.mark.skipif(not hasattr(gc, "callbacks"), reason="no gc.callbacks (PyPy)")
@pytest.mark.parametrize("method", ["get_on_pixels", "match"])
@pytest.mark.parametrize("callback", ["peek", "clear"])
def test_collections_during_the_listing_see_only_whole_lists(method, callback):
    # Collections start while the pairs are made; a callback walks every
    # list the collector knows ("peek"), or zeroes the image ("clear"), which
    # may leave a prefix of the pixels listed, never a torn list.
    output = run_isolated(f"""
        import ctypes, gc
        from pixtra import _shapelut, _shapelut_lists, imagecore
        from shapelut_reference import IDENTITY

        width, height = 300, 100
        image = imagecore.new("L", width, height, 255)
        if {method!r} == "match":
            expected = [(x, y) for y in range(1, height - 1) for x in range(1, width - 1)]
            listing = lambda: _shapelut.match(IDENTITY, image.handle)
        else:
            expected = [(x, y) for y in range(height) for x in range(width)]
            listing = lambda: _shapelut.get_on_pixels(image.handle)
        calls = []

        def during_listing(phase, info):
            if phase != "start" or not listing_now:
                return
            calls.append(phase)
            if {callback!r} == "clear":
                ctypes.memset(image.record.block, 0, width * height)
            for seen in gc.get_objects():
                if type(seen) is list:
                    for item in seen:
                        pass

        listing_now = True
        gc.callbacks.append(during_listing)
        pairs = listing()
        listing_now = False
        gc.callbacks.remove(during_listing)
        complete = pairs == expected
        prefix = 0 < len(pairs) and pairs == expected[:len(pairs)]
        print(bool(calls), complete if {callback!r} == "peek" else prefix)
        """)
    assert output == "True True\n"


# -- lists independent of the caller's globals ------------------------------

# The names the Python half of the list methods (PyPy) calls while it lists.
CALLED_BUILTINS = ("range", "len", "bytes")


class Rebound(Exception):
    """Raised by a builtin rebound by a test."""


def rebound(*_):
    raise Rebound


def rebind_called_builtins(monkeypatch):
    for name in CALLED_BUILTINS:
        monkeypatch.setattr(builtins, name, rebound)


def test_lists_do_not_depend_on_rebound_builtins(monkeypatch):
    image = imagecore.new("L", 3, 3, 255)
    expected_on = [(x, y) for y in range(3) for x in range(3)]
    rebind_called_builtins(monkeypatch)
    on_pixels, matched = _shapelut.get_on_pixels(image.handle), _shapelut.match(DILATION, image.handle)
    monkeypatch.undo()
    assert on_pixels == expected_on
    assert matched == [(1, 1)]


def scan_writing(pairs):
    """A stand-in for a C list method: the pairs into the lent buffer when
    they fit, else as bytes, as the C methods return them."""

    flat = array.array("i", [coordinate for pair in pairs for coordinate in pair])
    count, end, fits = len(pairs), len(flat) + 1, len(pairs) <= _shapelut_lists.BUFFER_PAIRS

    def scan(numbers):  # calls no builtin: they are rebound while it runs
        if not fits:
            return flat.tobytes()
        numbers[0] = count
        numbers[1:end] = flat
        return numbers

    return scan


@pytest.mark.parametrize("pairs", [[(1, 2), (3, 4)], [(x, 7) for x in range(_shapelut_lists.BUFFER_PAIRS + 1)]],
                         ids=["in the buffer", "as bytes"])
@pytest.mark.parametrize("binding", ["bound at import", "looked up per call"])
def test_the_python_half_binds_the_builtins_it_calls(monkeypatch, pairs, binding):
    # A copy of the Python half, as it is or without its binding of the
    # builtins, lists through a stand-in scan while those builtins are
    # rebound: only the copy that binds them must still list right.
    source = inspect.getsource(_shapelut_lists)
    binding_line = "from builtins import IndexError, bytes, len, range\n"
    assert binding_line in source
    if binding == "looked up per call":
        source = source.replace(binding_line, "")
    half = {}
    exec(compile(source, _shapelut_lists.__file__, "exec"), half)
    listed = half["lister"](scan_writing(pairs))
    rebind_called_builtins(monkeypatch)
    try:
        result = listed()
    except Rebound:
        result = Rebound
    monkeypatch.undo()
    assert result == (pairs if binding == "bound at import" else Rebound)


# -- calls from several threads at once --------------------------------------

@pytest.mark.parametrize("method", ["get_on_pixels", "match"])
def test_lists_made_by_several_threads_at_once_are_each_their_own(method):
    # Threads switch as often as the runtime lets them, also while a list is
    # being made; each image has its own pairs, few or more than a list
    # method first gathers them in. In a child interpreter, so that no
    # object of another test (a Tk interpreter, say) is finalized in a
    # thread it does not belong to.
    output = run_isolated(f"""
        import sys, threading
        from pixtra import _shapelut, _shapelut_lists, imagecore
        from shapelut_reference import IDENTITY

        sys.setswitchinterval(1e-6)
        width, height = 200, 40
        cases = []
        for n, step in enumerate((3, 7, 41, 997)):
            image = imagecore.new("L", width, height)
            pixels = [(x, y) for y in range(1, height - 1) for x in range(1, width - 1)
                      if (x + y * width + n) % step == 0]
            for x, y in pixels:
                image.put(x, y, 255)
            cases.append((image, pixels))
        if {method!r} == "get_on_pixels":
            listing = lambda image: _shapelut.get_on_pixels(image.handle)
        else:
            listing = lambda image: _shapelut.match(IDENTITY, image.handle)
        wrong = []

        def run(image, expected):
            for _ in range(150):
                if listing(image) != expected:
                    wrong.append(len(expected))

        threads = [threading.Thread(target=run, args=case) for case in cases]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        print(wrong == [] or wrong[:5])
        """)
    assert output == "True\n"


# Each would be written past its end, or between its items, if the C side
# took it for an array of C ints.
BAD_BUFFERS = {
    "read-only": lambda: bytes(64),
    "empty": lambda: array.array("i"),
    "too-short": lambda: array.array("h", [0]),
    "not-a-buffer": lambda: "text",
    "reversed": lambda: memoryview(array.array("i", bytes(8200)))[::-1],
    "strided": lambda: memoryview(array.array("i", bytes(8200)))[::2],
    "one-byte-items": lambda: bytearray(8200),
    "two-byte-items": lambda: array.array("h", bytes(8200)),
    "eight-byte-items": lambda: array.array("q", bytes(8200)),
}


@pytest.mark.skipif(platform.python_implementation() != "PyPy", reason="the list methods are Python functions on PyPy only")
@pytest.mark.parametrize("make_buffer", list(BAD_BUFFERS.values()), ids=list(BAD_BUFFERS))
def test_a_bad_coordinate_buffer_in_the_pool_is_refused(make_buffer):
    # The Python functions lend their C methods buffers from a pool in their
    # module; a caller who puts a bad one there gets an error, not a crash,
    # and no list.
    buffer = make_buffer()
    image = imagecore.new("L", 3, 3, 255)
    free = _shapelut.get_on_pixels.__globals__["free"]
    saved = list(free)
    free[:] = [buffer]
    try:
        with pytest.raises((RuntimeError, TypeError, ValueError, BufferError)):
            _shapelut.get_on_pixels(image.handle)
    finally:
        free[:] = saved
    assert _shapelut.get_on_pixels(image.handle) == [(x, y) for y in range(3) for x in range(3)]


# -- memory that follows the result -----------------------------------------

WIDE = 4_000_000


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads Linux's peak resident size in KiB")
@pytest.mark.parametrize("method", ["get_on_pixels", "match"])
def test_a_wide_image_with_one_set_pixel_costs_little_memory(method):
    # One int per image column would take over 100 MB here.
    output = run_isolated(f"""
        import resource
        from pixtra import _shapelut, _shapelut_lists, imagecore
        from shapelut_reference import IDENTITY

        image = imagecore.new("L", {WIDE}, 3)
        image.put({WIDE} - 7, 1, 255)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        if {method!r} == "match":
            pairs = _shapelut.match(IDENTITY, image.handle)
        else:
            pairs = _shapelut.get_on_pixels(image.handle)
        grown_mb = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
        print(pairs, grown_mb < 20 or grown_mb)
        """)
    assert output == f"[({WIDE - 7}, 1)] True\n"


# -- the widest rows a record can hold --------------------------------------



@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs Linux's mmap with MAP_NORESERVE")
@pytest.mark.parametrize("method", [
    "get_on_pixels",
    pytest.param("match", marks=pytest.mark.skipif(SANITIZED, reason="minutes under the sanitizers; "
                                                   "get_on_pixels runs the same run loop")),
    pytest.param("apply", marks=pytest.mark.skipif(SANITIZED, reason="minutes under the sanitizers; "
                                                   "get_on_pixels runs the same run loop")),
])
def test_rows_of_the_largest_width(method):
    # Rows of 2**31 - 1 samples, all rows of an image one mapping that is
    # never backed except where written: untouched pages read as zeros. Set
    # pixels sit at both ends, around the last runs the module works in.
    # get_on_pixels reads one row, match and apply three; apply's output rows
    # share one mapping too (2 GB written), so only its count is checked.
    output = run_isolated(f"""
        import ctypes, resource
        from pixtra import _shapelut, _shapelut_lists, imagecore
        from shapelut_reference import DILATION

        WIDTH = 2**31 - 1
        libc = ctypes.CDLL(None, use_errno=True)
        libc.mmap.restype = ctypes.c_void_p
        libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                              ctypes.c_int, ctypes.c_long]
        PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS_NORESERVE = 0x3, 0x2 | 0x20 | 0x4000
        if not {SANITIZED}:  # a regression that costs memory per column fails here, not the machine
            with open("/proc/self/status") as status:
                kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
            resource.setrlimit(resource.RLIMIT_AS, (kb * 1024 + 2 * WIDTH + 2**33, resource.RLIM_INFINITY))

        def mapping():
            address = libc.mmap(None, WIDTH, PROT_READ_WRITE, MAP_PRIVATE_ANONYMOUS_NORESERVE, -1, 0)
            assert address not in (None, ctypes.c_void_p(-1).value), ctypes.get_errno()
            return address

        def image_over(address, height):
            image = imagecore.new("L", 1, height)
            image.table = (ctypes.c_void_p * height)(*[address] * height)
            image.record.row8 = ctypes.addressof(image.table)
            image.record.width = WIDTH
            return image

        row = mapping()
        set_columns = [0, 1, 700, WIDTH - 600, WIDTH - 513, WIDTH - 512, WIDTH - 3, WIDTH - 1]
        for x in set_columns:
            ctypes.memset(row + x, 255, 1)
        interior = range(1, WIDTH - 1)
        dilated = sorted({{x + d for x in set_columns for d in (-1, 0, 1) if x + d in interior}})

        if {method!r} == "get_on_pixels":
            image = image_over(row, 1)
            result, expected = _shapelut.get_on_pixels(image.handle), [(x, 0) for x in set_columns]
        elif {method!r} == "match":
            image = image_over(row, 3)
            result, expected = _shapelut.match(DILATION, image.handle), [(x, 1) for x in dilated]
        else:
            image, output = image_over(row, 3), image_over(mapping(), 3)
            result = _shapelut.apply(DILATION, image.handle, output.handle)
            expected = len(dilated) - sum(x in interior for x in set_columns)
        print(result == expected or result)
        """, timeout=600)
    assert output == "True\n"
