"""Trees of a Debian release's binary packages, unpacked under out/ and kept
there: Debian 13's Tcl/Tk 9 (tk9) and Debian 12's arm64 interpreters
(arm64_sysroot). The packages come through a private apt configuration: its
own sources list (signed by the Debian archive keyring), package lists,
cache and status file in one folder; the system's apt sources and state are
neither read nor changed, and nothing is installed (dpkg-deb unpacks)."""

import os
import shutil
import subprocess

from provision import OUT, debs, lock, output, run, tk9_glibc


class PrivateApt:
    def __init__(self, folder, suite, arch):
        self.debs = folder / "debs"
        for sub in ("lists/partial", "cache/archives/partial", "debs"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
        (folder / "sources.list").write_text("deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
                                             f"http://deb.debian.org/debian {suite} main\n")
        (folder / "status").write_text("")
        settings = {"Dir::Etc::SourceList": folder / "sources.list", "Dir::Etc::SourceParts": "/dev/null",
                    "Dir::Etc::Preferences": "/dev/null", "Dir::Etc::PreferencesParts": "/dev/null",
                    "Dir::State": folder, "Dir::State::Lists": folder / "lists", "Dir::State::status": folder / "status",
                    "Dir::Cache": folder / "cache", "Debug::NoLocking": 1, "Acquire::Languages": "none",
                    "APT::Architecture": arch, "APT::Architectures::": arch,
                    # As root, apt hands downloads to its own user, who cannot write into out/.
                    "APT::Sandbox::User": "root"}
        self.options = [part for key, value in settings.items() for part in ("-o", f"{key}={value}")]
        self.updated = False

    def apt(self, tool, *args, **options):
        if not self.updated:
            self.updated = True
            run("apt-get", *self.options, "-q", "update")
        return subprocess.run([tool, *self.options, *args], check=True, text=True, **options)

    def missing(self, packages):
        return [name for name in packages if not any(self.debs.glob(f"{name}_*_*.deb"))]

    def fetch(self, packages):
        """Downloads the packages of which no .deb is there yet: all in one go,
        or one at a time if that fails, so that one missing keeps no other."""
        if not self.missing(packages):
            return
        try:
            self.apt("apt-get", "-q", "download", *self.missing(packages), cwd=self.debs)
        except subprocess.CalledProcessError:
            for name in self.missing(packages):
                subprocess.run(["apt-get", *self.options, "-q", "download", name], cwd=self.debs)
        if self.missing(packages):
            raise RuntimeError(f"Debian packages that could not be downloaded: {' '.join(self.missing(packages))}")

    def closure(self, roots, stop):
        """The packages the roots need (Depends, Pre-Depends; the first of
        alternatives, a virtual package's first provider), roots included,
        leaving out those of stop and what only they need."""
        seen, level = set(roots), list(roots)
        while level:
            said = self.apt("apt-cache", "depends", "--no-recommends", "--no-suggests", "--no-conflicts",
                            "--no-breaks", "--no-replaces", "--no-enhances", *level, capture_output=True).stdout
            level, alternative, provider = [], False, False
            for line in said.splitlines():
                name = None
                if line.startswith(("  Depends: ", " |Depends: ", "  PreDepends: ", " |PreDepends: ")):
                    skip, alternative, provider = alternative, line[1] == "|", False
                    name = None if skip else line.split()[1].split(":")[0]
                    if name and name.startswith("<"):
                        name, provider = None, True
                elif line.startswith("    "):
                    if provider:
                        name, provider = line.split()[0], False
                else:
                    alternative = provider = False
                if name and name not in seen and name not in stop:
                    seen.add(name)
                    level.append(name)
        return sorted(seen)

    def unpack(self, tree):
        shutil.rmtree(tree, ignore_errors=True)
        tree.mkdir(parents=True)
        for deb in sorted(self.debs.glob("*.deb")):
            run("dpkg-deb", "-x", deb, tree)


def kept(folder, needed, make):
    """The tree of folder/ready, made by make() unless it is there with every needed path
    (under a lock: sessions side by side ask for it)."""
    with lock(folder.name):
        ready = folder / "ready"
        if not (ready.exists() and all(path.exists() for path in needed)):
            ready.unlink(missing_ok=True)
            make()
            absent = [str(path) for path in needed if not path.exists()]
            if absent:
                raise RuntimeError(f"missing from the unpacked packages: {' '.join(absent)}")
            ready.write_text("made\n")


def tk9():
    """Debian 13's Tcl/Tk 9.0 in out/tk9/root, for the photo bridge's Tk 9
    tests and the C++ check of its headers. Built for glibc 2.38, they need
    of it only the newer version of fmod and fmodf (same signatures), which
    tk9_glibc.py rewrites in the unpacked copies; ldd -r must then find
    everything."""
    debs("apt-tree")
    tree = OUT / "tk9/root"
    lib = tree / "usr/lib/x86_64-linux-gnu"
    libraries = [lib / "libtommath.so.1", lib / "libtcl9.0.so", lib / "libtcl9tk9.0.so"]
    needed = [*libraries, tree / "usr/lib/tcl9.0/init.tcl", tree / "usr/lib/tk9.0/tk.tcl",
              tree / "usr/include/tcl9.0/tcl.h", tree / "usr/include/tcl9.0/tk.h"]

    def make():
        apt = PrivateApt(OUT / "tk9/apt", "trixie", "amd64")
        apt.fetch(["libtcl9.0", "libtk9.0", "libtommath1", "tcl9.0-dev", "tk9.0-dev"])
        apt.unpack(tree)
        for library in libraries[1:]:
            tk9_glibc.rewrite(library)
        for library in libraries:
            said = output("ldd", "-r", library, env={**os.environ, "LD_LIBRARY_PATH": str(lib)})
            if any(word in said for word in ("not found", "undefined symbol", "=> not")):
                raise RuntimeError(f"{library.name} still lacks:\n{said}")

    kept(OUT / "tk9", needed, make)
    return tree


def arm64_sysroot():
    """Debian 12's arm64 CPython 3.11 and PyPy 3.9 with tkinter, Tcl/Tk 8.6,
    their headers and libraries in out/arm64/sysroot, and out/arm64/bin's
    wrappers that run them under qemu-user. qemu's -L falls back to the
    host's files for what the sysroot lacks, so the sysroot is usr-merged
    (as the interpreters' paths expect) and holds empty site folders and an
    empty loader cache in place of the host's. The wrappers pass their own
    path as argv[0] (-0): sys.executable is the wrapper, child processes run
    under qemu too; they set PIXTRA_EMULATOR for the tests."""
    debs("arm64")
    arm64 = OUT / "arm64"
    sysroot = arm64 / "sysroot"
    needed = [sysroot / path for path in (
        "usr/bin/python3.11", "usr/bin/pypy3", "lib/ld-linux-aarch64.so.1", "usr/include/python3.11/Python.h",
        "usr/include/pypy3.9/Python.h", "usr/lib/aarch64-linux-gnu/libtk8.6.so",
        "usr/lib/aarch64-linux-gnu/libstdc++.so.6")]

    def make():
        apt = PrivateApt(arm64 / "apt", "bookworm", "arm64")
        listed = arm64 / "apt/packages"
        if not listed.exists():
            # The interpreters and tkinter with what they need, less what only
            # maintainer scripts or data the host has too need; headers alone.
            stop = ("debconf cdebconf perl-base tzdata fonts-dejavu-core dpkg tar install-info sysvinit-utils "
                    "lsb-base ca-certificates openssl x11-common").split()
            roots = "python3.11 python3.11-venv python3-tk pypy3 pypy3-tk pypy3-venv libstdc++6".split()
            packages = apt.closure(roots, stop) + ["libpython3.11-dev", "pypy3-dev"]
            listed.write_text("\n".join(packages) + "\n")
        apt.fetch(listed.read_text().split())
        apt.unpack(sysroot)
        for top in ("bin", "sbin", "lib"):
            if (sysroot / top).is_dir() and not (sysroot / top).is_symlink():
                shutil.copytree(sysroot / top, sysroot / "usr" / top, symlinks=True, dirs_exist_ok=True)
                shutil.rmtree(sysroot / top)
            (sysroot / top).unlink(missing_ok=True)
            (sysroot / top).symlink_to(f"usr/{top}")
        for site in ("usr/lib/python3/dist-packages", "usr/local/lib/python3.11/dist-packages",
                     "usr/lib/python3.11/site-packages", "usr/local/lib/pypy3.9/dist-packages",
                     "usr/lib/pypy3/dist-packages", "etc"):
            (sysroot / site).mkdir(parents=True, exist_ok=True)
        (sysroot / "etc/ld.so.cache").write_text("")
        (arm64 / "bin").mkdir(exist_ok=True)
        for interpreter in ("python3.11", "pypy3"):
            wrapper = arm64 / "bin" / interpreter
            wrapper.write_text(f"#!/bin/sh\n# Debian 12's arm64 {interpreter} under qemu-user.\n"
                               "export PIXTRA_EMULATOR=qemu-aarch64\n"
                               f'exec qemu-aarch64-static -L "{sysroot}" -0 "$0" "{sysroot}/usr/bin/{interpreter}" "$@"\n')
            wrapper.chmod(0o755)
            run(wrapper, "-c", "import platform; assert platform.machine() == 'aarch64', platform.machine()")

    kept(arm64, needed, make)
    return arm64
