"""The installed package as a whole."""

import pathlib
import re

import pixtra

PYPROJECT = pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml"


def test_version_is_the_one_in_pyproject():
    written = re.search(r'^version = "([^"]+)"$', PYPROJECT.read_text(), re.MULTILINE).group(1)
    assert pixtra.__version__ == written
