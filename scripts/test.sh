#!/usr/bin/env bash
# The test command: the Debian packages and nox (in out/venv-nox), then every
# session of noxfile.py (`nox -l` lists them), side by side where the cores
# allow, each one's output in out/logs. Names given run only those sessions.
# Exits non-zero if any session failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python3 "$root/scripts/provision" debs
python3 "$root/scripts/provision" venv "$root/out/venv-nox" python3 nox==2026.10.20
exec "$root/out/venv-nox/bin/python" "$root/scripts/run_sessions.py" "$@"
