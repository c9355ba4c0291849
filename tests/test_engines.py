"""The engine each computing module runs: chosen at import, the first one
this processor can run, and switched off by name with PIXTRA_DISABLE_ENGINES
(the nox sessions engines-* run the suites once per engine this way)."""

import os
import platform
import subprocess
import sys

import pytest

from pixtra import _rastercalc, _shapelut

VARIABLE = "PIXTRA_DISABLE_ENGINES"
MODULES = {"_rastercalc": _rastercalc, "_shapelut": _shapelut}
# Values given as bytes: the environment of a POSIX process holds bytes.
POSIX_ONLY = pytest.mark.skipif(sys.platform == "win32", reason="Windows environments hold text")


def import_in_child(module, disabled):
    """The finished child that imported module with the variable set to disabled."""
    environment = dict(os.environ, **{VARIABLE: disabled})
    source = f"from pixtra import {module}; print({module}.__engine__)"
    return subprocess.run([sys.executable, "-c", source], env=environment, capture_output=True, text=True,
                          timeout=120)


@pytest.mark.parametrize("module", MODULES)
def test_disabling_each_engine_in_turn_ends_at_the_portable_one(module):
    # From what this run disables on: each engine chosen, once disabled too,
    # gives way to another, until the portable one, which always stays.
    disabled = [name for name in os.environ.get(VARIABLE, "").replace(",", " ").split()]
    chosen = []
    while not chosen or chosen[-1] != "portable":
        child = import_in_child(module, ",".join(disabled))
        assert child.returncode == 0, child.stderr
        engine = child.stdout.strip()
        assert engine not in chosen, f"{engine} chosen again with {disabled} disabled"
        chosen.append(engine)
        disabled.append(engine)
    assert chosen[0] == MODULES[module].__engine__


# The handles, as offsets from the module's entry point (the load address
# differs between processes), and the engine, of a child's _rastercalc.
HANDLE_OFFSETS = """
import ctypes
from pixtra import _rastercalc as rc
entry = ctypes.cast(ctypes.CDLL(rc.__file__).PyInit__rastercalc, ctypes.c_void_p).value
print(rc.__engine__, *(getattr(rc, name) - entry for name in vars(rc) if name[-2:] in ("_I", "_F")))
"""


def test_each_engine_publishes_the_addresses_of_its_own_loops():
    # Each engine this run can choose, in turn: its 40 handles are its own,
    # so that no module runs another engine's loops.
    disabled = os.environ.get(VARIABLE, "").replace(",", " ").split()
    handles = {}
    while "portable" not in handles:
        environment = dict(os.environ, **{VARIABLE: ",".join(disabled)})
        child = subprocess.run([sys.executable, "-c", HANDLE_OFFSETS], env=environment, capture_output=True,
                               text=True, timeout=120)
        assert child.returncode == 0, child.stderr
        engine, *offsets = child.stdout.split()
        handles[engine] = set(offsets)
        disabled.append(engine)
    assert [len(offsets) for offsets in handles.values()] == [40] * len(handles)
    assert len(set().union(*handles.values())) == 40 * len(handles), sorted(handles)


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("value, unknown", [("avx3", "avx3"), ("avx2, sse9", "sse9"), ("portable", "portable"),
                                            ("avx2_emulated", "avx2_emulated"),
                                            *[pytest.param(value, shown, marks=POSIX_ONLY) for value, shown in
                                              [(b"avx2,\xff", r"\xff"), (b"caf\xc3\xa9\tavx2", r"caf\xc3\xa9")]]])
def test_an_unknown_name_fails_the_import_and_says_why(module, value, unknown):
    # Bytes that are not printable ASCII (the environment holds bytes, not
    # text) are shown escaped.
    child = import_in_child(module, value)
    assert child.returncode != 0
    last_line = child.stderr.strip().splitlines()[-1]
    assert last_line.startswith(f"ValueError: {VARIABLE}: unknown engine '{unknown}'; the engines that can be "
                                "disabled are ")
    assert "avx2" in last_line


@pytest.mark.parametrize("extra", ["", " , ", "avx512"])
def test_naming_nothing_or_a_set_without_loops_keeps_the_engine(extra):
    # _rastercalc has no AVX-512 loops: disabling that set changes nothing.
    child = import_in_child("_rastercalc", os.environ.get(VARIABLE, "") + "," + extra)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == _rastercalc.__engine__


def test_the_header_of_a_run_names_the_processor_and_each_engine():
    # As the hosted test jobs run pytest: its header is all their log shows of it.
    here = os.path.dirname(os.path.abspath(__file__))
    child = subprocess.run([sys.executable, "-m", "pytest", "--collect-only", "-p", "no:cacheprovider",
                            os.path.join(here, "test_engines.py")], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stdout + child.stderr
    lines = child.stdout.splitlines()
    assert any(line.startswith("processor: ") and line.endswith(f"({platform.machine()})") for line in lines)
    for name, module in MODULES.items():
        assert f"pixtra.{name}.__engine__: {module.__engine__}" in lines
