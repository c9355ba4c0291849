"""Checks of the test environment itself."""

import os

import pytest


def pytest_sessionstart(session):
    # The sanitizer run must really load sanitized modules; otherwise it
    # would pass without checking anything.
    if os.environ.get("PIXTRA_SANITIZED") == "1":
        from pixtra import _rastercalc  # noqa: F401

        with open("/proc/self/maps") as maps:
            if "libasan" not in maps.read():
                raise pytest.UsageError("PIXTRA_SANITIZED=1 but AddressSanitizer is not loaded")
