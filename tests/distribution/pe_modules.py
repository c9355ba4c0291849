"""Windows extension modules checked by their PE headers (objdump -p).

module_problems() lists what is wrong with one module: it must be a PE32+
x86-64 DLL that exports exactly its entry PyInit_<name>; import only from
the runtime DLL named in the runtime's .def file (read_def), KERNEL32,
PSAPI (the photo bridge's module listing) and the C runtime; import from
the runtime DLL only names the .def file exports; and the suite's PE reader
(tests/pe_imports.py) must find the same DLLs.
"""

import pathlib
import re
import subprocess

from pe_imports import imported_dlls

OBJDUMP = "x86_64-w64-mingw32-objdump"
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll"}
MODULES_USING_PSAPI = {"_photobridge"}


def read_def(path):
    """The DLL name and exported names of a .def file."""
    text = pathlib.Path(path).read_text()
    dll = re.search(r'^LIBRARY "?([^"\s]+)"?', text, re.MULTILINE).group(1)
    names = set(re.findall(r"^\s+([A-Za-z0-9_]+)", text.split("EXPORTS", 1)[1], re.MULTILINE))
    return dll, names


def pe_summary(path):
    """Format, magic, characteristics, exported names and imports by DLL."""
    text = subprocess.run([OBJDUMP, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    file_format = re.search(r"file format (\S+)", text).group(1)
    magic = re.search(r"^Magic\s+\S+\s+\((\S+)\)", text, re.MULTILINE)
    if magic is None:
        return file_format, "", set(), [], {}
    magic = magic.group(1)
    flags = re.search(r"^Characteristics.*\n((?:\t.*\n)*)", text, re.MULTILINE).group(1)
    characteristics = {line.strip() for line in flags.splitlines()}
    exports = []
    export_table = re.search(r"^\[Ordinal/Name Pointer\] Table\n((?:\t.*\n)*)", text, re.MULTILINE)
    if export_table:
        exports = re.findall(r"\]\s+(\S+)", export_table.group(1))
    imports = {}
    for block in re.finditer(r"^\tDLL Name: (\S+)\n\tvma:.*\n((?:\t.+\n)*)", text, re.MULTILINE):
        imports[block.group(1)] = [line.split()[-1] for line in block.group(2).splitlines()]
    return file_format, magic, characteristics, exports, imports


def is_c_runtime(dll):
    return dll in SYSTEM_DLLS or dll.startswith("api-ms-win-crt-")


def module_problems(path, runtime_dll, runtime_names):
    name = path.name.split(".")[0]
    file_format, magic, characteristics, exports, imports = pe_summary(path)
    problems = []
    if file_format != "pei-x86-64" or magic != "PE32+":
        return [f"is {file_format} {magic}, not a PE32+ x86-64 image"]
    if "DLL" not in characteristics:
        problems.append("is not a DLL")
    if exports != [f"PyInit_{name}"]:
        problems.append(f"exports {len(exports)} names ({', '.join(exports[:3])}...), not only PyInit_{name}")
    for dll, names in imports.items():
        lower = dll.lower()
        if dll == runtime_dll:
            problems += [f"imports {n} from {dll}, which does not export it" for n in names if n not in runtime_names]
        elif not (is_c_runtime(lower) or (lower == "psapi.dll" and name in MODULES_USING_PSAPI)):
            problems.append(f"imports from {dll}: {', '.join(names[:5])}")
    if runtime_dll not in imports:
        problems.append(f"does not import from {runtime_dll}")
    # The suite's own reader (run on Windows by the hosted workflow) must see
    # the same DLLs as objdump.
    read = imported_dlls(path.read_bytes())
    if read != list(imports):
        problems.append(f"tests/pe_imports.py reads the imports {read}, objdump {list(imports)}")
    return problems

