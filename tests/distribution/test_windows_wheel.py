"""The Windows check wheel's modules (PyPy 3.9, 64-bit Windows): each is a
PE32+ DLL exporting only its entry and importing only the runtime DLL's
names and Windows' own; each loads under wine beside a stand-in runtime DLL;
the cores built for Windows give under wine the native build's results.
PIXTRA_WINDOWS_BUILD names the wheel's build folder (its runtime.def, the
names the runtime DLL exports); the programs of tests/windows are built
there, natively and with mingw-w64. Run by the nox session windows-wheel,
with wine's prefix in the environment."""

import os
import re
import shutil
import subprocess
import zipfile

import compare_cores
import pe_modules
import pytest
from artifacts import ROOT, WINDOWS_BUILD, WINDOWS_SUFFIX, WINDOWS_WHEELS

RUNTIME_DEF = WINDOWS_BUILD / "runtime.def" if WINDOWS_BUILD else None
# The modules the wheel holds, by file name.
MODULES = sorted(name.split("/")[-1] for wheel in WINDOWS_WHEELS for name in zipfile.ZipFile(wheel).namelist()
                 if re.fullmatch(rf"pixtra/_\w+{re.escape(WINDOWS_SUFFIX)}", name))
# The kernels built on a C runtime routine (powf, fmod), whose cells with a
# NaN operand may differ between the C runtimes.
NAN_TOLERATED = {"pow_F", "mod_F"}
# Windows programs run off any X display.
WINE = {name: value for name, value in os.environ.items() if name != "DISPLAY"}


def run(*command, **options):
    subprocess.run([str(part) for part in command], check=True, stdin=subprocess.DEVNULL, **options)


@pytest.fixture(scope="session")
def unpacked():
    """The wheel's modules, unpacked into the build folder."""
    folder = WINDOWS_BUILD / "unpacked"
    shutil.rmtree(folder, ignore_errors=True)
    zipfile.ZipFile(WINDOWS_WHEELS[0]).extractall(folder)
    return folder / "pixtra"


@pytest.fixture(scope="session")
def programs():
    """tests/windows built natively and for Windows (the folders), the Windows
    build with a stand-in runtime DLL that binds every name the real one
    exports to one function or datum."""
    stand_in = re.sub(r"^    (\w+) DATA$", r"    \1=stand_in_data DATA", RUNTIME_DEF.read_text(), flags=re.M)
    stand_in = re.sub(r"^    (\w+)$", r"    \1=stand_in_function", stand_in, flags=re.M)
    (WINDOWS_BUILD / "stand_in_runtime.def").write_text(stand_in)
    runtime_dll, _ = pe_modules.read_def(RUNTIME_DEF)
    native, windows = WINDOWS_BUILD / "checks-native", WINDOWS_BUILD / "checks-windows"
    run("cmake", "-S", ROOT / "tests/windows", "-B", native)
    run("cmake", "-S", ROOT / "tests/windows", "-B", windows, f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/mingw-w64.cmake",
        "-DCMAKE_BUILD_TYPE=Release", f"-DPIXTRA_STAND_IN_DEF={WINDOWS_BUILD}/stand_in_runtime.def",
        f"-DPIXTRA_STAND_IN_NAME={runtime_dll.removesuffix('.dll')}")
    for build in (native, windows):
        run("cmake", "--build", build)
    return native, windows


@pytest.fixture(scope="session")
def loader(programs, unpacked):
    """A folder with the loader, the stand-in runtime DLL and the modules: the
    application's folder is where Windows looks first for the runtime DLL."""
    _, windows = programs
    folder = WINDOWS_BUILD / "load"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    runtime_dll, _ = pe_modules.read_def(RUNTIME_DEF)
    for program in (windows / "load_module.exe", windows / runtime_dll, *(unpacked / name for name in MODULES)):
        shutil.copy(program, folder)
    return folder


@pytest.fixture(scope="session")
def core_results(programs):
    """core_results' cases by label, natively and under wine (each output kept in the build folder)."""
    native, windows = programs
    outputs = {}
    for kind, program in (("native", [native / "core_results"]), ("windows", ["wine", windows / "core_results.exe"])):
        path = WINDOWS_BUILD / f"cores-{kind}.txt"
        with open(path, "w") as written:
            run(*program, stdout=written, env={**WINE, "WINEDEBUG": "-all"})
        outputs[kind] = compare_cores.read_cases(path)
    return outputs


def test_wheel_holds_the_three_modules():
    assert [name.split(".")[0] for name in MODULES] == ["_photobridge", "_rastercalc", "_shapelut"], MODULES


def each_module(test):
    """One case per module of the wheel, named by the module."""
    return pytest.mark.parametrize("name", MODULES, ids=[name.split(".")[0] for name in MODULES])(test)


@each_module
def test_module_is_a_dll_exporting_its_entry_and_importing_only_known_names(unpacked, name):
    assert pe_modules.module_problems(unpacked / name, *pe_modules.read_def(RUNTIME_DEF)) == []


@each_module
def test_module_loads_under_wine_with_its_entry(loader, name):
    # warn+module shows the names wine binds to a stub instead of failing.
    said = subprocess.run(["wine", "load_module.exe", name, "PyInit_" + name.split(".")[0]], cwd=loader,
                          env={**WINE, "WINEDEBUG": "warn+module"}, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    print(said.stdout.strip())
    unbound = [line for line in said.stderr.splitlines() if re.search("No implementation for|err:module", line)]
    assert said.returncode == 0 and not unbound, "\n".join(unbound or [said.stderr[-2000:]])
    assert said.stdout.strip() == f"{name}: loaded, PyInit_{name.split('.')[0]} found"


def test_cores_give_the_native_results_under_wine(core_results):
    native, windows = core_results["native"], core_results["windows"]
    lines, different = compare_cores.differences(native, windows, NAN_TOLERATED)
    print("\n".join(lines))
    print(f"{len(native.keys() | windows.keys())} cases compared, {len(different)} different")
    assert different == [], "\n".join(lines)


@pytest.mark.parametrize("kind", ["native", "windows"])
def test_every_engine_gives_the_others_results(core_results, kind):
    cases = core_results[kind]
    engines = {label.split(" on ")[1].split()[0] for label in cases if " on " in label}
    assert {label.split()[0] for label in cases} == {"input", "kernel", "lut"} and "portable" in engines, engines
    assert compare_cores.engines_disagree(cases, kind) == []
    print(f"{kind}: the engines {', '.join(sorted(engines))} agree")
