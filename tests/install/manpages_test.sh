#!/bin/bash
# The manual pages: rendered with every groff warning on, none may show;
# they fit an 80-column terminal, carry the project's version, and umx(1)
# documents every option and value name that umx --help lists.
#
# manpages_test.sh VERSION
# Environment: UMX_BIN (umx), UMX_SOURCE (the source root).
. "$(dirname "$0")/lib.sh"

version=$1
need groff groff-base
scratch
docs=$UMX_SOURCE/docs

for page in umx.1 umlautix.1; do
    warnings=$(groff -man -ww -z -rCHECKSTYLE=10 "$docs/$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page:
$warnings"
    # What man shows on an 80-column terminal, as plain text.
    groff -man -Tutf8 -P-cbou -rLL=78n "$docs/$page" >"$SCRATCH/$page.txt" 2>/dev/null
    width=$(wc -L <"$SCRATCH/$page.txt")
    [ "$width" -le 80 ] || fail "$page renders $width columns wide"
    grep -q "^\.TH [A-Z]* 1 \"[^\"]*\" \"umlautix $version\"" "$docs/$page" ||
        fail "$page does not carry the version umlautix $version in .TH"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
        grep -q "^$section\$" "$SCRATCH/$page.txt" || fail "$page has no section $section"
    done
done
[ "$(cat "$docs/umx-resources.1")" = ".so man1/umlautix.1" ] ||
    fail "umx-resources.1 does not point to umlautix.1"

text=$SCRATCH/umx.1.txt
for section in OPTIONS BACKUP "THE STAMP" EXAMPLES; do
    grep -q "^$section\$" "$text" || fail "umx.1 has no section $section"
done
read_help_options
for option in "${HELP_OPTIONS[@]}"; do
    grep -q -- "$option\b" "$text" || fail "umx.1 does not document $option, which umx --help lists"
done
for option in "${HELP_VALUED[@]}"; do
    while IFS== read -r name number; do
        grep -q "\b$name = $number\b" "$text" || fail "umx.1 does not document $option $name = $number"
    done < <(help_value_names "$option")
done
# The backup rule when NAME-BAK exists: the message umx prints, word for word.
grep -q "\" %s '%s' exists, '%s' left as it is" "$UMX_SOURCE/convert/write_result.cpp" &&
    grep -q 'refuse_existing(report, "Backup"' "$UMX_SOURCE/convert/write_result.cpp" ||
    fail "the writer's message for an existing backup changed: update umx.1"
grep -q "Backup 'FILE-BAK' exists, 'FILE' left as it is" "$text" ||
    fail "umx.1 does not show the message for an existing FILE-BAK"
grep -q "/\* --- converted with Umlautix :" "$text" || fail "umx.1 does not show the stamp"
grep -q 'xargs -0 -P "$(nproc)" umx' "$text" || fail "umx.1 has no parallel example"

finish
