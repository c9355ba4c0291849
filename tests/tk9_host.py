"""Debian 13's Tcl/Tk 9.0 hosted through ctypes: the child process of the
photo bridge's Tk 9 tests (test_photobridge_tk9.py).

    python tk9_host.py TREE SCENARIO

TREE is the folder scripts/provision/debian_trees.py unpacked the packages into (out/tk9/root);
SCENARIO is one of SCENARIOS below. Each scenario prints lines for the
parent to compare; "cases" runs photobridge_cases.CASES against a Tk 9
interpreter and prints one JSON line per case. Every scenario runs in a
process of its own, so that a crash is seen as a failure of that scenario.

The libraries are loaded from the tree by path, libtommath first (libtcl9.0
then finds it by its name, already loaded) and each privately, as tkinter
loads Tcl/Tk 8.6; Tcl_FindExecutable, Tcl_CreateInterp, Tcl_Init and
Tk_Init start an interpreter, given the tree's script libraries through the
variables tcl_library and tk_library (not the environment, which tkinter's
Tcl 8.6 would read too). The bridge imports tkinter, which would bring
Tcl/Tk 8.6 in: the scenarios with Tk 9 alone put a stand-in module in
sys.modules first. Tk needs an X display: DISPLAY, as the test command sets.
"""

import base64
import contextlib
import ctypes
import json
import os
import sys
import traceback
import types

TCL_GLOBAL_ONLY = 1
TCL_OK = 0


class TclError(Exception):
    pass


class TclLibrary:
    """One Tcl library (and the Tk library that goes with it, if any),
    loaded by path and typed for ctypes. `size` is its Tcl_Size: int in 8.6,
    ptrdiff_t in 9.0."""

    def __init__(self, tcl_path, size, tk_path=None, tcl_library=None, tk_library=None, preload=()):
        for path in preload:
            ctypes.CDLL(path)
        self.tcl = ctypes.CDLL(tcl_path)
        self.tk = ctypes.CDLL(tk_path) if tk_path else None
        self.tcl_library, self.tk_library = tcl_library, tk_library
        pointer = ctypes.c_void_p
        for name, result, arguments in [
            ("Tcl_FindExecutable", None, [ctypes.c_char_p]),
            ("Tcl_CreateInterp", pointer, []),
            ("Tcl_DeleteInterp", None, [pointer]),
            ("Tcl_Init", ctypes.c_int, [pointer]),
            ("Tcl_SetVar2", ctypes.c_char_p,
             [pointer, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]),
            ("Tcl_NewStringObj", pointer, [ctypes.c_char_p, size]),
            ("Tcl_NewListObj", pointer, [size, ctypes.POINTER(pointer)]),
            ("Tcl_EvalObjEx", ctypes.c_int, [pointer, pointer, ctypes.c_int]),
            ("Tcl_GetObjResult", pointer, [pointer]),
            ("Tcl_GetString", ctypes.c_char_p, [pointer]),
        ]:
            routine = getattr(self.tcl, name)
            routine.restype, routine.argtypes = result, arguments
        if self.tk:
            self.tk.Tk_Init.restype, self.tk.Tk_Init.argtypes = ctypes.c_int, [pointer]
        self.tcl.Tcl_FindExecutable(sys.executable.encode())

    def interpreter(self, with_tk=True):
        interp = self.tcl.Tcl_CreateInterp()
        host = CtypesHost(self, interp)
        if self.tcl_library:
            self.tcl.Tcl_SetVar2(interp, b"tcl_library", None, self.tcl_library.encode(), TCL_GLOBAL_ONLY)
        host.check(self.tcl.Tcl_Init(interp), "Tcl_Init")
        if with_tk:
            host.start_tk()
        return host


def tcl9(tree):
    """Tcl/Tk 9.0 from the unpacked tree."""
    lib = os.path.join(tree, "usr", "lib", "x86_64-linux-gnu")
    return TclLibrary(os.path.join(lib, "libtcl9.0.so"), ctypes.c_ssize_t, os.path.join(lib, "libtcl9tk9.0.so"),
                      os.path.join(tree, "usr", "lib", "tcl9.0"), os.path.join(tree, "usr", "lib", "tk9.0"),
                      preload=[os.path.join(lib, "libtommath.so.1")])


def tcl86_alone():
    """The system's Tcl 8.6 without Tk, as an extension other than tkinter
    would load it."""
    return TclLibrary("libtcl8.6.so", ctypes.c_int)


class CtypesHost:
    """An interpreter of a TclLibrary, as photobridge_cases uses a host."""

    TclError = TclError

    def __init__(self, library, interp):
        self.library, self.interp = library, interp

    def check(self, code, what):
        if code != TCL_OK:
            raise TclError(f"{what}: {self.result()}")

    def start_tk(self):
        if self.library.tk_library:
            self.library.tcl.Tcl_SetVar2(self.interp, b"tk_library", None, self.library.tk_library.encode(),
                                         TCL_GLOBAL_ONLY)
        self.check(self.library.tk.Tk_Init(self.interp), "Tk_Init")
        self.call("wm", "withdraw", ".")

    def result(self):
        tcl = self.library.tcl
        return tcl.Tcl_GetString(tcl.Tcl_GetObjResult(self.interp)).decode("utf-8", "surrogateescape")

    def call(self, *words):
        """Evaluates the words as one command (a list object, so no quoting)."""
        tcl = self.library.tcl
        objects = (ctypes.c_void_p * len(words))(*[tcl.Tcl_NewStringObj(str(w).encode(), -1) for w in words])
        command = tcl.Tcl_NewListObj(len(words), objects)
        code = tcl.Tcl_EvalObjEx(self.interp, command, 0)  # frees the list, which has no other reference
        if code != TCL_OK:
            raise TclError(self.result())
        return self.result()

    def eval(self, script):
        return self.call("eval", script)

    def new_photo(self):
        return self.call("image", "create", "photo")

    def photo_from_png(self, width, height, rgba):
        from photobridge_cases import encode_png
        data = base64.b64encode(encode_png(width, height, rgba)).decode()
        return self.call("image", "create", "photo", "-format", "png", "-data", data)

    def photo_rgba(self, name):
        from photobridge_cases import decode_png
        return decode_png(base64.b64decode(self.eval(f"binary encode base64 [{name} data -format png]")))

    def photo_pixel(self, name, x, y):
        return tuple(int(v) for v in self.call(name, "get", x, y).split())[:3]

    def interpaddr(self):
        return self.interp

    @contextlib.contextmanager
    def other_interpreter(self):
        other = self.library.interpreter()
        try:
            yield other
        finally:
            other.delete()

    def delete(self):
        self.library.tcl.Tcl_DeleteInterp(self.interp)


def without_tkinter():
    """The bridge imports tkinter; a stand-in keeps Tcl/Tk 8.6 out."""
    sys.modules["tkinter"] = types.ModuleType("tkinter")


def loaded(name):
    with open("/proc/self/maps") as maps:
        return name in maps.read()


def round_trip(host):
    """Puts and gets on one interpreter, checked against Tk's own view."""
    import photobridge_cases as cases
    cases.put_shows_every_pixel(host, "RGB", 3)
    cases.put_then_get_gives_what_tk_shows(host, "RGBA")
    return f"Tcl {host.call('info', 'tclversion')} round trip ok"


def tkinter_host():
    import tkinter
    from photobridge_cases import TkinterHost
    root = tkinter.Tk()
    root.withdraw()
    return TkinterHost(root)


# -- scenarios ------------------------------------------------------------------

def cases(tree):
    without_tkinter()
    host = tcl9(tree).interpreter()
    from pixtra import _photobridge
    import photobridge_cases
    _photobridge.tkinit(host.interpaddr())
    for case in photobridge_cases.CASES:
        try:
            case.run(host)
            failure = None
        except Exception:
            failure = traceback.format_exc()
        print(json.dumps({"id": case.id, "failure": failure}), flush=True)


def import_alone(tree):
    without_tkinter()
    tcl9(tree)
    from pixtra import _photobridge
    print("imported", _photobridge.__name__)
    print("Tcl 8.6 loaded:", loaded("libtcl8.6"), "Tk 8.6 loaded:", loaded("libtk8.6"))


def report_without_tk(interp, photo):
    from pixtra import _photobridge
    from photobridge_cases import both_commands_without_tk
    _photobridge.tkinit(interp.interpaddr())
    print("\n".join(both_commands_without_tk(interp.call, TclError, photo)))


def tk_destroyed(tree):
    without_tkinter()
    interp = tcl9(tree).interpreter()
    photo = interp.new_photo()
    interp.call("destroy", ".")
    report_without_tk(interp, photo)


def tcl_only(tree):
    without_tkinter()
    report_without_tk(tcl9(tree).interpreter(with_tk=False), "photo")


def tcl_only_beside_tk(tree):
    without_tkinter()
    library = tcl9(tree)
    library.interpreter()
    report_without_tk(library.interpreter(with_tk=False), "photo")


def tk_loaded_after_tkinit(tree):
    without_tkinter()
    interp = tcl9(tree).interpreter(with_tk=False)
    from pixtra import _photobridge
    _photobridge.tkinit(interp.interpaddr())
    interp.start_tk()
    print(round_trip(interp))


# Tkinter's Tk 8.6 and Tk 9 in one process, in each order, tkinit on each
# interpreter; and a Tcl 8.6 without Tk loaded before Tk 9's Tcl.

def tkinter_first(tree):
    tk86 = tkinter_host()
    tk9 = tcl9(tree).interpreter()
    from pixtra import _photobridge
    for host in (tk9, tk86):
        _photobridge.tkinit(host.interpaddr())
    print(round_trip(tk86))
    print(round_trip(tk9))


def tk9_first(tree):
    tk9 = tcl9(tree).interpreter()
    tk86 = tkinter_host()
    from pixtra import _photobridge
    for host in (tk86, tk9):
        _photobridge.tkinit(host.interpaddr())
    print(round_trip(tk86))
    print(round_trip(tk9))


def tk9_loaded_after_import(tree):
    tk86 = tkinter_host()
    from pixtra import _photobridge
    _photobridge.tkinit(tk86.interpaddr())
    tk9 = tcl9(tree).interpreter()
    _photobridge.tkinit(tk9.interpaddr())
    print(round_trip(tk86))
    print(round_trip(tk9))


def tcl86_before_tk9(tree):
    without_tkinter()
    tcl86 = tcl86_alone().interpreter(with_tk=False)
    tk9 = tcl9(tree).interpreter()
    from pixtra import _photobridge
    _photobridge.tkinit(tk9.interpaddr())
    print(round_trip(tk9))
    _photobridge.tkinit(tcl86.interpaddr())
    from photobridge_cases import both_commands_without_tk
    lines = both_commands_without_tk(tcl86.call, TclError, "photo")
    print(f"Tcl {tcl86.call('info', 'tclversion')}:", " / ".join(lines))


SCENARIOS = {f.__name__: f for f in [
    cases, import_alone, tk_destroyed, tcl_only, tcl_only_beside_tk, tk_loaded_after_tkinit,
    tkinter_first, tk9_first, tk9_loaded_after_import, tcl86_before_tk9,
]}

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    # Tk 9 runs `ps -e | grep ...` while it starts (its scaling script);
    # in the sanitizer run, a ps with the sanitizer runtime preloaded hangs.
    # This process keeps the runtime it was started with.
    os.environ.pop("LD_PRELOAD", None)
    SCENARIOS[sys.argv[2]](sys.argv[1])
