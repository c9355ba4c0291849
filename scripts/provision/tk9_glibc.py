"""Lets Debian 13's Tcl/Tk 9.0 libraries load on Debian 12's glibc 2.36.

Debian 13 builds libtcl9.0 and libtk9.0 against glibc 2.38, and the only
thing they take from it that glibc 2.36 lacks is the GLIBC_2.38 version of
`fmod` and `fmodf` in libm: glibc 2.38 gave those a new symbol version (a
change of error handling inside libm), with the same signatures as the
GLIBC_2.2.5 versions glibc 2.36 exports. rewrite() changes, in place, that
one version requirement of a library (an unpacked copy under out/, never an
installed one) to GLIBC_2.2.5: the libm requirement takes the name and hash
of the library's own GLIBC_2.2.5 requirement (of libc), nothing else
changes. It refuses, and changes nothing, if a symbol other than fmod or
fmodf asks for GLIBC_2.38, the library requires no GLIBC_2.2.5, or the file
is not a 64-bit little-endian ELF object. debian_trees.tk9 then checks with
`ldd -r` that nothing else is missing. A library without the requirement
(already rewritten) is left as it is.
"""

import struct

OLD, NEW = b"GLIBC_2.38", b"GLIBC_2.2.5"
ALLOWED = {b"fmod", b"fmodf"}
SHT_DYNSYM, SHT_GNU_VERNEED, SHT_GNU_VERSYM = 11, 0x6FFFFFFE, 0x6FFFFFFF


def text_at(data, section, offset):
    start = section["offset"] + offset
    return bytes(data[start:data.index(b"\0", start)])


def sections(data):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise RuntimeError("not a 64-bit little-endian ELF object")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    fields = ("name", "type", "flags", "address", "offset", "size", "link", "info", "align", "entsize")
    headers = struct.iter_unpack("<IIQQQQIIQQ", data[shoff:shoff + shnum * shentsize])
    return [dict(zip(fields, header)) for header in headers]


def rewrite(path):
    with open(path, "rb") as file:
        data = bytearray(file.read())
    table = sections(data)
    verneed = next(s for s in table if s["type"] == SHT_GNU_VERNEED)
    strings = table[verneed["link"]]
    # The requirements: (offset of the Vernaux entry, version index, library, version name).
    requirements = []
    at = verneed["offset"]
    for _ in range(verneed["info"]):
        _, count, file_name, aux, following = struct.unpack_from("<HHIII", data, at)
        entry = at + aux
        for _ in range(count):
            _, _, index, name, next_aux = struct.unpack_from("<IHHII", data, entry)
            requirements.append((entry, index, text_at(data, strings, file_name), text_at(data, strings, name)))
            entry += next_aux
        at += following
    targets = [r for r in requirements if r[3] == OLD]
    if not targets:
        print(f"{path}: no {OLD.decode()} requirement (already rewritten)")
        return
    if any(library != b"libm.so.6" for _, _, library, _ in targets):
        raise RuntimeError(f"{path}: {OLD.decode()} is asked of a library other than libm; not rewritten")

    # Which symbols ask for it: the version index of each dynamic symbol.
    dynsym = next(s for s in table if s["type"] == SHT_DYNSYM)
    versym = next(s for s in table if s["type"] == SHT_GNU_VERSYM)
    symbol_names = table[dynsym["link"]]
    indices = {index for _, index, _, _ in targets}
    users = set()
    for i in range(dynsym["size"] // dynsym["entsize"]):
        version, = struct.unpack_from("<H", data, versym["offset"] + 2 * i)
        if version & 0x7FFF in indices:
            name, = struct.unpack_from("<I", data, dynsym["offset"] + i * dynsym["entsize"])
            users.add(text_at(data, symbol_names, name))
    if not users <= ALLOWED:
        others = ", ".join(sorted(n.decode() for n in users - ALLOWED))
        raise RuntimeError(f"{path}: {OLD.decode()} is asked for by {others} too; not rewritten")

    source = next((entry for entry, _, _, version in requirements if version == NEW), None)
    if source is None:
        raise RuntimeError(f"{path}: no {NEW.decode()} requirement to copy into the libm one; not rewritten")
    for entry, _, _, _ in targets:
        # A Vernaux entry: hash, flags, version index, name, next. The hash and name are copied.
        data[entry:entry + 4] = data[source:source + 4]
        data[entry + 8:entry + 12] = data[source + 8:source + 12]
    with open(path, "wb") as file:
        file.write(data)
    print(f"{path}: libm {OLD.decode()} -> {NEW.decode()} for {', '.join(sorted(n.decode() for n in users))}")

