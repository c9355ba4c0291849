"""_photobridge end to end: records into real Tk 8.6 photos and back.

The Tk tests use the session's Tk window (tests/conftest.py). Photos are
read back through Tk itself (PNG data of the photo, decoded here) and made
from PNG data encoded here, so neither direction is checked with the other
command alone. What would crash a process runs in a child process.
"""

import ctypes
import mmap
import os
import struct
import subprocess
import sys
import textwrap
import zlib

import pytest

from pixtra import imagecore

tkinter = pytest.importorskip("tkinter")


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


def photo_rgba(photo):
    """The photo's pixels as Tk reports them: (width, height, RGBA bytes)."""
    data = photo.tk.call(photo, "data", "-format", "png")
    if isinstance(data, str):
        data = data.encode("latin-1")
    return decode_png(data)


# -- fixtures ---------------------------------------------------------------

@pytest.fixture(scope="module")
def root(tk_root):
    """The session's Tk window, with the photo commands."""
    from pixtra import _photobridge
    _photobridge.tkinit(tk_root.tk.interpaddr())
    return tk_root


@pytest.fixture
def photo(root):
    return tkinter.PhotoImage(master=root)


def call(root, *words):
    return root.tk.call(*[str(word) for word in words])


def run_python(script):
    """Runs `script` in a child Python, so that a crash fails only the test."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          cwd=os.path.dirname(os.path.abspath(__file__)), timeout=120)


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


# -- PyPixtraPhoto ------------------------------------------------------------

@pytest.mark.parametrize("mode", ["1", "L", "RGB", "RGBA", "RGBX"])
@pytest.mark.parametrize("padding", [0, 3], ids=["blocked", "padded"])
def test_put_shows_every_pixel(root, photo, mode, padding):
    image = filled(mode, 7, 5, padding=padding)
    assert call(root, "PyPixtraPhoto", photo, image.handle) == ""
    assert photo_rgba(photo) == (7, 5, as_shown(image))


@pytest.fixture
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
    yield imagecore.ImageRecord(mode=b"RGBA", width=width, height=height, stride=width * 4, block=address)
    libc.munmap(address, size)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="maps the record's memory with Linux's mmap")
def test_put_that_tk_refuses_fails_with_tks_reason(root, photo, huge_rgba_record):
    with pytest.raises(tkinter.TclError) as raised:
        call(root, "PyPixtraPhoto", photo, ctypes.addressof(huge_rgba_record))
    assert str(raised.value) == "not enough free memory for image buffer"
    assert (photo.width(), photo.height()) == (0, 0)


def test_put_replaces_pixels_and_size_of_a_larger_photo(root, photo):
    larger = filled("RGB", 9, 6)
    call(root, "PyPixtraPhoto", photo, larger.handle)
    image = filled("RGBA", 4, 3)
    call(root, "PyPixtraPhoto", photo, image.handle)
    width, height, shown = photo_rgba(photo)
    assert (width, height) == (9, 6)  # Tk keeps the larger size
    top_left = b"".join(shown[y * 36:y * 36 + 16] for y in range(3))
    assert top_left == as_shown(image)


# -- PyPixtraPhotoGet ---------------------------------------------------------

def photo_from_png(root, width, height, rgba):
    return tkinter.PhotoImage(master=root, data=encode_png(width, height, rgba), format="png")


@pytest.mark.parametrize("layout", [{}, {"padding": 8}, {"separate_rows": True}],
                         ids=["blocked", "padded", "separate_rows"])
def test_get_copies_a_photo_byte_for_byte(root, layout):
    rgba = bytes(sample(x, y, c) for y in range(5) for x in range(7) for c in range(4))
    source = photo_from_png(root, 7, 5, rgba)
    image = imagecore.new("RGBA", 7, 5, fill=(1, 2, 3, 4), **layout)
    assert call(root, "PyPixtraPhotoGet", source, image.handle) == ""
    assert image.tobytes() == rgba


def test_get_into_a_larger_record_fills_only_the_photos_area(root):
    rgba = bytes(sample(x, y, c) for y in range(3) for x in range(4) for c in range(4))
    image = imagecore.new("RGBA", 6, 5, fill=(9, 9, 9, 9))
    source = photo_from_png(root, 4, 3, rgba)
    call(root, "PyPixtraPhotoGet", source, image.handle)
    for y in range(5):
        expected = rgba[y * 16:(y + 1) * 16] + b"\x09" * 8 if y < 3 else b"\x09" * 24
        assert image.row_bytes(y) == expected


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "RGBX"])
def test_put_then_get_gives_what_tk_shows(root, photo, mode):
    image = filled(mode, 6, 4, padding=2)
    call(root, "PyPixtraPhoto", photo, image.handle)
    back = imagecore.new("RGBA", 6, 4)
    call(root, "PyPixtraPhotoGet", photo, back.handle)
    assert back.tobytes() == as_shown(image)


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


@pytest.mark.parametrize("command, words, text", [case[1:] for case in ERRORS], ids=[case[0] for case in ERRORS])
def test_errors_reach_tkinter_and_nothing_is_copied(root, command, words, text):
    photo = photo_from_png(root, 4, 3, bytes(range(48)))
    made = []

    def record(mode, width=4, height=3, **layout):
        image = bad_mode(mode) if isinstance(mode, bytes) else imagecore.new(mode, width, height, **layout)
        image.set_row_bytes(0, b"\x77" * len(image.row_bytes(0)))
        made.append((image, image.tobytes()))
        return image

    with pytest.raises(tkinter.TclError) as raised:
        call(root, command, *words(photo, record))
    assert str(raised.value) == text
    assert photo_rgba(photo) == (4, 3, bytes(range(48)))
    for image, before in made:
        assert image.tobytes() == before


def test_usage_names_the_command_as_invoked(root):
    with pytest.raises(tkinter.TclError, match=r"^usage: ::PyPixtraPhotoGet srcPhoto destImage$"):
        call(root, "::PyPixtraPhotoGet")


# -- an interpreter without Tk ----------------------------------------------------

WITHOUT_TK = {
    # (set-up that leaves `interp` without Tk and names `photo`, needs a display)
    "tk_destroyed": ("root = tkinter.Tk(); photo = str(tkinter.PhotoImage(master=root)); "
                     "root.destroy(); interp = root", True),
    "tcl_only": ("interp = tkinter.Tcl(); photo = 'photo'", False),
    "tcl_only_beside_tk": ("root = tkinter.Tk(); root.withdraw(); interp = tkinter.Tcl(); photo = 'photo'", True),
}


@pytest.mark.parametrize("prepare, needs_display", WITHOUT_TK.values(), ids=WITHOUT_TK.keys())
def test_commands_fail_with_tks_reason_when_tk_is_gone(request, prepare, needs_display):
    if needs_display:
        request.getfixturevalue("tk_root")
    result = run_python(f"""
        import tkinter
        from pixtra import _photobridge, imagecore
        {prepare}
        _photobridge.tkinit(interp.tk.interpaddr())
        image = imagecore.new("RGBA", 2, 2, fill=(1, 2, 3, 4))
        for command in ("PyPixtraPhoto", "PyPixtraPhotoGet"):
            try:
                interp.tk.call(command, photo, str(image.handle))
            except tkinter.TclError as error:
                print(command, error)
            else:
                print(command, "succeeded")
        print(image.tobytes() == bytes((1, 2, 3, 4)) * 4)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "PyPixtraPhoto this isn't a Tk application",
        "PyPixtraPhotoGet this isn't a Tk application",
        "True",
    ]


# -- tkinit and import ----------------------------------------------------------

def test_tkinit_twice_registers_the_commands_again(root, photo):
    from pixtra import _photobridge
    assert _photobridge.tkinit(root.tk.interpaddr()) is None
    assert _photobridge.tkinit(root.tk.interpaddr()) is None
    image = filled("RGBA", 3, 2)
    call(root, "PyPixtraPhoto", photo, image.handle)
    assert photo_rgba(photo) == (3, 2, as_shown(image))


def test_tkinit_in_a_second_interpreter(root):
    from pixtra import _photobridge
    second = tkinter.Tk()
    try:
        second.withdraw()
        assert "PyPixtraPhoto" not in second.tk.call("info", "commands", "PyPixtra*")
        _photobridge.tkinit(second.tk.interpaddr())
        assert sorted(second.tk.splitlist(second.tk.call("info", "commands", "PyPixtra*"))) == [
            "PyPixtraPhoto", "PyPixtraPhotoGet"]
        target = tkinter.PhotoImage(master=second)
        image = filled("L", 3, 3)
        second.tk.call("PyPixtraPhoto", str(target), str(image.handle))
        assert photo_rgba(target) == (3, 3, as_shown(image))
    finally:
        second.destroy()


@pytest.mark.parametrize("argument, error", [
    (0, ValueError),
    ("0x1234", TypeError),
    (None, TypeError),
], ids=["zero", "text", "none"])
def test_tkinit_refuses_what_is_no_address(argument, error):
    from pixtra import _photobridge
    with pytest.raises(error):
        _photobridge.tkinit(argument)


def test_tkinit_needs_one_argument():
    from pixtra import _photobridge
    with pytest.raises(TypeError):
        _photobridge.tkinit()
    with pytest.raises(TypeError):
        _photobridge.tkinit(1, 2)


IMPORT_FAILURES = {
    # Importing tkinter itself fails: that error stands.
    "no_tkinter": ("sys.modules['tkinter'] = None", "ModuleNotFoundError", "tkinter"),
    # tkinter imports but loads no Tcl (a stand-in module).
    "no_tcl": ("sys.modules['tkinter'] = types.ModuleType('tkinter')",
               "RuntimeError", "Could not find Tcl routines"),
    # Tcl loaded privately, as tkinter would, but no Tk.
    "no_tk": ("sys.modules['tkinter'] = types.ModuleType('tkinter'); "
              "ctypes.CDLL(ctypes.util.find_library('tcl8.6') or 'libtcl8.6.so')",
              "RuntimeError", "Could not find Tk routines"),
}


@pytest.mark.parametrize("prepare, error, message", IMPORT_FAILURES.values(), ids=IMPORT_FAILURES.keys())
def test_import_fails_without_tcl_or_tk(prepare, error, message):
    if "libtcl8.6.so" in prepare and not sys.platform.startswith("linux"):
        pytest.skip("loads Tcl by its Linux file name")
    result = run_python(f"""
        import ctypes, ctypes.util, sys, types
        {prepare}
        try:
            import pixtra._photobridge
        except Exception as e:
            print(type(e).__name__, e, "pixtra._photobridge" in sys.modules)
        else:
            print("imported")
    """)
    assert result.returncode == 0, result.stderr
    kind, _, rest = result.stdout.strip().partition(" ")
    assert kind == error
    assert message in rest
    assert rest.endswith("False")
