"""A small image core: image records in the layout the extension modules read.

The image library's own core owns its records; this stand-in makes records of
the same layout for tests, benchmarks, the demo and callers without that core.
It is plain ctypes (and on PyPy the cffi that PyPy ships), so it runs on
CPython and PyPy alike.

An `Image` owns its record, row tables and pixels, and keeps them alive as
long as the Python object lives; `Image.handle` is the record's address, the
integer the modules take.
"""

from __future__ import annotations

import ctypes
import errno
import operator
import os
import posixpath
import struct
import sys
from typing import Any, List, NamedTuple, Optional, Sequence, Tuple, Union


# Pixel memory is the C runtime's heap, from calloc, on every platform and
# for blocks and separate rows alike: private to the process, so a forked
# child's writes stay in the child; small blocks share the heap's few
# mappings rather than each taking its own; and a block that cannot be had
# is a null pointer, raised as MemoryError.


def _zeroed_block(size: int) -> Tuple[Any, int]:
    """`size` zeroed bytes of pixels (at least 1) at a fixed address, as
    (owner, address): the memory is freed when the owner goes."""
    size = max(size, 1)
    if _allocate is None:
        _load_heap()
    return _allocate(size)  # type: ignore[misc]


_allocate = None  # set by _load_heap


def _no_memory(size: int) -> MemoryError:
    return MemoryError(f"cannot allocate {size} bytes of pixels: {os.strerror(errno.ENOMEM)}")


def _load_heap() -> None:
    """Binds calloc and free of the C runtime, on first use (collecting the
    tests as on Windows loads no library at import)."""
    global _allocate
    if sys.platform == "win32":
        try:
            runtime = ctypes.CDLL("ucrtbase")
        except OSError:
            runtime = ctypes.CDLL("msvcrt")
    else:
        runtime = ctypes.CDLL(None)  # the process's own symbols: libc's, or a preloaded allocator's
    calloc, free = runtime.calloc, runtime.free
    calloc.argtypes, calloc.restype = [ctypes.c_size_t, ctypes.c_size_t], ctypes.c_void_p
    free.argtypes, free.restype = [ctypes.c_void_p], None
    if sys.implementation.name == "pypy":
        _allocate = _collected_allocator(ctypes.cast(calloc, ctypes.c_void_p).value,
                                         ctypes.cast(free, ctypes.c_void_p).value)
    else:
        _HeapBlock.free = staticmethod(free)
        _allocate = _counted_allocator(calloc)


class _HeapBlock:
    """Frees its block when the last reference goes (CPython's counting)."""

    __slots__ = ("address",)
    free: Any = None

    def __init__(self, address: int) -> None:
        self.address = address

    def __del__(self) -> None:
        self.free(self.address)


def _counted_allocator(calloc: Any) -> Any:
    def allocate(size: int) -> Tuple[_HeapBlock, int]:
        address = calloc(1, size)
        if not address:
            raise _no_memory(size)
        return _HeapBlock(address), address

    return allocate


def _collected_allocator(calloc_address: int, free_address: int) -> Any:
    """PyPy's: cffi (part of PyPy) frees the block with the collector and
    tells it the block's size, so that dropped images are collected as
    often as their memory asks; its calls are cheap for PyPy's JIT."""
    import cffi

    ffi = cffi.FFI()
    calloc = ffi.cast("void *(*)(size_t, size_t)", calloc_address)
    free = ffi.cast("void (*)(void *)", free_address)

    def allocate(size: int) -> Tuple[Any, int]:
        pointer = calloc(1, size)
        if pointer == ffi.NULL:
            raise _no_memory(size)
        return ffi.gc(pointer, free, size), int(ffi.cast("uintptr_t", pointer))

    return allocate


class ImageRecord(ctypes.Structure):
    """The record layout (88 bytes on a 64-bit platform)."""

    _fields_ = [
        ("mode", ctypes.c_char * 8),
        ("pixel_type", ctypes.c_int32),
        ("unused_0", ctypes.c_int32),
        ("band_count", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("unused_1", ctypes.c_void_p),
        ("row8", ctypes.c_void_p),
        ("row32", ctypes.c_void_p),
        ("rows", ctypes.c_void_p),
        ("block", ctypes.c_void_p),
        ("unused_2", ctypes.c_void_p),
        ("unused_3", ctypes.c_int32),
        ("stride", ctypes.c_int32),
    ]


class ModeInfo(NamedTuple):
    pixel_size: int  # bytes per pixel
    band_count: int
    pixel_type: int  # 0: 8-bit samples, 1: signed 32-bit, 2: 32-bit float
    cell: str  # struct code of one cell as `get` and `put` see it
    numpy_dtype: str


PIXEL_8BIT, PIXEL_INT32, PIXEL_FLOAT32 = 0, 1, 2

MODES = {
    "1": ModeInfo(1, 1, PIXEL_8BIT, "B", "uint8"),
    "L": ModeInfo(1, 1, PIXEL_8BIT, "B", "uint8"),
    "I": ModeInfo(4, 1, PIXEL_INT32, "i", "int32"),
    "F": ModeInfo(4, 1, PIXEL_FLOAT32, "f", "float32"),
    "RGB": ModeInfo(4, 3, PIXEL_8BIT, "4B", "uint8"),
    "RGBA": ModeInfo(4, 4, PIXEL_8BIT, "4B", "uint8"),
    "RGBX": ModeInfo(4, 4, PIXEL_8BIT, "4B", "uint8"),
}

Pixel = Union[int, float, Tuple[int, ...]]

_INT32_MAX = 2**31 - 1
CELL_ALIGNMENT = 4  # int32 and float cells must start at a multiple of this


# What each row costs besides its pixels, at the peak of making an image
# (its address as a Python int in a list, its entry in the row table, and
# with separate rows its own buffer object): measured at 71 and 45 bytes on
# CPython and PyPy in one block, 213 and 235 with separate rows.
_ROW_COST = 80
_SEPARATE_ROW_COST = 256


class _MemoryStatus(ctypes.Structure):
    """Windows' MEMORYSTATUSEX, as GlobalMemoryStatusEx fills it."""

    _fields_ = [("length", ctypes.c_uint32), ("load", ctypes.c_uint32)] + [
        (name, ctypes.c_uint64) for name in ("total_physical", "free_physical", "total_page_file",
                                             "free_page_file", "total_virtual", "free_virtual", "free_extended")]


_memory_sizes: dict = {}  # (proc, process id): what _memory_size found


def _memory_size(proc: str = "/proc/self") -> Optional[int]:
    """The memory this process may have in bytes: the machine's physical
    memory, or its memory cgroup's limit where that is smaller; None where
    neither can be told. `proc` is where the process's cgroup and mount
    tables are read. Found once per process, since the tables are slow to
    read and images are made often; a forked child finds its own."""
    key = (proc, os.getpid())
    size = _memory_sizes.get(key, False)
    if size is False:
        sizes = [size for size in (_physical_memory(), _cgroup_memory_limit(proc)) if size is not None]
        size = min(sizes) if sizes else None
        _memory_sizes.clear()
        _memory_sizes[key] = size
    return size


def _physical_memory() -> Optional[int]:
    if sys.platform == "win32":
        status = _MemoryStatus(length=ctypes.sizeof(_MemoryStatus))
        if ctypes.windll.kernel32.GlobalMemoryStatusEx(ctypes.byref(status)):  # type: ignore[attr-defined]
            return int(status.total_physical)
        return None
    try:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, ValueError, OSError):
        return None


# The file of a memory cgroup that holds its limit, by the mount's type.
_LIMIT_FILES = {"cgroup2": "memory.max", "cgroup": "memory.limit_in_bytes"}


def _cgroup_memory_limit(proc: str) -> Optional[int]:
    """The smallest memory limit set on the process's memory cgroup or one
    above it that this process can read (cgroup v2 or v1), or None."""
    limits = [limit for limit in map(_read_limit, _find_limit_files(proc)) if limit is not None]
    return min(limits) if limits else None


def _find_limit_files(proc: str) -> List[str]:
    try:
        with open(os.path.join(proc, "cgroup")) as file:
            memberships = file.read().splitlines()
        with open(os.path.join(proc, "mountinfo")) as file:
            mounts = file.read().splitlines()
    except OSError:
        return []
    paths = {}  # the process's cgroup in the v2 hierarchy and in v1's memory one
    for line in memberships:
        hierarchy, controllers, path = (line.split(":", 2) + ["", ""])[:3]
        if hierarchy == "0" and not controllers:
            paths["cgroup2"] = path
        elif "memory" in controllers.split(","):
            paths["cgroup"] = path
    files = []
    for line in mounts:
        mount = _cgroup_mount(line)
        if mount is not None and mount[0] in paths:
            kind, root, mount_point = mount
            files += [os.path.join(directory, _LIMIT_FILES[kind])
                      for directory in _cgroup_and_parents(paths[kind], root, mount_point)]
    return files


def _cgroup_mount(line: str) -> Optional[Tuple[str, str, str]]:
    """(type, root within the hierarchy, mount point) of a mountinfo line
    that mounts the v2 hierarchy or v1's memory controller, else None."""
    fields = line.split()
    if "-" not in fields:
        return None
    tail = fields[fields.index("-") + 1:]
    if len(fields) < 5 or len(tail) < 3:
        return None
    kind, options = tail[0], tail[2].split(",")
    if kind == "cgroup2" or (kind == "cgroup" and "memory" in options):
        return kind, _unescape(fields[3]), _unescape(fields[4])
    return None


def _unescape(field: str) -> str:
    """A mountinfo path: spaces, tabs, newlines and backslashes are octal escapes there."""
    for code in ("040", "011", "012", "134"):
        field = field.replace("\\" + code, chr(int(code, 8)))
    return field


def _cgroup_and_parents(path: str, root: str, mount_point: str) -> List[str]:
    """The directories of cgroup `path` and of each cgroup above it, up to the
    mount's own root; only the mount point when the cgroup lies outside the
    mounted part of the hierarchy (another cgroup namespace)."""
    relative = posixpath.relpath(path, root) if path.startswith("/") else ".."
    if relative == ".." or relative.startswith("../"):
        return [mount_point]
    parts = [] if relative == "." else relative.split("/")
    return [os.path.join(mount_point, *parts[:count]) for count in range(len(parts), -1, -1)]


def _read_limit(path: str) -> Optional[int]:
    """A cgroup's limit in bytes; None for "max", or where it cannot be read."""
    try:
        with open(path) as file:
            text = file.read().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() else None


def _has_32bit_cells(info: ModeInfo) -> bool:
    return info.pixel_type != PIXEL_8BIT


def _mode_info(mode: str) -> ModeInfo:
    try:
        return MODES[mode]
    except (KeyError, TypeError):
        raise ValueError(f"unsupported mode {mode!r}; expected one of {sorted(MODES)}") from None


def _whole_number(name: str, value: Any) -> int:
    """`value` as an int, for sizes and offsets: ints and numpy's integers,
    never floats or booleans."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be a whole number, got {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, got {value!r}") from None


_SAMPLE_RANGES = {"B": (0, 255), "i": (-(2**31), 2**31 - 1)}


def _wrong_type(mode: str, code: str, sample: Any) -> TypeError:
    kind = "numbers" if code == "f" else "whole numbers"
    return TypeError(f"mode {mode!r} takes {kind} as pixel values, got {sample!r}")


def _check_sample(mode: str, code: str, sample: Any) -> None:
    """Refuses a sample of the wrong type, or outside the range of the
    mode's cells, before struct sees it."""
    if isinstance(sample, (bool, str, bytes)):
        raise _wrong_type(mode, code, sample)
    if code == "f":
        try:
            struct.pack("<f", sample)
        except OverflowError:
            raise ValueError(f"pixel value {sample!r} is too large for the 32-bit floats of mode {mode!r}") from None
        except struct.error:
            raise _wrong_type(mode, code, sample) from None
        return
    if not hasattr(sample, "__index__"):
        raise _wrong_type(mode, code, sample)
    low, high = _SAMPLE_RANGES[code]
    if not low <= operator.index(sample) <= high:
        raise ValueError(f"pixel value {sample!r} is outside {low}..{high}, the range of mode {mode!r}")


def _pixel_bytes(mode: str, info: ModeInfo, value: Any) -> bytes:
    """One pixel as its bytes in the record, after checking its type and range."""
    count = int(info.cell[:-1] or 1)
    code = info.cell[-1]
    values = tuple(value) if isinstance(value, (tuple, list)) else (value,)
    if len(values) != count:
        shape = f"{count} samples" if count > 1 else "one value"
        raise ValueError(f"a pixel of mode {mode!r} is {shape}, got {value!r}")
    for sample in values:
        _check_sample(mode, code, sample)
    return struct.pack("<" + info.cell, *values)


class Image:
    """An image record with its pixels.

    Rows are held in one block `stride` bytes apart (`padding` extra bytes
    after each row), or with `separate_rows=True` each in its own allocation,
    in which case the record's `block` is null. The 32-bit cells of "I" and
    "F" images start at 4-byte aligned addresses, so their padding is a
    multiple of 4.
    """

    def __init__(
        self,
        mode: str,
        width: int,
        height: int,
        *,
        padding: int = 0,
        separate_rows: bool = False,
        _memory: Optional[Tuple[List[int], int, int, Any]] = None,
    ) -> None:
        info = _mode_info(mode)
        width, height = _whole_number("width", width), _whole_number("height", height)
        padding = _whole_number("padding", padding)
        if width < 0 or height < 0:
            raise ValueError("width and height must not be negative")
        if padding < 0:
            raise ValueError("padding must not be negative")
        if _has_32bit_cells(info) and padding % CELL_ALIGNMENT:
            raise ValueError(f"padding={padding} would misalign the 32-bit cells of mode {mode!r}: "
                             f"it must be a multiple of {CELL_ALIGNMENT}")
        row_size = width * info.pixel_size
        # Checked before anything is allocated.
        if row_size + padding > _INT32_MAX or height > _INT32_MAX:
            raise ValueError(f"a {width}x{height} image of mode {mode!r} is too large for the record's "
                             f"32-bit fields")
        # Rows cost memory even without pixels: an image of 0 x 2**31 - 1
        # would need about 170 GB of row tables.
        own_pixels = 0 if _memory is not None else row_size + (0 if separate_rows else padding)
        needed = height * (own_pixels + (_SEPARATE_ROW_COST if separate_rows else _ROW_COST))
        memory = _memory_size()
        if memory is not None and needed > memory:
            raise ValueError(f"a {width}x{height} image of mode {mode!r} is too large for this machine's "
                             f"memory: with its row tables it needs about {needed} bytes, of {memory}")
        self.mode = mode
        self.info = info
        self._keep: list = []

        if _memory is not None:  # rows in memory owned by someone else
            row_addresses, block_address, stride, owner = _memory
            self._keep.append(owner)
        elif separate_rows:
            block_address, stride = 0, row_size
            row_blocks = [_zeroed_block(row_size) for _ in range(height)]
            self._keep.extend(owner for owner, _ in row_blocks)
            row_addresses = [address for _, address in row_blocks]
        else:
            stride = row_size + padding
            owner, block_address = _zeroed_block(stride * height)
            self._keep.append(owner)
            row_addresses = [block_address + y * stride for y in range(height)]
        if stride > _INT32_MAX:
            raise ValueError(f"rows {stride} bytes apart are too far apart for the record's 32-bit stride")
        if _has_32bit_cells(info):  # e.g. an alias over rows of padded RGBA pixels
            for y, address in enumerate(row_addresses):
                if address % CELL_ALIGNMENT:
                    raise ValueError(f"row {y} starts at 0x{address:x}, which misaligns the 32-bit cells "
                                     f"of mode {mode!r}: rows must start at a multiple of {CELL_ALIGNMENT}")

        table = (ctypes.c_void_p * max(height, 1))(*row_addresses)
        self._keep.append(table)
        record = ImageRecord()
        record.mode = mode.encode("ascii")
        record.pixel_type = info.pixel_type
        record.band_count = info.band_count
        record.width = width
        record.height = height
        table_address = ctypes.addressof(table)
        record.rows = table_address
        if info.pixel_size == 1:
            record.row8 = table_address
        else:
            record.row32 = table_address
        record.block = block_address or None
        record.stride = stride
        self.record = record
        self._row_addresses = row_addresses
        self._row_size = row_size

    # -- description -----------------------------------------------------

    @property
    def handle(self) -> int:
        """The record's address: the image handle the modules take."""
        return ctypes.addressof(self.record)

    @property
    def width(self) -> int:
        return self.record.width

    @property
    def height(self) -> int:
        return self.record.height

    @property
    def size(self) -> Tuple[int, int]:
        return (self.record.width, self.record.height)

    @property
    def stride(self) -> int:
        return self.record.stride

    @property
    def has_block(self) -> bool:
        return bool(self.record.block)

    def __repr__(self) -> str:
        layout = "block" if self.has_block else "separate rows"
        return f"<Image {self.mode} {self.width}x{self.height} {layout} at 0x{self.handle:x}>"

    # -- pixels ----------------------------------------------------------

    def row_address(self, y: int) -> int:
        if not 0 <= y < self.height:
            raise IndexError(f"row {y} outside 0..{self.height - 1}")
        return self._row_addresses[y]

    def row_bytes(self, y: int) -> bytes:
        """Row y's pixels as bytes (width × pixel size)."""
        return ctypes.string_at(self.row_address(y), self._row_size)

    def set_row_bytes(self, y: int, data: bytes) -> None:
        if len(data) != self._row_size:
            raise ValueError(f"row needs {self._row_size} bytes, got {len(data)}")
        ctypes.memmove(self.row_address(y), bytes(data), self._row_size)

    def tobytes(self) -> bytes:
        """All pixels, rows one after the other without padding."""
        return b"".join(self.row_bytes(y) for y in range(self.height))

    def frombytes(self, data: bytes) -> "Image":
        """Fills every pixel from `data` as `tobytes` gives it; returns self."""
        expected = self._row_size * self.height
        if len(data) != expected:
            raise ValueError(f"image needs {expected} bytes, got {len(data)}")
        view = memoryview(data)
        for y in range(self.height):
            self.set_row_bytes(y, view[y * self._row_size:(y + 1) * self._row_size].tobytes())
        return self

    def _pixel_address(self, x: int, y: int) -> int:
        if not 0 <= x < self.width:
            raise IndexError(f"column {x} outside 0..{self.width - 1}")
        return self.row_address(y) + x * self.info.pixel_size

    def get(self, x: int, y: int) -> Pixel:
        """The pixel at column x, row y: an int, a float, or 4 samples."""
        raw = ctypes.string_at(self._pixel_address(x, y), self.info.pixel_size)
        values = struct.unpack("<" + self.info.cell, raw)
        return values if len(values) > 1 else values[0]

    def put(self, x: int, y: int, value: Pixel) -> None:
        address = self._pixel_address(x, y)
        raw = _pixel_bytes(self.mode, self.info, value)
        ctypes.memmove(address, raw, len(raw))

    def cells(self) -> list:
        """Every pixel value in row-major order (ints or floats; RGB modes give bytes)."""
        data = self.tobytes()
        if self.info.pixel_size == 1 or self.info.band_count > 1:
            return list(data)
        return list(struct.unpack(f"<{self.width * self.height}{self.info.cell}", data))

    def set_cells(self, values: Sequence[Pixel]) -> "Image":
        """Fills the image from a flat row-major sequence of cells; returns self."""
        if self.info.pixel_size == 1 or self.info.band_count > 1:
            return self.frombytes(bytes(values))  # type: ignore[arg-type]
        count = self.width * self.height
        if len(values) != count:
            raise ValueError(f"image needs {count} cells, got {len(values)}")
        try:
            data = struct.pack(f"<{count}{self.info.cell}", *values)
        except (struct.error, OverflowError):
            for value in values:  # name the value struct refused
                _pixel_bytes(self.mode, self.info, value)
            raise
        return self.frombytes(data)

    # -- numpy -----------------------------------------------------------

    def array(self):
        """A numpy view of the pixels (no copy): (height, width) cells, or
        (height, width, 4) bytes for the RGB modes. Needs rows in one block."""
        import numpy

        if not self.has_block:
            raise ValueError("an image with separate rows has no single array view")
        info = self.info
        dtype = numpy.dtype(info.numpy_dtype)
        shape: Tuple[int, ...] = (self.height, self.width)
        strides: Tuple[int, ...] = (self.stride, info.pixel_size)
        if info.band_count > 1:
            shape, strides = shape + (4,), strides + (1,)
        size = self.stride * self.height
        buffer = (ctypes.c_char * max(size, 1)).from_address(self.record.block)
        buffer._image = self  # the view's base keeps the pixels alive
        return numpy.ndarray(shape, dtype, buffer=buffer, strides=strides)

    @classmethod
    def from_array(cls, array, mode: str) -> "Image":
        """Wraps an existing numpy array as a record (no copy); the image keeps
        the array alive. Rows may be padded but cells within a row must be
        contiguous: (height, width) for single-band modes, (height, width, 4)
        for the RGB modes, of the mode's dtype. "I" and "F" arrays must be
        aligned to their 4-byte cells."""
        import numpy

        info = _mode_info(mode)
        if not isinstance(array, numpy.ndarray):
            raise TypeError("from_array needs a numpy array")
        if array.dtype != numpy.dtype(info.numpy_dtype):
            raise TypeError(f"mode {mode!r} needs dtype {info.numpy_dtype}, got {array.dtype}")
        want_ndim = 3 if info.band_count > 1 else 2
        if array.ndim != want_ndim or (want_ndim == 3 and array.shape[2] != 4):
            raise ValueError(f"mode {mode!r} needs an array of shape "
                             + ("(height, width, 4)" if want_ndim == 3 else "(height, width)"))
        if not array.flags.writeable:
            raise ValueError("array must be writeable: the modules write pixels in place")
        height, width = array.shape[:2]
        block, stride = array.ctypes.data, array.strides[0]
        if array.size == 0:  # no cells: numpy's strides of an empty array say nothing
            return cls(mode, width, height, _memory=([block] * height, block, width * info.pixel_size, array))
        inner = array.strides[1:]
        contiguous_inner = inner[0] == info.pixel_size and (want_ndim == 2 or inner[1] == 1)
        if not contiguous_inner or stride < width * info.pixel_size:
            raise ValueError("array rows must hold their cells contiguously, one row after the other")
        if _has_32bit_cells(info) and (block % CELL_ALIGNMENT or (height > 1 and stride % CELL_ALIGNMENT)):
            raise ValueError(f"mode {mode!r} needs its 32-bit cells {CELL_ALIGNMENT}-byte aligned, but the array "
                             f"starts at 0x{block:x} with rows {stride} bytes apart")
        rows = [block + y * stride for y in range(height)]
        return cls(mode, width, height, _memory=(rows, block, stride, array))

    # -- views -----------------------------------------------------------

    def window(self, x: int, y: int, width: int, height: int) -> "Image":
        """A record for a rectangle of this image's pixels (no copy): writing
        either writes both. The window keeps this image alive."""
        if x < 0 or y < 0 or width < 0 or height < 0 or x + width > self.width or y + height > self.height:
            raise ValueError(f"window {width}x{height} at ({x}, {y}) outside the {self.width}x{self.height} image")
        offset = x * self.info.pixel_size
        rows = [self._row_addresses[y + i] + offset for i in range(height)]
        block = self.record.block + y * self.stride + offset if self.has_block else 0
        return Image(self.mode, width, height, _memory=(rows, block, self.stride, self))

    def alias(self, mode: str) -> "Image":
        """A record of another mode with the same pixel size over the same
        pixels (no copy), e.g. an "RGBA" image seen as "I" cells."""
        if _mode_info(mode).pixel_size != self.info.pixel_size:
            raise ValueError(f"mode {mode!r} has another pixel size than {self.mode!r}")
        memory = (list(self._row_addresses), self.record.block or 0, self.stride, self)
        return Image(mode, self.width, self.height, _memory=memory)


def new(mode: str, width: int, height: int, fill: Optional[Pixel] = None, **layout) -> Image:
    """A new image, zeroed or filled with one pixel value."""
    pixel = None if fill is None else _pixel_bytes(mode, _mode_info(mode), fill)
    image = Image(mode, width, height, **layout)
    if pixel is not None and pixel.count(0) != len(pixel):  # the memory starts zeroed
        _fill(image, pixel * image.width)
    return image


def _fill(image: Image, row: bytes) -> None:
    """Writes `row` into each row of a new image; padding stays zero."""
    height = image.height
    if not image.has_block or not row or not height:
        for address in image._row_addresses:
            ctypes.memmove(address, row, len(row))
        return
    block, stride = image.record.block, image.stride
    total = stride * height
    if row.count(row[0]) == len(row) and stride == len(row):
        ctypes.memset(block, row[0], total)
        return
    # The first row, then the rows done so far copied after them, doubling.
    ctypes.memmove(block, row, len(row))
    done = stride
    while done < total:
        count = min(done, total - done)
        ctypes.memmove(block + done, block, count)
        done += count
