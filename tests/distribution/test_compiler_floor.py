"""Configuring pixtra with a compiler below the floor, Clang 13 with its
libc++ (std::span, no std::bit_cast), stops with one message naming what the
compiler lacks and what is needed. PIXTRA_FLOOR_BUILD names the build
folder. Run by the nox session compiler-floor."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest
from artifacts import ROOT

BUILD = pathlib.Path(os.environ["PIXTRA_FLOOR_BUILD"]) if os.environ.get("PIXTRA_FLOOR_BUILD") else None
MESSAGE = (r"Clang 13\.[0-9.]* .* lacks std::bit_cast or std::span of C\+\+20.* "
           r"needs GCC 11, Clang 14 or MSVC of Visual Studio 2022")


@pytest.fixture(scope="module")
def configured():
    """The exit status and the output of configuring with Clang 13 and libc++."""
    shutil.rmtree(BUILD, ignore_errors=True)
    said = subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_CXX_COMPILER=clang++-13",
                           "-DCMAKE_CXX_FLAGS=-stdlib=libc++"], capture_output=True, text=True)
    return said.returncode, said.stdout + said.stderr


def test_configuring_below_the_floor_fails(configured):
    status, said = configured
    assert status != 0, said[-3000:]


def test_configuring_below_the_floor_stops_with_the_one_message(configured):
    _, said = configured
    errors = re.findall(r"^CMake Error.*(?:\n.*){0,5}", said, re.M)
    print("\n".join(errors))
    assert len(errors) == 1 and re.search(MESSAGE, " ".join(said.split())), said[-3000:]
