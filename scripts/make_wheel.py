"""Assembles a wheel from a folder laid out as the installed package.

    python3 scripts/make_wheel.py PYPROJECT TAG TREE OUTDIR

Name, version and the other metadata come from PYPROJECT's [project] table;
every file under TREE goes into the wheel at the same relative path. Writes
OUTDIR/<name>-<version>-<TAG>.whl with METADATA, WHEEL (not purelib, the one
tag) and RECORD (sha256 and size of every file) and prints its path.
"""

import base64
import hashlib
import pathlib
import re
import sys
import tomllib
import zipfile

# Fixed entry times, so the same files give the same wheel.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)


def distribution_name(name):
    return re.sub(r"[-_.]+", "_", name).lower()


def metadata_text(project, root):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "license" in project:
        lines.append(f"License: {project['license']['text']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {dependency}" for dependency in project.get("dependencies", [])]
    for extra, dependencies in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {dependency}; extra == "{extra}"' for dependency in dependencies]
    body = ""
    if "readme" in project:
        lines.append("Description-Content-Type: text/markdown")
        body = (root / project["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def wheel_text(tag):
    return f"Wheel-Version: 1.0\nGenerator: pixtra make_wheel.py\nRoot-Is-Purelib: false\nTag: {tag}\n"


def file_digest(data):
    """A file's hash as RECORD states it."""
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def record_line(path, data):
    return f"{path},{file_digest(data)},{len(data)}"


def build_wheel(pyproject, tag, tree, outdir):
    project = tomllib.loads(pyproject.read_text(encoding="utf-8"))["project"]
    stem = f"{distribution_name(project['name'])}-{project['version']}"
    dist_info = f"{stem}.dist-info"
    entries = [
        (path.relative_to(tree).as_posix(), path.read_bytes())
        for path in sorted(tree.rglob("*"))
        if path.is_file() and "__pycache__" not in path.parts
    ]
    entries.append((f"{dist_info}/METADATA", metadata_text(project, pyproject.parent).encode()))
    entries.append((f"{dist_info}/WHEEL", wheel_text(tag).encode()))
    record = "".join(record_line(path, data) + "\n" for path, data in entries)
    entries.append((f"{dist_info}/RECORD", (record + f"{dist_info}/RECORD,,\n").encode()))

    outdir.mkdir(parents=True, exist_ok=True)
    wheel = outdir / f"{stem}-{tag}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in entries:
            info = zipfile.ZipInfo(path, ENTRY_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return wheel


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    pyproject, tag, tree, outdir = argv[1], argv[2], pathlib.Path(argv[3]), pathlib.Path(argv[4])
    if not tree.is_dir():
        sys.exit(f"error: {tree} is not a folder")
    print(build_wheel(pathlib.Path(pyproject), tag, tree, outdir))


if __name__ == "__main__":
    main(sys.argv)
