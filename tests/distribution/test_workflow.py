"""What of the hosted workflow (.github/workflows/wheels.yml) can be checked
without its runners, with this environment's cibuildwheel and PyYAML: its
wheel jobs are exactly what cibuildwheel selects from pyproject.toml (and
from the sdist of out/dist) for each platform and architecture, with the
claimed Pythons; the jobs do not stop each other and build from the run's
sdist; a v* tag publishes through trusted publishing after the release
check; the README names every platform tag; every job's log shows each
compile command, its test extras require numpy exactly where PyPI has a
numpy wheel for it, and GitHub's actions are at their current majors.
Also scripts/tk_report.py, which the workflow runs, with and without Tk.
Run by the nox session workflow."""

import contextlib
import io
import os
import platform
import re
import subprocess
import sys
import tomllib
from unittest import mock

import cibuildwheel
import cibuildwheel.__main__
import cibuildwheel.options
import pytest
import yaml
from artifacts import ROOT, SDIST
from packaging.requirements import Requirement

CLAIMED = ["cp39", "cp310", "cp311", "cp312", "cp313", "pp39"]
PLATFORM_OF_TAG = {"manylinux": "linux", "win": "windows", "macosx": "macos"}
# The current major of each action of GitHub's the workflow uses: the
# earlier ones run on Node 20, which the hosted runners no longer have.
ACTION_MAJORS = {"actions/checkout": 7, "actions/upload-artifact": 7, "actions/download-artifact": 8}
# The build identifiers for which PyPI has no numpy wheel (of any version).
NO_NUMPY_WHEEL = {"pp39-manylinux_aarch64", "pp39-macosx_arm64"}
# What environment markers see in each job's test environment.
MARKER_PLATFORM = {"manylinux": ("linux", "Linux", "posix"), "win": ("win32", "Windows", "nt"),
                   "macosx": ("darwin", "Darwin", "posix")}

WORKFLOW = yaml.safe_load((ROOT / ".github/workflows/wheels.yml").read_text())
WHEEL, PUBLISH = WORKFLOW["jobs"]["wheel"], WORKFLOW["jobs"]["publish"]
MATRIX = WHEEL["strategy"]["matrix"]
PACKAGES = [ROOT] + ([SDIST.resolve()] if SDIST else [])
STEPS = [(name, step["uses"]) for name, job in WORKFLOW["jobs"].items() for step in job.get("steps", [])
         if step.get("uses", "").partition("@")[0] in ACTION_MAJORS]


def cibw_platform(tag):
    return PLATFORM_OF_TAG[tag.split("_")[0]]


def selected(package, platform_name, arch=None):
    """The identifiers cibuildwheel prints for the package on that platform,
    for that architecture (else the configuration's), as on a host of that
    architecture (an arm64 one for macOS's own, since cibuildwheel drops
    PyPy's arm64 build on an x86-64 host)."""
    out = io.StringIO()
    argv = ["cibuildwheel", "--print-build-identifiers", "--platform", platform_name, str(package)]
    if arch:
        argv += ["--archs", arch]
    machine = platform.machine() if platform_name != "macos" else arch or "arm64"
    with mock.patch.object(sys, "argv", argv), mock.patch.object(platform, "machine", lambda: machine), \
            contextlib.redirect_stdout(out):
        try:
            cibuildwheel.__main__.main()
        except SystemExit as end:
            if end.code:
                raise
    return sorted(line for line in out.getvalue().split() if "-" in line)


def jobs_of(targets):
    return sorted(f"{python}-{target['tag']}" for python in MATRIX["python"] for target in targets)


def test_the_wheel_jobs_run_this_cibuildwheel_on_their_own_identifier_from_the_sdist():
    assert f"pypa/cibuildwheel@v{cibuildwheel.__version__}" in [step.get("uses") for step in WHEEL["steps"]]
    assert WHEEL["strategy"].get("fail-fast") is False
    assert WHEEL["env"].get("CIBW_BUILD") == "${{ matrix.python }}-${{ matrix.platform.tag }}"
    build = next(step for step in WHEEL["steps"] if step.get("uses", "").startswith("pypa/cibuildwheel@"))
    assert build.get("with", {}).get("package-dir") == "sdist/${{ needs.sdist.outputs.file }}"


def test_a_v_tag_publishes_every_artifact_by_trusted_publishing_after_the_release_check():
    assert "refs/tags/v" in PUBLISH.get("if", "")
    assert PUBLISH.get("permissions", {}).get("id-token") == "write"
    assert PUBLISH.get("environment")
    runs = " ".join(step.get("run", "") + step.get("uses", "") for step in PUBLISH["steps"])
    assert "scripts/check_release.py" in runs and "pypa/gh-action-pypi-publish@" in runs
    assert sorted(set(PUBLISH["needs"])) == ["sdist", "wheel"]


@pytest.mark.parametrize("job,uses", STEPS, ids=[f"{job}-{uses}" for job, uses in STEPS])
def test_actions_are_at_their_current_major(job, uses):
    action, _, version = uses.partition("@")
    assert version == f"v{ACTION_MAJORS[action]}"


@pytest.mark.parametrize("target", MATRIX["platform"], ids=[target["tag"] for target in MATRIX["platform"]])
def test_the_jobs_of_a_platform_are_what_cibuildwheel_selects(target):
    chosen = selected(ROOT, cibw_platform(target["tag"]), target["arch"])
    print(f"{target['tag']} ({target['runner']}): {' '.join(chosen)}")
    assert chosen == jobs_of([target])
    assert sorted(name.split("-")[0] for name in chosen) == sorted(CLAIMED)
    assert f"`{target['tag']}`" in (ROOT / "README.md").read_text()
    if SDIST:
        assert selected(SDIST.resolve(), cibw_platform(target["tag"]), target["arch"]) == chosen


@pytest.mark.parametrize("package", PACKAGES, ids=[package.name for package in PACKAGES])
@pytest.mark.parametrize("platform_name", sorted(set(PLATFORM_OF_TAG.values())))
def test_the_configurations_own_architectures_select_the_jobs(package, platform_name):
    targets = [target for target in MATRIX["platform"] if cibw_platform(target["tag"]) == platform_name]
    assert selected(package, platform_name) == jobs_of(targets)


def marker_environment(identifier, arch):
    """The environment markers' values in the test environment of a build
    identifier such as "pp39-manylinux_aarch64" on `arch`."""
    python, tag = identifier.split("-", 1)
    sys_platform, system, os_name = MARKER_PLATFORM[tag.split("_")[0]]
    version = f"{python[2]}.{python[3:]}"
    pypy = python.startswith("pp")
    return {"implementation_name": "pypy" if pypy else "cpython",
            "platform_python_implementation": "PyPy" if pypy else "CPython",
            "platform_machine": arch, "platform_system": system, "sys_platform": sys_platform,
            "os_name": os_name, "python_version": version, "python_full_version": f"{version}.0"}


def requirements_added(extras, environment):
    """The names of what installing the wheel with these extras adds in that
    environment, as pip reads the markers."""
    optional = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"]
    return {requirement.name for extra in extras for requirement in map(Requirement, optional.get(extra, []))
            if requirement.marker is None or requirement.marker.evaluate({**environment, "extra": extra})}


JOBS = [(f"{python}-{target['tag']}", target["arch"]) for python in MATRIX["python"] for target in MATRIX["platform"]]


@pytest.mark.parametrize("identifier,arch", JOBS, ids=[identifier for identifier, _ in JOBS])
def test_a_jobs_log_shows_each_compile_command_and_numpy_is_tested_where_pypi_has_it(identifier, arch):
    arguments = cibuildwheel.options.CommandLineArguments.defaults()
    arguments.package_dir = ROOT
    options = cibuildwheel.options.compute_options(cibw_platform(identifier.split("-", 1)[1]), arguments,
                                                   env={}).build_options(identifier)
    assert "build.verbose=true" in options.config_settings.split() and options.build_verbosity >= 1
    extras = [extra for extra in options.test_extras.strip("[]").split(",") if extra]  # "[test]"
    has_numpy = "numpy" in requirements_added(extras, marker_environment(identifier, arch))
    assert has_numpy == (identifier not in NO_NUMPY_WHEEL)


def test_tk_report_prints_one_line_of_tcl_and_tk():
    assert os.environ.get("DISPLAY"), "the session gives a display"
    report = subprocess.run([sys.executable, ROOT / "scripts/tk_report.py"], capture_output=True, text=True,
                            check=True).stdout
    print(report)
    assert re.fullmatch(r"Tcl [89]\.\d+\.\d+, Tk [89]\.\d+\.\d+, tcl_library .+\n", report)


def test_tk_report_without_a_display_fails_with_one_line():
    without = subprocess.run([sys.executable, ROOT / "scripts/tk_report.py"], capture_output=True, text=True,
                             env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    print(without.stdout)
    assert without.returncode != 0 and len(without.stdout.splitlines()) == 1
