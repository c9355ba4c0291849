"""Prints one line: the Tcl and Tk patch levels of this Python's tkinter and
the tcl_library Tcl found, or why Tk does not start (exit status 1 then).

Run before the tests where Tk is required (PyPy on Windows), so that a Tk
that cannot start reads as one line, not as every Tk test failing.
"""

import sys


def one_line(text):
    return " ".join(str(text).split())


def main():
    try:
        import tkinter
    except ImportError as error:
        print(f"Tk: tkinter cannot be imported: {one_line(error)}")
        return 1
    try:
        root = tkinter.Tk()
    except tkinter.TclError as error:  # e.g. "Can't find a usable init.tcl ..."
        print(f"Tk does not start: {one_line(error)}")
        return 1
    print(f"Tcl {root.call('info', 'patchlevel')}, Tk {root.getvar('tk_patchLevel')},"
          f" tcl_library {root.getvar('tcl_library')}")
    root.destroy()
    return 0


if __name__ == "__main__":
    sys.exit(main())
