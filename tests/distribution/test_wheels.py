"""Each wheel is complete by the wheel format and describes the distribution
as the sdist does; the Linux ones are manylinux-consistent, the Windows
check wheel installs for its tag; every artifact passes the index's checks."""

import re
import subprocess
import sys

import wheel_format
from artifacts import LINUX_WHEELS, ROOT, SDIST, SDISTS, WINDOWS_SUFFIX, WINDOWS_WHEELS, each


def test_there_are_one_sdist_and_wheels_for_both_platforms():
    assert len(SDISTS) == 1 and len(LINUX_WHEELS) >= 2 and len(WINDOWS_WHEELS) == 1, (
        SDISTS, LINUX_WHEELS, WINDOWS_WHEELS)


@each(LINUX_WHEELS + WINDOWS_WHEELS)
def test_wheel_is_complete_and_its_metadata_is_the_sdists(path):
    suffix = WINDOWS_SUFFIX if path in WINDOWS_WHEELS else ""
    assert wheel_format.wheel_problems(path, ROOT / "src/pixtra", suffix, wheel_format.sdist_metadata(SDIST)) == []


@each(LINUX_WHEELS)
def test_linux_wheel_is_consistent_with_a_manylinux_tag(path):
    report = " ".join(subprocess.run(["auditwheel", "show", path], capture_output=True, text=True).stdout.split())
    match = re.search(r'consistent with the following platform tag: "(manylinux_[a-z0-9_]+)"', report)
    assert match, report
    print(f"{path.name}: consistent with {match[1]}")


@each(WINDOWS_WHEELS)
def test_windows_wheel_installs_for_its_tag(path, tmp_path):
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--no-deps", "--no-index", "--target", tmp_path,
                    "--only-binary=:all:", "--platform", "win_amd64", "--implementation", "pp",
                    "--python-version", "3.9", "--abi", "pypy39_pp73", path], check=True)
    assert list((tmp_path / "pixtra").glob("_*" + WINDOWS_SUFFIX))


@each(SDISTS + LINUX_WHEELS + WINDOWS_WHEELS)
def test_artifact_passes_twine_check(path):
    said = subprocess.run(["twine", "check", "--strict", path], capture_output=True, text=True)
    assert said.returncode == 0, said.stdout + said.stderr


@each(LINUX_WHEELS + WINDOWS_WHEELS)
def test_wheel_passes_check_wheel_contents(path):
    said = subprocess.run(["check-wheel-contents", path], capture_output=True, text=True)
    assert said.returncode == 0, said.stdout + said.stderr
