#!/bin/bash
# Runs the README's first command, examples/demo.sh, as a newcomer would:
# in a fresh clone of this checkout's committed state, with GoogleTest
# hidden from CMake, so a demo that builds or looks for the tests fails
# here.  Then checks that it converted every sample: the original is kept
# as NAME-BAK, and NAME is the sample's text in UTF-8 followed by the stamp.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/install/lib.sh

# What the stamp names as each sample's source.
declare -A source=(
    [brief-dos.txt]=PC [gruss-ansi.txt]=ANSI [notiz-atari.txt]=TOS
    [rezept-mac.txt]=MAC [tagebuch-utf8.txt]=Be [aufsatz-latex.tex]=LATEX
)

scratch
clone=$SCRATCH/umlautix
git clone -q . "$clone"
if ! UMX_DEMO_CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        bash "$clone/examples/demo.sh" >"$SCRATCH/demo.log" 2>&1; then
    cat "$SCRATCH/demo.log" >&2
    fail "examples/demo.sh failed in a fresh clone with GoogleTest hidden"
    finish
fi

demo=$clone/build-demo/demo
samples=("$clone"/examples/*.txt "$clone"/examples/*.tex)
for sample in "${samples[@]}"; do
    leaf=${sample##*/}
    src=${source[$leaf]:-}
    if [ -z "$src" ]; then
        fail "$leaf: a sample without its source in the table above"
        continue
    fi
    out=$demo/$leaf
    check "$leaf-BAK is not the original sample" cmp -s "$out-BAK" "$sample"
    check "$leaf: not valid UTF-8" iconv -f UTF-8 -t UTF-8 -o /dev/null "$out"
    # The text it must give: make_samples.py's for the foreign character
    # sets; UTF-8 stays as it is; LaTeX's "a "o "u "A "O "U "s become the
    # letters.
    expected=$clone/examples/expected/$leaf
    case $src in
        Be) expected=$sample ;;
        LATEX)
            expected=$SCRATCH/$leaf
            sed 's/"a/ä/g; s/"o/ö/g; s/"u/ü/g; s/"A/Ä/g; s/"O/Ö/g; s/"U/Ü/g; s/"s/ß/g' \
                "$sample" >"$expected" ;;
    esac
    check_converted "$out" "$expected" "$leaf" "$src"
done
echo "examples/demo.sh converted ${#samples[@]} samples"
finish
