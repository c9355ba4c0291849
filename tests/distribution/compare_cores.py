"""The native and the Windows output of core_results, compared case by case.

differences() compares the two outputs: every line must be the same byte
for byte. In the lines of the kernels it is told to tolerate, float kernels
built on a C runtime routine (powf, fmod), a cell with a NaN operand may
differ, since the C runtimes treat NaN payloads, signs and signalling NaNs
each their own way: such cells are reported with their inputs as a note and
do not count as a difference. Any other difference is reported the same way
and counts. engines_disagree() checks within one output that every engine
gives the same result as the others for each case.
"""

import struct

SHOWN_CELLS = 8


def read_cases(path):
    cases = {}
    with open(path, "rb") as output:
        for line in output.read().decode("ascii").splitlines():
            label, _, cells = line.rpartition(" ")
            cases[label] = bytes.fromhex(cells)
    return cases


def engines_disagree(cases, title):
    """Labels "<case> on <engine>[ <more>]": report lines for the cases whose
    engines give different results (the text after the engine included)."""
    results = {}
    for label, data in cases.items():
        case, on, rest = label.partition(" on ")
        if on:
            engine, _, more = rest.partition(" ")
            results.setdefault(case, {})[engine] = (more, data)
    lines = []
    for case, by_engine in sorted(results.items()):
        if len(set(by_engine.values())) > 1:
            lines.append(f"{title}: {case}: the engines {', '.join(sorted(by_engine))} disagree")
    return lines


def cells(data):
    return [data[i : i + 4] for i in range(0, len(data), 4)]


def is_nan(cell):
    (bits,) = struct.unpack("<I", cell)
    return bits & 0x7FFFFFFF > 0x7F800000


def cell_text(cell, family):
    (bits,) = struct.unpack("<I", cell)
    if family == "F":
        return f"{struct.unpack('<f', cell)[0]!r} ({bits:#010x})"
    return str(struct.unpack("<i", cell)[0])


def compare_kernel(name, native, windows, inputs, nan_tolerated):
    """Report lines and whether the difference fails the comparison."""
    family = name[-1]
    operands = list(zip(cells(inputs[f"input {family} a"]), cells(inputs[f"input {family} b"])))
    differing = [i for i, (n, w) in enumerate(zip(cells(native), cells(windows))) if n != w]
    tolerated = [i for i in differing if nan_tolerated and any(map(is_nan, operands[i]))]
    failing = [i for i in differing if i not in tolerated]
    lines = []
    for title, indices in (("differ", failing), ("with a NaN operand differ (tolerated)", tolerated)):
        if not indices:
            continue
        lines.append(f"{name}: {len(indices)} of {len(operands)} cells {title}")
        for i in indices[:SHOWN_CELLS]:
            given = ", ".join(cell_text(cell, family) for cell in operands[i])
            lines.append(
                f"  cell {i}: ({given}) gives {cell_text(cells(native)[i], family)} natively, "
                f"{cell_text(cells(windows)[i], family)} on Windows"
            )
    return lines, bool(failing)


def differences(native, windows, tolerated):
    """Report lines and the labels of the cases that differ (tolerated: the
    kernels whose cells with a NaN operand may differ)."""
    different = sorted(native.keys() ^ windows.keys())
    lines = [f"{label}: only in one output" for label in different]
    for label in sorted(native.keys() & windows.keys()):
        if native[label] == windows[label]:
            continue
        kind, name = label.split(" ")[:2]
        if kind == "kernel" and len(native[label]) == len(windows[label]):
            report, fails = compare_kernel(name, native[label], windows[label], native, name in tolerated)
        else:
            report, fails = [f"{label}: the outputs differ"], True
        if fails:
            different.append(label)
        else:
            report.insert(0, "note: kept out of the byte comparison, the C runtimes differ here:")
        lines += report
    return lines, different
