"""This machine's set-up for the project's commands, each part idempotent and
safe to ask for from sessions running side by side (a lock per part under
out/locks): Debian packages, virtual environments with pixtra built into
them, Debian's Tk 9 tree and arm64 sysroot (debian_trees.py), wine's prefix, pyenv's CPythons and a private X display.

    python3 scripts/provision debs [GROUP...]      (default: every group)
    python3 scripts/provision venv DIR PYTHON [PACKAGE...]
    python3 scripts/provision pixtra PYTHON [PIP_OPTION...]
"""

import contextlib
import fcntl
import os
import pathlib
import re
import subprocess
import sys
import uuid

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "out"
# What is made once per run (once()) is made again by the next run; sessions
# started by one launcher share its id.
RUN = os.environ.setdefault("PIXTRA_RUN", uuid.uuid4().hex)
os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count()))
os.environ["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"

DEBS = {
    # Compilers, PyPy with its headers, venv and tkinter, Tk for CPython.
    "build": "g++ make python3-venv python3-tk python3-dev pypy3 pypy3-dev pypy3-venv pypy3-tk git",
    "display": "tcl8.6-dev tk8.6-dev xvfb xauth",
    # g++-11 and clang: the oldest GCC Debian offers here and its Clang;
    # clang's runtime also serves the fuzzers. Clang 13 with its libc++: a
    # compiler below the floor. SIMDe: the emulated engines.
    "cpp": "cmake binutils googletest libgtest-dev libsimde-dev g++-11 clang libclang-rt-14-dev "
    "clang-13 libc++-13-dev libc++abi-13-dev",
    "windows": "g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64",
    "arm64": "g++-aarch64-linux-gnu qemu-user-static debian-archive-keyring",
    "darwin": "clang llvm ninja-build libstdc++-12-dev-arm64-cross libc6-dev-arm64-cross",
    "apt-tree": "debian-archive-keyring",
}


def run(*command, **options):
    """Runs a command, shown first; fails on a non-zero status."""
    print("$", " ".join(map(str, command)), flush=True)
    subprocess.run([str(part) for part in command], check=True, **options)


def output(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


@contextlib.contextmanager
def lock(name):
    (OUT / "locks").mkdir(parents=True, exist_ok=True)
    with open(OUT / "locks" / name, "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        yield


def once(name, make):
    """make() once per run, however many sessions ask for it."""
    done = OUT / "locks" / f"{name}.done"
    with lock(name):
        if not (done.exists() and done.read_text() == RUN):
            make()
            done.write_text(RUN)


def debs(*groups):
    """Installs the Debian packages of the groups that are not installed yet."""
    wanted = sorted({name for group in groups or DEBS for name in DEBS[group].split()})
    with lock("apt"):
        listed = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Status}\\n", *wanted],
                                capture_output=True, text=True).stdout
        installed = {line.split()[0] for line in listed.splitlines() if line.endswith("install ok installed")}
        missing = [name for name in wanted if name not in installed]
        if not missing:
            return
        sudo = ["sudo"] if os.getuid() else []
        if os.environ.get("PIXTRA_APT_UPDATED") != RUN:
            run(*sudo, "apt-get", "update", "-q")
            os.environ["PIXTRA_APT_UPDATED"] = RUN
        run(*sudo, "apt-get", "install", "-y", "-q", "--no-install-recommends", *missing,
            env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})


def venv(path, python, *packages):
    """A virtual environment with the pip packages (once per run); a package
    written ?NAME may fail to install (numpy where nothing serves it)."""
    path = pathlib.Path(path)

    def make():
        if not (path / "bin" / "python").exists():
            run(python, "-m", "venv", path)
        pip = [path / "bin" / "python", "-m", "pip", "install", "-q"]
        run(*pip, "--upgrade", "pip")
        for package in packages:
            try:
                run(*pip, package.lstrip("?"))
            except subprocess.CalledProcessError:
                if not package.startswith("?"):
                    raise
                print(f"note: {package[1:]} did not install in {path} (optional)")

    once(f"venv-{path.name}", make)
    return path / "bin" / "python"


def install_pixtra(python, *options):
    """Builds pixtra from the checkout into the environment, in a build folder of its own."""
    build = pathlib.Path(python).parents[1] / "build" / "{wheel_tag}"
    run(python, "-m", "pip", "install", "-q", ROOT, "-C", f"build-dir={build}", *options)


def wine():
    """The environment for running Windows programs under wine, off any X
    display; the prefix is set up (and settled) once."""
    debs("windows")
    env = {**os.environ, "WINEPREFIX": str(OUT / "wine-prefix"), "WINEDLLOVERRIDES": "mscoree,mshtml="}
    env.pop("DISPLAY", None)

    def settle():
        said = output("timeout", "300", "wine", "cmd", "/c", "echo", "wine-works", env={**env, "WINEDEBUG": "-all"},
                      stdin=subprocess.DEVNULL)
        if said.strip() != "wine-works":
            raise RuntimeError("wine cannot run Windows programs here (Debian packages wine and wine64)")
        run("timeout", "120", "wineserver", "-w", env=env)

    once("wine", settle)
    return env


def pyenv_cpythons():
    """pyenv's CPythons 3.9 and newer beside the system's minor, the newest of each minor."""
    versions = pathlib.Path(os.environ.get("PYENV_ROOT", pathlib.Path.home() / ".pyenv")) / "versions"
    releases = sorted((tuple(map(int, path.name.split("."))), path) for path in versions.glob("3.*.*")
                      if re.fullmatch(r"3\.\d+\.\d+", path.name))
    # In order of version: each minor's newest comes last and stays, the minors in order.
    return {f"3.{minor}": path / "bin" / "python" for (_, minor, _), path in releases
            if minor >= 9 and minor != sys.version_info[1]}


@contextlib.contextmanager
def display():
    """The caller's X display, or a private Xvfb one for the block."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    debs("display")
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as number:
        name = ":" + number.readline().strip()
    try:
        yield name
    finally:
        server.terminate()
        server.wait()
