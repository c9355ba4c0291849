"""The list methods of pixtra._shapelut on PyPy.

On PyPy every object made through the C API costs a conversion when it first
reaches Python, so the module's init puts the functions made here in place of
its C methods get_on_pixels and match. Each call lends its C method a buffer
of C ints ahead of the caller's arguments; the method writes the count and
then x0, y0, x1, y1, ... into it and returns it, or, when the pairs do not
fit, returns them (without the count) as one bytes object. The tuples are
made here.

The buffers come from a pool, so that calls from other threads, which may run
while a list is being made, use buffers of their own. The names used below
are bound here at import: a caller that rebinds builtins or modules later
changes nothing.
"""

from array import array
from builtins import IndexError, bytes, len, range

# Pairs a lent buffer holds after its count.
BUFFER_PAIRS = 1024
buffer_size = 4 * (1 + 2 * BUFFER_PAIRS)

free = []  # the pool of buffers not lent out


def lister(scan):
    """The function that stands for the C method scan in the namespace."""

    def listed(*args):
        try:
            numbers = free.pop()
        except IndexError:
            numbers = array("i", bytes(buffer_size))
        try:
            found = scan(numbers, *args)
            if found is numbers:
                return [(numbers[i], numbers[i + 1]) for i in range(1, 2 * numbers[0] + 1, 2)]
            more = array("i", found)
            return [(more[i], more[i + 1]) for i in range(0, len(more), 2)]
        finally:
            free.append(numbers)

    listed.__name__ = listed.__qualname__ = scan.__name__
    listed.__module__ = scan.__module__
    listed.__doc__ = scan.__doc__
    return listed
