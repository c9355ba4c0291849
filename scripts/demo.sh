#!/usr/bin/env bash
# The main job: installs pixtra for CPython and runs the demo, which writes
# out/demo.png. Extra arguments go to the demo (a picture to read, --output).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python3 "$root/scripts/provision" debs build display
python3 "$root/scripts/provision" venv "$root/out/venv-cpython" python3
python3 "$root/scripts/provision" pixtra "$root/out/venv-cpython/bin/python"

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--output "$root/out/demo.png")
run=()
[ -z "${DISPLAY:-}" ] && run=(xvfb-run -a)
exec "${run[@]}" "$root/out/venv-cpython/bin/python" -m pixtra.demo "${args[@]}"
