"""The engine each computing module runs: chosen at import, the first one
this processor can run, and switched off by name with PIXTRA_DISABLE_ENGINES
(the nox sessions engines-* run the suites once per engine this way)."""

import os
import subprocess
import sys

import pytest

from pixtra import _rastercalc, _shapelut

VARIABLE = "PIXTRA_DISABLE_ENGINES"
MODULES = {"_rastercalc": _rastercalc, "_shapelut": _shapelut}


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


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("value, unknown", [("avx3", "avx3"), ("avx2, sse9", "sse9"), ("portable", "portable"),
                                            ("avx2_emulated", "avx2_emulated")])
def test_an_unknown_name_fails_the_import_and_says_why(module, value, unknown):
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
