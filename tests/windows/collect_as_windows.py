"""A pytest plugin that makes this process look like Windows to the test
modules while pytest collects them, to show that collecting the suite there
needs no Linux library, call or constant. A check tool, never loaded by the
suite itself:

    python -m pytest --collect-only -q -p collect_as_windows [--without-tkinter] tests

(with tests/windows on PYTHONPATH). While it is loaded, sys.platform is
"win32", ctypes cannot load any library (by name, path or None) and
find_library finds nothing, mmap has none of its POSIX-only constants and
the POSIX-only modules (resource, fcntl, termios) cannot be imported. With
--without-tkinter, tkinter cannot be imported either, as in the Windows
CPython cibuildwheel installs (from nuget). At the end it prints how many
collected tests skip there, and why.
"""

import ctypes
import ctypes.util
import mmap
import sys

import pytest

POSIX_ONLY_MODULES = ("resource", "fcntl", "termios", "grp", "pwd")
POSIX_ONLY_MMAP = ("MAP_PRIVATE", "MAP_SHARED", "MAP_ANONYMOUS", "MAP_ANON", "MAP_NORESERVE",
                   "PROT_READ", "PROT_WRITE", "PROT_EXEC", "MAP_POPULATE", "MAP_STACK")


class _NoLibraries:
    """Stands for ctypes.CDLL and its kin: no library of this machine exists
    on Windows."""

    def __init__(self, name, *args, **kwargs):
        raise OSError(f"collected as on Windows: no library {name!r} may be loaded at import")


def pytest_addoption(parser):
    parser.addoption("--without-tkinter", action="store_true",
                     help="collect as on a Windows Python that has no tkinter")


def _look_like_windows(absent_modules):
    """Makes the process look like Windows, where `absent_modules` cannot be
    imported; returns what undoes it."""
    saved = [(sys, "platform", sys.platform), (ctypes, "cdll", ctypes.cdll),
             (ctypes.util, "find_library", ctypes.util.find_library)]
    saved += [(ctypes, name, getattr(ctypes, name)) for name in ("CDLL", "PyDLL")]
    saved += [(mmap, name, getattr(mmap, name)) for name in POSIX_ONLY_MMAP if hasattr(mmap, name)]
    modules = {name: sys.modules.get(name) for name in absent_modules}
    sys.platform = "win32"
    for name in ("CDLL", "PyDLL"):
        setattr(ctypes, name, _NoLibraries)
    ctypes.cdll = ctypes.LibraryLoader(_NoLibraries)
    ctypes.util.find_library = lambda name: None
    for name in POSIX_ONLY_MMAP:
        if hasattr(mmap, name):
            delattr(mmap, name)
    for name in absent_modules:
        sys.modules[name] = None  # import raises ImportError

    def undo():
        for owner, name, value in saved:
            setattr(owner, name, value)
        for name, module in modules.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module

    return undo


# Only around the collection of test modules: pytest itself must see the
# real platform.
@pytest.hookimpl(hookwrapper=True)
def pytest_make_collect_report(collector):
    absent = POSIX_ONLY_MODULES
    if collector.config.getoption("without_tkinter"):
        absent += ("tkinter", "_tkinter")
    undo = _look_like_windows(absent) if isinstance(collector, pytest.Module) else None
    try:
        yield
    finally:
        if undo:
            undo()


def pytest_collection_finish(session):
    reasons = {}
    for item in session.items:
        for mark in item.iter_markers("skipif"):
            condition = mark.args[0] if mark.args else mark.kwargs.get("condition")
            if condition is True:
                reason = mark.kwargs.get("reason", "")
                reasons[reason] = reasons.get(reason, 0) + 1
                break
    skipped = sum(reasons.values())
    python = "a Python without tkinter" if session.config.getoption("without_tkinter") else "tkinter present"
    print(f"\ncollected as on Windows ({python}): {len(session.items)} tests, {skipped} skip there")
    for reason, count in sorted(reasons.items()):
        print(f"  {count:4} {reason}")
    for nodeid, reason in _skipped_modules:
        print(f"  module {nodeid} skips there as a whole: {reason}")


_skipped_modules = []


@pytest.hookimpl(trylast=True)
def pytest_collectreport(report):
    if report.failed:
        print(f"collected as on Windows: {report.nodeid} failed to collect")
    elif report.skipped:
        _skipped_modules.append((report.nodeid, report.longrepr[2] if isinstance(report.longrepr, tuple) else ""))
