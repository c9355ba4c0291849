# Debian binary packages fetched through a private apt configuration, for
# the scripts that unpack a Debian release's packages under out/ (tk9.sh,
# arm64_sysroot.sh), which source this file. The configuration has its own
# sources list, package lists, cache and status file in one folder, the
# sources signed by the Debian archive keyring; the system's own apt sources
# and state are neither read nor changed, and nothing is installed.
#
#   private_apt DIR SUITE ARCH "RELEASE"
#       sets up DIR for Debian's SUITE (e.g. trixie) on ARCH; RELEASE names
#       it in messages ("Debian 13")
#   fetch_debs PACKAGE...
#       downloads into DIR/debs each package of which no .deb is there yet;
#       fails naming the packages that could not be had
#   dependency_closure PACKAGE...
#       prints the packages these need, recursively, themselves included
#       (Depends and Pre-Depends; the first of alternatives), leaving out
#       the packages named in the array closure_stop and what only they need
#   unpack_debs TREE
#       unpacks every .deb of DIR/debs into TREE with dpkg-deb
#   complete
#       whether every path of the array needed exists

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out="$root/out"
mkdir -p "$out"
log() { printf '\n== %s\n' "$*"; }
missing_package() {
  echo "error: $1 not found; install the Debian package $2 (apt-get install $2)" >&2
  exit 2
}
need_command() { command -v "$1" >/dev/null || missing_package "$1" "$2"; }
need_file() { [ -e "$1" ] || missing_package "$1" "$2"; }
complete() {
  local path
  for path in "${needed[@]}"; do [ -e "$path" ] || return 1; done
}

private_apt() {
  apt_dir=$1 apt_suite=$2 apt_arch=$3 apt_release=$4
  need_file /usr/share/keyrings/debian-archive-keyring.gpg debian-archive-keyring
  need_command apt-get apt
  need_command dpkg-deb dpkg
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $apt_suite main" \
    >"$apt_dir/sources.list"
  : >"$apt_dir/status"
  apt_options=(
    -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
    -o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status="$apt_dir/status"
    -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 -o Acquire::Languages=none
    -o APT::Architecture="$apt_arch" -o APT::Architectures::="$apt_arch"
  )
  # As root, apt hands downloads to its unprivileged user, who cannot write
  # into out/; the private folders are the script's own.
  [ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
  apt_lists_fetched=
}

# The package lists, once per run.
fetch_apt_lists() {
  [ -n "$apt_lists_fetched" ] && return 0
  apt-get "${apt_options[@]}" -q update >&2 || return 1
  apt_lists_fetched=1
}

missing_debs() {  # missing_debs PACKAGE...: those of which no .deb has been downloaded yet
  local pkg
  for pkg in "$@"; do
    compgen -G "$apt_dir/debs/${pkg}_*_*.deb" >/dev/null || echo "$pkg"
  done
}

fetch_debs() {
  local packages=("$@") pkg
  [ -z "$(missing_debs "${packages[@]}")" ] && return 0
  log "fetching $apt_release packages: $(missing_debs "${packages[@]}" | tr '\n' ' ')"
  if ! fetch_apt_lists; then
    echo "error: the $apt_release ($apt_suite) package lists could not be fetched from deb.debian.org;" \
      "missing: ${packages[*]}" >&2
    return 1
  fi
  # All in one go; if that fails, one at a time, so that one missing
  # package does not keep the others.
  if ! (cd "$apt_dir/debs" && apt-get "${apt_options[@]}" -q download $(missing_debs "${packages[@]}")); then
    for pkg in $(missing_debs "${packages[@]}"); do
      (cd "$apt_dir/debs" && apt-get "${apt_options[@]}" -q download "$pkg") || true
    done
  fi
  if [ -n "$(missing_debs "${packages[@]}")" ]; then
    echo "error: $apt_release ($apt_suite) packages could not be downloaded:" \
      "$(missing_debs "${packages[@]}" | tr '\n' ' ')" >&2
    return 1
  fi
}

dependency_closure() {
  fetch_apt_lists || return 1
  local -A seen=()
  local level=("$@") next=() pkg
  for pkg in "$@"; do seen[$pkg]=1; done
  # Level by level: each package's direct dependencies, the first of
  # alternatives and a virtual package's first provider, down to those
  # already seen or named in closure_stop.
  while [ ${#level[@]} -gt 0 ]; do
    next=()
    while read -r pkg; do
      if [ -n "${seen[$pkg]:-}" ] || [[ " ${closure_stop[*]:-} " == *" $pkg "* ]]; then continue; fi
      seen[$pkg]=1
      next+=("$pkg")
    done < <(apt-cache "${apt_options[@]}" depends --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances "${level[@]}" | awk '
        /^ [ |](Pre)?Depends: / {
          alternative = skip; skip = substr($0, 2, 1) == "|"; provider = 0
          if (alternative) next
          name = $2; sub(/:.*/, "", name)
          if (name ~ /^</) { provider = 1; next }
          print name; next
        }
        /^    [a-z0-9]/ { if (provider) { print $1; provider = 0 } next }
        { skip = 0; provider = 0 }')
    level=("${next[@]}")
  done
  printf '%s\n' "${!seen[@]}" | sort
}

unpack_debs() {
  local tree=$1 deb
  for deb in "$apt_dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$tree"
  done
}

# The package names and versions of DIR/debs, one a line, indented.
deb_versions() {
  local deb
  for deb in "$apt_dir"/debs/*.deb; do
    echo "  $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)"
  done
}
