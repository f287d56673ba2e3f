#!/bin/bash
# The library's interface against that of the last release, whose dump
# (abidw) lies in lib/abi/: no call or variable removed or changed, as a
# program built against that release sees them (added ones are fine).
#
# abi_test.sh LIBRARY ABI_DIR HEADER_DIR
library=$1 dumps=$2 headers=$3
if ! command -v abidiff >/dev/null 2>&1; then
    echo "abidiff is missing: install the Debian package abigail-tools" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
shopt -s nullglob
set -- "$dumps"/*.abi
[ $# -ge 1 ] || { echo "FAIL: no ABI dump in $dumps" >&2; exit 1; }
failed=0
for dump in "$@"; do
    report=$(abidiff --headers-dir2 "$headers" "$dump" "$library")
    status=$?
    # Bits of abidiff's status: 1 error, 2 usage, 4 a change, 8 an
    # incompatible one.  A change is let pass only when it adds.
    changed=$(echo "$report" | grep -E 'changes summary: ' |
        grep -vE 'summary: 0 Removed(, 0 Changed)?' || true)
    if [ $((status & 11)) -ne 0 ] || [ -n "$changed" ]; then
        echo "FAIL: $(basename "$dump") against $library (abidiff status $status):" >&2
        echo "$report" >&2
        failed=1
    else
        echo "$(basename "$dump"): nothing removed or changed"
    fi
done
exit "$failed"
