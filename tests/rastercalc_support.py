"""Running _rastercalc kernels over imagecore images whose cells are given and
read back as 32-bit patterns."""

from __future__ import annotations

import ctypes
import struct

from pixtra import _rastercalc, imagecore

from rastercalc_reference import UNARY


def mode_of(kernel: str) -> str:
    return kernel[-1]  # "I" or "F": the image mode matches the family letter


def image_of(mode: str, bits: list, width: int, **layout) -> imagecore.Image:
    """An image of `width` columns holding the cells row by row."""
    assert len(bits) % width == 0
    image = imagecore.new(mode, width, len(bits) // width, **layout)
    return image.frombytes(struct.pack(f"<{len(bits)}I", *bits))


def bits_of(image: imagecore.Image) -> list:
    data = image.tobytes()
    return list(struct.unpack(f"<{len(data) // 4}I", data))


def raw_bytes(image: imagecore.Image) -> bytes:
    """Everything the record's rows span, padding included."""
    if image.has_block:
        return ctypes.string_at(image.record.block, image.stride * image.height)
    return image.tobytes()


def run(kernel: str, out: imagecore.Image, *inputs: imagecore.Image) -> None:
    """Runs the kernel through unop or binop, which must return None."""
    method = _rastercalc.unop if kernel in UNARY else _rastercalc.binop
    result = method(getattr(_rastercalc, kernel), out.handle, *(image.handle for image in inputs))
    assert result is None


def compute(kernel: str, a: list, b: list, width: int = 1, **layout) -> list:
    """The kernel's output cells for input cells a (and b), laid out in rows of
    `width` (the last row padded with zero cells, which are dropped again), in
    images of the given layout."""
    count = len(a)
    pad = [0] * (-count % width)
    mode = mode_of(kernel)
    inputs = [image_of(mode, a + pad, width, **layout)]
    if kernel not in UNARY:
        inputs.append(image_of(mode, b + pad, width, **layout))
    out = image_of(mode, [0] * (count + len(pad)), width, **layout)
    run(kernel, out, *inputs)
    return bits_of(out)[:count]
