"""Copies pixels between image records and Tk photo images.

Importing the module imports tkinter and finds Tcl and Tk in the process;
the import fails with RuntimeError when they cannot be found.
"""

def tkinit(interp: int, /) -> None:
    """Adds the Tcl commands PyPixtraPhoto and PyPixtraPhotoGet to the Tcl
    interpreter at address `interp` (tkinter's `widget.tk.interpaddr()`).

    Raises ValueError for address 0, and RuntimeError for an address where
    no interpreter can be found without faulting (not readable memory, no
    Tcl stub table) and for an interpreter whose Tcl is not 8.6 or 9.0. A
    freed interpreter cannot be told from a live one.

    Call it in the interpreter's own thread: from another thread, while
    that one runs Tcl, it can crash the process. RuntimeError for the
    interpreter of tkinter's default root called from a thread that runs
    no Tk window; other calls from a wrong thread are not caught.
    """
