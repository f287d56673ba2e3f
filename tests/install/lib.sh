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

# The long option names of umx's parser, one a line, from its source.
parser_long_options() {
    sed -n 's/^ *{"\([a-z-]*\)", *\(no\|required\)_argument.*/\1/p' \
        "$UMX_SOURCE/host/host_options.cpp"
}

# The short option letters of umx's parser, from its getopt string.
parser_short_options() {
    sed -n 's/.*getopt_long([^"]*"+\{0,1\}:\{0,1\}\([^"]*\)".*/\1/p' \
        "$UMX_SOURCE/host/host_options.cpp" | tr -d ':' | fold -w1
}

# The value names of one kind ("mode", "naming", "nul") as "name=number"
# lines, from the parser's table.
parser_value_names() {
    grep -o "{\"$1\", *\"[a-z0-9]*\", *[0-9-]*}" "$UMX_SOURCE/host/host_options.cpp" |
        sed 's/{"[a-z]*", *"\([a-z0-9]*\)", *\([0-9-]*\)}/\1=\2/'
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
