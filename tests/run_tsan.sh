#!/bin/bash
# Builds the tests labelled "threads" (loopers and windows with their own
# threads, the batch run with its status window, umx running the add-on
# on a thread of its own) under ThreadSanitizer and runs them.  Only those
# tests and what they run are built, in the tsan preset's folder.
#
# UMX_JOBS sets the build's parallel jobs (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${UMX_JOBS:-$(nproc)}

cmake --preset tsan >/dev/null
# The executables of the tests labelled threads, listed by the configure
# step in the tsan preset's folder (cmake/UmxTesting.cmake).
mapfile -t tests < <(grep . build-tsan/tests/threads_tests.txt || true)
if [ ${#tests[@]} -eq 0 ]; then
  echo "tests/run_tsan.sh: no test carries the label threads" >&2
  exit 1
fi
echo "thread tests: ${tests[*]}"
cmake --build --preset tsan -j"$jobs" --target umx umlautix-addon "${tests[@]}"
# A report fails the test at once; children (umx) inherit the options.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --preset tsan -L threads -j"$jobs"
