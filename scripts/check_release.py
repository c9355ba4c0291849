"""Checks a release's files before they are uploaded to the index.

    python3 scripts/check_release.py TAG FOLDER

FOLDER must hold exactly one sdist and at least one wheel of pixtra and
nothing else; the sdist's PKG-INFO names the version, TAG must be that
version with a leading "v", and every wheel must be of that version. No
wheel may carry a build tag: pip prefers a build-tagged wheel to the release
of the same version and tags, so a check artifact (the mingw wheel's
"0mingwcheck") must never reach the index. Prints every problem; exit status
1 if any. Runs on Python 3.9.
"""

import email.parser
import pathlib
import re
import sys
import tarfile

# name-version[-build]-python-abi-platform.whl, the name normalised.
WHEEL = re.compile(r"^pixtra-(?P<version>[^-]+)(-(?P<build>\d[^-]*))?-[^-]+-[^-]+-[^-]+\.whl$")
SDIST = re.compile(r"^pixtra-(?P<version>[^-]+)\.tar\.gz$")


def sdist_version(path):
    """The version its PKG-INFO states."""
    with tarfile.open(path) as archive:
        info = archive.extractfile(f"{path.name[:-len('.tar.gz')]}/PKG-INFO").read().decode()
    return email.parser.Parser().parsestr(info)["Version"]


def problems(tag, folder):
    files = sorted(path for path in folder.iterdir())
    sdists = [path for path in files if SDIST.match(path.name)]
    wheels = [(path, WHEEL.match(path.name)) for path in files if path.name.endswith(".whl")]
    found = [f"{path.name} is neither pixtra's sdist nor a wheel of it"
             for path in files if path not in sdists and not path.name.endswith(".whl")]
    if len(sdists) != 1:
        return found + [f"expected one sdist, found {len(sdists)}"]
    version = sdist_version(sdists[0])
    if tag != f"v{version}":
        found.append(f"the tag {tag} does not name the package's version {version} (expected v{version})")
    if SDIST.match(sdists[0].name)["version"] != version:
        found.append(f"{sdists[0].name} does not hold version {version}")
    if not wheels:
        found.append("no wheel")
    for path, parts in wheels:
        if not parts:
            found.append(f"{path.name} is not a wheel of pixtra")
        elif parts["build"]:
            found.append(f"{path.name} has the build tag {parts['build']}: a check artifact, never released")
        elif parts["version"] != version:
            found.append(f"{path.name} is not of version {version}")
    return found


def main():
    tag, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    found = problems(tag, folder)
    for problem in found:
        print(f"release {tag}: {problem}")
    if not found:
        print(f"release {tag}: {len(list(folder.iterdir()))} files of version {tag[1:]}, none build-tagged")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
