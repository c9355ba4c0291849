"""The artifacts the distribution checks test: out/dist (PIXTRA_DIST), the
Windows check wheel's folder (PIXTRA_WINDOWS_DIST) and its build folder
(PIXTRA_WINDOWS_BUILD), as the nox sessions dist-checks and windows-wheel
name them; tests/conftest.py leaves this folder out of every other run."""

import os
import pathlib

import pytest

DIST = pathlib.Path(os.environ["PIXTRA_DIST"]) if os.environ.get("PIXTRA_DIST") else None
WINDOWS_DIST = pathlib.Path(os.environ["PIXTRA_WINDOWS_DIST"]) if os.environ.get("PIXTRA_WINDOWS_DIST") else None
WINDOWS_BUILD = pathlib.Path(os.environ["PIXTRA_WINDOWS_BUILD"]) if os.environ.get("PIXTRA_WINDOWS_BUILD") else None
# The module suffix the Windows wheel's modules must have.
WINDOWS_SUFFIX = ".pypy39-pp73-win_amd64.pyd"
ROOT = pathlib.Path(__file__).resolve().parents[2]


def found(folder, pattern):
    return sorted(folder.glob(pattern)) if folder else []


SDISTS = found(DIST, "pixtra-*.tar.gz")
LINUX_WHEELS = found(DIST, "pixtra-*-linux_*.whl")
WINDOWS_WHEELS = found(WINDOWS_DIST, "pixtra-*.whl")
SDIST = SDISTS[0] if len(SDISTS) == 1 else None


def each(paths):
    """One case per file, named by it."""
    return pytest.mark.parametrize("path", paths, ids=[path.name for path in paths])
