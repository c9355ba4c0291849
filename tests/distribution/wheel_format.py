"""What the wheel format asks of a wheel of pixtra, as a list of problems.

The name, version, build tag and tags of the file name must match METADATA
and WHEEL (Root-Is-Purelib: false, one Tag line per tag); RECORD must list
every other file once with its sha256 and size; the licence must be in
.dist-info/licenses and named by METADATA; every file of the package's
folder (its Python files and stubs) must be in the wheel unchanged, and each
stub _NAME.pyi must have its compiled module beside it (named _NAME +
module_suffix when given). With expected_metadata, METADATA must equal it
(the sdist's PKG-INFO), so that every wheel describes the same distribution.
"""

import base64
import email.parser
import hashlib
import pathlib
import re
import tarfile
import zipfile

LICENCE = "LICENSE"


def distribution_name(name):
    return re.sub(r"[-_.]+", "_", name).lower()


def file_digest(data):
    """A file's hash as RECORD states it."""
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def record_problems(archive, record_path):
    problems = []
    listed = {}
    for line in archive.read(record_path).decode().splitlines():
        path, digest, size = line.rsplit(",", 2)
        if path in listed:
            problems.append(f"RECORD lists {path} twice")
        listed[path] = (digest, size)
    for path in archive.namelist():
        if path not in listed:
            problems.append(f"RECORD does not list {path}")
            continue
        digest, size = listed.pop(path)
        if path == record_path:
            continue
        data = archive.read(path)
        expected = file_digest(data)
        if digest != expected or size != str(len(data)):
            problems.append(f"RECORD has {digest},{size} for {path}, the file is {expected},{len(data)}")
    problems += [f"RECORD lists {path}, which is not in the wheel" for path in listed]
    return problems


def sdist_metadata(sdist):
    with tarfile.open(sdist) as archive:
        member = next(m for m in archive.getmembers() if m.name.count("/") == 1 and m.name.endswith("/PKG-INFO"))
        return archive.extractfile(member).read().decode()


def wheel_problems(wheel, package_dir, module_suffix, expected_metadata=None):
    match = re.fullmatch(r"([^-]+)-([^-]+)(?:-(\d[^-]*))?-([^-]+)-([^-]+)-([^-]+)\.whl", wheel.name)
    if not match:
        return [f"{wheel.name} is not named NAME-VERSION[-BUILD]-PYTHON-ABI-PLATFORM.whl"]
    name, version, build_tag, pythons, abis, platforms = match.groups()
    tags = {f"{p}-{a}-{o}" for p in pythons.split(".") for a in abis.split(".") for o in platforms.split(".")}
    dist_info = f"{name}-{version}.dist-info"
    problems = []
    with zipfile.ZipFile(wheel) as archive:
        members = set(archive.namelist())
        missing = [f"{dist_info}/{f}" for f in ("METADATA", "WHEEL", "RECORD") if f"{dist_info}/{f}" not in members]
        if missing:
            return [f"has no {path}" for path in missing]
        parser = email.parser.Parser()
        metadata_text = archive.read(f"{dist_info}/METADATA").decode()
        metadata = parser.parsestr(metadata_text)
        if (distribution_name(metadata["Name"] or ""), metadata["Version"]) != (name, version):
            problems.append(f"METADATA names {metadata['Name']} {metadata['Version']}, the file {name} {version}")
        if expected_metadata is not None and metadata_text != expected_metadata:
            problems.append("METADATA differs from the sdist's PKG-INFO")
        licence = f"{dist_info}/licenses/{LICENCE}"
        if licence not in members or metadata["License-File"] != LICENCE:
            problems.append(f"has no {licence} named by METADATA's License-File")
        wheel_info = parser.parsestr(archive.read(f"{dist_info}/WHEEL").decode())
        if not (wheel_info["Wheel-Version"] or "").startswith("1."):
            problems.append(f"WHEEL has Wheel-Version {wheel_info['Wheel-Version']}")
        if wheel_info["Root-Is-Purelib"] != "false":
            problems.append(f"WHEEL has Root-Is-Purelib: {wheel_info['Root-Is-Purelib']}, not false")
        if wheel_info["Build"] != build_tag:
            problems.append(f"WHEEL has build tag {wheel_info['Build']}, the file name {build_tag}")
        if set(wheel_info.get_all("Tag") or []) != tags:
            problems.append(f"WHEEL has tags {wheel_info.get_all('Tag')}, the file name {sorted(tags)}")
        problems += record_problems(archive, f"{dist_info}/RECORD")

        package = package_dir.name
        for source in sorted(package_dir.rglob("*")):
            if not source.is_file() or "__pycache__" in source.parts or source.suffix in (".so", ".pyd"):
                continue
            path = f"{package}/{source.relative_to(package_dir).as_posix()}"
            if path not in members:
                problems.append(f"has no {path}")
            elif archive.read(path) != source.read_bytes():
                problems.append(f"has a {path} that differs from {source}")
        for stub in sorted(package_dir.glob("_*.pyi")):
            pattern = re.escape(f"{package}/{stub.stem}") + (
                re.escape(module_suffix) if module_suffix else r"\.[^/]+\.(so|pyd)"
            )
            if not any(re.fullmatch(pattern, member) for member in members):
                problems.append(f"has no compiled module {package}/{stub.stem}{module_suffix or '.*'}")
    return problems

