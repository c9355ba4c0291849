#!/usr/bin/env bash
# Debian 13's (trixie) Tcl/Tk 9.0 for the photo bridge's Tk 9 tests, unpacked
# under out/tk9/root and cached there:
#   scripts/tk9.sh          fetch and unpack once; later runs reuse the tree
# The binary packages come from Debian's archive with `apt-get download`
# through a private apt configuration for trixie (its own sources list,
# package lists, cache and status file under out/tk9/apt, the sources signed
# by the Debian archive keyring); the system's own apt sources and state are
# neither read nor changed. Nothing is installed: the packages are unpacked
# with dpkg-deb. (Debian 13's source packages are not served here, so
# building Tcl/Tk 9 from source is not an option.)
#
# They are built for glibc 2.38; Debian 12 has 2.36. The only thing they ask
# of 2.38 is the GLIBC_2.38 version of fmod and fmodf in libm, whose
# signatures did not change, so scripts/tk9_glibc.py rewrites that one
# version requirement in the unpacked copies to GLIBC_2.2.5, and `ldd -r`
# below checks that nothing else is missing. A missing package or a failed
# check fails this script, naming what is missing; it never skips.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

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

complete() {
  local path
  for path in "${needed[@]}"; do [ -e "$path" ] || return 1; done
}
if [ -f "$tk9/ready" ] && complete; then
  cat "$tk9/ready"
  exit 0
fi
rm -f "$tk9/ready"

need_file /usr/share/keyrings/debian-archive-keyring.gpg debian-archive-keyring
need_command apt-get apt
need_command dpkg-deb dpkg
need_command ldd libc-bin

# The private apt configuration: nothing of the system's sources,
# preferences or package state is used.
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
  >"$apt_dir/sources.list"
: >"$apt_dir/status"
apt_options=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
  -o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status="$apt_dir/status"
  -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 -o Acquire::Languages=none
  -o APT::Architecture=amd64 -o APT::Architectures::=amd64
)
# As root, apt hands downloads to its unprivileged user, who cannot write
# into out/; the private folders are this script's own.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)

missing_debs() {  # the packages of which no .deb has been downloaded yet
  local pkg
  for pkg in "${packages[@]}"; do
    compgen -G "$apt_dir/debs/${pkg}_*_amd64.deb" >/dev/null || echo "$pkg"
  done
}

if [ -n "$(missing_debs)" ]; then
  log "fetching Debian 13 packages: $(missing_debs | tr '\n' ' ')"
  if ! apt-get "${apt_options[@]}" -q update; then
    echo "error: the Debian 13 (trixie) package lists could not be fetched from deb.debian.org;" \
      "missing: ${packages[*]}" >&2
    exit 1
  fi
  # One at a time, so that one missing package does not keep the others.
  for pkg in $(missing_debs); do
    (cd "$apt_dir/debs" && apt-get "${apt_options[@]}" -q download "$pkg") || true
  done
  if [ -n "$(missing_debs)" ]; then
    echo "error: Debian 13 (trixie) packages could not be downloaded: $(missing_debs | tr '\n' ' ')" >&2
    exit 1
  fi
fi

log "unpacking Tcl/Tk 9 into $tree"
rm -rf "$tree"
mkdir -p "$tree"
for deb in "$apt_dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$tree"
done
if ! complete; then
  for path in "${needed[@]}"; do
    [ -e "$path" ] || echo "error: $path is missing from the unpacked packages" >&2
  done
  exit 1
fi

python3 "$root/scripts/tk9_glibc.py" "$lib/libtcl9.0.so" "$lib/libtcl9tk9.0.so"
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
  for deb in "$apt_dir"/debs/*.deb; do
    echo "  $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)"
  done
} >"$tk9/ready"
cat "$tk9/ready"
