# Shared set-up for the project's commands, sourced by demo.sh and test.sh:
# Debian packages when missing, and virtual environments with pixtra built
# into them. Everything lands in out/ beside the checkout's sources.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/out"
mkdir -p "$out"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export PIP_DISABLE_PIP_VERSION_CHECK=1

log() { printf '\n== %s\n' "$*"; }

# Stops the command with a message (status 2), for what must not fail.
stop() {
  echo "error: $*" >&2
  exit 2
}

# Installs the named Debian packages that are not installed yet; non-zero
# status when that fails.
need_debs() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ -z "${PIXTRA_APT_UPDATED:-}" ]; then
    $sudo apt-get update -q || return 1
    export PIXTRA_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# need_command COMMAND PACKAGE and need_file PATH PACKAGE: stop with a
# message naming the Debian package that provides what is missing.
missing_package() {
  echo "error: $1 not found; install the Debian package $2 (apt-get install $2)" >&2
  exit 2
}
need_command() { command -v "$1" >/dev/null || missing_package "$1" "$2"; }
need_file() { [ -e "$1" ] || missing_package "$1" "$2"; }

# Debian packages every build needs: compilers, PyPy with its headers, venv
# and tkinter, and Tk for CPython.
need_build_debs() {
  need_debs g++ make pypy3 pypy3-dev pypy3-venv pypy3-tk || return 1
  if ! python3 -c "import venv, ensurepip" 2>/dev/null; then need_debs python3-venv || return 1; fi
  if ! python3 -c "import tkinter" 2>/dev/null; then need_debs python3-tk || return 1; fi
  if ! python3 -c "import sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))" 2>/dev/null; then
    need_debs python3-dev || return 1
  fi
}

# make_venv DIR INTERPRETER PACKAGES...: a virtual environment with the
# given pip packages. A package written ?NAME may fail to install (numpy
# where no wheel or compiler serves it); pip's own messages are shown, and
# the status is non-zero when the environment or a required package failed.
make_venv() {
  local dir=$1 interpreter=$2 pkg name status=0
  shift 2
  if [ ! -x "$dir/bin/python" ]; then
    log "creating $dir with $interpreter"
    "$interpreter" -m venv "$dir" || { echo "error: $interpreter could not make a virtual environment in $dir" >&2; return 1; }
  fi
  "$dir/bin/python" -m pip install -q --upgrade pip || echo "note: pip could not be upgraded in $dir"
  for pkg in "$@"; do
    name=${pkg#\?}
    "$dir/bin/python" -m pip install -q "$name" && continue
    if [ "$name" != "$pkg" ]; then
      echo "note: $name did not install in $dir (optional)"
    else
      echo "error: $name did not install in $dir" >&2
      status=1
    fi
  done
  return $status
}

# install_pixtra DIR [pip options...]: builds and installs pixtra from the
# checkout into the environment, in a build folder of that environment's own.
install_pixtra() {
  local dir=$1
  shift
  log "building pixtra into $dir"
  "$dir/bin/python" -m pip install -q "$root" -C "build-dir=$dir/build/{wheel_tag}" "$@"
}
