"""Every check of the project as a nox session: `nox -l` lists them, `nox -s
NAME` runs one, setting up what it needs (scripts/provision). The test
command (scripts/test.sh) runs them all, side by side where the cores allow.
Everything they make lands in out/."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import nox

ROOT = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT / "scripts"))
import provision as p  # noqa: E402
from provision import OUT, once  # noqa: E402
from provision.debian_trees import arm64_sysroot, tk9  # noqa: E402

nox.options.default_venv_backend = "none"
DIST = OUT / "dist"
ARM64 = OUT / "arm64"
# The environments of the build machine's interpreters, with what each serves.
VENVS = {
    "cpython": ("python3", "pytest", "numpy", "build"),
    "pypy": ("pypy3", "pytest", "?numpy", "build"),
    "asan": ("python3", "pytest", "numpy"),
    "tools": ("python3", "auditwheel", "twine", "check-wheel-contents", "cibuildwheel==2.23.3", "pyyaml", "pytest"),
}
# PyPy 3.9 on 64-bit Windows: the check wheel's tag, build tag (a check
# artifact, never the release), module suffix and PyPy's runtime DLL.
WINDOWS_TAG, WINDOWS_BUILD_TAG = "pp39-pypy39_pp73-win_amd64", "0mingwcheck"
WINDOWS_SUFFIX, RUNTIME_DLL = ".pypy39-pp73-win_amd64.pyd", "libpypy3.9-c.dll"
WINDOWS_DIST = OUT / "windows-check"
ENGINE_SUITES = ("tests/test_engines.py", "tests/test_rastercalc_*.py", "tests/test_shapelut*.py")
# The C++ tests' check that each vector unit defines only its engine: the targets it needs, its ctest selection.
VECTOR_UNITS = {"target": ("--target", "shapelut_core", "rastercalc_core"),
                "tests": ("-R", "vector_units_define_only_their_engines")}


def register(name, doc, body, **options):
    """body as the session NAME, with DOC its line in `nox -l`."""
    body.__doc__ = doc
    nox.session(name=name, **options)(body)


def python(name):
    """The interpreter of one of VENVS, set up once per run."""
    p.debs("build")
    return p.venv(OUT / f"venv-{name}", *VENVS[name])


def dist(session):
    """out/dist as a user's build makes it: the sdist, CPython's wheel from it,
    PyPy's from the checkout in a build folder under out/ (once per run)."""
    def build():
        shutil.rmtree(DIST, ignore_errors=True)
        shutil.rmtree(OUT / "wheel-build-pypy", ignore_errors=True)
        session.run(python("cpython"), "-m", "build", "--outdir", DIST, ROOT)
        session.run(python("pypy"), "-m", "build", "--outdir", DIST, "--wheel",
                    "-C", f"build-dir={OUT}/wheel-build-pypy", ROOT)
    once("dist", build)
    return DIST


def wheel_installed(session, name):
    """The environment's interpreter with the wheel of out/dist pip picks for it."""
    interpreter = python(name)
    dist(session)
    once(f"wheel-{name}", lambda: session.run(
        interpreter, "-m", "pip", "install", "-q", "--force-reinstall", "--no-deps", "--no-index",
        "--only-binary", "pixtra", "--find-links", DIST, "pixtra"))
    return interpreter


def pytest(session, interpreter, *args, cwd=ROOT, env=None):
    """pytest on a private X display, Tk required, the Tk 9 tree given."""
    tree = tk9()
    with p.display() as display, session.chdir(cwd):
        session.run(interpreter, "-m", "pytest", "-q", "-p", "no:cacheprovider", *(args or ["tests"]),
                    env={"DISPLAY": display, "PIXTRA_REQUIRE_TK": "1", "PIXTRA_TK9": str(tree), **(env or {})})


def engines_that_ran(session, log):
    """How each engine ran (natively, emulated), as the tests printed it."""
    lines = pathlib.Path(log).read_text(errors="replace").splitlines()
    session.log("\n".join(sorted({line for line in lines if line.startswith("engine ")})))


def cmake_tests(session, source, build, *options, env=None, target=(), tests=(), test_env=None):
    """Configures, builds and runs a CMake project's tests (tests: ctest's selection, test_env: its environment).
    The build's parallelism is CMake's own default, CMAKE_BUILD_PARALLEL_LEVEL."""
    session.run("cmake", "-S", source, "-B", build, *options, env=env)
    session.run("cmake", "--build", build, *target, env=env)
    session.run("ctest", "--test-dir", build, "--output-on-failure", *tests, env=test_env)
    if not tests:
        engines_that_ran(session, pathlib.Path(build) / "Testing/Temporary/LastTest.log")


def cross_wheel(session, outdir, build, toolchain, tag, suffix, host_python, include, *options):
    """A wheel for another platform with the standard front and back end:
    the tag and the module suffix given, FindPython pointed at a build
    machine's interpreter of the same version and at the target's headers."""
    shutil.rmtree(build, ignore_errors=True)
    shutil.rmtree(outdir, ignore_errors=True)
    session.run(python("cpython"), "-m", "build", "--wheel", "--outdir", outdir,
                "-C", f"cmake.toolchain-file={ROOT}/cmake/{toolchain}", "-C", "cmake.python-hints=false",
                "-C", f"wheel.tags={tag}", "-C", f"build-dir={build}",
                "-C", f"cmake.define.PIXTRA_EXTENSION_SUFFIX={suffix}",
                "-C", f"cmake.define.Python_EXECUTABLE={host_python}",
                "-C", f"cmake.define.Python_INCLUDE_DIR={include}", *options, ROOT)
    return next(pathlib.Path(outdir).glob("*.whl"))


# The suites on the build machine's runtimes.
for runtime, label in (("cpython", "CPython"), ("pypy", "PyPy")):
    register(f"tests-{runtime}", f"The suite on {label}'s wheel of out/dist.",
             lambda session, runtime=runtime: pytest(session, wheel_installed(session, runtime)))
    register(f"engines-{runtime}",
             f"The computing modules' suites on {label} once per further engine this processor runs.",
             lambda session, runtime=runtime: engine_suites(session, wheel_installed(session, runtime)))


def engine_suites(session, interpreter):
    """PIXTRA_DISABLE_ENGINES names the engine each module chose, one at a
    time, until both run the portable one; the suites run each time."""
    disabled = []
    ask = "from pixtra import _rastercalc, _shapelut; print(_shapelut.__engine__, _rastercalc.__engine__)"
    while True:
        env = {"PIXTRA_DISABLE_ENGINES": ",".join(disabled)}
        engines = p.output(interpreter, "-c", ask, env={**os.environ, **env}).split()
        if disabled:
            session.log(f"{env}: _shapelut on {engines[0]}, _rastercalc on {engines[1]}")
            files = sorted(str(f.relative_to(ROOT)) for pattern in ENGINE_SUITES for f in ROOT.glob(pattern))
            pytest(session, interpreter, *files, env=env)
        further = [engine for engine in engines if engine != "portable"]
        if not further:
            return
        disabled.append(further[0])


@nox.session(name="tests-sanitized")
def tests_sanitized(session):
    """The suite on CPython with pixtra built with AddressSanitizer and UndefinedBehaviorSanitizer."""
    interpreter = python("asan")
    once("pixtra-asan", lambda: p.install_pixtra(interpreter, "-C", "cmake.define.PIXTRA_SANITIZE=ON"))
    # PYTHONMALLOC=malloc: each object its own allocation, so that a read past
    # a small row is seen, not hidden inside one of pymalloc's pools.
    pytest(session, interpreter, env={
        "LD_PRELOAD": p.output("gcc", "-print-file-name=libasan.so").strip(), "PYTHONMALLOC": "malloc",
        "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1", "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        "PIXTRA_SANITIZED": "1"})


for version, interpreter in p.pyenv_cpythons().items():
    def pyenv_suite(session, version=version, interpreter=interpreter):
        venv = p.venv(OUT / f"venv-cp{version.replace('.', '')}", interpreter, "pytest", "numpy")
        p.install_pixtra(venv)
        tk = subprocess.run([venv, "-c", "import tkinter"], capture_output=True).returncode == 0
        if not tk:
            session.log(f"CPython {version} has no tkinter here: its Tk tests skip, and are reported")
        pytest(session, venv, env={"PIXTRA_REQUIRE_TK": "1" if tk else "0"})

    register(f"tests-cp{version.replace('.', '')}", f"pixtra built for pyenv's CPython {version} and the suite run.",
             pyenv_suite)


@nox.session(name="sdist-gcc11")
def sdist_gcc11(session):
    """pixtra from the sdist alone into a fresh environment, built with g++-11 (the floor), the sdist's suite."""
    sdist = next(dist(session).glob("pixtra-*.tar.gz"))
    venv, tree = OUT / "venv-sdist", OUT / "sdist-tree"
    shutil.rmtree(venv, ignore_errors=True)
    shutil.rmtree(tree, ignore_errors=True)
    p.debs("cpp")
    interpreter = p.venv(venv, "python3", "pytest", "numpy")
    log = session.run(interpreter, "-m", "pip", "install", "-v", sdist, env={"CXX": "g++-11"}, silent=True)
    if "The CXX compiler identification is GNU 11." not in log:
        session.error("the sdist was not built with g++-11:\n" + log[-3000:])
    shutil.unpack_archive(sdist, tree)
    pytest(session, interpreter, cwd=tree / sdist.name.removesuffix(".tar.gz"))


@nox.session(name="compiler-floor")
def compiler_floor(session):
    """Configuring with Clang 13 and its libc++ (std::span, no std::bit_cast) stops with one message."""
    p.debs("cpp")
    distribution_tests(session, "tests/distribution/test_compiler_floor.py",
                       env={"PIXTRA_FLOOR_BUILD": str(OUT / "below-the-floor")})


# The C++ tests: name -> (compiler environment, CMake options).
CPP = {"cpp-gcc": ({}, []), "cpp-sanitized": ({}, ["-DPIXTRA_SANITIZE=ON"]),
       "cpp-clang": ({"CXX": "clang++", "CC": "clang"}, [])}
for name, (compilers, options) in CPP.items():
    def cpp(session, name=name, compilers=compilers, options=options):
        p.debs("cpp", "display")
        tk9()
        cmake_tests(session, ROOT / "tests/cpp", OUT / name, "-DCMAKE_BUILD_TYPE=Release",
                    "-DPIXTRA_REQUIRE_TCL_TK_HEADERS=ON", *options, env=compilers)

    compiler = compilers.get("CXX", "g++")
    register(name, f"The C++ unit tests, a Release build with {compiler} {' '.join(options)}".strip(), cpp)


@nox.session(name="vector-units-debug")
def vector_units_debug(session):
    """Each vector unit defines only its engine, on Debug builds (every inline function out of line), GCC and Clang."""
    p.debs("cpp")
    for compiler in ("g++", "clang++"):
        cmake_tests(session, ROOT / "tests/cpp", OUT / f"vector-units-debug-{compiler}", "-DCMAKE_BUILD_TYPE=Debug",
                    env={"CXX": compiler}, **VECTOR_UNITS)


@nox.session(name="darwin-compile")
def darwin_compile(session):
    """What ships on macOS compiled for both Mac processors (unlinked), the Darwin layer's names checked."""
    p.debs("cpp", "darwin")
    distribution_tests(session, "tests/distribution/test_darwin_objects.py",
                       env={"PIXTRA_DARWIN_BUILD": str(OUT / "darwin-compile")})


@nox.session(name="fuzz")
def fuzz(session):
    """The engines' and loops' differential fuzzers, 30 s each (posargs: seconds); failing inputs kept in out/fuzz."""
    p.debs("cpp")
    seconds = session.posargs[0] if session.posargs else "30"
    build, findings = OUT / "fuzz-build", OUT / "fuzz/findings"
    session.run("cmake", "-S", ROOT / "tests/fuzz", "-B", build, "-DCMAKE_BUILD_TYPE=Release", env={"CXX": "clang++"})
    session.run("cmake", "--build", build)
    for target in ("lut_engines", "kernel_loops"):
        corpus, log = OUT / "fuzz/corpus" / target, OUT / "fuzz" / f"{target}.log"
        corpus.mkdir(parents=True, exist_ok=True)
        findings.mkdir(parents=True, exist_ok=True)
        with open(log, "w") as written:
            status = subprocess.run([build / f"fuzz_{target}", f"-max_total_time={seconds}", "-timeout=20",
                                     "-print_final_stats=1", f"-artifact_prefix={findings}/{target}-", corpus,
                                     ROOT / "tests/fuzz/corpus" / target], stdout=written, stderr=written).returncode
        lines = log.read_text(errors="replace").splitlines()
        session.log("\n".join(line for line in lines if re.match(r"(Done|stat::number_of_executed_units)", line)))
        engines_that_ran(session, log)
        if status:
            session.error(f"{target} found an input that fails (in {findings}; rerun: {build}/fuzz_{target} FILE):\n"
                          + "\n".join(lines[-40:]))


@nox.session(name="collect-as-windows")
def collect_as_windows(session):
    """The suite collects as on Windows: with tkinter (PyPy) and without (CPython from nuget)."""
    interpreter = wheel_installed(session, "cpython")
    for options in ([], ["--without-tkinter"]):
        said = session.run(interpreter, "-m", "pytest", "--collect-only", "-q", "-p", "no:cacheprovider",
                           "-p", "collect_as_windows", *options, "tests",
                           env={"PYTHONPATH": str(ROOT / "tests/windows")}, silent=True)
        session.log(said[said.find("collected as on Windows"):])


@nox.session(name="windows-cpp")
def windows_cpp(session):
    """The C++ tests cross-built for 64-bit Windows with mingw-w64 and run under wine."""
    p.debs("cpp")
    cmake_tests(session, ROOT / "tests/cpp", OUT / "windows-tests",
                f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/mingw-w64.cmake", "-DCMAKE_BUILD_TYPE=Release",
                "-DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest",
                test_env={**p.wine(), "WINEDEBUG": "-all", "DISPLAY": None})


def windows_wheel(session):
    """The check wheel for PyPy 3.9 on Windows, cross-built with mingw-w64
    against PyPy's headers and an import library for its runtime DLL made
    from the names Debian's libpypy3.9-c.so exports (once per run); its build folder."""
    build = OUT / "windows-wheel"

    def make():
        p.debs("build", "cpp", "windows")
        build.mkdir(parents=True, exist_ok=True)
        symbols = p.output("nm", "-D", "--defined-only", "/usr/lib/x86_64-linux-gnu/libpypy3.9-c.so")
        # Code symbols (T, W, i) are functions; anything else is data.
        exports = [f"    {n}" if kind in ("T", "W", "i") else f"    {n} DATA"
                   for _, kind, n in (line.split() for line in symbols.splitlines() if len(line.split()) == 3)]
        (build / "runtime.def").write_text("\n".join([f'LIBRARY "{RUNTIME_DLL}"', "EXPORTS", *exports]) + "\n")
        session.run("x86_64-w64-mingw32-dlltool", "-d", build / "runtime.def", "-D", RUNTIME_DLL,
                    "-l", build / f"{RUNTIME_DLL}.a")
        cross_wheel(session, WINDOWS_DIST, build / "cmake", "windows-pypy39.cmake", WINDOWS_TAG, WINDOWS_SUFFIX,
                    shutil.which("pypy3"), "/usr/include/pypy3.9", "-C", f"wheel.build-tag={WINDOWS_BUILD_TAG}",
                    "-C", f"cmake.define.Python_LIBRARY={build}/{RUNTIME_DLL}.a")
    once("windows-wheel", make)
    return build


@nox.session(name="windows-wheel")
def windows_wheel_checks(session):
    """The Windows check wheel's modules: PE32+ DLLs, their exports and imports; each loads under wine; native results."""
    build = windows_wheel(session)
    distribution_tests(session, "tests/distribution/test_windows_wheel.py", env={
        **p.wine(), "PIXTRA_WINDOWS_DIST": str(WINDOWS_DIST), "PIXTRA_WINDOWS_BUILD": str(build)})


# Linux aarch64 under qemu-user: results, not speed.
ARM64_INFO = """import sys, sysconfig
if sys.implementation.name == "pypy":
    version, abi = "pp%d%d" % sys.version_info[:2], sysconfig.get_config_var("SOABI").replace("-", "_")
else:
    version = abi = "cp%d%d" % sys.version_info[:2]
# Debian installs both in /usr (under qemu, PyPy takes / for its prefix).
include = sysconfig.get_paths(vars={"base": "/usr", "installed_base": "/usr"})["include"]
print("%s-%s-linux_aarch64" % (version, abi), sysconfig.get_config_var("EXT_SUFFIX"), include)"""
SITE = """import sys, sysconfig
print(sysconfig.get_paths()["purelib"], sys.implementation.name + "%d.%d" % sys.version_info[:2])"""
# PyPy's JIT is the slowest under qemu: it runs the files of the modules'
# methods and of the package, CPython the whole suite.
ARM64_SUITES = {
    "cpython": ("python3.11", ["tests"], "the suite"),
    "pypy": ("pypy3", ["tests/test_shapelut.py", "tests/test_shapelut_hostile.py", "tests/test_rastercalc_module.py",
                       "tests/test_rastercalc_int.py", "tests/test_rastercalc_float.py", "tests/test_engines.py",
                       "tests/test_photobridge.py", "tests/test_package.py"],
             "the modules' and the package's test files"),
}


def arm64_environment(session, runtime):
    """The wheel for Debian 12's arm64 interpreter, cross-built, installed into
    an environment the emulated interpreter made without pip; the pip of the
    build machine's same interpreter installs the aarch64 wheels into it
    (once per run)."""
    interpreter, venv = ARM64_SUITES[runtime][0], ARM64 / f"venv-{runtime}"

    def make():
        sysroot = arm64_sysroot() / "sysroot"
        p.debs("cpp")
        emulated = ARM64 / "bin" / interpreter
        tag, suffix, include = p.output(emulated, "-c", ARM64_INFO).split()
        build = ARM64 / f"wheel-build-{runtime}"
        # Debian's pyconfig.h includes the one of its architecture by path from
        # /usr/include: searched after the compiler's own folders, the sysroot's
        # include folder serves only what those lack.
        wheel = cross_wheel(session, ARM64 / "dist" / runtime, build, "aarch64-linux.cmake", tag, suffix,
                            f"/usr/bin/{interpreter}", f"{sysroot}{include}",
                            "-C", f"cmake.define.CMAKE_CXX_FLAGS=-idirafter {sysroot}/usr/include")
        modules = list(build.rglob(f"*{suffix}"))
        if len(modules) != 3 or any("AArch64" not in p.output("readelf", "-h", m) for m in modules):
            session.error(f"not three AArch64 modules: {modules}")
        if not (venv / "bin/python").exists():
            session.run(emulated, "-m", "venv", "--without-pip", venv)
        host = python(runtime)
        site, target = p.output(venv / "bin/python", "-c", SITE).split()
        if target != p.output(host, "-c", SITE).split()[1]:
            session.error(f"{host} is not {target}")
        pip = [host, "-m", "pip", "install", "-q", "--upgrade", "--target", site, "--only-binary=:all:", "--platform",
               "manylinux_2_17_aarch64", "--platform", "manylinux_2_28_aarch64", "--platform", "linux_aarch64"]
        session.run(*pip, "pytest", wheel)
        session.run(*pip, "numpy", success_codes=[0] if runtime == "cpython" else [0, 1])

    once(f"arm64-{runtime}", make)
    session.run(venv / "bin/python", "-c", "import platform; from pixtra import _rastercalc, _shapelut, _photobridge; "
                "print('pixtra imports on', platform.machine(), platform.python_implementation(), "
                "platform.python_version(), 'with the engines', _shapelut.__engine__, 'and', _rastercalc.__engine__)")
    return venv / "bin/python"


for runtime, (_, files, what) in ARM64_SUITES.items():
    def arm64_suite(session, runtime=runtime, files=files):
        pytest(session, arm64_environment(session, runtime), *(session.posargs or files))

    register(f"arm64-{runtime}", f"Linux aarch64 under qemu: {'CPython' if runtime == 'cpython' else 'PyPy'}'s wheel "
             f"cross-built, {what} (posargs: test files).", arm64_suite, tags=["long"])


@nox.session(name="arm64-engines", tags=["long"])
def arm64_engines(session):
    """Linux aarch64 under qemu: the computing modules' suites on CPython once per further engine."""
    engine_suites(session, arm64_environment(session, "cpython"))


@nox.session(name="arm64-cpp", tags=["long"])
def arm64_cpp(session):
    """The C++ tests cross-built for Linux aarch64 and run under qemu; vector units on a Debug build too."""
    arm64_sysroot()
    p.debs("cpp")
    for kind, selection in (("Release", {}), ("Debug", VECTOR_UNITS)):
        build = ARM64 / f"cpp-tests-{kind}"
        cmake_tests(session, ROOT / "tests/cpp", build, f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/aarch64-linux.cmake",
                    f"-DCMAKE_BUILD_TYPE={kind}", "-DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest",
                    f"-DPIXTRA_TCL9_INCLUDE_DIR={build}/no-tk9-headers", **selection)


# The suite as cibuildwheel's test step runs it on a hosted runner: the wheel
# with its test extras in a fresh environment, pytest from a folder outside
# the checkout, no display, Tk not required.
HOSTED = {"hosted-no-tkinter": ("no-tkinter", "python3"), "hosted-ro-sys-cpython": ("read-only-sys", "python3"),
          "hosted-ro-sys-pypy": ("read-only-sys", "pypy3")}
for name, (mode, interpreter) in HOSTED.items():
    def hosted(session, name=name, mode=mode, interpreter=interpreter):
        dist(session)
        venv = OUT / f"venv-{name}"
        session.run(interpreter, "-m", "venv", "--clear", venv)
        # pip picks the environment's wheel of out/dist, then installs its test extras.
        pip = [venv / "bin/python", "-m", "pip", "install", "-q"]
        session.run(*pip, "--no-index", "--only-binary", "pixtra", "--find-links", DIST, "pixtra")
        session.run(*pip, "pixtra[test]")
        wrap = []
        if mode == "no-tkinter":
            site = p.output(venv / "bin/python", "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])")
            pathlib.Path(site.strip(), "no_tkinter.pth").write_text("import sys; sys.modules['tkinter'] = None\n")
            session.run(venv / "bin/python", "-c", "import sys\ntry: import tkinter\nexcept ImportError: sys.exit(0)\n"
                        "sys.exit('tkinter can still be imported')")
        else:
            # /sys remounted read-only in a mount namespace of the suite's own (root only).
            wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'mount -o remount,bind,ro /sys && exec "$@"', "sh"]
            session.run(*wrap, venv / "bin/python", "-c",
                        "import os, sys; sys.exit(os.access('/sys/kernel/notes', os.W_OK))")
        with tempfile.TemporaryDirectory() as folder, session.chdir(folder):
            session.run(*wrap, venv / "bin/pytest", "-ra", "-p", "no:cacheprovider", ROOT / "tests", env={
                "PATH": f"{venv}/bin:{os.environ['PATH']}", "DISPLAY": None, "PIXTRA_REQUIRE_TK": None,
                "PIXTRA_TK9": None, "PIXTRA_SANITIZED": None})

    register(name, f"The suite as the hosted runners' test step runs it: {mode}, {interpreter}.", hosted)


@nox.session(name="dist")
def distributions(session):
    """The sdist and the Linux wheels of out/dist, built."""
    dist(session)
    session.log("\n".join(sorted(path.name for path in DIST.iterdir())))


def distribution_tests(session, *args, env):
    """pytest of tests/distribution in the tools' environment, over the artifacts env names;
    the summary lists every test with what it printed (-rA)."""
    tools = python("tools")
    session.run(tools, "-m", "pytest", "-rA", "-p", "no:cacheprovider", *args,
                env={**env, "PATH": f"{tools.parent}:{os.environ['PATH']}"})


@nox.session(name="dist-checks")
def dist_checks(session):
    """tests/distribution over out/dist and the Windows check wheel: contents, METADATA, tracked files, index and release checks."""
    windows_wheel(session)
    # The other files of tests/distribution are their own sessions'.
    others = ("test_workflow.py", "test_windows_wheel.py", "test_darwin_objects.py", "test_compiler_floor.py")
    distribution_tests(session, "tests/distribution", *(f"--ignore=tests/distribution/{name}" for name in others),
                       env={"PIXTRA_DIST": str(dist(session)), "PIXTRA_WINDOWS_DIST": str(WINDOWS_DIST)})


@nox.session(name="workflow")
def workflow(session):
    """The hosted workflow's configuration and scripts/tk_report.py with and without Tk, as tests."""
    with p.display() as display:
        distribution_tests(session, "tests/distribution/test_workflow.py",
                           env={"DISPLAY": display, "PIXTRA_DIST": str(dist(session))})


@nox.session(name="demo")
def demo(session):
    """The demo (python -m pixtra.demo) on CPython's wheel, writing out/demo.png."""
    interpreter = wheel_installed(session, "cpython")
    (OUT / "demo.png").unlink(missing_ok=True)
    with p.display() as display:
        session.run(interpreter, "-m", "pixtra.demo", "--output", OUT / "demo.png", env={"DISPLAY": display})
    if not (OUT / "demo.png").stat().st_size:
        session.error("the demo wrote an empty out/demo.png")
