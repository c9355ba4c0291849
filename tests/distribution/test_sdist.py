"""The sdist holds exactly the tracked files, and the PKG-INFO it adds."""

import subprocess
import tarfile

import pytest
from artifacts import ROOT, SDIST


def test_sdist_holds_the_tracked_files():
    tracked = subprocess.run(["git", "-C", ROOT, "ls-files"], capture_output=True, text=True)
    if tracked.returncode:
        pytest.skip("not a git checkout: the sdist's files are not compared with the tracked ones")
    with tarfile.open(SDIST) as archive:
        held = {member.name.split("/", 1)[1] for member in archive.getmembers() if not member.isdir()}
    assert held - {"PKG-INFO"} == set(tracked.stdout.splitlines())
