"""The line each benchmark prints about where it ran: the engine the module
reports it chose (its __engine__), what PIXTRA_DISABLE_ENGINES asked, and the
processor with its widest vector instructions, since a ratio to a peer is
the machine's as much as the module's."""

import os
import platform


def processor() -> str:
    emulator = os.environ.get("PIXTRA_EMULATOR")
    if emulator:  # the interpreter wrappers of scripts/provision/debian_trees.py
        return f"{platform.machine()} emulated by {emulator}: the times are the emulator's, not a processor's"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            lines = cpuinfo.read().splitlines()
    except OSError:
        return platform.processor() or platform.machine()
    fields = dict(line.split(":", 1) for line in lines if ":" in line)
    fields = {key.strip(): value.strip() for key, value in fields.items()}
    flags = set(fields.get("flags", "").split()) | set(fields.get("Features", "").split())  # x86, AArch64
    widths = [name for name, flag in (("AVX-512 VBMI", "avx512vbmi"), ("AVX-512", "avx512f"), ("AVX2", "avx2"),
                                      ("NEON", "asimd")) if flag in flags]
    return f"{fields.get('model name', platform.machine())} ({widths[0] if widths else 'no AVX2 or NEON'})"


def describe(module) -> str:
    disabled = os.environ.get("PIXTRA_DISABLE_ENGINES")
    asked = f", PIXTRA_DISABLE_ENGINES={disabled!r}" if disabled is not None else ""
    return f"engine: {module.__engine__}{asked}; processor: {processor()}"
