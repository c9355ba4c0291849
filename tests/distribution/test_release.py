"""The publish job's check (scripts/check_release.py) on the real artifacts:
they pass under the tag of their version, and are refused under another
tag or with the build-tagged Windows check wheel among them."""

import shutil
import subprocess
import sys
import tomllib

import pytest
from artifacts import DIST, ROOT, WINDOWS_WHEELS

VERSION = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]


@pytest.fixture
def release(tmp_path):
    """A copy of out/dist, as the publish job downloads it."""
    shutil.copytree(DIST, tmp_path / "files")
    return tmp_path / "files"


def check_release(tag, folder):
    said = subprocess.run([sys.executable, ROOT / "scripts/check_release.py", tag, folder],
                          capture_output=True, text=True)
    print(said.stdout)
    return said.returncode, said.stdout


def test_release_passes_under_the_tag_of_its_version(release):
    assert check_release(f"v{VERSION}", release) == (0, f"release v{VERSION}: {len(list(release.iterdir()))} "
                                                        f"files of version {VERSION}, none build-tagged\n")


@pytest.mark.parametrize("tag,refusal", [(f"v{VERSION}.post1", "does not name the package's version"),
                                         (VERSION, "does not name the package's version")])
def test_release_is_refused_under_another_tag(release, tag, refusal):
    status, said = check_release(tag, release)
    assert status == 1 and refusal in said


def test_release_is_refused_with_the_build_tagged_check_wheel(release):
    shutil.copy(WINDOWS_WHEELS[0], release)
    status, said = check_release(f"v{VERSION}", release)
    assert status == 1 and f"{WINDOWS_WHEELS[0].name} has the build tag" in said
