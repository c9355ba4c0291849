"""Plain-Python references for _shapelut, and the images and LUTs its tests use.

Samples are flat row-major lists of ints. The references follow the rules
directly: a pixel is set for a neighbourhood when its lowest bit is 1, and
for get_on_pixels when it is non-zero.
"""

from __future__ import annotations

import ctypes
import random

from pixtra import imagecore

# Bit i of a neighbourhood index comes from the sample at offset OFFSETS[i]
# (dx, dy) from the pixel: the row above left to right, then the pixel's
# row, then the row below.
OFFSETS = [(dx, dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
CENTRE_BIT = 4

LAYOUTS = {
    "block": {},
    "padded": {"padding": 3},
    "separate": {"separate_rows": True},
}


def lut_of(rule) -> bytes:
    """A 512-byte LUT whose entry k is rule(k)."""
    return bytes(rule(k) for k in range(512))


EROSION = lut_of(lambda k: int(k == 511))
DILATION = lut_of(lambda k: int(k != 0))
IDENTITY = lut_of(lambda k: k >> CENTRE_BIT & 1)


def random_lut(seed: int) -> bytes:
    """Entries 0 to 3: 2 has its lowest bit clear but is non-zero."""
    rng = random.Random(seed)
    return bytes(rng.choice((0, 1, 2, 3)) for _ in range(512))


def random_samples(width: int, height: int, seed: int) -> list:
    """Mostly set or clear pixels, with samples whose lowest bit and
    non-zeroness disagree (2, 254) and set ones that are not 255."""
    rng = random.Random(seed)
    return [rng.choice((0, 0, 2, 254, 1, 3, 255, 255)) for _ in range(width * height)]


def image_of(samples: list, width: int, height: int, layout: str = "block") -> imagecore.Image:
    image = imagecore.new("L", width, height, **LAYOUTS[layout])
    return image.frombytes(bytes(samples))


def samples_of(image: imagecore.Image) -> list:
    """The samples as the modules see them, through the record's row table."""
    record = image.record
    if record.width <= 0 or record.height <= 0:
        return []
    rows = (ctypes.c_void_p * record.height).from_address(record.row8)
    return list(b"".join(ctypes.string_at(row, record.width) for row in rows))


def view_of_rows(base: imagecore.Image, addresses: list, width: int) -> imagecore.Image:
    """A record of `width` x len(addresses) whose row table points at the given
    addresses (rows of `base`, which the view keeps alive)."""
    view = imagecore.new("L", width, len(addresses))
    table = (ctypes.c_void_p * max(len(addresses), 1))(*addresses)
    view.record.row8 = ctypes.addressof(table)
    view.keep_alive = (base, table)
    return view


def interior(width: int, height: int):
    return [(x, y) for y in range(1, height - 1) for x in range(1, width - 1)]


def neighbourhood_index(samples: list, width: int, x: int, y: int) -> int:
    return sum((samples[(y + dy) * width + x + dx] & 1) << bit for bit, (dx, dy) in enumerate(OFFSETS))


def apply_reference(lut: bytes, samples: list, width: int, height: int):
    """(output samples, changed count) of apply."""
    out = [0] * (width * height)
    changed = 0
    for x, y in interior(width, height):
        verdict = lut[neighbourhood_index(samples, width, x, y)] & 1
        out[y * width + x] = 255 * verdict
        changed += verdict != samples[y * width + x] & 1
    return out, changed


def match_reference(lut: bytes, samples: list, width: int, height: int) -> list:
    return [(x, y) for x, y in interior(width, height) if lut[neighbourhood_index(samples, width, x, y)]]


def on_pixels_reference(samples: list, width: int, height: int) -> list:
    return [(x, y) for y in range(height) for x in range(width) if samples[y * width + x]]


def morphology_reference(samples: list, width: int, height: int, combine) -> list:
    """Erosion (combine=all) or dilation (combine=any) over the 3x3 square of
    set pixels, without neighbourhood indices; the border is 0."""
    out = [0] * (width * height)
    for x, y in interior(width, height):
        around = [samples[(y + dy) * width + x + dx] & 1 for dx, dy in OFFSETS]
        out[y * width + x] = 255 if combine(around) else 0
    return out
