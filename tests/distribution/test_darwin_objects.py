"""What ships on macOS, compiled on Linux for both Mac processors by
cmake/darwin-compile-check.cmake: nothing is linked or run, since no Darwin
SDK, linker or machine is here. The build chooses the Darwin layer alone,
every unit is a Mach-O object, the x86 units are compiled natively (not
against SIMDe) on x86-64 only, and the Darwin layer binds only to the calls
it is written for. PIXTRA_DARWIN_BUILD names the folder of the builds, one
per processor. Run by the nox session darwin-compile."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest
from artifacts import ROOT

BUILD = pathlib.Path(os.environ["PIXTRA_DARWIN_BUILD"]) if os.environ.get("PIXTRA_DARWIN_BUILD") else None
# What the Darwin layer binds to (Mach-O symbol names) beside the C++ runtime's and memmove.
DARWIN_CALLS = sorted("__dyld_get_image_header __dyld_get_image_name __dyld_image_count _dladdr _dlclose _dlopen "
                      "_dlsym _mach_task_self_ _mach_vm_read_overwrite".split())
# The x86 units each processor's build must compile natively (not against
# SIMDe): the AVX2 ones on x86-64 (AVX-512's too where the build has them), none on arm64.
NATIVE_X86 = {"x86_64": {"shapelut_core_avx2", "rastercalc_core_avx2"}, "arm64": set()}


def output(*command):
    return subprocess.run([str(part) for part in command], check=True, capture_output=True, text=True).stdout


@pytest.fixture(scope="module", params=sorted(NATIVE_X86))
def units(request):
    """(processor, build folder, {object: TARGET/FOLDER/UNIT}), the objects compiled."""
    arch, build = request.param, BUILD / request.param
    shutil.rmtree(build, ignore_errors=True)
    output("cmake", "-G", "Ninja", "-S", ROOT / "tests/cpp", "-B", build, "-DCMAKE_BUILD_TYPE=Release",
           f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/darwin-compile-check.cmake", f"-DPIXTRA_DARWIN_ARCH={arch}",
           "-DPIXTRA_GTEST_SOURCE_DIR=/usr/src/googletest", "-Wno-dev")
    # The objects of the bridge's, the cores' and the host's own sources as
    # the modules hold them. Left out: the tests' units (they need
    # GoogleTest's Darwin port), the engines emulated with SIMDe for the
    # tests, and the NEON units (with glibc's headers in place of a macOS
    # SDK, clang 14 crashes mangling NEON vector types for an Apple target;
    # arm64-cpp compiles and runs them).
    found = {}
    for line in output("ninja", "-C", build, "-t", "targets", "all").splitlines():
        match = re.match(r"(CMakeFiles/([^/]*)\.dir/.*/((?:photobridge|shapelut|rastercalc|host)/[^/]*)\.cpp\.o): ",
                         line)
        if match and not re.search(r"_(emulated|neon)$", match[2]):
            found[match[1]] = f"{match[2]}/{match[3]}"
    output("ninja", "-C", build, *found)
    print(f"{arch}: compiled for {arch}-apple-macos11: "
          + " ".join(sorted({unit.split("/", 1)[1] for unit in found.values()})))
    return arch, build, found


def test_build_chooses_the_darwin_layer_alone(units):
    _, _, found = units
    assert set(re.findall(r"photobridge/platform_[a-z]*", " ".join(found.values()))) == {"photobridge/platform_darwin"}


def test_every_unit_is_a_mach_o_object(units):
    _, build, found = units
    assert found and [unit for unit in found if "Mach-O 64-bit" not in output("file", build / unit)] == []


def test_x86_units_are_compiled_natively_on_x86_64_only(units):
    arch, _, found = units
    native = {unit.split("/")[0] for unit in found.values() if re.match(r"[a-z_]*_(avx2|avx512)/", unit)}
    print(f"{arch}: native x86 units: {' '.join(sorted(native)) or 'none'}")
    wanted = NATIVE_X86[arch]
    assert wanted <= native if wanted else not native, native


def test_darwin_layer_binds_only_to_its_calls(units):
    arch, build, found = units
    layer = next(unit for unit in found if unit.endswith("/photobridge/platform_darwin.cpp.o"))
    names = [line.split()[-1] for line in output("llvm-nm", "-u", build / layer).splitlines() if line.strip()]
    bound = sorted(name for name in names if not re.match(r"(__Z|___gxx_personality|__Unwind_|_mem)", name))
    print(f"{arch}: the Darwin layer binds to {' '.join(bound)}")
    assert bound == DARWIN_CALLS
