"""The installed package as a whole."""

import importlib.util
import pathlib
import re
import sys

import pytest

import pixtra
from pe_imports import imported_dlls

PYPROJECT = pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml"


def test_version_is_the_one_in_pyproject():
    written = re.search(r'^version = "([^"]+)"$', PYPROJECT.read_text(), re.MULTILINE).group(1)
    assert pixtra.__version__ == written


# DLLs every Windows has (the Universal C Runtime among them, also by its
# api-ms-win-* names); anything else must come with the interpreter.
WINDOWS_DLLS = {"kernel32.dll", "psapi.dll", "ucrtbase.dll", "msvcrt.dll"}


@pytest.mark.skipif(sys.platform != "win32", reason="the modules are Windows DLLs on Windows only")
@pytest.mark.parametrize("module", ["_rastercalc", "_shapelut", "_photobridge"])
def test_a_module_imports_only_dlls_of_windows_or_of_the_interpreter(module):
    runtime_folders = {pathlib.Path(sys.executable).parent, pathlib.Path(sys.base_prefix)}
    shipped = {dll.name.lower() for folder in runtime_folders for dll in folder.glob("*.dll")}
    path = importlib.util.find_spec(f"pixtra.{module}").origin
    imported = imported_dlls(pathlib.Path(path).read_bytes())
    foreign = [name for name in imported
               if name.lower() not in WINDOWS_DLLS | shipped and not name.lower().startswith("api-ms-win-")]
    assert imported and not foreign, f"{path} needs DLLs a clean machine lacks: {foreign}"
