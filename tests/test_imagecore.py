"""The stand-in image core: record layout, row tables and pixel access."""

import ctypes
import functools
import gc
import os
import re
import struct
import subprocess
import sys

import pytest

from conftest import EMULATOR, SANITIZED
from pixtra import imagecore
from pixtra.imagecore import Image, ImageRecord

FIELD_OFFSETS = {
    "mode": 0, "pixel_type": 8, "unused_0": 12, "band_count": 16, "width": 20, "height": 24,
    "unused_1": 32, "row8": 40, "row32": 48, "rows": 56, "block": 64, "unused_2": 72,
    "unused_3": 80, "stride": 84,
}


def test_record_layout():
    assert ctypes.sizeof(ImageRecord) == 88
    assert {name: getattr(ImageRecord, name).offset for name in FIELD_OFFSETS} == FIELD_OFFSETS


def row_table(image, field):
    address = getattr(image.record, field)
    return list((ctypes.c_void_p * image.height).from_address(address)) if address else None


@pytest.mark.parametrize("mode, pixel_size, bands, row_field, null_field", [
    ("1", 1, 1, "row8", "row32"),
    ("L", 1, 1, "row8", "row32"),
    ("I", 4, 1, "row32", "row8"),
    ("F", 4, 1, "row32", "row8"),
    ("RGB", 4, 3, "row32", "row8"),
    ("RGBA", 4, 4, "row32", "row8"),
    ("RGBX", 4, 4, "row32", "row8"),
])
@pytest.mark.parametrize("layout", [{}, {"padding": 12}, {"separate_rows": True}], ids=["block", "padded", "rows"])
def test_record_describes_rows(mode, pixel_size, bands, row_field, null_field, layout):
    image = Image(mode, 5, 3, **layout)
    record = image.record
    assert (record.mode, record.band_count, record.width, record.height) == (mode.encode(), bands, 5, 3)
    assert (record.pixel_type == 0) == (mode not in ("I", "F"))  # 8-bit samples
    assert row_table(image, row_field) == row_table(image, "rows")
    assert getattr(record, null_field) is None
    rows = row_table(image, "rows")
    if layout.get("separate_rows"):
        assert record.block is None
        assert len(set(rows)) == 3
    else:
        stride = 5 * pixel_size + layout.get("padding", 0)
        assert record.stride == stride
        assert rows == [record.block + y * stride for y in range(3)]


@pytest.mark.parametrize("mode, value", [("L", 200), ("I", -2147483648), ("F", -0.0), ("RGBA", (1, 2, 3, 4))])
def test_pixels_round_trip(mode, value):
    image = imagecore.new(mode, 4, 3, padding=4)
    image.put(2, 1, value)
    got = image.get(2, 1)
    assert struct.pack("<" + image.info.cell, *(got if isinstance(got, tuple) else (got,))) == \
        struct.pack("<" + image.info.cell, *(value if isinstance(value, tuple) else (value,)))
    assert image.get(1, 1) in (0, 0.0, (0, 0, 0, 0))
    # The padding bytes are not part of the pixels.
    assert len(image.tobytes()) == 4 * 3 * image.info.pixel_size


@pytest.mark.parametrize("mode, width, height, fill, layout", [
    ("L", 5, 7, 9, {}),
    ("I", 3, 5, -2, {}),
    ("I", 3, 5, -1, {"padding": 8}),
    ("RGBA", 7, 6, (1, 2, 3, 4), {"padding": 4}),
    ("F", 1, 1, -0.0, {}),
    ("RGB", 3, 3, (255, 0, 255, 0), {"separate_rows": True}),
    ("L", 0, 3, 200, {"padding": 2}),
], ids=["L, bytes alike", "I", "I padded, bytes alike", "RGBA padded", "F of one pixel", "RGB separate rows",
        "no pixels"])
def test_fill_reaches_every_pixel_and_leaves_padding_zero(mode, width, height, fill, layout):
    image = imagecore.new(mode, width, height, fill, **layout)
    cell = imagecore._pixel_bytes(mode, imagecore.MODES[mode], fill)
    assert image.tobytes() == cell * (width * height)
    if image.has_block:
        whole = ctypes.string_at(image.record.block, image.stride * height)
        padding = image.stride - len(cell) * width
        assert all(whole[(y + 1) * image.stride - padding:(y + 1) * image.stride] == bytes(padding)
                   for y in range(height))


def test_cells_and_bytes_round_trip_through_separate_rows():
    image = Image("I", 3, 2, separate_rows=True).set_cells([1, -2, 3, -4, 5, -6])
    assert image.cells() == [1, -2, 3, -4, 5, -6]
    copy = Image("I", 3, 2, padding=8).frombytes(image.tobytes())
    assert copy.cells() == image.cells()


@pytest.mark.parametrize("call, error", [
    (lambda: Image("P", 1, 1), ValueError),
    (lambda: Image("L", -1, 1), ValueError),
    (lambda: imagecore.new("L", 2, 2).get(2, 0), IndexError),
    (lambda: imagecore.new("L", 2, 2).set_row_bytes(0, b"abc"), ValueError),
])
def test_bad_requests_raise(call, error):
    with pytest.raises(error):
        call()


BAD_VALUES = [
    (lambda: imagecore.new("L", 1.5, 2), TypeError, "width must be a whole number, got 1.5"),
    (lambda: imagecore.new("L", 2, "3"), TypeError, "height must be a whole number"),
    (lambda: imagecore.new("I", 2, True), TypeError, "height must be a whole number"),
    (lambda: imagecore.new("L", 2, 2, padding=0.5), TypeError, "padding must be a whole number"),
    (lambda: imagecore.new("L", 2, 2, 256), ValueError, r"256 is outside 0\.\.255"),
    (lambda: imagecore.new("I", 2, 2, 2**31), ValueError, "outside -2147483648..2147483647"),
    (lambda: imagecore.new("F", 2, 2, 1e39), ValueError, "too large for the 32-bit floats"),
    (lambda: imagecore.new("I", 2, 2, 1.5), TypeError, "takes whole numbers"),
    (lambda: imagecore.new("F", 2, 2, "0"), TypeError, "takes numbers"),
    (lambda: imagecore.new("RGBA", 2, 2, (1, 2, 3)), ValueError, "is 4 samples"),
    (lambda: imagecore.new("RGB", 2, 2, (1, 2, 300, 0)), ValueError, "300 is outside"),
    (lambda: imagecore.new("L", 2, 2, (1, 2)), ValueError, "is one value"),
    (lambda: imagecore.new("L", 2, 2).put(0, 0, -1), ValueError, "-1 is outside"),
    (lambda: imagecore.new("RGBA", 2, 2).put(0, 0, (1, 2, 3, None)), TypeError, "takes whole numbers"),
    (lambda: imagecore.new("I", 2, 1).set_cells([1, 2**31]), ValueError, "2147483648 is outside"),
    (lambda: imagecore.new("F", 2, 1).set_cells([1.0, -1e300]), ValueError, "too large"),
    (lambda: imagecore.new("I", 2**29, 1), ValueError, "too large for the record's 32-bit fields"),
    (lambda: imagecore.new("L", 2**31, 1), ValueError, "too large for the record's 32-bit fields"),
]


def allocations(monkeypatch):
    """The sizes of the pixel memory imagecore allocates from now on: its
    block and its separate rows."""
    made = []
    block = imagecore._zeroed_block
    monkeypatch.setattr(imagecore, "_zeroed_block", lambda size: made.append(size) or block(size))
    return made


@pytest.mark.parametrize("call, error, message", BAD_VALUES, ids=[
    "float width", "text height", "bool height", "float padding", "L fill 256", "I fill 2**31",
    "F fill 1e39", "I fill 1.5", "F fill text", "RGBA fill of 3", "RGB sample 300", "L fill of 2",
    "L put -1", "RGBA put None", "I cells 2**31", "F cells -1e300", "I row of 2**31 bytes",
    "L width 2**31"])
def test_bad_sizes_and_values_raise_plain_errors_before_allocating(monkeypatch, call, error, message):
    made = allocations(monkeypatch)
    with pytest.raises(error, match=message):
        call()
    # Only a refused put or set_cells has an image already, of 2x2 at most.
    assert all(size <= 16 for size in made)


GIB = 2**30
# (mode, width, height, options): what each costs with its row tables, on a
# machine of 1 GiB.
TOO_LARGE_FOR_MEMORY = {
    "no pixels, 2**31 - 1 rows": ("L", 0, 2**31 - 1, {}),
    "no pixels, 2**31 - 1 separate rows": ("L", 0, 2**31 - 1, {"separate_rows": True}),
    "2**24 empty rows of RGBA": ("RGBA", 0, 2**24, {}),
    "1 GiB of pixels": ("RGBA", 2**14, 2**14, {}),
    "half of it in padding": ("L", 2**14, 2**15, {"padding": 2**14}),
}
FITTING = {
    "2**16 empty rows": ("L", 0, 2**16, {}),
    "2**16 empty separate rows": ("L", 0, 2**16, {"separate_rows": True}),
    "64x64 with padding": ("I", 64, 64, {"padding": 2**10}),
}


@pytest.fixture
def machine_of_1_gib(monkeypatch):
    """imagecore sees a machine of 1 GiB; the sizes it allocates are listed."""
    monkeypatch.setattr(imagecore, "_memory_size", lambda: GIB, raising=False)
    return allocations(monkeypatch)


@pytest.mark.parametrize("mode, width, height, options", TOO_LARGE_FOR_MEMORY.values(), ids=TOO_LARGE_FOR_MEMORY)
def test_sizes_beyond_memory_with_their_row_tables_are_refused_before_allocating(
        machine_of_1_gib, mode, width, height, options):
    with pytest.raises(ValueError, match=rf"^a {width}x{height} image of mode '{mode}' is too large for this "
                                         rf"machine's memory: with its row tables it needs about \d+ bytes, "
                                         rf"of {GIB}$"):
        Image(mode, width, height, **options)
    assert machine_of_1_gib == []


@pytest.mark.parametrize("mode, width, height, options", FITTING.values(), ids=FITTING)
def test_sizes_within_memory_are_made(machine_of_1_gib, mode, width, height, options):
    image = Image(mode, width, height, **options)
    assert image.size == (width, height)


def test_row_tables_beyond_this_machines_memory_are_refused():
    """The case as a caller meets it, with the machine's own memory."""
    try:
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, ValueError, OSError):
        memory = None
    if memory is None or memory > 2**31 * 80:
        pytest.skip(f"this machine's memory ({memory} bytes) is unknown or holds the row tables")
    with pytest.raises(ValueError, match="too large for this machine's memory"):
        imagecore.new("L", 0, 2**31 - 1)


@pytest.mark.parametrize("mode, value", [
    ("L", 255), ("I", -2**31), ("I", 2**31 - 1), ("F", float("inf")), ("F", 3.4028234e38), ("RGBX", [0, 255, 1, 2]),
])
def test_values_at_the_ends_of_each_range_are_taken(mode, value):
    image = imagecore.new(mode, 2, 1, value)
    image.put(1, 0, value)
    assert image.get(0, 0) == image.get(1, 0) == (tuple(value) if isinstance(value, list) else pytest.approx(value))


def test_empty_image_has_a_valid_record():
    image = Image("I", 0, 0)
    assert image.handle != 0
    assert image.tobytes() == b""


class TestNumpy:
    np = pytest.importorskip("numpy")

    def test_array_is_a_view(self):
        image = imagecore.new("I", 3, 2, padding=4)
        view = image.array()
        view[1, 2] = 99
        assert image.get(2, 1) == 99

    def test_array_keeps_its_image_alive(self):
        view = imagecore.new("I", 64, 64, 7).array()
        gc.collect()
        others = [imagecore.new("I", 64, 64, 9) for _ in range(20)]  # would take the freed block's place
        assert (view == 7).all()
        assert all(other.get(0, 0) == 9 for other in others)

    def test_from_array_wraps_without_copying(self):
        np = self.np
        backing = np.zeros((4, 6), np.int32)
        image = Image.from_array(backing[:, :5], "I")  # padded rows: stride of 6 cells
        assert image.stride == 24 and image.width == 5
        image.put(4, 3, -7)
        assert backing[3, 4] == -7
        rgba = Image.from_array(np.zeros((2, 3, 4), np.uint8), "RGBA")
        assert rgba.record.band_count == 4

    @pytest.mark.parametrize("make, mode", [
        (lambda np: np.zeros((2, 2), np.float32), "I"),
        (lambda np: np.zeros((2, 4), np.int32)[:, ::2], "I"),
        (lambda np: np.zeros((2, 2, 3), np.uint8), "RGB"),
    ], ids=["dtype", "strided cells", "three bands"])
    def test_from_array_refuses_unfit_arrays(self, make, mode):
        with pytest.raises((TypeError, ValueError)):
            Image.from_array(make(self.np), mode)

    @pytest.mark.parametrize("shape, mode", [((0, 5), "I"), ((5, 0), "F"), ((0, 0), "L"), ((0, 3, 4), "RGBA")])
    def test_from_array_takes_empty_arrays(self, shape, mode):
        array = self.np.zeros(shape, imagecore.MODES[mode].numpy_dtype)
        image = Image.from_array(array, mode)
        assert image.size == (shape[1], shape[0]) and image.tobytes() == b""

    @pytest.mark.parametrize("make, mode, refusal", [
        (lambda np: np.zeros(25, np.uint8)[1:].view(np.int32).reshape(2, 3), "I", "starts at 0x"),
        (lambda np: np.zeros((2, 13), np.uint8)[:, :12].view(np.float32), "F", "rows 13 bytes apart"),
        (lambda np: np.zeros((2, 16), np.uint8)[:, 2:14].view(np.int32), "I", "starts at 0x"),
        (lambda np: np.zeros((2, 16), np.uint8)[:, 4:16].view(np.int32), "I", None),
        (lambda np: np.zeros((1, 13), np.uint8)[:, :12].view(np.float32), "F", None),
        (lambda np: np.zeros((2, 7), np.uint8)[:, 1:6], "L", None),
    ], ids=["I at an odd address", "F rows 13 bytes apart", "I at a 2-byte offset",
            "I at a 4-byte offset", "F with one row", "L at an odd address"])
    def test_from_array_refuses_misaligned_cells(self, make, mode, refusal):
        array = make(self.np)
        if refusal:
            with pytest.raises(ValueError, match=refusal):
                Image.from_array(array, mode)
        else:
            image = Image.from_array(array, mode)
            image.put(image.width - 1, image.height - 1, 7)
            assert array[-1, -1] == 7


def test_window_and_alias_share_pixels():
    image = imagecore.new("RGBA", 4, 3, padding=4)
    window = image.window(1, 1, 2, 2)
    assert window.stride == image.stride and window.size == (2, 2)
    window.put(1, 1, (9, 8, 7, 6))
    assert image.get(2, 2) == (9, 8, 7, 6)
    cells = image.alias("I")
    assert cells.get(2, 2) == 0x06070809
    assert cells.record.block == image.record.block
    separate = Image("I", 3, 3, separate_rows=True).window(1, 0, 2, 3)
    assert not separate.has_block


@pytest.mark.parametrize("call", [
    lambda image: image.window(3, 0, 2, 1),
    lambda image: image.window(0, 0, 1, 4),
    lambda image: image.alias("L"),
], ids=["past the right edge", "past the bottom", "other pixel size"])
def test_bad_views_raise(call):
    with pytest.raises(ValueError):
        call(imagecore.new("I", 4, 3))


@pytest.mark.parametrize("make, refusal", [
    (lambda: imagecore.new("I", 3, 2, padding=1), "padding=1"),
    (lambda: imagecore.new("F", 3, 1, padding=2), "padding=2"),
    (lambda: imagecore.new("RGBA", 3, 2, padding=1).alias("I"), "row 1 starts at 0x"),
    (lambda: imagecore.new("RGBX", 3, 3, padding=6).window(1, 1, 2, 2).alias("F"), "row 0 starts at 0x"),
    (lambda: imagecore.new("I", 3, 2, padding=4), None),
    (lambda: imagecore.new("F", 3, 2, separate_rows=True), None),
    (lambda: imagecore.new("I", 4, 3, padding=8).window(1, 1, 2, 2), None),
    (lambda: imagecore.new("RGBA", 3, 2, padding=12).window(1, 0, 2, 2).alias("F"), None),
    (lambda: imagecore.new("L", 3, 2, padding=1), None),
    (lambda: imagecore.new("RGBA", 3, 2, padding=1).window(1, 1, 2, 1), None),
], ids=["I padded by 1", "F padded by 2", "I alias of odd RGBA rows", "F alias of an RGBX window",
        "I padded by 4", "F separate rows", "I window one cell in", "F alias of an RGBA window",
        "L padded by 1", "RGBA padded by 1"])
def test_32bit_cells_must_be_aligned(make, refusal):
    if refusal:
        with pytest.raises(ValueError, match=refusal):
            make()
        return
    image = make()
    if image.mode in ("I", "F"):
        assert all(image.row_address(y) % 4 == 0 for y in range(image.height))


def run_python(script, folder, timeout=120, **options):
    """`script` run by this interpreter in a child process, from `folder`."""
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout,
                          cwd=folder, **options)


def under_an_address_space_limit(test):
    """Skips `test` where a child's address-space limit does not hold or
    cannot be set."""
    for mark in (
        pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the address-space limit is Linux's"),
        pytest.mark.skipif(SANITIZED, reason="AddressSanitizer needs more address space than the limit leaves"),
        pytest.mark.skipif(EMULATOR is not None, reason=f"{EMULATOR} does not apply a guest's address-space limit"),
    ):
        test = mark(test)
    return test


@under_an_address_space_limit
@pytest.mark.parametrize("make", [
    "imagecore.new('L', 1 << 15, 1 << 15)",
    "imagecore.new('L', 1 << 30, 2, separate_rows=True)",
], ids=["block", "separate rows"])
def test_pixels_that_cannot_be_allocated_raise_memory_error(tmp_path, make):
    """1 GiB of pixels, in one block or in one row, under a 768 MiB
    address-space limit: a MemoryError that says so in the caller's process,
    which goes on allocating (PyPy must neither abort nor corrupt its heap)."""
    script = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))\n"
        "from pixtra import imagecore\n"
        "try:\n"
        f"    {make}\n"
        "except MemoryError as error:\n"
        "    print('MemoryError:', error)\n"
        "images = [imagecore.new('L', 64, 64, 1) for _ in range(1000)]\n"
        "print(sum(image.get(63, 63) for image in images), len(bytes(10**7)))\n")
    result = run_python(script, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["MemoryError: cannot allocate 1073741824 bytes of pixels: "
                                          "Cannot allocate memory", "1000 10000000"]


@pytest.mark.skipif(sys.platform == "win32" or not hasattr(os, "fork"), reason="needs os.fork, which Windows lacks")
@pytest.mark.parametrize("layout", [{}, {"padding": 4}, {"separate_rows": True}], ids=["block", "padded", "rows"])
def test_a_forked_childs_writes_stay_in_the_child(layout):
    image = imagecore.new("I", 4, 4, 7, **layout)
    pid = os.fork()
    if pid == 0:  # the child: its own copy of the pixels
        status = 1
        try:
            image.put(0, 0, 1)
            image.put(3, 3, 1)
            status = 0 if image.get(0, 0) == image.get(3, 3) == 1 else 2
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    assert status == 0
    assert image.cells() == [7] * 16


# What the runtimes' own heaps may map for the objects of 100,000 small
# images (CPython maps its object arenas, which the kernel mostly merges).
MAPPINGS_ADDED_AT_MOST = 100


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="counts the mappings in Linux's /proc/self/maps")
def test_live_images_share_the_heaps_mappings(tmp_path):
    """100,000 small images, more than the kernel's limit of mappings per
    process (vm.max_map_count, 65,530 by default), and the process's
    mappings hardly grow: no image has a mapping of its own."""
    script = (
        "from pixtra import imagecore\n"
        "def mappings():\n"
        "    with open('/proc/self/maps') as maps:\n"
        "        return len(maps.readlines())\n"
        "imagecore.new('L', 4, 4)\n"
        "before = mappings()\n"
        "images = [imagecore.new('L', 4, 4) for _ in range(100_000)]\n"
        "images[-1].put(3, 3, 9)\n"
        "print(len(images), images[-1].get(3, 3), mappings() - before)\n")
    result = run_python(script, tmp_path)
    assert result.returncode == 0, result.stderr
    count, value, added = map(int, result.stdout.split())
    assert (count, value) == (100_000, 9)
    assert added <= MAPPINGS_ADDED_AT_MOST, f"{added} mappings added for 100,000 images"



@under_an_address_space_limit
@pytest.mark.skipif(sys.implementation.name != "pypy",
                    reason="CPython frees each image as it is dropped: only a collector can let them pile up")
def test_the_collector_frees_dropped_images_as_their_memory_asks(tmp_path):
    """Small images made and dropped beside 2 million strings, under a limit
    of address space: each image is small for the collector beside that
    heap, so it runs seldom, and the pixels of the dropped images must not
    pile up past what the process may have (65,530 mappings, or the limit)."""
    script = ("import resource\n"
              "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
              "from pixtra import imagecore\n"
              "strings = [str(i) for i in range(2_000_000)]\n"
              "for _ in range(200_000):\n"
              "    imagecore.new('L', 4, 4)\n"
              "print(len(strings))\n")
    result = run_python(script, tmp_path)
    assert (result.returncode, result.stdout) == (0, "2000000\n"), result.stderr[-2000:]


def mountinfo_path(path):
    """`path` as mountinfo writes it: blanks and backslashes as octal escapes."""
    return str(path).replace("\\", "\\134").replace(" ", "\\040")


def fake_cgroups(folder, memberships, mounts, limits):
    """A fake proc folder (its cgroup and mountinfo tables) and cgroup file
    systems under `folder`, with a space in their path: `mounts` are
    (type, root within the hierarchy, file system folder, options),
    `limits` {path under the folder: its text}. Returns the proc folder."""
    proc = folder / "proc"
    proc.mkdir()
    (proc / "cgroup").write_text("".join(line + "\n" for line in memberships))
    lines = ["22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw"]
    for number, (kind, root, fs, options) in enumerate(mounts, 30):
        lines.append(f"{number} 22 0:{number} {root} {mountinfo_path(folder / fs)} rw,relatime - {kind} "
                     f"{kind} {options}")
    (proc / "mountinfo").write_text("\n".join(lines) + "\n")
    for path, text in limits.items():
        (folder / path).parent.mkdir(parents=True, exist_ok=True)
        (folder / path).write_text(text + "\n")
    return str(proc)


MIB = 2**20
V2 = ("cgroup2", "/", "cgroup fs", "rw")
V1_MEMORY = ("cgroup", "/", "cgroup fs/memory", "rw,memory")
# (the process's cgroups, the mounts, the limit files, the limit they set)
CGROUPS = {
    "v2, a parent's limit": (["0::/user.slice/app"], [V2], {
        "cgroup fs/user.slice/memory.max": str(1024 * MIB), "cgroup fs/user.slice/app/memory.max": "max"},
        1024 * MIB),
    "v2, its own below its parent's": (["0::/user.slice/app"], [V2], {
        "cgroup fs/user.slice/memory.max": str(1024 * MIB),
        "cgroup fs/user.slice/app/memory.max": str(512 * MIB)}, 512 * MIB),
    "v2, mounted from the process's cgroup": (["0::/docker/abc"], [("cgroup2", "/docker/abc", "cgroup fs", "rw")], {
        "cgroup fs/memory.max": str(256 * MIB)}, 256 * MIB),
    "v2 in another cgroup namespace": (["0::/../outside"], [V2], {"cgroup fs/memory.max": str(300 * MIB)},
                                       300 * MIB),
    "v1 beside an empty v2": (["5:cpu,cpuacct:/job", "4:memory:/job", "0::/"], [V1_MEMORY, V2], {
        "cgroup fs/memory/memory.limit_in_bytes": "9223372036854771712",
        "cgroup fs/memory/job/memory.limit_in_bytes": str(768 * MIB)}, 768 * MIB),
    "v2 without limits": (["0::/app"], [V2], {"cgroup fs/app/memory.max": "max"}, None),
    "v1 without its memory controller": (["4:memory:/job"], [("cgroup", "/", "cgroup fs/cpu", "rw,cpu")], {
        "cgroup fs/cpu/job/memory.limit_in_bytes": str(64 * MIB)}, None),
}


@pytest.mark.parametrize("memberships, mounts, limits, limit", CGROUPS.values(), ids=CGROUPS)
def test_memory_is_bounded_by_the_cgroups_limit(tmp_path, memberships, mounts, limits, limit):
    proc = fake_cgroups(tmp_path, memberships, mounts, limits)
    physical = imagecore._physical_memory()
    assert imagecore._memory_size(proc) == (physical if limit is None else min(limit, physical))


def test_no_cgroup_tables_leave_physical_memory(tmp_path):
    assert imagecore._memory_size(str(tmp_path / "absent")) == imagecore._physical_memory()


def test_an_image_beyond_the_cgroups_limit_is_refused_in_one_line(tmp_path, monkeypatch):
    made = allocations(monkeypatch)
    proc = fake_cgroups(tmp_path, *CGROUPS["v2, a parent's limit"][:3])
    monkeypatch.setattr(imagecore, "_memory_size", functools.partial(imagecore._memory_size, proc))
    with pytest.raises(ValueError, match=r"^a 16384x16384 image of mode 'RGBA' is too large for this machine's "
                                         rf"memory: with its row tables it needs about \d+ bytes, of {GIB}$"):
        imagecore.new("RGBA", 16384, 16384)
    assert made == []


def test_an_image_beyond_a_real_cgroups_limit_is_refused_in_one_line(tmp_path, cgroup_of_512_mib):
    script = ("from pixtra import imagecore\n"
              "print(imagecore._memory_size())\n"
              "try:\n"
              "    imagecore.new('RGBA', 16384, 16384)\n"
              "except ValueError as error:\n"
              "    print(error)\n")
    result = run_python(script, tmp_path, preexec_fn=cgroup_of_512_mib)
    assert result.returncode == 0, result.stderr
    size, message = result.stdout.splitlines()
    assert int(size) == 512 * MIB
    assert re.fullmatch(r"a 16384x16384 image of mode 'RGBA' is too large for this machine's memory: with its row "
                        rf"tables it needs about \d+ bytes, of {512 * MIB}", message)
