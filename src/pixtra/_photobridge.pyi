"""Copies pixels between image records and Tk photo images.

Importing the module imports tkinter and finds Tcl and Tk in the process;
the import fails with RuntimeError when they cannot be found.
"""

def tkinit(interp: int, /) -> None:
    """Adds the Tcl commands PyPixtraPhoto and PyPixtraPhotoGet to the Tcl
    interpreter at address `interp` (tkinter's `widget.tk.interpaddr()`).

    Raises ValueError for address 0.
    """
