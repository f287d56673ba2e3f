#!/bin/bash
# Builds everything and runs the whole test suite.
#
# UMX_JOBS sets the parallel jobs of the build and the tests (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install_deps.sh tests
jobs=${UMX_JOBS:-$(nproc)}
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"
