"""The test environment: checks of the run itself, and Tk for the tests that need it.

Tk tests skip when Tk cannot start here (no tkinter, no display); with
PIXTRA_REQUIRE_TK=1, as the full test command sets, they fail instead.
"""

import os

import pytest

TK_REQUIRED = os.environ.get("PIXTRA_REQUIRE_TK") == "1"
SANITIZED = os.environ.get("PIXTRA_SANITIZED") == "1"
# The user-mode emulator the interpreter runs under, as its wrapper names it
# (scripts/provision/debian_trees.py), or None on the processor itself.
EMULATOR = os.environ.get("PIXTRA_EMULATOR") or None

# The distribution checks test a build's artifacts, not pixtra: only the run
# that names them in PIXTRA_DIST (the nox session dist-checks) collects them.
collect_ignore = [] if os.environ.get("PIXTRA_DIST") else ["distribution"]
# The photo bridge's cases, shared by its Tk 8.6 and Tk 9 tests.
pytest.register_assert_rewrite("photobridge_cases")


def without_tk(reason):
    """Ends a test that cannot have Tk here: a skip, or a failure when Tk is required."""
    if TK_REQUIRED:
        pytest.fail(reason)
    pytest.skip(reason)


def pytest_sessionstart(session):
    # The sanitizer run must really load sanitized modules; otherwise it
    # would pass without checking anything.
    if SANITIZED:
        from pixtra import _rastercalc  # noqa: F401

        with open("/proc/self/maps") as maps:
            if "libasan" not in maps.read():
                raise pytest.UsageError("PIXTRA_SANITIZED=1 but AddressSanitizer is not loaded")
    # Test modules that import tkinter at the top skip as a whole without it.
    if TK_REQUIRED:
        try:
            import tkinter  # noqa: F401
        except ImportError as error:
            raise pytest.UsageError(f"PIXTRA_REQUIRE_TK=1 but tkinter cannot be imported: {error}")


# The Tcl versions the photo bridge has been proven on; tkinit refuses others.
BRIDGE_TCL_VERSIONS = ("8.6", "9.0")


@pytest.fixture(scope="session")
def bridge_tcl():
    """tkinter's Tcl version ("8.6"), as its interpreter reports it; the test
    skips where it is one the photo bridge does not support (8.5, as PyPy's
    portable Linux builds bundle)."""
    tkinter = pytest.importorskip("tkinter")
    try:
        version = tkinter.Tcl().call("info", "tclversion")
    except tkinter.TclError as error:
        without_tk(f"Tcl cannot start: {error}")
    if version not in BRIDGE_TCL_VERSIONS:
        pytest.skip(f"tkinter runs Tcl {version}; the photo bridge supports Tcl {' and '.join(BRIDGE_TCL_VERSIONS)}")
    return version


@pytest.fixture(scope="session")
def tk_root(bridge_tcl):
    """A withdrawn Tk main window, shared by the session's Tk tests."""
    tkinter = pytest.importorskip("tkinter")
    try:
        window = tkinter.Tk()
    except tkinter.TclError as error:
        without_tk(f"Tk cannot start: {error}")
    window.withdraw()
    yield window
    window.destroy()
