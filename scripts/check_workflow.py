"""Checks what of the hosted workflow can be checked without its runners.

    python scripts/check_workflow.py ROOT [SDIST]

With the cibuildwheel and PyYAML of this environment:
- .github/workflows/wheels.yml parses and runs this cibuildwheel's version;
- its wheel jobs, one per build identifier (the matrix's Python times its
  platforms), are exactly what cibuildwheel selects from pyproject.toml for
  each platform and architecture, and each platform's Pythons are the
  claimed ones (CPython 3.9 to 3.13 and PyPy 3.9); macOS arm64 is selected
  as on an arm64 Mac, since cibuildwheel drops PyPy's arm64 build on an
  x86-64 host;
- the jobs do not stop each other, build from the run's sdist, and a v* tag
  publishes through trusted publishing after the release check;
- the README names every platform tag the workflow builds;
- with SDIST, cibuildwheel reads the same selection from the sdist;
- every job's log shows each compile command (build.verbose), its test
  extras require numpy exactly where PyPI has a numpy wheel for it, and the
  actions of GitHub the workflow uses are at their current majors (those
  on Node 24).
Prints what it compared; exit status 1 on any difference.
"""

import contextlib
import io
import pathlib
import platform
import sys
from unittest import mock

import cibuildwheel
import cibuildwheel.__main__
import cibuildwheel.options
import yaml
from packaging.requirements import Requirement

try:
    import tomllib
except ImportError:  # Python 3.10 and older
    import tomli as tomllib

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


def selected(package, cibw_platform, arch=None):
    """The identifiers cibuildwheel prints for PACKAGE on that platform, for
    that architecture (else the configuration's), as on a host of that
    architecture (an arm64 one for macOS's own)."""
    out = io.StringIO()
    argv = ["cibuildwheel", "--print-build-identifiers", "--platform", cibw_platform, str(package)]
    if arch:
        argv += ["--archs", arch]
    machine = platform.machine() if cibw_platform != "macos" else arch or "arm64"
    with mock.patch.object(sys, "argv", argv), mock.patch.object(platform, "machine", lambda: machine), \
            contextlib.redirect_stdout(out):
        try:
            cibuildwheel.__main__.main()
        except SystemExit as end:
            if end.code:
                raise
    return sorted(line for line in out.getvalue().split() if "-" in line)


def workflow_problems(workflow):
    found = []
    steps = [step.get("uses", "") for step in workflow["jobs"]["wheel"]["steps"]]
    if f"pypa/cibuildwheel@v{cibuildwheel.__version__}" not in steps:
        found.append(f"the wheel jobs do not run cibuildwheel {cibuildwheel.__version__}")
    wheel = workflow["jobs"]["wheel"]
    if wheel["strategy"].get("fail-fast") is not False:
        found.append("the wheel jobs are not fail-fast: false")
    if wheel["env"].get("CIBW_BUILD") != "${{ matrix.python }}-${{ matrix.platform.tag }}":
        found.append("a wheel job does not build exactly its own identifier")
    build = next(step for step in wheel["steps"] if step.get("uses", "").startswith("pypa/cibuildwheel@"))
    if build.get("with", {}).get("package-dir") != "sdist/${{ needs.sdist.outputs.file }}":
        found.append("the wheels are not built from the run's sdist")
    publish = workflow["jobs"]["publish"]
    if "refs/tags/v" not in publish.get("if", "") or publish.get("permissions", {}).get("id-token") != "write":
        found.append("publishing is not bound to v* tags with an OIDC token (id-token: write)")
    if not publish.get("environment"):
        found.append("the publish job has no environment")
    runs = " ".join(step.get("run", "") + step.get("uses", "") for step in publish["steps"])
    if "scripts/check_release.py" not in runs or "pypa/gh-action-pypi-publish@" not in runs:
        found.append("the publish job does not check the release before pypa/gh-action-pypi-publish")
    if sorted(set(publish["needs"])) != ["sdist", "wheel"]:
        found.append("the publish job does not wait for the sdist and every wheel")
    return found


def action_problems(workflow):
    """The steps that use an action of ACTION_MAJORS at another major."""
    found = []
    for name, job in workflow["jobs"].items():
        for step in job.get("steps", []):
            action, _, version = step.get("uses", "").partition("@")
            if action in ACTION_MAJORS and version != f"v{ACTION_MAJORS[action]}":
                found.append(f"job {name} uses {action}@{version}, not the current v{ACTION_MAJORS[action]}")
    return found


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


def test_requirements(pyproject, extras, environment):
    """The names of what installing the wheel with these extras adds in that
    environment, as pip reads the markers."""
    wanted = set()
    for extra in extras:
        for line in pyproject["project"]["optional-dependencies"].get(extra, []):
            requirement = Requirement(line)
            if requirement.marker is None or requirement.marker.evaluate({**environment, "extra": extra}):
                wanted.add(requirement.name)
    return wanted


def job_problems(root, cibw_platform, identifier, arch):
    """What the job of `identifier` would miss: each compile command in its
    log, and numpy installed exactly where PyPI has a wheel of it."""
    found = []
    arguments = cibuildwheel.options.CommandLineArguments.defaults()
    arguments.package_dir = root
    options = cibuildwheel.options.compute_options(cibw_platform, arguments, env={}).build_options(identifier)
    if "build.verbose=true" not in options.config_settings.split() or options.build_verbosity < 1:
        found.append(f"{identifier}: the log does not show each compile command (build.verbose=true)")
    pyproject = tomllib.loads((root / "pyproject.toml").read_text())
    extras = [extra for extra in options.test_extras.strip("[]").split(",") if extra]  # "[test]"
    has_numpy = "numpy" in test_requirements(pyproject, extras, marker_environment(identifier, arch))
    if has_numpy == (identifier in NO_NUMPY_WHEEL):
        found.append(f"{identifier}: the test extras {'require' if has_numpy else 'leave out'} numpy,"
                     f" for which PyPI has {'no' if has_numpy else 'a'} wheel there")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    sdist = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    workflow = yaml.safe_load((root / ".github/workflows/wheels.yml").read_text())
    found = workflow_problems(workflow) + action_problems(workflow)
    matrix = workflow["jobs"]["wheel"]["strategy"]["matrix"]
    readme = (root / "README.md").read_text()
    for target in matrix["platform"]:
        tag, arch = target["tag"], target["arch"]
        cibw_platform = PLATFORM_OF_TAG[tag.split("_")[0]]
        jobs = sorted(f"{python}-{tag}" for python in matrix["python"])
        chosen = selected(root, cibw_platform, arch)
        print(f"{cibw_platform} {arch} ({target['runner']}): {' '.join(chosen)}")
        if chosen != jobs:
            found.append(f"{cibw_platform} {arch}: the workflow's jobs are {' '.join(jobs)}")
        if sorted(name.split("-")[0] for name in chosen) != sorted(CLAIMED):
            found.append(f"{cibw_platform} {arch}: expected {' '.join(CLAIMED)}")
        if f"`{tag}`" not in readme:
            found.append(f"the README does not name the platform `{tag}`")
        if sdist and selected(sdist.resolve(), cibw_platform, arch) != chosen:
            found.append(f"{cibw_platform} {arch}: the sdist's configuration selects otherwise")
        for identifier in chosen:
            found += job_problems(root, cibw_platform, identifier, arch)
    # The configuration's own architectures, as a local run would use them.
    for cibw_platform in sorted(set(PLATFORM_OF_TAG.values())):
        jobs = sorted(f"{python}-{target['tag']}" for python in matrix["python"] for target in matrix["platform"]
                      if PLATFORM_OF_TAG[target["tag"].split("_")[0]] == cibw_platform)
        for package in [root] + ([sdist.resolve()] if sdist else []):
            if selected(package, cibw_platform) != jobs:
                found.append(f"{cibw_platform}: the configuration's architectures in {package.name} select otherwise")
    for problem in found:
        print(f"workflow: {problem}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
