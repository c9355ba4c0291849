#!/usr/bin/env bash
# The suites of the computing modules once more for each further engine this
# processor runs: PIXTRA_DISABLE_ENGINES names the engine each module chose,
# one at a time, until both run the portable one. (The suites' main run is
# on the engines chosen with nothing disabled.)
#   scripts/test_engines.sh VENV...     environments with pixtra and pytest
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$root"

suites=(tests/test_engines.py tests/test_rastercalc_*.py tests/test_shapelut*.py)
status=0
for venv in "$@"; do
  disabled=""
  while :; do
    read -r shapelut rastercalc < <(PIXTRA_DISABLE_ENGINES="$disabled" "$venv/bin/python" -c \
      "from pixtra import _rastercalc, _shapelut; print(_shapelut.__engine__, _rastercalc.__engine__)") ||
      { echo "pixtra does not import in $venv with PIXTRA_DISABLE_ENGINES=$disabled"; status=1; break; }
    if [ -n "$disabled" ]; then
      log "$(basename "$venv"): PIXTRA_DISABLE_ENGINES=$disabled: _shapelut on $shapelut, _rastercalc on $rastercalc"
      PIXTRA_DISABLE_ENGINES="$disabled" "$venv/bin/python" -m pytest -q -p no:cacheprovider "${suites[@]}" |
        tail -3
      [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    fi
    if [ "$shapelut" != portable ]; then
      disabled+="${disabled:+,}$shapelut"
    elif [ "$rastercalc" != portable ]; then
      disabled+="${disabled:+,}$rastercalc"
    else
      break
    fi
  done
done
exit $status
