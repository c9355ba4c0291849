#!/usr/bin/env bash
# The main job: installs pixtra for CPython and runs the demo, which writes
# out/demo.png. Extra arguments go to the demo (a picture to read, --output).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_build_debs
need_debs xvfb xauth
venv="$out/venv-cpython"
make_venv "$venv" python3
install_pixtra "$venv"

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--output "$out/demo.png")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$venv/bin/python" -m pixtra.demo "${args[@]}"
fi
exec "$venv/bin/python" -m pixtra.demo "${args[@]}"
