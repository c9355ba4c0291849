#!/usr/bin/env bash
# Debian 13's (trixie) Tcl/Tk 9.0 for the photo bridge's Tk 9 tests, unpacked
# under out/tk9/root and cached there:
#   scripts/provision/tk9.sh          fetch and unpack once; later runs reuse the tree
# The binary packages come from Debian's archive with `apt-get download`
# through a private apt configuration for trixie (scripts/provision/apt.sh:
# its own sources list, package lists, cache and status file under
# out/tk9/apt, the sources signed by the Debian archive keyring); the
# system's own apt sources and state are neither read nor changed. Nothing
# is installed: the packages are unpacked with dpkg-deb. (Debian 13's source packages are not served here, so
# building Tcl/Tk 9 from source is not an option.)
#
# They are built for glibc 2.38; Debian 12 has 2.36. The only thing they ask
# of 2.38 is the GLIBC_2.38 version of fmod and fmodf in libm, whose
# signatures did not change, so scripts/provision/tk9_glibc.py rewrites that one
# version requirement in the unpacked copies to GLIBC_2.2.5, and `ldd -r`
# below checks that nothing else is missing. A missing package or a failed
# check fails this script, naming what is missing; it never skips.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/apt.sh"

packages=(libtcl9.0 libtk9.0 libtommath1 tcl9.0-dev tk9.0-dev)
tk9="$out/tk9"
tree="$tk9/root"
apt_dir="$tk9/apt"
lib="$tree/usr/lib/x86_64-linux-gnu"
# What the tests use of the tree.
needed=(
  "$lib/libtommath.so.1" "$lib/libtcl9.0.so" "$lib/libtcl9tk9.0.so"
  "$tree/usr/lib/tcl9.0/init.tcl" "$tree/usr/lib/tk9.0/tk.tcl"
  "$tree/usr/include/tcl9.0/tcl.h" "$tree/usr/include/tcl9.0/tk.h"
)

if [ -f "$tk9/ready" ] && complete; then
  cat "$tk9/ready"
  exit 0
fi
rm -f "$tk9/ready"

need_command ldd libc-bin
private_apt "$apt_dir" trixie amd64 "Debian 13"
fetch_debs "${packages[@]}" || exit 1

log "unpacking Tcl/Tk 9 into $tree"
rm -rf "$tree"
mkdir -p "$tree"
unpack_debs "$tree"
if ! complete; then
  for path in "${needed[@]}"; do
    [ -e "$path" ] || echo "error: $path is missing from the unpacked packages" >&2
  done
  exit 1
fi

python3 "$root/scripts/provision/tk9_glibc.py" "$lib/libtcl9.0.so" "$lib/libtcl9tk9.0.so"
# Every symbol and version each library needs must now be found, its own
# dependencies (libtommath) from the tree, everything else from the system.
status=0
for library in "$lib/libtommath.so.1" "$lib/libtcl9.0.so" "$lib/libtcl9tk9.0.so"; do
  report=$(LD_LIBRARY_PATH="$lib" ldd -r "$library" 2>&1) || status=1
  if grep -E "not found|undefined symbol|=> not" <<<"$report"; then
    echo "error: $(basename "$library") still lacks the above" >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit 1

{
  echo "Tcl/Tk 9 from Debian 13, unpacked in $tree:"
  deb_versions
} >"$tk9/ready"
cat "$tk9/ready"
