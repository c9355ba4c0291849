"""A module for doing image morphology.

Binary morphology of single-band 8-bit images, given by image handle
(record address), by 512-entry lookup tables over 3x3 neighbourhoods. A
pixel's neighbourhood index has bit 3*r + c set when the sample at row r,
column c of its neighbourhood (0, 0 being the top left) has its lowest bit
set. Errors are RuntimeError with a fixed message; an image handle of 0
is refused before any record is read.

A LUT is a bytes object (a subclass too, but not a bytearray or other
buffer) of at least 512 bytes, counted as the bytes it holds, not as a
subclass's __len__ says (on PyPy, a __len__ below that count, or too large
to allocate, fails as the object is passed in); bytes after the first 512
are not read.
"""

from typing import List, Tuple

__version: str

def apply(lut: bytes, input: int, output: int, /) -> int:
    """Writes 255 or 0 (the lowest bit of the LUT entry) for every interior
    pixel of `input` into `output` and zeroes the output's border, over the
    input's size; returns how many interior pixels changed. The output must
    not share rows with the input."""

def get_on_pixels(image: int, /) -> List[Tuple[int, int]]:
    """The (x, y) of every pixel whose sample is non-zero, row by row."""

def match(lut: bytes, image: int, /) -> List[Tuple[int, int]]:
    """The (x, y) of every interior pixel whose LUT entry is non-zero, row
    by row."""
