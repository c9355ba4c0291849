#!/usr/bin/env bash
# Runs the suite as cibuildwheel's test step runs it on a hosted runner: the
# wheel of out/dist for INTERPRETER installed with the test extras into a
# fresh environment, pytest started from an empty folder outside the
# checkout on the project's tests, with no display and neither
# PIXTRA_REQUIRE_TK nor the test command's other settings. MODE says which
# runner:
#   no-tkinter     a Python without tkinter, as cibuildwheel's Windows
#                  CPython (from nuget): a .pth file of the environment
#                  blocks the import
#   read-only-sys  /sys mounted read-only, as in the manylinux container
#                  (Docker): the suite runs in a mount namespace of its own
#                  in which /sys is remounted read-only (needs root)
#
#   bash scripts/hosted_tests.sh MODE [INTERPRETER]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

mode=${1:?usage: hosted_tests.sh no-tkinter|read-only-sys [INTERPRETER]}
interpreter=${2:-python3}
case $mode in
  no-tkinter | read-only-sys) ;;
  *) stop "unknown mode $mode (no-tkinter or read-only-sys)" ;;
esac

venv="$out/venv-hosted-$mode-$(basename "$interpreter")"
rm -rf "$venv"
"$interpreter" -m venv "$venv" || stop "$interpreter could not make a virtual environment in $venv"
tag=$("$venv/bin/python" -c '
import sys
kind = "pp" if sys.implementation.name == "pypy" else "cp"
print("%s%d%d" % (kind, *sys.version_info[:2]))')
wheels=("$out"/dist/pixtra-*-"$tag"-*.whl)
[ -f "${wheels[0]}" ] || stop "no wheel for $tag in $out/dist (the test command builds it first)"
# cibuildwheel installs the wheel with its test extras: "WHEEL[test]".
"$venv/bin/python" -m pip install -q "${wheels[0]}[test]" || stop "the wheel and its test extras did not install"

run=()
case $mode in
  no-tkinter)
    site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
    echo "import sys; sys.modules['tkinter'] = None" >"$site/no_tkinter.pth"
    if "$venv/bin/python" -c "import tkinter" 2>/dev/null; then
      stop "tkinter can still be imported in $venv"
    fi
    ;;
  read-only-sys)
    [ "$(id -u)" -eq 0 ] || stop "a read-only /sys needs root here (a mount namespace and a remount)"
    # The remount holds in the new namespace only; the machine's /sys stays
    # as it is.
    run=(unshare --mount --propagation private sh -c 'mount -o remount,bind,ro /sys && exec "$@"' sh)
    "${run[@]}" "$venv/bin/python" -c 'import os, sys; sys.exit(os.access("/sys/kernel/notes", os.W_OK))' ||
      stop "/sys could not be made read-only in a mount namespace"
    ;;
esac

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
echo "$mode: $("$venv/bin/python" -c 'import sys; print(sys.implementation.name, sys.version.split()[0])')," \
  "$(basename "${wheels[0]}"), pytest in $folder"
# As cibuildwheel's test command: "pytest -ra {project}/tests", from the
# environment's PATH.
(cd "$folder" && env -u DISPLAY -u PIXTRA_REQUIRE_TK -u PIXTRA_TK9 -u PIXTRA_SANITIZED \
  PATH="$venv/bin:$PATH" "${run[@]}" pytest -ra -p no:cacheprovider "$root/tests")
