#!/bin/bash
# umx --help: every option and value name it lists is the parser's, every
# option letter of the parser is in it, the README's usage table has them
# all, and it is no wider than 80 columns; umx --version: the version and
# nothing else.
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

# The options come from the help itself (see read_help_options); each is
# checked against the parser, the manual page and the completions (the
# other install tests), so a new option is checked once the help lists it.
read_help_options
cd "$SCRATCH" || exit 1

# The parser takes every option the help lists, with the value the help
# names first (or a number), and refuses a name the help does not give.
for i in "${!HELP_OPTIONS[@]}"; do
    option=${HELP_OPTIONS[i]} arg=${HELP_ARGS[i]}
    value=()
    if [ -n "$arg" ]; then
        first=$(help_value_names "$option" | head -n 1 | cut -d= -f1)
        value=("${first:-0}")
        [ "$arg" = PATH ] && value=("$SCRATCH")
    fi
    "$umx" "$option" "${value[@]}" --help >/dev/null 2>"$SCRATCH/err" </dev/null ||
        fail "umx refuses $option ${value[*]}, which the help lists: $(cat "$SCRATCH/err")"
done
for option in "${HELP_VALUED[@]}"; do
    "$umx" "$option" nonsense --help >/dev/null 2>&1 </dev/null &&
        fail "umx takes $option nonsense, a value the help does not give"
done

# Every option letter the parser knows is in the help: each is tried on
# its own, and one the parser does not know is reported as unknown.
for letter in {a..z} {A..Z} {0..9}; do
    out=$(timeout 10 "$umx" "-$letter" 2>&1 </dev/null)
    [[ $out == *"unknown option '-$letter'"* ]] && continue
    grep -q -- "^ *-$letter, --\|^ *-$letter " "$help" || fail "umx takes -$letter, which the help does not list"
done
[[ $(timeout 10 "$umx" -Z 2>&1 </dev/null) == *"unknown option '-Z'"* ]] ||
    fail "umx does not report -Z as unknown: the letter probe above checks nothing"

# The options umx has had from the start stay in the help.
for option in -m --mode -o --naming --nul -t --tabs --detect --addon --gui -h --help -V --version; do
    printf '%s\n' "${HELP_OPTIONS[@]}" | grep -qx -- "$option" || fail "the help does not list $option"
done

# A value's name and the number the help gives for it do the same: the
# same files converted with each give the same files.  Two samples, as
# every value changes one of them in its own way: UTF-8 with CR LF, a NUL
# and a TAB, and 7-bit LaTeX text.
mkdir "$SCRATCH/samples"
printf 'Gr\303\274\303\237e\r\n\000x\ty\r\n' >"$SCRATCH/samples/brief.txt"
printf 'M"uller, Stra"se\n' >"$SCRATCH/samples/essay.tex"
touch -d '1999-03-01 09:05' "$SCRATCH/samples/"*
convert_into() {
    rm -rf "${SCRATCH:?}/$1"
    cp -a "$SCRATCH/samples" "$SCRATCH/$1"
    (cd "$SCRATCH/$1" && "$umx" "${@:2}" brief.txt essay.tex >/dev/null 2>&1 </dev/null)
}
for option in "${HELP_VALUED[@]}"; do
    [[ $option == --* ]] || continue
    while IFS== read -r name number; do
        "$umx" "$option" "$name" --help >/dev/null 2>&1 </dev/null ||
            fail "umx refuses $option $name, which the help gives"
        convert_into by-name "$option" "$name"
        convert_into by-number "$option" "$number"
        diff -r "$SCRATCH/by-name" "$SCRATCH/by-number" >/dev/null ||
            fail "umx $option $name and $option $number give different files"
    done < <(help_value_names "$option")
done

# The README's usage table (the rows under "Using umx") has one row for
# each option the help lists, named in its first cell (`-o`, `--naming`
# or `--from SOURCE`), and gives every value name with the help's
# number, as in `backup`=0.
usage_rows=$(sed -n '/^## Using umx/,/^## /p' "$UMX_SOURCE/README.md" | grep '^| `')
[ -n "$usage_rows" ] || fail "README.md has no usage table under '## Using umx'"
readme_rows_of() {
    awk -F'|' -v option="$1" '{
        cell = $2
        if (index(cell, "`" option "`") || index(cell, "`" option " ")) print
    }' <<<"$usage_rows"
}
for option in "${HELP_OPTIONS[@]}"; do
    rows=$(readme_rows_of "$option" | grep -c .)
    [ "$rows" -eq 1 ] || fail "the README's usage table has $rows rows for $option, which umx --help lists"
done
for option in "${HELP_VALUED[@]}"; do
    row=$(readme_rows_of "$option")
    while IFS== read -r name number; do
        grep -qF -- "\`$name\`=$number" <<<"$row" ||
            fail "the README's usage table does not give $option $name=$number"
    done < <(help_value_names "$option")
done

# --version as the GNU programs print it: the name and version line that
# scripts read, a copyright line and the licence; "Written by" only where
# the tree names an author (it names none, nor a licence).
version_text_ok() {  # PROGRAM OUTPUT
    local first rest
    first=$(head -n 1 <<<"$2")
    rest=$(tail -n +2 <<<"$2")
    [ "$first" = "$1 (Umlautix) $version" ] &&
        grep -qx 'Copyright (C) .*' <<<"$rest" &&
        grep -qi 'licen[cs]e' <<<"$rest" &&
        ! grep -q 'Written by' <<<"$rest"
}
for flag in --version -V; do
    out=$("$umx" "$flag" 2>"$SCRATCH/version.err")
    check "umx $flag exits non-zero" test $? -eq 0
    version_text_ok umx "$out" || fail "umx $flag printed '$out'"
    check "umx $flag writes to standard error" test ! -s "$SCRATCH/version.err"
done
# The version number is printed without the add-on: it needs nothing else.
out=$("$umx" --addon /nonexistent --version 2>&1)
version_text_ok umx "$out" || fail "umx --version with a missing add-on printed '$out'"

# The other programs answer --help and --version as programs do: on
# standard output, status 0, no alert and no file looked for; an option
# they do not know is a usage error.
for program in umlautix umx-resources; do
    out=$("$UMX_BIN/$program" --version 2>"$SCRATCH/version.err" </dev/null)
    check "$program --version exits non-zero" test $? -eq 0
    version_text_ok "$program" "$out" || fail "$program --version printed '$out'"
    out=$("$UMX_BIN/$program" --help 2>"$SCRATCH/help.err" </dev/null)
    check "$program --help exits non-zero" test $? -eq 0
    case $out in "Usage: $program "*) ;; *) fail "$program --help printed '$out'" ;; esac
    check "$program --help writes to standard error: $(cat "$SCRATCH/help.err")" test ! -s "$SCRATCH/help.err"
done
"$UMX_BIN/umx-resources" --nonsense >/dev/null 2>&1 </dev/null
check "umx-resources --nonsense is no usage error" test $? -eq 2

finish
