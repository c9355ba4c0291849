#!/usr/bin/env bash
# Debian 12's arm64 CPython 3.11 and PyPy 3.9, with tkinter, Tcl/Tk 8.6, the
# Python headers and the libraries they need, unpacked into a usr-merged
# sysroot under out/arm64/sysroot and cached there, and an interpreter
# wrapper for each that runs it under qemu-user:
#   scripts/provision/arm64_sysroot.sh      fetch and unpack once; later runs reuse it
# The packages come through a private apt configuration for arm64
# (scripts/provision/apt.sh, under out/arm64/apt); nothing is installed.
#
# qemu's -L looks a path up in the sysroot first and falls back to the
# host's, so the sysroot is usr-merged (/lib a link to usr/lib, as the
# interpreters' own paths expect) and holds empty folders in place of the
# host's site folders and an empty loader cache: nothing of the host's
# x86-64 Python packages or libraries is found through them. The wrapper
# passes its own path as argv[0] (-0), so that sys.executable is the
# wrapper (or a virtual environment's link to it) and child processes run
# under qemu too; it sets PIXTRA_EMULATOR for the tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apt.sh"

arm64="$out/arm64"
sysroot="$arm64/sysroot"
# The interpreters and tkinter; what they need is found by apt.
roots=(python3.11 python3.11-venv python3-tk pypy3 pypy3-tk pypy3-venv libstdc++6)
# Headers only: their own dependencies (compilers, -dev packages) are not
# needed to build against them.
headers=(libpython3.11-dev pypy3-dev)
# Needed by the packages' maintainer scripts or for data the host has too
# (fonts, time zones), never by the interpreters at run time.
closure_stop=(debconf cdebconf perl-base tzdata fonts-dejavu-core dpkg tar install-info sysvinit-utils
  lsb-base ca-certificates openssl x11-common)
needed=(
  "$sysroot/usr/bin/python3.11" "$sysroot/usr/bin/pypy3" "$sysroot/lib/ld-linux-aarch64.so.1"
  "$sysroot/usr/include/python3.11/Python.h" "$sysroot/usr/include/pypy3.9/Python.h"
  "$sysroot/usr/lib/aarch64-linux-gnu/libtk8.6.so" "$sysroot/usr/lib/aarch64-linux-gnu/libstdc++.so.6"
)

if [ -f "$arm64/ready" ] && complete; then
  cat "$arm64/ready"
  exit 0
fi
rm -f "$arm64/ready"
need_command qemu-aarch64-static qemu-user-static

private_apt "$arm64/apt" bookworm arm64 "Debian 12"
if [ ! -f "$arm64/apt/packages" ]; then
  dependency_closure "${roots[@]}" >"$arm64/apt/packages.new" || {
    echo "error: the Debian 12 (bookworm) arm64 package lists could not be read" >&2
    exit 1
  }
  echo "${headers[@]}" | tr ' ' '\n' >>"$arm64/apt/packages.new"
  mv "$arm64/apt/packages.new" "$arm64/apt/packages"
fi
mapfile -t packages <"$arm64/apt/packages"
fetch_debs "${packages[@]}"

log "unpacking ${#packages[@]} arm64 packages into $sysroot"
rm -rf "$sysroot"
mkdir -p "$sysroot"
unpack_debs "$sysroot"
# usr-merged: the packages' /bin, /sbin and /lib moved into /usr.
for top in bin sbin lib; do
  if [ -d "$sysroot/$top" ] && [ ! -L "$sysroot/$top" ]; then
    mkdir -p "$sysroot/usr/$top"
    cp -a "$sysroot/$top/." "$sysroot/usr/$top/"
    rm -rf "${sysroot:?}/$top"
  fi
  ln -sfn "usr/$top" "$sysroot/$top"
done
# The host's site folders and loader cache, shadowed.
for site in usr/lib/python3/dist-packages usr/local/lib/python3.11/dist-packages \
  usr/lib/python3.11/site-packages usr/local/lib/pypy3.9/dist-packages usr/lib/pypy3/dist-packages; do
  mkdir -p "$sysroot/$site"
done
mkdir -p "$sysroot/etc"
: >"$sysroot/etc/ld.so.cache"
complete || {
  for path in "${needed[@]}"; do [ -e "$path" ] || echo "error: $path is missing from the unpacked packages" >&2; done
  exit 1
}

mkdir -p "$arm64/bin"
for interpreter in python3.11 pypy3; do
  cat >"$arm64/bin/$interpreter" <<EOF
#!/bin/sh
# Debian 12's arm64 $interpreter under qemu-user (written by scripts/provision/arm64_sysroot.sh).
export PIXTRA_EMULATOR=qemu-aarch64
exec qemu-aarch64-static -L "$sysroot" -0 "\$0" "$sysroot/usr/bin/$interpreter" "\$@"
EOF
  chmod +x "$arm64/bin/$interpreter"
done
for interpreter in python3.11 pypy3; do
  "$arm64/bin/$interpreter" -c "import platform, sys; assert platform.machine() == 'aarch64', platform.machine()" || {
    echo "error: $arm64/bin/$interpreter does not run as an aarch64 interpreter" >&2
    exit 1
  }
done

{
  echo "Debian 12 arm64 interpreters under qemu-user, in $arm64/bin (sysroot $sysroot):"
  "$arm64/bin/python3.11" -c "import sys; print('  CPython', sys.version.split()[0])"
  "$arm64/bin/pypy3" -c "import sys; print('  PyPy', sys.version.split()[0], sys.pypy_version_info[:3])"
  echo "  from $(wc -l <"$arm64/apt/packages") packages"
} >"$arm64/ready"
cat "$arm64/ready"
