"""Demo: image arithmetic with pixtra's kernels on a generated picture.

    python -m pixtra.demo [--output FILE] [--size N]

Builds a picture, computes with the `_rastercalc` kernels (a brightness
gradient, rings from a squared distance, an emboss-like difference) and
writes the original and the results side by side to a PNG file.
"""

from __future__ import annotations

import argparse
import struct
import zlib
from typing import List, Sequence

from . import _rastercalc as rc
from . import imagecore
from .imagecore import Image


def binop(kernel: str, out: Image, a: Image, b: Image) -> Image:
    rc.binop(getattr(rc, kernel), out.handle, a.handle, b.handle)
    return out


def unop(kernel: str, out: Image, a: Image) -> Image:
    rc.unop(getattr(rc, kernel), out.handle, a.handle)
    return out


def constant(mode: str, like: Image, value) -> Image:
    return imagecore.new(mode, like.width, like.height, value)


def coordinates(width: int, height: int):
    """Two "I" images holding each pixel's column and row."""
    xs = imagecore.new("I", width, height).set_cells(list(range(width)) * height)
    ys = imagecore.new("I", width, height).set_cells([y for y in range(height) for _ in range(width)])
    return xs, ys


def generated_picture(width: int, height: int) -> Image:
    """An "I" picture with values 0..255: a diagonal gradient with rings
    around the centre, computed with the kernels themselves."""
    xs, ys = coordinates(width, height)
    half_x, half_y = constant("I", xs, width // 2), constant("I", xs, height // 2)
    dx = binop("sub_I", imagecore.new("I", width, height), xs, half_x)
    dy = binop("sub_I", imagecore.new("I", width, height), ys, half_y)
    # Squared distance from the centre, in place.
    binop("mul_I", dx, dx, dx)
    binop("mul_I", dy, dy, dy)
    distance2 = binop("add_I", dx, dx, dy)
    # Rings: bit 6 of the squared distance scaled down picks bands.
    rings = binop("rshift_I", distance2, distance2, constant("I", xs, 5))
    binop("and_I", rings, rings, constant("I", xs, 64))
    gradient = binop("add_I", xs, xs, ys)
    scale = max(1, (width + height) // 192)
    binop("div_I", gradient, gradient, constant("I", xs, scale))
    picture = binop("add_I", gradient, gradient, rings)
    binop("min_I", picture, picture, constant("I", xs, 255))
    return picture


def arithmetic_results(picture: Image) -> List[Image]:
    """Results of the kernels on an "I" picture with values 0..255."""
    width, height = picture.size
    # Negative, in float: 255 - v, then scaled by 0.9 and truncated back.
    values = imagecore.new("F", width, height).set_cells([float(v) for v in picture.cells()])
    negative = binop("sub_F", imagecore.new("F", width, height), constant("F", picture, 255.0), values)
    binop("mul_F", negative, negative, constant("F", picture, 0.9))
    negative_i = imagecore.new("I", width, height).set_cells([int(v) for v in negative.cells()])
    # Emboss-like: the difference between the picture and its copy moved one
    # pixel right, brightened and capped.
    shifted = imagecore.new("I", width, height).set_cells(
        [c for y in range(height) for c in ([0] + picture.cells()[y * width:(y + 1) * width - 1])]
        if width else [])
    emboss = binop("diff_I", imagecore.new("I", width, height), picture, shifted)
    binop("mul_I", emboss, emboss, constant("I", picture, 4))
    binop("min_I", emboss, emboss, constant("I", picture, 255))
    # Threshold: 255 where brighter than the middle grey.
    threshold = binop("gt_I", imagecore.new("I", width, height), picture, constant("I", picture, 127))
    binop("mul_I", threshold, threshold, constant("I", picture, 255))
    return [negative_i, emboss, threshold]


def gray_rows(images: Sequence[Image], gap: int = 8) -> List[bytes]:
    """"I" images with values 0..255, side by side, as 8-bit grey PNG rows."""
    height = max(image.height for image in images)
    rows = []
    for y in range(height):
        row = bytearray()
        for i, image in enumerate(images):
            if i:
                row += b"\x40" * gap
            if y < image.height:
                cells = struct.unpack(f"<{image.width}i", image.row_bytes(y))
                row += bytes(max(0, min(255, c)) for c in cells)
            else:
                row += b"\x40" * image.width
        rows.append(bytes(row))
    return rows


def write_png(path: str, rows: Sequence[bytes], width: int, colour_type: int = 0) -> None:
    """Writes 8-bit rows as a PNG (colour type 0 grey, 2 RGB, 6 RGBA)."""

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, len(rows), 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m pixtra.demo", description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="demo.png", help="PNG file to write (default demo.png)")
    parser.add_argument("--size", type=int, default=256, help="side of the generated picture")
    args = parser.parse_args(argv)
    picture = generated_picture(args.size, args.size)
    shown = [picture] + arithmetic_results(picture)
    rows = gray_rows(shown)
    write_png(args.output, rows, len(rows[0]) if rows else 0)
    print(f"wrote {args.output}: original, negative, emboss, threshold ({len(rows[0])}x{len(rows)})")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
