"""Which engine the modules' vector code runs here, told without asking the
modules (their namespaces hold only what they publish): the rule of
host/cpu_features.h, the AVX2 engine on x86-64 processors whose AVX2 and
POPCNT the system enables (Linux lists a flag only then), else the portable
one."""

import platform

X86_64 = {"x86_64", "amd64"}


def engine_name() -> str:
    if platform.machine().lower() not in X86_64:
        return "portable (not x86-64)"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            flags = next((line.split(":", 1)[1].split() for line in cpuinfo if line.startswith("flags")), [])
    except OSError:
        return "unknown (no /proc/cpuinfo to read the processor's flags from)"
    return "avx2" if {"avx2", "popcnt"} <= set(flags) else "portable"
