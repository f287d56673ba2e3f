#!/bin/bash
# Builds umx and runs it on copies of the bundled samples, one per source
# machine, in a scratch folder (build/demo); the samples themselves stay
# as they are.  Shows what was detected and what came out.
#
# UMX_JOBS sets the build's parallel jobs (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default -j"${UMX_JOBS:-$(nproc)}" --target umx umlautix-addon >/dev/null
UMX=$PWD/build/bin/umx

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp examples/*.txt examples/*.tex "$demo"/

echo "== What umx detects (file, source, line-end flags: 1 LF, 2 CR, 3 CR LF)"
"$UMX" --detect --mode latex "$demo"/*

echo
echo "== Converting (the LaTeX file needs --mode latex)"
"$UMX" "$demo"/*.txt
"$UMX" --mode latex "$demo"/*.tex

echo
for f in "$demo"/*.txt "$demo"/*.tex; do
    echo "== $f"
    cat "$f"
    echo
done
echo "== The originals are kept as backups:"
ls "$demo"/*-BAK
