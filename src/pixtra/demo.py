"""Demo: arithmetic and morphology on a picture, shown in a Tk window.

    python -m pixtra.demo [PICTURE] [--output FILE]

Reads PICTURE (any format Tk reads: PNG, GIF, PPM) into an image record with
"PyPixtraPhotoGet", or generates a picture when none is given. Computes a
grey version, its negative and its edges with the `_rastercalc` kernels
(working on the RGBA pixels seen as 32-bit cells), thresholds it and erodes,
dilates and outlines the result with `_shapelut`, and lays the original and
the results out in a grid in a Tk photo with "PyPixtraPhoto", each panel's
name below it. The window shows them subsampled by Tk as far as needed to
fit the screen, each name in a label of its own; with --output the full-size
picture, its names drawn in, as "PyPixtraPhotoGet" reads it back from the
photo, goes to that PNG file instead. The PNG is written to a new file beside
the output and renamed over it once complete, so a failed write leaves an
existing file as it was. A picture Tk cannot read, an --output file that
cannot be written or that is the picture itself (by any path to it), either
of them not a regular file (a device, a FIFO) and a picture too large for
memory end the demo with one line saying why and exit status 2; where it can
be known, before the work. Without Tk (no tkinter, or no display) it says so
in one line and exits with status 1, unless it only writes the generated
picture to --output, which needs no Tk.
"""

from __future__ import annotations

import argparse
import contextlib
import errno
import os
import secrets
import stat
import struct
import sys
import zlib
from typing import List, NamedTuple, Optional, Sequence, Tuple

from . import _rastercalc as rc
from . import _shapelut
from . import imagecore
from .imagecore import Image

GAP = 8


# -- kernels --------------------------------------------------------------

def binop(kernel: str, out: Image, a: Image, b: Image) -> Image:
    rc.binop(getattr(rc, kernel), out.handle, a.handle, b.handle)
    return out


def constant(like: Image, value: int) -> Image:
    return imagecore.new("I", like.width, like.height, value)


def channel(cells: Image, shift: int) -> Image:
    """One 8-bit channel of RGBA pixels seen as "I" cells."""
    out = binop("rshift_I", imagecore.new("I", cells.width, cells.height), cells, constant(cells, shift))
    return binop("and_I", out, out, constant(cells, 255))


def grey_to_rgba(grey: Image) -> Image:
    """An opaque RGBA image of "I" cells 0..255: v | v<<8 | v<<16 | 255<<24."""
    rgba = imagecore.new("RGBA", grey.width, grey.height)
    cells = rgba.alias("I")
    binop("or_I", cells, grey, constant(grey, -16777216))  # alpha 255
    for shift in (8, 16):
        moved = binop("lshift_I", imagecore.new("I", grey.width, grey.height), grey, constant(grey, shift))
        binop("or_I", cells, cells, moved)
    return rgba


def generated_picture(width: int, height: int) -> Image:
    """An RGBA picture computed with the kernels: red and green gradients and
    blue rings around the centre."""
    xs = imagecore.new("I", width, height).set_cells(list(range(width)) * height)
    ys = imagecore.new("I", width, height).set_cells([y for y in range(height) for _ in range(width)])
    dx = binop("sub_I", imagecore.new("I", width, height), xs, constant(xs, width // 2))
    dy = binop("sub_I", imagecore.new("I", width, height), ys, constant(xs, height // 2))
    binop("mul_I", dx, dx, dx)
    binop("mul_I", dy, dy, dy)
    rings = binop("add_I", dx, dx, dy)
    binop("rshift_I", rings, rings, constant(xs, 4))
    binop("and_I", rings, rings, constant(xs, 128))
    red = binop("mul_I", xs, xs, constant(xs, 255))
    binop("div_I", red, red, constant(xs, max(1, width - 1)))
    green = binop("mul_I", ys, ys, constant(xs, 255))
    binop("div_I", green, green, constant(xs, max(1, height - 1)))
    picture = imagecore.new("RGBA", width, height)
    cells = picture.alias("I")
    binop("lshift_I", green, green, constant(xs, 8))
    binop("lshift_I", rings, rings, constant(xs, 16))
    binop("or_I", cells, red, green)
    binop("or_I", cells, cells, rings)
    binop("or_I", cells, cells, constant(xs, -16777216))
    return picture


def grey_of(picture: Image) -> Image:
    """Luminance (77 R + 150 G + 29 B) / 256 of an RGBA picture, as "I"."""
    cells = picture.alias("I")
    grey = imagecore.new("I", picture.width, picture.height)
    for shift, weight in ((0, 77), (8, 150), (16, 29)):
        part = channel(cells, shift)
        binop("mul_I", part, part, constant(cells, weight))
        binop("add_I", grey, grey, part)
    return binop("rshift_I", grey, grey, constant(cells, 8))


def edges_of(grey: Image) -> Image:
    """|right - left| + |below - above|, brightened and capped at 255."""
    width, height = grey.size
    edges = imagecore.new("I", width, height)
    if width > 1 and height > 1:
        inner = edges.window(0, 0, width - 1, height - 1)
        across = binop("diff_I", imagecore.new("I", width - 1, height - 1),
                       grey.window(1, 0, width - 1, height - 1), grey.window(0, 0, width - 1, height - 1))
        down = binop("diff_I", imagecore.new("I", width - 1, height - 1),
                     grey.window(0, 1, width - 1, height - 1), grey.window(0, 0, width - 1, height - 1))
        binop("add_I", inner, across, down)
        binop("mul_I", inner, inner, constant(inner, 3))
        binop("min_I", inner, inner, constant(inner, 255))
    return edges


# -- morphology -----------------------------------------------------------

CENTRE = 1 << 4


def lut(rule) -> bytes:
    """A 512-entry LUT from a rule over the 9-bit neighbourhood index (bit 4
    is the centre pixel, bits 0-2 the row above, 6-8 the row below)."""
    return bytes(1 if rule(index) else 0 for index in range(512))


ERODE = lut(lambda index: index == 511)  # every pixel of the 3x3 set
DILATE = lut(lambda index: index != 0)  # any pixel of the 3x3 set
OUTLINE = lut(lambda index: index & CENTRE and index != 511)  # set, next to an unset one


def to_binary(grey: Image, threshold: int) -> Image:
    """An "L" image, 255 where the "I" grey value exceeds the threshold."""
    on = binop("gt_I", imagecore.new("I", grey.width, grey.height), grey, constant(grey, threshold))
    binop("mul_I", on, on, constant(grey, 255))
    return imagecore.new("L", grey.width, grey.height).frombytes(on.tobytes()[0::4])


def binary_to_rgba(binary: Image) -> Image:
    grey = imagecore.new("I", binary.width, binary.height)
    cells = bytearray(4 * binary.width * binary.height)
    cells[0::4] = binary.tobytes()
    return grey_to_rgba(grey.frombytes(bytes(cells)))


def morphology(binary: Image, steps: int = 3) -> Tuple[List[Image], List[str]]:
    """Eroded and dilated `steps` times, and the outline, of an "L" image."""
    results, notes = [], []
    for name, table, repeat in (("eroded", ERODE, steps), ("dilated", DILATE, steps), ("outline", OUTLINE, 1)):
        image, changed = binary, 0
        for _ in range(repeat):
            out = imagecore.new("L", binary.width, binary.height)
            changed += _shapelut.apply(table, image.handle, out.handle)
            image = out
        results.append(image)
        notes.append(f"{name}: {changed} pixel changes, {len(_shapelut.get_on_pixels(image.handle))} set")
    return results, notes


# -- showing --------------------------------------------------------------

PANEL_NAMES = ("original", "grey", "negative", "edges", "threshold", "eroded", "dilated", "outline")
GAP_COLOUR = (48, 48, 48, 255)
PAGE = (1280, 1024)  # the area the full-size picture's grid is shaped for
SCREEN_MARGIN = (40, 80)  # room for the window's frame and the desktop's bars


class Grid(NamedTuple):
    cell: Tuple[int, int]  # width and height of every cell
    count: int
    columns: int


def grid_size(grid: Grid) -> Tuple[int, int]:
    rows = -(-grid.count // grid.columns)
    width, height = grid.cell
    return grid.columns * width + (grid.columns - 1) * GAP, rows * height + (rows - 1) * GAP


def grid_origins(grid: Grid) -> List[Tuple[int, int]]:
    """The top-left corner of each cell, row by row, GAP pixels apart."""
    width, height = grid.cell
    return [(i % grid.columns * (width + GAP), i // grid.columns * (height + GAP)) for i in range(grid.count)]


def subsampled(cell: Tuple[int, int], factor: int) -> Tuple[int, int]:
    """A cell's size once Tk keeps every factor-th pixel of it."""
    return -(-cell[0] // factor), -(-cell[1] // factor)


def fit(cell: Tuple[int, int], count: int, area: Tuple[int, int],
        caption: Tuple[int, int] = (0, 0)) -> Tuple[int, int]:
    """The columns and the smallest subsample factor that fit `count` cells
    into `area`: of the grids with full rows that need the least
    subsampling, the one with the fewest rows. Under each subsampled cell
    goes a caption of the given width and height, which is not subsampled."""
    def shown_cell(factor: int) -> Tuple[int, int]:
        width, height = subsampled(cell, factor)
        return max(width, caption[0]), height + caption[1]

    best = (count, max(cell) + 1)
    for columns in (c for c in range(count, 0, -1) if count % c == 0):
        factor = 1
        while factor < max(cell) and any(
                side > room for side, room in zip(grid_size(Grid(shown_cell(factor), count, columns)), area)):
            factor += 1
        if factor < best[1]:
            best = (columns, factor)
    return best


def in_grid(panels: Sequence[Image], grid: Grid) -> Image:
    """One RGBA image with the RGBA panels, none larger than the grid's cell,
    in the grid's cells."""
    canvas = imagecore.new("RGBA", *grid_size(grid), GAP_COLOUR)
    for panel, (x, y) in zip(panels, grid_origins(grid)):
        window = canvas.window(x, y, panel.width, panel.height).alias("I")
        cells = panel.alias("I")
        binop("and_I", window, cells, cells)  # a & a copies a
    return canvas


# -- captions --------------------------------------------------------------

# A 5x9 font of lowercase letters for the PNG's captions: nine rows of five
# pixels each, rows 7 and 8 below the baseline.
FONT = {letter: tuple(rows.split()) for letter, rows in {
    "a": "..... ..... .###. ....# .#### #...# .#### ..... .....",
    "b": "#.... #.... ####. #...# #...# #...# ####. ..... .....",
    "c": "..... ..... .#### #.... #.... #.... .#### ..... .....",
    "d": "....# ....# .#### #...# #...# #...# .#### ..... .....",
    "e": "..... ..... .###. #...# ##### #.... .###. ..... .....",
    "f": "..##. .#... ####. .#... .#... .#... .#... ..... .....",
    "g": "..... ..... .#### #...# #...# #...# .#### ....# .###.",
    "h": "#.... #.... ####. #...# #...# #...# #...# ..... .....",
    "i": "..#.. ..... .##.. ..#.. ..#.. ..#.. .###. ..... .....",
    "j": "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##..",
    "k": "#.... #.... #..#. #.#.. ##... #.#.. #..#. ..... .....",
    "l": ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ..... .....",
    "m": "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.# ..... .....",
    "n": "..... ..... ####. #...# #...# #...# #...# ..... .....",
    "o": "..... ..... .###. #...# #...# #...# .###. ..... .....",
    "p": "..... ..... ####. #...# #...# #...# ####. #.... #....",
    "q": "..... ..... .#### #...# #...# #...# .#### ....# ....#",
    "r": "..... ..... #.##. ##..# #.... #.... #.... ..... .....",
    "s": "..... ..... .#### #.... .###. ....# ####. ..... .....",
    "t": ".#... .#... ####. .#... .#... .#... ..##. ..... .....",
    "u": "..... ..... #...# #...# #...# #...# .#### ..... .....",
    "v": "..... ..... #...# #...# #...# .#.#. ..#.. ..... .....",
    "w": "..... ..... #...# #...# #.#.# #.#.# .#.#. ..... .....",
    "x": "..... ..... #...# .#.#. ..#.. .#.#. #...# ..... .....",
    "y": "..... ..... #...# #...# #...# #...# .#### ....# .###.",
    "z": "..... ..... ##### ...#. ..#.. .#... ##### ..... .....",
}.items()}
UNKNOWN_GLYPH = ("#####",) + ("#...#",) * 5 + ("#####", ".....", ".....")
GLYPH_ROWS, ADVANCE, MARGIN = 9, 6, 2  # rows, columns per letter with its gap, rows above and below
CAPTION_COLOUR = (224, 224, 224, 255)


def caption_scale(panel_width: int) -> int:
    """The font's magnification under a panel of that width: 1 to 4."""
    return max(1, min(4, panel_width // 100))


def caption_size(text: str, scale: int) -> Tuple[int, int]:
    """The width of the text and the height of the caption strip, in pixels."""
    return max(0, ADVANCE * len(text) - 1) * scale, (GLYPH_ROWS + 2 * MARGIN) * scale


def caption_rows(text: str, width: int, scale: int) -> List[bytes]:
    """The RGBA rows of a caption strip `width` pixels wide (at least the
    text's): the text in CAPTION_COLOUR, centred, on GAP_COLOUR."""
    text_width, height = caption_size(text, scale)
    left = (width - text_width) // 2
    ink, paper = bytes(CAPTION_COLOUR) * scale, bytes(GAP_COLOUR) * scale
    blank = bytes(GAP_COLOUR) * width
    glyphs = [FONT.get(letter, UNKNOWN_GLYPH) for letter in text]
    rows = [blank] * (MARGIN * scale)
    for y in range(GLYPH_ROWS):
        bits = ".".join(glyph[y] for glyph in glyphs)
        drawn = b"".join(ink if bit == "#" else paper for bit in bits)
        rows += [blank[:4 * left] + drawn + blank[4 * (left + text_width):]] * scale
    return rows + [blank] * (MARGIN * scale)


def caption_room(panel: Tuple[int, int], names: Sequence[str]) -> Tuple[int, int]:
    """The size of a grid cell holding a panel of that size and its caption
    below it, wide enough for the widest name."""
    scale = caption_scale(panel[0])
    widths, heights = zip(*(caption_size(name, scale) for name in names))
    return max(panel[0], *widths), panel[1] + max(heights)


def draw_captions(canvas: Image, grid: Grid, panel: Tuple[int, int], names: Sequence[str]) -> None:
    """Writes each name into the strip of its grid cell below the panel."""
    scale = caption_scale(panel[0])
    for name, (x, y) in zip(names, grid_origins(grid)):
        rows = caption_rows(name, max(panel[0], caption_size(name, scale)[0]), scale)
        strip = canvas.window(x, y + panel[1], len(rows[0]) // 4, len(rows))
        for row, data in enumerate(rows):
            strip.set_row_bytes(row, data)


def png_bytes(rgba: Image) -> bytes:
    """An RGBA image as the bytes of a PNG file."""

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", rgba.width, rgba.height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + rgba.row_bytes(y) for y in range(rgba.height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def replace_file(path: str, data: bytes) -> None:
    """Writes `data` to a new file beside `path` and renames it over `path`
    once it is complete, so that a failed write (a full disk, a file size
    limit) leaves an existing file as it was and no file of its own behind.
    A symbolic link is written through: the file it names is replaced. An
    existing file keeps its permission bits; a new one gets the umask's."""
    target = os.path.realpath(path)
    folder, name = os.path.split(target)
    try:
        mode = stat.S_IMODE(os.stat(target).st_mode)
    except FileNotFoundError:
        mode = None
    # Hidden, unique, and short enough for any file name the folder allows.
    temporary = os.path.join(folder, f".{name[:64]}.{os.getpid()}.{secrets.token_hex(4)}.tmp")
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666)
    try:
        with open(descriptor, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        if mode is not None:
            os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise


def write_png(path: str, rgba: Image) -> None:
    """Writes an RGBA image as a PNG file without Tk."""
    replace_file(path, png_bytes(rgba))


class TkUnavailable(Exception):
    """Why this process cannot have Tk: no tkinter, or no display."""


def start_tk():
    """A Tk root with the photo commands registered; TkUnavailable says why
    there is none."""
    try:
        import tkinter
    except ImportError as error:  # e.g. a Python built without Tk
        raise TkUnavailable(f"tkinter cannot be imported ({error})") from None
    try:
        root = tkinter.Tk()
    except tkinter.TclError:
        raise TkUnavailable("Tk cannot open a display") from None
    from . import _photobridge

    _photobridge.tkinit(root.tk.interpaddr())
    return root


def screen_area(root) -> Tuple[int, int]:
    return root.winfo_screenwidth() - SCREEN_MARGIN[0], root.winfo_screenheight() - SCREEN_MARGIN[1]


def hex_colour(rgba: Tuple[int, ...]) -> str:
    return "#%02x%02x%02x" % rgba[:3]


# How each panel's label shows it: its photo with its name below, in Tk's
# font (readable at any subsampling), no border, a little room above and below.
LABEL_STYLE = dict(compound="top", borderwidth=0, highlightthickness=0, padx=0, pady=2,
                   background=hex_colour(GAP_COLOUR), foreground=hex_colour(CAPTION_COLOUR))


def label_caption_room(root, names: Sequence[str]) -> Tuple[int, int]:
    """The width and the height a label's caption needs below its photo, as
    Tk measures labels of the names with a 1x1 photo."""
    import tkinter

    dot = tkinter.PhotoImage(master=root, width=1, height=1)
    sizes = []
    for name in names:
        probe = tkinter.Label(root, image=dot, text=name, **LABEL_STYLE)
        sizes.append((probe.winfo_reqwidth(), probe.winfo_reqheight() - 1))
        probe.destroy()
    return max(width for width, _ in sizes), max(height for _, height in sizes)


def panel_labels(root, full, grid: Grid, panel: Tuple[int, int], names: Sequence[str]) -> int:
    """Lays out in the window one label per panel of `full`, a full-size
    photo laid out in `grid`: the panel subsampled by Tk so that the labels
    fit the screen, its name below it. Returns the subsample factor."""
    import tkinter

    columns, factor = fit(panel, grid.count, screen_area(root), label_caption_room(root, names))
    width, height = panel
    for index, ((x, y), name) in enumerate(zip(grid_origins(grid), names)):
        photo = tkinter.PhotoImage(master=root, width=-(-width // factor), height=-(-height // factor))
        root.tk.call(photo.name, "copy", full.name, "-from", x, y, x + width, y + height,
                     "-subsample", factor, factor)
        label = tkinter.Label(root, image=photo, text=name, **LABEL_STYLE)
        label.photo = photo  # the photo lives as long as its label
        row, column = divmod(index, columns)
        label.grid(row=row, column=column, padx=(GAP if column else 0, 0), pady=(GAP if row else 0, 0))
    return factor


def photo_of(root, canvas: Image):
    """A full-size Tk photo of the RGBA canvas."""
    import tkinter

    full = tkinter.PhotoImage(master=root, width=canvas.width, height=canvas.height)
    root.tk.call("PyPixtraPhoto", full.name, canvas.handle)
    return full


def pixels_of(root, photo) -> Image:
    """The photo's pixels as Tk gives them back, as RGBA."""
    back = imagecore.new("RGBA", photo.width(), photo.height())
    root.tk.call("PyPixtraPhotoGet", photo.name, back.handle)
    return back


def not_a_regular_file(path: str) -> bool:
    """Whether `path` exists and is not a regular file (a device, a FIFO, a
    socket, a folder): reading or writing one can block or never end, and
    os.stat tells without opening it."""
    try:
        return not stat.S_ISREG(os.stat(path).st_mode)
    except OSError:  # missing or unreachable: the open says why
        return False


def shown(path: str) -> str:
    """A path as a message shows it: as it is, or quoted with its control
    characters escaped (a newline, a tab) where it holds any, so that the
    message stays one line."""
    return path if path.isprintable() else repr(path)


def output_problem(path: str) -> Optional[str]:
    """Why the PNG cannot be written to `path`, where that is known before the
    work, in the words the write itself would use."""
    if not path:
        return "--output needs a file name"
    if os.path.isdir(path):
        return f"cannot write {shown(path)}: it is a folder"
    if not_a_regular_file(path):
        return f"cannot write {shown(path)}: not a regular file"
    if os.path.exists(path):
        # Opening an existing file for writing, without truncating it, is
        # refused exactly as the write's own open would be.
        try:
            os.close(os.open(path, os.O_WRONLY))
        except OSError as error:
            return f"cannot write {shown(path)}: {error.strerror or error}"
    # The PNG is written to a new file in the folder of the file `path`
    # names, then renamed over it.
    folder = os.path.dirname(os.path.realpath(path))
    if not os.path.isdir(folder):
        return f"cannot write {shown(path)}: folder {shown(folder)} does not exist"
    if not os.access(folder, os.W_OK):
        return f"cannot write {shown(path)}: {os.strerror(errno.EACCES)}"
    return None


def same_file(first: str, second: str) -> bool:
    """Whether both paths name one existing file (through a link, a hard
    link or another spelling)."""
    try:
        return os.path.samefile(first, second)
    except OSError:  # either is missing or unreachable
        return False


def picture_problem(path: str, output: Optional[str]) -> Optional[str]:
    """Why the picture cannot be read, or the panels not be written to
    `output`, where that is known before Tk opens the picture."""
    if not_a_regular_file(path):
        return f"cannot read {shown(path)}: not a regular file"
    if output and same_file(path, output):
        return f"cannot write {shown(output)}: it is the same file as the picture {shown(path)}"
    return None


def write_output(path: str, rgba: Image) -> Optional[str]:
    """Writes the PNG file; why it failed, or None."""
    try:
        write_png(path, rgba)
    except OSError as error:
        return f"cannot write {shown(path)}: {error.strerror or error}"
    return None


def show(root, full, grid: Grid, panel: Tuple[int, int]) -> None:
    root.title("pixtra demo")
    root.configure(background=hex_colour(GAP_COLOUR))
    factor = panel_labels(root, full, grid, panel, PANEL_NAMES)
    if factor > 1:
        print(f"window: panels at 1/{factor} size to fit the screen")
    root.mainloop()


# The demo holds about thirty images of the picture's size at once: at this
# side it needs about 2.5 GB of memory and half a minute.
MAX_SIDE = 4096
# What the demo holds at its peak for each pixel of the picture (its images
# and their panels), measured with some room to spare.
PEAK_BYTES_PER_PIXEL = 150


def side(text: str) -> int:
    """A picture side given on the command line: a whole number of 1 to MAX_SIDE."""
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 1 <= value <= MAX_SIDE:
        raise argparse.ArgumentTypeError(f"not a side of 1 to {MAX_SIDE} pixels: {text!r}")
    return value


def one_line(text: str) -> str:
    """The text with its control characters escaped, as repr writes them."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def memory_problem(size: Tuple[int, int]) -> Optional[str]:
    """Why the demo's images of a picture of this size cannot fit in the
    memory this process may use (the machine's, or its cgroup's limit), or
    None: a process over its cgroup's limit is killed without a word."""
    available = imagecore._memory_size()
    if available is not None and size[0] * size[1] * PEAK_BYTES_PER_PIXEL > available:
        return too_large(size)
    return None


def too_large(size: Tuple[int, int]) -> str:
    return f"a {size[0]}x{size[1]} picture needs more memory than is available"


def fail(reason: str) -> int:
    """Ends the demo with one line saying why, and exit status 2. Tk's own
    words hold the picture's path as it is: their control characters are
    escaped too."""
    print(f"pixtra.demo: {one_line(reason)}", file=sys.stderr)
    return 2


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m pixtra.demo", description=__doc__.splitlines()[0])
    parser.add_argument("picture", nargs="?", help="a picture Tk can read (PNG, GIF, PPM)")
    parser.add_argument("--output", help="write the shown picture to this PNG file instead of showing it")
    parser.add_argument("--size", type=side, default=256, help="side of the generated picture")
    args = parser.parse_args(argv)
    problem = (None if args.output is None else output_problem(args.output)) or (
        args.picture and picture_problem(args.picture, args.output))
    if problem:
        return fail(problem)

    try:
        root = start_tk()
    except TkUnavailable as reason:
        if args.picture or args.output is None:
            print(f"pixtra.demo: {reason}", file=sys.stderr)
            return 1
        root = None  # the generated picture is written without Tk
    photo, size = None, (args.size, args.size)
    if args.picture:
        import tkinter

        try:
            photo = tkinter.PhotoImage(master=root, file=args.picture)
        except tkinter.TclError as error:
            return fail(f"cannot read {shown(args.picture)}: {error}")
        size = photo.width(), photo.height()
    problem = memory_problem(size)
    if problem:
        return fail(problem)
    try:
        picture = None
        if photo is not None:
            picture = pixels_of(root, photo)
            del photo  # Tk's copy is not needed again
        return run(root, picture, args)
    except MemoryError:
        return fail(too_large(size))


def run(root, picture: Optional[Image], args) -> int:
    """The work: computes, lays out and shows or writes the panels."""
    if picture is None:
        picture = generated_picture(args.size, args.size)
    grey = grey_of(picture)
    negative = binop("sub_I", imagecore.new("I", grey.width, grey.height), constant(grey, 255), grey)
    binary = to_binary(grey, 127)
    shapes, notes = morphology(binary)
    panels = [picture] + [grey_to_rgba(image) for image in (grey, negative, edges_of(grey))]
    panels += [binary_to_rgba(image) for image in [binary] + shapes]
    cell = caption_room(picture.size, PANEL_NAMES)
    grid = Grid(cell, len(panels), fit(cell, len(panels), PAGE)[0])
    canvas = in_grid(panels, grid)
    draw_captions(canvas, grid, picture.size, PANEL_NAMES)

    print(f"picture {picture.width}x{picture.height}; shown: {', '.join(PANEL_NAMES)}")
    for note in notes:
        print("  " + note)
    if root is None:
        problem = write_output(args.output, canvas)
        if problem:
            return fail(problem)
        print(f"wrote {shown(args.output)} (without Tk: no display)")
        return 0
    full = photo_of(root, canvas)
    if args.output is None:
        show(root, full, grid, picture.size)
        return 0
    problem = write_output(args.output, pixels_of(root, full))
    root.destroy()
    if problem:
        return fail(problem)
    print(f"wrote {shown(args.output)}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
