"""The photo bridge's cases against a real Tk, for either host of Tk.

Each case takes a host: tkinter's Tk 8.6 in the test process
(test_photobridge.py) or Debian 13's Tk 9.0 through ctypes in a child
process (tk9_host.py, test_photobridge_tk9.py). A host has had `tkinit` run
on its interpreter and offers:

    host.TclError                   what a failing Tcl command raises
    host.call(*words)               a Tcl command's result, as text
    host.new_photo()                the name of a new, empty photo
    host.photo_from_png(w, h, rgba) the name of a new photo made from PNG data
    host.photo_rgba(name)           (width, height, RGBA bytes) of the photo's
                                    PNG data, as Tk encodes it (`data`)
    host.photo_pixel(name, x, y)    (r, g, b) as the photo's own `get` gives it
    host.interpaddr()               the interpreter's address
    host.other_interpreter()        a second interpreter with Tk, in the same
                                    process, as a context manager giving a host

Photos are read back through Tk itself (PNG data, decoded here, and `get`)
and made from PNG data encoded here, so neither direction is checked with
the other command alone. Only TkinterHost imports tkinter, when one is made,
so that the Tk 9 host can run the cases without tkinter.
"""

import contextlib
import ctypes
import functools
import mmap
import struct
import zlib
from typing import Callable, List, NamedTuple, Optional

from pixtra import imagecore


# -- PNG, both ways, as a reference independent of the commands ------------

def encode_png(width, height, rgba):
    """An 8-bit RGBA PNG of `rgba` (rows of width x 4 bytes)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


CHANNELS = {0: 1, 4: 2, 2: 3, 6: 4}  # by PNG colour type
TO_RGBA = {
    0: lambda p: p * 3 + b"\xff",
    4: lambda p: p[:1] * 3 + p[1:],
    2: lambda p: p + b"\xff",
    6: lambda p: p,
}


def decode_png(data):
    """(width, height, RGBA bytes) of an 8-bit PNG: grey, grey and alpha, RGB or RGBA."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in CHANNELS, (depth, colour)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    size = CHANNELS[colour]
    stride = width * size
    raw, rows, previous = zlib.decompress(idat), [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[i] = (line[i] + near[2]) & 255
        rows.append(bytes(line))
        previous = line
    samples = b"".join(rows)
    return width, height, b"".join(TO_RGBA[colour](samples[i:i + size]) for i in range(0, len(samples), size))


# -- records and what Tk must show of them ------------------------------------

def sample(x, y, channel):
    """Distinct, varied sample values, covering 0 and 255."""
    return (x * 53 + y * 97 + channel * 71 + (x * y) % 7) % 256


def filled(mode, width, height, **layout):
    """A record of `mode` whose pixels follow `sample`; "1" gets only 0 and 255."""
    image = imagecore.new(mode, width, height, **layout)
    for y in range(height):
        if image.info.pixel_size == 1:
            row = bytes(sample(x, y, 0) for x in range(width))
            if mode == "1":
                row = bytes(255 if v & 1 else 0 for v in row)
        else:
            row = bytes(sample(x, y, c) for x in range(width) for c in range(4))
        image.set_row_bytes(y, row)
    return image


def as_shown(image):
    """The RGBA bytes Tk must show for a record: grey for "1" and "L", alpha
    255 for every mode but "RGBA"."""
    data = image.tobytes()
    if image.info.pixel_size == 1:
        return b"".join(bytes((v, v, v, 255)) for v in data)
    if image.mode == "RGBA":
        return data
    return b"".join(data[i:i + 3] + b"\xff" for i in range(0, len(data), 4))


def first_difference(got, want):
    """Where two byte strings first differ, for assertion messages."""
    if len(got) != len(want):
        return f"{len(got)} bytes where {len(want)} were expected"
    at = next(i for i in range(len(got)) if got[i] != want[i])
    return f"byte {at} is {got[at]}, expected {want[at]}"


def tcl_error(host, *words):
    """The message of the Tcl error that `words` must raise."""
    try:
        result = host.call(*words)
    except host.TclError as error:
        return str(error)
    raise AssertionError(f"{words[0]} succeeded with {result!r}")


def assert_shows(host, photo, width, height, rgba):
    """The photo is `width` x `height` and shows `rgba`, by its PNG data and
    by its own `get` of every pixel."""
    shown = host.photo_rgba(photo)
    assert shown[:2] == (width, height), f"photo is {shown[:2]}, expected {(width, height)}"
    assert shown[2] == rgba, f"the photo's data: {first_difference(shown[2], rgba)}"
    for y in range(height):
        for x in range(width):
            at = (y * width + x) * 4
            got = host.photo_pixel(photo, x, y)
            assert got == tuple(rgba[at:at + 3]), f"get {x} {y} gives {got}, expected {tuple(rgba[at:at + 3])}"


# -- PyPixtraPhoto ------------------------------------------------------------

def put_shows_every_pixel(host, mode, padding):
    photo = host.new_photo()
    image = filled(mode, 7, 5, padding=padding)
    assert host.call("PyPixtraPhoto", photo, image.handle) == ""
    assert_shows(host, photo, 7, 5, as_shown(image))


@contextlib.contextmanager
def huge_rgba_record():
    """A 40000 x 30000 "RGBA" record, 4.8 GB of pixels: more than Tk will
    hold in one photo. Its block is a private read-only mapping, so it costs
    no memory and any read of it gives zeros."""
    libc = ctypes.CDLL(None)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    width, height = 40000, 30000
    size = width * 4 * height
    address = libc.mmap(None, size, mmap.PROT_READ, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
    assert address not in (None, ctypes.c_void_p(-1).value), "no address space for the mapping"
    try:
        yield imagecore.ImageRecord(mode=b"RGBA", width=width, height=height, stride=width * 4, block=address)
    finally:
        libc.munmap(address, size)


def put_that_tk_refuses_fails_with_tks_reason(host):
    photo = host.new_photo()
    with huge_rgba_record() as record:
        message = tcl_error(host, "PyPixtraPhoto", photo, ctypes.addressof(record))
    assert message == "not enough free memory for image buffer"
    assert (host.call("image", "width", photo), host.call("image", "height", photo)) == ("0", "0")


def put_replaces_pixels_and_size_of_a_larger_photo(host):
    photo = host.new_photo()
    larger = filled("RGB", 9, 6)
    host.call("PyPixtraPhoto", photo, larger.handle)
    image = filled("RGBA", 4, 3)
    host.call("PyPixtraPhoto", photo, image.handle)
    width, height, shown = host.photo_rgba(photo)
    assert (width, height) == (9, 6)  # Tk keeps the larger size
    top_left = b"".join(shown[y * 36:y * 36 + 16] for y in range(3))
    assert top_left == as_shown(image), first_difference(top_left, as_shown(image))


# -- PyPixtraPhotoGet ---------------------------------------------------------

def get_copies_a_photo_byte_for_byte(host, layout):
    rgba = bytes(sample(x, y, c) for y in range(5) for x in range(7) for c in range(4))
    source = host.photo_from_png(7, 5, rgba)
    image = imagecore.new("RGBA", 7, 5, fill=(1, 2, 3, 4), **layout)
    assert host.call("PyPixtraPhotoGet", source, image.handle) == ""
    assert image.tobytes() == rgba, first_difference(image.tobytes(), rgba)


def get_into_a_larger_record_fills_only_the_photos_area(host):
    rgba = bytes(sample(x, y, c) for y in range(3) for x in range(4) for c in range(4))
    image = imagecore.new("RGBA", 6, 5, fill=(9, 9, 9, 9))
    source = host.photo_from_png(4, 3, rgba)
    host.call("PyPixtraPhotoGet", source, image.handle)
    for y in range(5):
        expected = rgba[y * 16:(y + 1) * 16] + b"\x09" * 8 if y < 3 else b"\x09" * 24
        assert image.row_bytes(y) == expected, f"row {y}: {first_difference(image.row_bytes(y), expected)}"


def put_then_get_gives_what_tk_shows(host, mode):
    photo = host.new_photo()
    image = filled(mode, 6, 4, padding=2)
    host.call("PyPixtraPhoto", photo, image.handle)
    back = imagecore.new("RGBA", 6, 4)
    host.call("PyPixtraPhotoGet", photo, back.handle)
    assert back.tobytes() == as_shown(image), first_difference(back.tobytes(), as_shown(image))


# -- errors -------------------------------------------------------------------

def bad_mode(mode):
    image = imagecore.new("RGBA", 2, 2)
    image.record.mode = mode
    return image


ERRORS = [
    # (id, command, argument maker (photo name, record maker) -> words, text)
    ("put_no_arguments", "PyPixtraPhoto", lambda p, r: [], "usage: PyPixtraPhoto destPhoto srcImage"),
    ("put_one_argument", "PyPixtraPhoto", lambda p, r: [p], "usage: PyPixtraPhoto destPhoto srcImage"),
    ("put_three_arguments", "PyPixtraPhoto", lambda p, r: [p, r("RGBA").handle, 1],
     "usage: PyPixtraPhoto destPhoto srcImage"),
    ("put_no_photo", "PyPixtraPhoto", lambda p, r: ["no_such_photo", r("RGBA").handle],
     "destination photo must exist"),
    ("put_no_photo_and_bad_name", "PyPixtraPhoto", lambda p, r: ["no_such_photo", "abc"],
     "destination photo must exist"),
    ("put_handle_zero", "PyPixtraPhoto", lambda p, r: [p, 0], "bad name"),
    ("put_handle_letters", "PyPixtraPhoto", lambda p, r: [p, "abc"], "bad name"),
    ("put_separate_rows", "PyPixtraPhoto",
     lambda p, r: [p, r("RGBA", separate_rows=True).handle], "bad display memory"),
    ("put_mode_I", "PyPixtraPhoto", lambda p, r: [p, r("I").handle], "Bad mode"),
    ("put_mode_F", "PyPixtraPhoto", lambda p, r: [p, r("F").handle], "Bad mode"),
    ("put_mode_LA", "PyPixtraPhoto", lambda p, r: [p, r(b"LA").handle], "Bad mode"),
    ("put_mode_1_longer", "PyPixtraPhoto", lambda p, r: [p, r(b"1;8").handle], "Bad mode"),
    ("put_mode_RG", "PyPixtraPhoto", lambda p, r: [p, r(b"RG").handle], "Bad mode"),
    ("get_one_argument", "PyPixtraPhotoGet", lambda p, r: [p], "usage: PyPixtraPhotoGet srcPhoto destImage"),
    ("get_three_arguments", "PyPixtraPhotoGet", lambda p, r: [p, r("RGBA").handle, "x"],
     "usage: PyPixtraPhotoGet srcPhoto destImage"),
    ("get_no_photo", "PyPixtraPhotoGet", lambda p, r: ["no_such_photo", "0"], "source photo must exist"),
    ("get_handle_zero", "PyPixtraPhotoGet", lambda p, r: [p, 0], "bad name"),
    ("get_fewer_rows", "PyPixtraPhotoGet", lambda p, r: [p, r("RGBA", 4, 2).handle],
     "destination image is too small"),
    ("get_narrower_rows", "PyPixtraPhotoGet", lambda p, r: [p, r("RGBA", 3, 3).handle],
     "destination image is too small"),
    ("get_no_4_byte_rows", "PyPixtraPhotoGet", lambda p, r: [p, r("L", 4, 3).handle],
     "destination image is too small"),
]


def error_reaches_the_caller_and_nothing_is_copied(host, command, words, text):
    photo = host.photo_from_png(4, 3, bytes(range(48)))
    made = []

    def record(mode, width=4, height=3, **layout):
        image = bad_mode(mode) if isinstance(mode, bytes) else imagecore.new(mode, width, height, **layout)
        image.set_row_bytes(0, b"\x77" * len(image.row_bytes(0)))
        made.append((image, image.tobytes()))
        return image

    assert tcl_error(host, command, *words(photo, record)) == text
    assert host.photo_rgba(photo) == (4, 3, bytes(range(48)))
    for image, before in made:
        assert image.tobytes() == before


def usage_names_the_command_as_invoked(host):
    assert tcl_error(host, "::PyPixtraPhotoGet") == "usage: ::PyPixtraPhotoGet srcPhoto destImage"


# -- tkinit ---------------------------------------------------------------------

def tkinit_twice_registers_the_commands_again(host):
    from pixtra import _photobridge
    assert _photobridge.tkinit(host.interpaddr()) is None
    assert _photobridge.tkinit(host.interpaddr()) is None
    photo = host.new_photo()
    image = filled("RGBA", 3, 2)
    host.call("PyPixtraPhoto", photo, image.handle)
    assert host.photo_rgba(photo) == (3, 2, as_shown(image))


def tkinit_in_a_second_interpreter(host):
    from pixtra import _photobridge
    with host.other_interpreter() as second:
        assert second.call("info", "commands", "PyPixtra*") == ""
        _photobridge.tkinit(second.interpaddr())
        assert sorted(second.call("info", "commands", "PyPixtra*").split()) == ["PyPixtraPhoto", "PyPixtraPhotoGet"]
        target = second.new_photo()
        image = filled("L", 3, 3)
        second.call("PyPixtraPhoto", target, image.handle)
        assert_shows(second, target, 3, 3, as_shown(image))


# -- without Tk -------------------------------------------------------------------

def both_commands_without_tk(call, error, photo):
    """Runs both commands on an interpreter without Tk; the lines the tests
    expect (WITHOUT_TK_LINES): each fails with Tk's reason, nothing copied."""
    image = imagecore.new("RGBA", 2, 2, fill=(1, 2, 3, 4))
    lines = []
    for command in ("PyPixtraPhoto", "PyPixtraPhotoGet"):
        try:
            call(command, photo, str(image.handle))
        except error as failure:
            lines.append(f"{command} {failure}")
        else:
            lines.append(f"{command} succeeded")
    lines.append(str(image.tobytes() == bytes((1, 2, 3, 4)) * 4))
    return lines


WITHOUT_TK_LINES = [
    "PyPixtraPhoto this isn't a Tk application",
    "PyPixtraPhotoGet this isn't a Tk application",
    "True",
]


# -- the Tk 8.6 host (the Tk 9 host is in tk9_host.py) -------------------------------

class TkinterHost:
    """tkinter's interpreter `root` (a tkinter.Tk) as a host."""

    def __init__(self, root):
        import tkinter
        self.tkinter = tkinter
        self.TclError = tkinter.TclError
        self.root = root
        self.photos = []  # tkinter deletes a photo with its last PhotoImage

    def _kept(self, photo):
        self.photos.append(photo)
        return str(photo)

    def call(self, *words):
        """The result as Tcl's text (tkapp.eval's), not converted to Python
        objects as tkapp.call would; the words go over as one list."""
        self.root.tk.call("set", "::pixtra_words", tuple(str(word) for word in words))
        return self.root.tk.eval("{*}$::pixtra_words")

    def new_photo(self):
        return self._kept(self.tkinter.PhotoImage(master=self.root))

    def photo_from_png(self, width, height, rgba):
        return self._kept(self.tkinter.PhotoImage(master=self.root, data=encode_png(width, height, rgba), format="png"))

    def photo_rgba(self, name):
        data = self.root.tk.call(name, "data", "-format", "png")
        if isinstance(data, str):
            data = data.encode("latin-1")
        return decode_png(data)

    def photo_pixel(self, name, x, y):
        return tuple(int(v) for v in self.root.tk.splitlist(self.root.tk.call(name, "get", x, y)))

    def interpaddr(self):
        return self.root.tk.interpaddr()

    @contextlib.contextmanager
    def other_interpreter(self):
        root = self.tkinter.Tk()
        try:
            root.withdraw()
            yield TkinterHost(root)
        finally:
            root.destroy()


# -- the table ----------------------------------------------------------------------

class Case(NamedTuple):
    id: str
    run: Callable  # run(host)
    linux_only: Optional[str] = None  # why, for a case that only runs on Linux


def _cases() -> List[Case]:
    cases = []

    def add(case_id, function, linux_only=None, **params):
        cases.append(Case(case_id, functools.partial(function, **params), linux_only))

    for mode in ["1", "L", "RGB", "RGBA", "RGBX"]:
        for padding, layout in [(0, "blocked"), (3, "padded")]:
            add(f"put_shows_every_pixel[{mode}-{layout}]", put_shows_every_pixel, mode=mode, padding=padding)
    add("put_that_tk_refuses_fails_with_tks_reason", put_that_tk_refuses_fails_with_tks_reason,
        linux_only="maps the record's memory with Linux's mmap")
    add("put_replaces_pixels_and_size_of_a_larger_photo", put_replaces_pixels_and_size_of_a_larger_photo)
    for layout_id, layout in [("blocked", {}), ("padded", {"padding": 8}), ("separate_rows", {"separate_rows": True})]:
        add(f"get_copies_a_photo_byte_for_byte[{layout_id}]", get_copies_a_photo_byte_for_byte, layout=layout)
    add("get_into_a_larger_record_fills_only_the_photos_area", get_into_a_larger_record_fills_only_the_photos_area)
    for mode in ["L", "RGB", "RGBA", "RGBX"]:
        add(f"put_then_get_gives_what_tk_shows[{mode}]", put_then_get_gives_what_tk_shows, mode=mode)
    for error_id, command, words, text in ERRORS:
        add(f"error[{error_id}]", error_reaches_the_caller_and_nothing_is_copied,
            command=command, words=words, text=text)
    add("usage_names_the_command_as_invoked", usage_names_the_command_as_invoked)
    add("tkinit_twice_registers_the_commands_again", tkinit_twice_registers_the_commands_again)
    add("tkinit_in_a_second_interpreter", tkinit_in_a_second_interpreter)
    return cases


CASES = _cases()
