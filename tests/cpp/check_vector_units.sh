#!/bin/sh
# check_vector_units.sh NM ALLOWED OBJECT...: fails when an object file
# defines a global or weak symbol whose name does not match the extended
# regular expression ALLOWED, listing those symbols.
nm=$1 allowed=$2
shift 2
status=0
for object in "$@"; do
  # Upper-case types are global; V, W, u and i are weak or unique.
  extra=$("$nm" --defined-only "$object" | awk '$2 ~ /^[A-Zuvw]$/ { print $3 }' | grep -Ev "$allowed")
  if [ -n "$extra" ]; then
    echo "$object defines more than its engine:"
    echo "$extra"
    status=1
  else
    echo "$object: only its engine"
  fi
done
exit $status
