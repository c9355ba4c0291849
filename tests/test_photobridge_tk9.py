"""_photobridge on a real Tk 9: Debian 13's Tcl/Tk 9.0, unpacked by
scripts/provision/debian_trees.py, hosted through ctypes in child processes (tk9_host.py).

- The import with only Tcl/Tk 9 in the process (tkinter kept out).
- The cases shared with Tk 8.6 (photobridge_cases.CASES): every mode put and
  read back, compared with the photo's own data and get, every error, the
  refused put, tkinit again and in a second interpreter. They run in one
  child; a crash fails every case it did not reach.
- Interpreters without Tk: a destroyed main window, a Tcl-only interpreter
  (alone, and beside one with Tk), and Tk loaded after tkinit.
- Mixed processes, each in a child of its own: tkinter's Tk (8.6, or 9.0
  where tkinter is built on it; the lines expected follow the version its
  interpreter reports) and Tk 9 in either order, and Tk 9 loaded after the
  bridge's import; tkinit and a round trip on each interpreter; a Tcl 8.6
  without Tk loaded before Tk 9's Tcl.

The tree is PIXTRA_TK9 (the test command sets it), else out/tk9/root beside
the tests. Without it, or without an X display, the tests skip, or fail when
PIXTRA_REQUIRE_TK=1 (the test command), naming what is missing.
"""

import json
import os
import platform
import subprocess
import sys

import pytest

from conftest import without_tk
from photobridge_cases import CASES, WITHOUT_TK_LINES

pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="Tk 9 comes from Debian 13's packages, for Linux"),
    pytest.mark.skipif(platform.machine() != "x86_64",
                       reason="the Tk 9 tree (scripts/provision/debian_trees.py) holds Debian 13's x86-64 packages"),
]

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.environ.get("PIXTRA_TK9") or os.path.join(HERE, "..", "out", "tk9", "root")
NEEDED = [
    "usr/lib/x86_64-linux-gnu/libtommath.so.1",
    "usr/lib/x86_64-linux-gnu/libtcl9.0.so",
    "usr/lib/x86_64-linux-gnu/libtcl9tk9.0.so",
    "usr/lib/tcl9.0/init.tcl",
    "usr/lib/tk9.0/tk.tcl",
]


@pytest.fixture(scope="module")
def tree():
    missing = [path for path in NEEDED if not os.path.exists(os.path.join(TREE, path))]
    if missing:
        without_tk(f"Tcl/Tk 9 is missing from {TREE}: {', '.join(missing)} "
                   "(scripts/provision/debian_trees.py fetches Debian 13's packages and unpacks them there)")
    if not os.environ.get("DISPLAY"):
        without_tk("Tk 9 needs an X display and DISPLAY is not set")
    return TREE


def run_host(tree, scenario, timeout=120):
    """tk9_host.py's scenario in a child of this test's runtime."""
    return subprocess.run([sys.executable, os.path.join(HERE, "tk9_host.py"), tree, scenario],
                          capture_output=True, text=True, cwd=HERE, timeout=timeout)


def lines_of(result):
    assert result.returncode == 0, f"the child ended with {result.returncode}:\n{result.stderr}"
    return result.stdout.splitlines()


# -- import and the shared cases ------------------------------------------------------

def test_import_with_only_tcl_tk_9(tree):
    assert lines_of(run_host(tree, "import_alone")) == [
        "imported pixtra._photobridge", "Tcl 8.6 loaded: False Tk 8.6 loaded: False"]


@pytest.fixture(scope="module")
def case_results(tree):
    result = run_host(tree, "cases", timeout=600)
    outcomes = {}
    for line in result.stdout.splitlines():
        entry = json.loads(line)
        outcomes[entry["id"]] = entry["failure"]
    return result, outcomes


@pytest.mark.parametrize("case", CASES, ids=[case.id for case in CASES])
def test_on_tk9(case_results, case):
    result, outcomes = case_results
    if case.id not in outcomes:
        pytest.fail(f"the Tk 9 child ended with {result.returncode} before this case:\n{result.stderr}",
                    pytrace=False)
    if outcomes[case.id] is not None:
        pytest.fail(outcomes[case.id], pytrace=False)


# -- without Tk -------------------------------------------------------------------------

@pytest.mark.parametrize("scenario", ["tk_destroyed", "tcl_only", "tcl_only_beside_tk"])
def test_commands_fail_with_tks_reason_when_tk_is_gone(tree, scenario):
    assert lines_of(run_host(tree, scenario)) == WITHOUT_TK_LINES


def test_tk_loaded_after_tkinit_is_found(tree):
    assert lines_of(run_host(tree, "tk_loaded_after_tkinit")) == ["Tcl 9.0 round trip ok"]


# -- tkinter's Tcl/Tk and Tk 9 in one process ------------------------------------------

def tkinters_and_tk9(tkinter_tcl):
    """One round trip on tkinter's interpreter and one on the tree's, each
    line naming its interpreter's own Tcl version: tkinter's as it reports
    it (8.6, or 9.0 where tkinter is built on Tk 9)."""
    return [f"Tcl {tkinter_tcl} round trip ok", "Tcl 9.0 round trip ok"]


MIXED = {
    "tkinter_first": tkinters_and_tk9,
    "tk9_first": tkinters_and_tk9,
    "tk9_loaded_after_import": tkinters_and_tk9,
    # The system's Tcl 8.6 without Tk, not tkinter's.
    "tcl86_before_tk9": lambda tkinter_tcl: ["Tcl 9.0 round trip ok", "Tcl 8.6: " + " / ".join(WITHOUT_TK_LINES)],
}


@pytest.mark.parametrize("scenario, expected", MIXED.items(), ids=MIXED.keys())
def test_each_interpreter_gets_its_own_tcl_and_tk(tree, bridge_tcl, scenario, expected):
    assert lines_of(run_host(tree, scenario)) == expected(bridge_tcl)
