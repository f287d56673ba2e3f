#!/bin/bash
# Builds the fuzzers with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time on a copy of
# its seed corpus (the corpora in the repository stay as they are): the
# conversion fuzzer on fuzz/corpus, the resource reader's on
# fuzz/resources_corpus.
#
#   fuzz/run.sh [SECONDS]        each fuzzer's time, default 60
#
# UMX_FUZZ_BUILD names the build folder (default build-fuzz).  A crash
# leaves its input in that folder as FUZZER-crash-* and fails the script;
# replay it with
#   build-fuzz/bin/conversion_fuzzer build-fuzz/conversion_fuzzer-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build=${UMX_FUZZ_BUILD:-$root/build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is missing; install clang" >&2
  exit 2
fi
probe=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$probe" "$work"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
  echo "fuzz/run.sh: clang cannot link libFuzzer; install its runtime," \
       "e.g. apt-get install libclang-rt-dev" >&2
  cat "$probe/log" >&2
  exit 2
fi

# The libraries get coverage counters for libFuzzer, but no tracing of
# compares: the translation loop runs over whole inputs, and tracing each
# of its compares would slow every run down several times over.
lib_flags="-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp"
mkdir -p "$build"
cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$lib_flags" -DCMAKE_CXX_FLAGS="$lib_flags" \
  -DUMX_SANITIZE=address,undefined \
  -DUMX_BUILD_FUZZ=ON -DUMX_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j2 --target conversion_fuzzer resources_fuzzer

# fuzz NAME CORPUS MAX_LEN
fuzz() {
  local corpus="$work/$1"
  mkdir "$corpus"
  cp "$root/fuzz/$2"/* "$corpus"/
  # A fixed seed (UMX_FUZZ_SEED to choose another) makes a CI run
  # repeatable: a failure found there can be had again on any machine.
  "$build/bin/$1" -seed="${UMX_FUZZ_SEED:-20261222}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$3" -len_control=0 -print_final_stats=1 -artifact_prefix="$build/$1-" "$corpus"
}
fuzz conversion_fuzzer corpus 2048
# Room for the resource block of umlautix (2.3 KiB), one of the seeds, and more.
fuzz resources_fuzzer resources_corpus 4096
