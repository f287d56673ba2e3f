#!/bin/bash
# Builds umx and runs it on copies of the bundled samples, one per source
# machine, in a scratch folder (build-demo/demo); the samples themselves
# stay as they are.  Shows what was detected and what came out.
#
# First installs the Debian packages the build needs when some are missing
# (as root; otherwise prints the apt-get line to run).  Builds only umx and
# its add-on, without the tests, in build-demo (the demo preset), so neither
# GoogleTest nor the test tools are needed.
#
# UMX_JOBS sets the build's parallel jobs (default nproc).
# UMX_DEMO_CMAKE_ARGS adds arguments to the configure step, split at blanks
# (CI hides GoogleTest with -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/install_deps.sh demo
read -ra cmake_args <<<"${UMX_DEMO_CMAKE_ARGS:-}"
cmake --preset demo "${cmake_args[@]}" >/dev/null
cmake --build --preset demo -j"${UMX_JOBS:-$(nproc)}" >/dev/null
UMX=$PWD/build-demo/bin/umx

demo=build-demo/demo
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
