# Shared by the install tests: checks that report what failed, and tools
# that a fresh Debian machine may lack.
set -u

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# check DESCRIPTION COMMAND...: runs COMMAND, a failure if it fails.
check() {
    local what=$1
    shift
    "$@" || fail "$what"
}

# need TOOL PACKAGE: a test without its tool is skipped (exit 77) on a
# developer's machine, and fails under CI (CI set), where the tool must
# have been installed.
need() {
    command -v "$1" >/dev/null 2>&1 && return 0
    if [ -n "${CI:-}" ]; then
        echo "FAIL: '$1' is missing: install the Debian package $2" >&2
        exit 1
    fi
    echo "SKIP: '$1' is missing: install the Debian package $2" >&2
    exit 77
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# A scratch folder removed at the end.
scratch() {
    SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/umx-install-test.XXXXXX")
    trap 'rm -rf "$SCRATCH"' EXIT
}

# Installs the build folder $1 into $SCRATCH/prefix (its output in
# $SCRATCH/install.log) and sets `prefix`; a failed install ends the test.
install_into_scratch() {
    prefix=$SCRATCH/prefix
    if ! "${CMAKE:-cmake}" --install "$1" --prefix "$prefix" >"$SCRATCH/install.log" 2>&1; then
        cat "$SCRATCH/install.log" >&2
        fail "cmake --install failed"
        finish
    fi
}

# The options of `umx --help`, one a line as they are spelled ("-m",
# "--mode"), each followed by its argument's name where it takes one
# ("--mode VALUE").  An option line starts with two blanks and a dash (or
# six blanks and "--"); its options, split by ", ", end at two blanks.
help_options() {
    "$UMX_BIN/umx" --help | awk '
        /^  -|^      --/ {
            field = $0
            sub(/^ +/, "", field)
            sub(/  .*/, "", field)
            n = split(field, part, ", ")
            split(part[n], last, " ")
            for (i = 1; i <= n; i++) {
                split(part[i], word, " ")
                print word[1] (last[2] != "" ? " " last[2] : "")
            }
        }'
}

# Reads help_options into HELP_OPTIONS (spellings) and HELP_ARGS (argument
# names, "" for none), and HELP_VALUED the options whose help gives value
# names.  A help in which none are found ends the test as failed: every
# loop over them would pass on nothing.
read_help_options() {
    HELP_OPTIONS=() HELP_ARGS=() HELP_VALUED=()
    local option arg
    while read -r option arg; do
        HELP_OPTIONS+=("$option")
        HELP_ARGS+=("$arg")
        [ -n "$(help_value_names "$option")" ] && HELP_VALUED+=("$option")
    done < <(help_options)
    if [ ${#HELP_OPTIONS[@]} -eq 0 ] || [ ${#HELP_VALUED[@]} -eq 0 ]; then
        echo "FAIL: umx --help lists no options or no value names:" >&2
        "$UMX_BIN/umx" --help >&2
        exit 1
    fi
}

# The value names `umx --help` gives for OPTION ("--mode" or "-m") as
# "name=number" lines: the pairs after the options on its line and on the
# lines indented under it.
help_value_names() {
    "$UMX_BIN/umx" --help | awk -v option="$1" '
        /^  -|^      --/ {
            field = $0
            sub(/^ +/, "", field)
            sub(/  .*/, "", field)
            text = substr($0, index($0, field) + length(field))
            inside = 0
            n = split(field, part, ", ")
            for (i = 1; i <= n; i++) {
                split(part[i], word, " ")
                if (word[1] == option) inside = 1
            }
        }
        /^[^ ]|^$/ { inside = 0 }
        !/^  -|^      --/ { text = $0 }
        inside {
            while (match(text, /(^|[ ,(])[a-z0-9-]+=[0-9-]+/)) {
                pair = substr(text, RSTART, RLENGTH)
                sub(/^[ ,(]/, "", pair)
                print pair
                text = substr(text, RSTART + RLENGTH)
            }
        }'
}

# Checks that the converted FILE holds EXPECTED's text followed by a stamp
# that names LEAF and SOURCE.
check_converted() {
    local file=$1 expected=$2 leaf=$3 source=$4
    local n
    n=$(stat -c %s "$expected")
    check "$file: body is the expected UTF-8 text" \
        cmp -s <(head -c "$n" "$file") "$expected"
    local stamp
    stamp=$(tail -c +"$((n + 1))" "$file")
    case $stamp in
        $'\n\n/* --- converted with Umlautix :\n'"'$leaf'   "*$'\nfrom: '"$source"$'\n--- */') ;;
        *) fail "$file: stamp is not as expected: $(printf '%q' "$stamp")" ;;
    esac
    [ "$(tail -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 0a2d2d2d202a2f0a ] ||
        fail "$file: does not end with a line end, '--- */' and a line end"
}
