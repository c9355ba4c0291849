"""The DLLs a Windows module imports, read from its PE headers in plain
Python, so that the check runs wherever the suite does."""

import struct

IMPORT_DIRECTORY = 1


def _section_offset(sections, rva):
    """The file offset of a relative virtual address."""
    for address, size, raw in sections:
        if address <= rva < address + size:
            return rva - address + raw
    raise ValueError(f"address 0x{rva:x} lies in no section")


def _c_string(data, offset):
    return data[offset:data.index(b"\0", offset)].decode("ascii")


def imported_dlls(data: bytes) -> list:
    """The names of the DLLs a PE32+ image imports, in table order."""
    if data[:2] != b"MZ":
        raise ValueError("not a PE image: no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image: no PE signature")
    section_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not a PE32+ (64-bit) image")
    import_rva, _ = struct.unpack_from("<II", data, optional + 112 + 8 * IMPORT_DIRECTORY)
    table = optional + optional_size
    sections = []
    for i in range(section_count):
        virtual_size, address, raw_size, raw = struct.unpack_from("<8xIIII", data, table + 40 * i)
        sections.append((address, max(virtual_size, raw_size), raw))
    names = []
    if import_rva == 0:
        return names
    descriptor = _section_offset(sections, import_rva)
    while True:
        name_rva = struct.unpack_from("<12xI", data, descriptor)[0]
        if name_rva == 0:
            return names
        names.append(_c_string(data, _section_offset(sections, name_rva)))
        descriptor += 20
