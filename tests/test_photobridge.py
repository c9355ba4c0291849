"""_photobridge end to end on tkinter's Tk 8.6: records into real photos and back.

The cases shared with Tk 9 (photobridge_cases.CASES: every mode put and read
back, every error, tkinit again and in a second interpreter) run here against
the session's Tk window (tests/conftest.py) through its TkinterHost;
test_photobridge_tk9.py runs the same table against Tk 9. What would crash a
process runs in a child process.
"""

import os
import subprocess
import sys
import textwrap

import pytest

from photobridge_cases import CASES, WITHOUT_TK_LINES, TkinterHost

tkinter = pytest.importorskip("tkinter")
# Each test needs tkinter's Tcl to be one the bridge supports.
pytestmark = pytest.mark.usefixtures("bridge_tcl")


# -- fixtures ---------------------------------------------------------------

@pytest.fixture(scope="module")
def root(tk_root):
    """The session's Tk window, with the photo commands."""
    from pixtra import _photobridge
    _photobridge.tkinit(tk_root.tk.interpaddr())
    return tk_root


@pytest.fixture
def host(root):
    return TkinterHost(root)


def run_python(script):
    """Runs `script` in a child Python, so that a crash fails only the test."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          cwd=os.path.dirname(os.path.abspath(__file__)), timeout=120)


# -- the cases shared with Tk 9 ---------------------------------------------------

@pytest.mark.parametrize("case", CASES, ids=[case.id for case in CASES])
def test_on_tk86(host, case):
    if case.linux_only and not sys.platform.startswith("linux"):
        pytest.skip(case.linux_only)
    case.run(host)


# -- an interpreter without Tk ----------------------------------------------------

WITHOUT_TK = {
    # (set-up that leaves `interp` without Tk and names `photo`, needs a display)
    "tk_destroyed": ("root = tkinter.Tk(); photo = str(tkinter.PhotoImage(master=root)); "
                     "root.destroy(); interp = root", True),
    "tcl_only": ("interp = tkinter.Tcl(); photo = 'photo'", False),
    "tcl_only_beside_tk": ("root = tkinter.Tk(); root.withdraw(); interp = tkinter.Tcl(); photo = 'photo'", True),
}


@pytest.mark.parametrize("prepare, needs_display", WITHOUT_TK.values(), ids=WITHOUT_TK.keys())
def test_commands_fail_with_tks_reason_when_tk_is_gone(request, prepare, needs_display):
    if needs_display:
        request.getfixturevalue("tk_root")
    result = run_python(f"""
        import tkinter
        from pixtra import _photobridge, imagecore
        from photobridge_cases import both_commands_without_tk
        {prepare}
        _photobridge.tkinit(interp.tk.interpaddr())
        print("\\n".join(both_commands_without_tk(interp.tk.call, tkinter.TclError, photo)))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == WITHOUT_TK_LINES


def test_tk_loaded_after_tkinit_is_found(tk_root):
    """A Tcl-only interpreter bound by tkinit, into which Tk is loaded later
    (tkinter's loadtk): the commands find that Tk."""
    result = run_python("""
        import tkinter
        from pixtra import _photobridge, imagecore
        from photobridge_cases import as_shown, filled
        interp = tkinter.Tcl()
        _photobridge.tkinit(interp.tk.interpaddr())
        interp.loadtk()
        interp.withdraw()
        photo = tkinter.PhotoImage(master=interp)
        image = filled("RGBA", 3, 2)
        interp.tk.call("PyPixtraPhoto", photo, str(image.handle))
        back = imagecore.new("RGBA", 3, 2)
        interp.tk.call("PyPixtraPhotoGet", photo, str(back.handle))
        print(back.tobytes() == as_shown(image))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True"]


# -- tkinit and import ----------------------------------------------------------

# An interpreter's stub table at offset 3 pointers (Tcl_InterpHead), moved
# for the call to somewhere tkinit must refuse: the commands must not be
# created. Tcl itself never reads the field after start-up.
REFUSED_STUB_TABLES = {
    "in_no_module": ("ctypes.addressof(heap)",
                     "tkinit: the interpreter's stub table lies in no loaded module: its Tcl library is unknown"),
    "in_a_module_that_is_not_tcl": ("ctypes.cast(ctypes.memmove, ctypes.c_void_p).value",  # the C library's
                                    "tkinit: the module holding the interpreter's stub table is not a Tcl library"),
}


@pytest.mark.parametrize("stub_table, message", REFUSED_STUB_TABLES.values(), ids=REFUSED_STUB_TABLES.keys())
def test_tkinit_refuses_an_interpreter_of_no_known_tcl(stub_table, message):
    result = run_python(f"""
        import ctypes, tkinter
        from pixtra import _photobridge
        interp = tkinter.Tcl()
        head = ctypes.cast(interp.tk.interpaddr(), ctypes.POINTER(ctypes.c_void_p))
        own = head[3]
        heap = ctypes.create_string_buffer(64)
        head[3] = {stub_table}
        try:
            _photobridge.tkinit(interp.tk.interpaddr())
        except RuntimeError as error:
            print(error)
        else:
            print("bound")
        head[3] = own
        print(repr(interp.tk.call("info", "commands", "PyPixtra*")))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [message, "''"]


def test_tkinit_refuses_a_stub_table_without_tcls_magic(bridge_tcl):
    """The stub table moved onto code inside the Tcl library itself: the
    module is a Tcl, but what the interpreter points to is no stub table."""
    if not sys.platform.startswith("linux"):
        pytest.skip("loads Tcl by its Linux file name")
    result = run_python(f"""
        import ctypes, tkinter
        from pixtra import _photobridge
        interp = tkinter.Tcl()
        head = ctypes.cast(interp.tk.interpaddr(), ctypes.POINTER(ctypes.c_void_p))
        own = head[3]
        head[3] = ctypes.cast(ctypes.CDLL("libtcl{bridge_tcl}.so").Tcl_CreateCommand, ctypes.c_void_p).value
        try:
            _photobridge.tkinit(interp.tk.interpaddr())
        except RuntimeError as error:
            print(error)
        head[3] = own
        print(repr(interp.tk.call("info", "commands", "PyPixtra*")))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "tkinit: the interpreter's stub table does not begin with Tcl's stub magic: this is no Tcl interpreter", "''"]


NOT_READABLE = "tkinit: no Tcl interpreter at this address: it is not readable memory"

# Addresses a careless caller gives tkinit instead of `tk.interpaddr()`
# (set-up, address, the refusal; None: whichever refusal fits what lies
# there). Each in a child, so that a crash fails only its case.
MISTAKES = {
    "window_id": ("root = tkinter.Tk()", "root.winfo_id()", None),
    "one": ("", "1", NOT_READABLE),
    "first_page": ("", "4096", NOT_READABLE),
    "minus_one": ("", "-1", NOT_READABLE),
    "2_48": ("", "2**48", NOT_READABLE),
    "a_python_object": ("", "id(object())", None),
}


@pytest.mark.parametrize("prepare, address, message", MISTAKES.values(), ids=MISTAKES.keys())
def test_tkinit_refuses_what_is_no_interpreter(request, prepare, address, message):
    if "Tk()" in prepare:
        request.getfixturevalue("tk_root")  # a display, or the case skips
    result = run_python(f"""
        import tkinter
        from pixtra import _photobridge
        {prepare}
        try:
            _photobridge.tkinit({address})
        except RuntimeError as error:
            print(error)
        else:
            print("bound")
    """)
    assert result.returncode == 0, f"the child ended with {result.returncode}:\n{result.stderr}"
    refusal = result.stdout.strip()
    if message is not None:
        assert refusal == message
    else:
        assert refusal.startswith("tkinit: ") and "\n" not in refusal, refusal


# A real interpreter that says it runs a Tcl the bridge does not support
# (the package Tcl provided again under another version for the call).
@pytest.mark.parametrize("version", ["8.5.19", "9.1.0", "8.7a5"])
def test_tkinit_refuses_a_tcl_version_it_does_not_support(version):
    result = run_python(f"""
        import tkinter
        from pixtra import _photobridge
        interp = tkinter.Tcl()
        own = interp.call("package", "present", "Tcl")
        interp.eval("package forget Tcl; package provide Tcl {version}")
        try:
            _photobridge.tkinit(interp.tk.interpaddr())
        except RuntimeError as error:
            print(error)
        interp.eval("package forget Tcl; package provide Tcl " + own)
        print(repr(interp.tk.call("info", "commands", "PyPixtra*")))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        f"tkinit: the interpreter runs Tcl {version}; the photo bridge supports Tcl 8.6 and 9.0 only", "''"]


def test_tkinit_refuses_a_fake_interpreter_calling_nothing():
    """A record that only looks like an interpreter's head: tkinit reads its
    stub table, finds it in no module and calls nothing."""
    result = run_python("""
        import ctypes
        from pixtra import _photobridge
        heap = ctypes.create_string_buffer(64)
        head = (ctypes.c_void_p * 4)(None, None, None, ctypes.addressof(heap))
        for stub_table in (ctypes.addressof(heap), None):
            head[3] = stub_table
            try:
                _photobridge.tkinit(ctypes.addressof(head))
            except RuntimeError as error:
                print(error)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "tkinit: the interpreter's stub table lies in no loaded module: its Tcl library is unknown"] * 2


@pytest.mark.parametrize("argument, error", [
    (0, ValueError),
    ("0x1234", TypeError),
    (None, TypeError),
], ids=["zero", "text", "none"])
def test_tkinit_refuses_what_is_no_address(argument, error):
    from pixtra import _photobridge
    with pytest.raises(error):
        _photobridge.tkinit(argument)


def test_tkinit_needs_one_argument():
    from pixtra import _photobridge
    with pytest.raises(TypeError):
        _photobridge.tkinit()
    with pytest.raises(TypeError):
        _photobridge.tkinit(1, 2)


def test_tkinit_from_another_thread_while_tk_runs_is_refused(tk_root):
    """tkinit for the Tk window of the main thread, called again and again
    from a second thread while the main thread runs Tcl: refused before any
    call into the interpreter, which creates no command and goes on
    working; the main thread itself can bind it afterwards."""
    result = run_python("""
        import threading, time, tkinter
        from pixtra import _photobridge
        root = tkinter.Tk()
        root.withdraw()
        address = root.tk.interpaddr()
        in_tcl = threading.Event()
        outcome = []

        def from_another_thread():
            in_tcl.wait()
            time.sleep(0.05)
            try:
                for _ in range(300):
                    _photobridge.tkinit(address)
            except RuntimeError as error:
                outcome.append(str(error))
            else:
                outcome.append("bound")

        worker = threading.Thread(target=from_another_thread)
        worker.start()
        in_tcl.set()
        root.tk.eval("for {set i 0} {$i < 2000000} {incr i} {set x [list $i a b]}")
        worker.join()
        print(outcome[0])
        print(repr(root.tk.call("info", "commands", "PyPixtra*")))
        _photobridge.tkinit(address)
        print(sorted(root.tk.splitlist(root.tk.call("info", "commands", "PyPixtra*"))))
    """)
    assert result.returncode == 0, f"the child ended with {result.returncode}:\n{result.stderr[-2000:]}"
    assert result.stdout.splitlines() == [
        "tkinit: called from a thread other than the interpreter's; a Tcl interpreter may be used only in its "
        "own thread", "''", "['PyPixtraPhoto', 'PyPixtraPhotoGet']"]


IMPORT_FAILURES = {
    # Importing tkinter itself fails: that error stands.
    "no_tkinter": ("sys.modules['tkinter'] = None", "ModuleNotFoundError", "tkinter"),
    # tkinter imports but loads no Tcl (a stand-in module).
    "no_tcl": ("sys.modules['tkinter'] = types.ModuleType('tkinter')",
               "RuntimeError", "Could not find Tcl routines"),
    # Tcl loaded privately, as tkinter would, but no Tk.
    "no_tk": ("sys.modules['tkinter'] = types.ModuleType('tkinter'); "
              "ctypes.CDLL(ctypes.util.find_library('tcl8.6') or 'libtcl8.6.so')",
              "RuntimeError", "Could not find Tk routines"),
}


@pytest.mark.parametrize("prepare, error, message", IMPORT_FAILURES.values(), ids=IMPORT_FAILURES.keys())
def test_import_fails_without_tcl_or_tk(prepare, error, message):
    if "libtcl8.6.so" in prepare and not sys.platform.startswith("linux"):
        pytest.skip("loads Tcl by its Linux file name")
    result = run_python(f"""
        import ctypes, ctypes.util, sys, types
        {prepare}
        try:
            import pixtra._photobridge
        except Exception as e:
            print(type(e).__name__, e, "pixtra._photobridge" in sys.modules)
        else:
            print("imported")
    """)
    assert result.returncode == 0, result.stderr
    kind, _, rest = result.stdout.strip().partition(" ")
    assert kind == error
    assert message in rest
    assert rest.endswith("False")
