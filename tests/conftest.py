"""The test environment: checks of the run itself, and Tk for the tests that need it.

Tk tests skip when Tk cannot start here (no tkinter, no display); with
PIXTRA_REQUIRE_TK=1, as the full test command sets, they fail instead.
"""

import importlib
import os
import platform
import subprocess
import sys

import pytest

TK_REQUIRED = os.environ.get("PIXTRA_REQUIRE_TK") == "1"
SANITIZED = os.environ.get("PIXTRA_SANITIZED") == "1"
# The user-mode emulator the interpreter runs under, as its wrapper names it
# (scripts/provision/debian_trees.py), or None on the processor itself.
EMULATOR = os.environ.get("PIXTRA_EMULATOR") or None

# The distribution checks test a build's artifacts, not pixtra: only a run
# that names a folder of them (the nox sessions dist-checks, windows-wheel,
# darwin-compile, compiler-floor and workflow) collects them.
ARTIFACT_FOLDERS = ("PIXTRA_DIST", "PIXTRA_WINDOWS_DIST", "PIXTRA_DARWIN_BUILD", "PIXTRA_FLOOR_BUILD")
collect_ignore = [] if any(os.environ.get(name) for name in ARTIFACT_FOLDERS) else ["distribution"]
# The photo bridge's cases, shared by its Tk 8.6 and Tk 9 tests.
pytest.register_assert_rewrite("photobridge_cases")


def without_tk(reason):
    """Ends a test that cannot have Tk here: a skip, or a failure when Tk is required."""
    if TK_REQUIRED:
        pytest.fail(reason)
    pytest.skip(reason)


# The modules that choose an engine by the processor when imported.
ENGINE_MODULES = ("_rastercalc", "_shapelut")


def processor():
    """The processor's name, as the system tells it, and its machine type."""
    name = ""
    try:
        if sys.platform.startswith("linux"):
            with open("/proc/cpuinfo") as cpuinfo:
                names = [line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")]
            name = names[0] if names else ""
        elif sys.platform == "darwin":
            name = subprocess.run(["sysctl", "-n", "machdep.cpu.brand_string"], capture_output=True,
                                  text=True, timeout=10).stdout.strip()
        else:
            name = platform.processor()
    except (OSError, subprocess.SubprocessError):
        pass
    return f"{name or 'unnamed'} ({platform.machine()})"


def pytest_report_header(config):
    """The header of the run: the processor, and the engine each computing
    module chose on it (the AVX-512 engine only where the processor has
    VBMI and GFNI), so that every log says what ran."""
    lines = [f"processor: {processor()}"]
    for name in ENGINE_MODULES:
        try:
            engine = importlib.import_module(f"pixtra.{name}").__engine__
        except Exception as error:  # the tests say more; the header must not stop the run
            engine = f"cannot be imported: {type(error).__name__}: {error}"
        lines.append(f"pixtra.{name}.__engine__: {engine}")
    return lines


def pytest_sessionstart(session):
    # The sanitizer run must really load sanitized modules; otherwise it
    # would pass without checking anything.
    if SANITIZED:
        from pixtra import _rastercalc  # noqa: F401

        with open("/proc/self/maps") as maps:
            if "libasan" not in maps.read():
                raise pytest.UsageError("PIXTRA_SANITIZED=1 but AddressSanitizer is not loaded")
    # Test modules that import tkinter at the top skip as a whole without it.
    if TK_REQUIRED:
        try:
            import tkinter  # noqa: F401
        except ImportError as error:
            raise pytest.UsageError(f"PIXTRA_REQUIRE_TK=1 but tkinter cannot be imported: {error}")


# The Tcl versions the photo bridge has been proven on; tkinit refuses others.
BRIDGE_TCL_VERSIONS = ("8.6", "9.0")


@pytest.fixture(scope="session")
def bridge_tcl():
    """tkinter's Tcl version ("8.6"), as its interpreter reports it; the test
    skips where it is one the photo bridge does not support (8.5, as PyPy's
    portable Linux builds bundle)."""
    tkinter = pytest.importorskip("tkinter")
    try:
        version = tkinter.Tcl().call("info", "tclversion")
    except tkinter.TclError as error:
        without_tk(f"Tcl cannot start: {error}")
    if version not in BRIDGE_TCL_VERSIONS:
        pytest.skip(f"tkinter runs Tcl {version}; the photo bridge supports Tcl {' and '.join(BRIDGE_TCL_VERSIONS)}")
    return version


@pytest.fixture(scope="session")
def tk_root(bridge_tcl):
    """A withdrawn Tk main window, shared by the session's Tk tests."""
    tkinter = pytest.importorskip("tkinter")
    try:
        window = tkinter.Tk()
    except tkinter.TclError as error:
        without_tk(f"Tk cannot start: {error}")
    window.withdraw()
    yield window
    window.destroy()


MIB = 1 << 20


def writable_memory_cgroup_root():
    """(folder, limit file) of a memory cgroup hierarchy in which this
    process can make a cgroup, or None."""
    if not sys.platform.startswith("linux") or os.geteuid() != 0:
        return None
    try:
        with open("/proc/self/mountinfo") as mountinfo:
            lines = mountinfo.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split()
        kind, options = fields[fields.index("-") + 1], fields[-1].split(",")
        folder = fields[4].replace("\\040", " ")
        if kind == "cgroup" and "memory" in options and os.access(folder, os.W_OK):
            return folder, "memory.limit_in_bytes"
        if kind == "cgroup2" and os.access(folder, os.W_OK):
            try:
                with open(os.path.join(folder, "cgroup.subtree_control"), "w") as control:
                    control.write("+memory")
            except OSError:
                continue
            return folder, "memory.max"
    return None


@pytest.fixture
def cgroup_of_512_mib():
    """A memory cgroup limited to 512 MiB that this test makes, as a child
    process's preexec function that moves the child into it."""
    found = writable_memory_cgroup_root()
    if found is None:
        pytest.skip("no memory cgroup hierarchy here in which this process may make a cgroup (needs root and "
                    "a writable cgroup v2 with the memory controller, or v1's memory controller)")
    root, limit_file = found
    folder = os.path.join(root, f"pixtra-test-{os.getpid()}")
    os.mkdir(folder)
    try:
        with open(os.path.join(folder, limit_file), "w") as limit:
            limit.write(str(512 * MIB))

        def join():
            with open(os.path.join(folder, "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))

        yield join
    finally:
        os.rmdir(folder)
