#!/bin/bash
# umx --help: complete (every option and value name of the parser) and no
# wider than 80 columns; umx --version: the version and nothing else.
#
# help_test.sh VERSION
# Environment: UMX_BIN (umx), UMX_SOURCE (the source root).
. "$(dirname "$0")/lib.sh"

version=$1
scratch
umx=$UMX_BIN/umx

"$umx" --help >"$SCRATCH/help" 2>"$SCRATCH/help.err"
status=$?
check "umx --help exits $status" test "$status" -eq 0
check "umx --help writes to standard error: $(cat "$SCRATCH/help.err")" test ! -s "$SCRATCH/help.err"
check "umx -h differs from umx --help" cmp -s "$SCRATCH/help" <("$umx" -h)
help=$SCRATCH/help

line_no=0
while IFS= read -r line; do
    line_no=$((line_no + 1))
    columns=$(printf '%s' "$line" | expand | wc -m)
    [ "$columns" -le 80 ] || fail "help line $line_no is $columns columns: $line"
done <"$help"
[ "$line_no" -gt 10 ] || fail "the help has only $line_no lines"

while read -r name; do
    grep -q -- "--$name\b" "$help" || fail "the help does not mention --$name"
done < <(parser_long_options)
while read -r letter; do
    grep -q -- "-$letter, --" "$help" || fail "the help does not mention -$letter"
done < <(parser_short_options)
for kind in mode naming nul; do
    while read -r pair; do
        grep -q "\b$pair\b" "$help" || fail "the help does not give the $kind $pair"
    done < <(parser_value_names "$kind")
done

for flag in --version -V; do
    out=$("$umx" "$flag" 2>"$SCRATCH/version.err"; echo "status $?")
    [ "$out" = "$version"$'\n'"status 0" ] || fail "umx $flag printed '$out'"
    check "umx $flag writes to standard error" test ! -s "$SCRATCH/version.err"
done
# The version number is printed without the add-on: it needs nothing else.
out=$("$umx" --addon /nonexistent --version 2>&1)
[ "$out" = "$version" ] || fail "umx --version with a missing add-on printed '$out'"

finish
