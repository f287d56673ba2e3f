#!/usr/bin/env bash
# The benchmark: builds the "bench" preset, generates its inputs and times
# umx against iconv and cp.  How to run it and the figures: bench/README.md.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/run.sh [--runs N] [--data DIR] [--mb N] [--no-build] [--no-micro] [--own-timer]

Builds the "bench" preset (build-bench/), writes the inputs into DIR
(default build-bench/data; about 500 MB), and times, with N runs each
(default 5) after one warm-up run, reporting the median:

  cp, iconv -f CP437 -t UTF-8 and umx (default mode, --naming beside)
      on the 200 MB code page 437 file
  cp and umx --mode html on the same text in UTF-8
  cp and umx --mode hex on a 50 MB slice of the UTF-8 text
  cp -r and one umx run over a folder of 10,000 files of about 2 KB
      (all files in one command line, expanded by the shell)

and the peak resident memory of each umx run (one extra run under
umx_peak_rss), the ratios umx/cp and umx/iconv against the targets, and
the microbenchmarks of the detection scan and the translation loop, and
the scan's share of the import and of the HTML export (umx_scan_time:
the scan alone on the same file, mapped as the reader maps it).

Needs Google Benchmark to build:
    apt-get install -y libbenchmark-dev hyperfine   # hyperfine optional
Uses hyperfine when it is installed, else (or with --own-timer) a
repeated timing of its own.  --mb sets the size of the large file
(default 200), for a quick try in another --data DIR; --no-build uses
the build in build-bench/ as it is.  The outputs of a previous run are
removed before each run (hyperfine --prepare), outside the timed part.
EOF
}

RUNS=5
MB=200
BUILD=1
MICRO=1
OWN_TIMER=0
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/build-bench/data
while [ $# -gt 0 ]; do
    case $1 in
        --runs) RUNS=$2; shift 2 ;;
        --data) DATA=$2; shift 2 ;;
        --mb) MB=$2; shift 2 ;;
        --no-build) BUILD=0; shift ;;
        --no-micro) MICRO=0; shift ;;
        --own-timer) OWN_TIMER=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done

BIN=$ROOT/build-bench/bin
if [ $BUILD = 1 ]; then
    configure_log=$(mktemp)
    if ! (cd "$ROOT" && cmake --preset bench) >"$configure_log" 2>&1; then
        cat "$configure_log" >&2
        # find_package(benchmark) in bench/CMakeLists.txt names these files.
        if grep -q 'benchmarkConfig\|Findbenchmark' "$configure_log"; then
            echo "run.sh: Google Benchmark is missing; install it with" >&2
            echo "    apt-get install -y libbenchmark-dev hyperfine   # hyperfine optional" >&2
        fi
        rm -f "$configure_log"
        exit 1
    fi
    rm -f "$configure_log"
    (cd "$ROOT" && cmake --build --preset bench -j2 >/dev/null)
fi
for tool in umx umx_bench_gen umx_peak_rss umx_microbench umx_scan_time; do
    [ -x "$BIN/$tool" ] || { echo "run.sh: $BIN/$tool missing (build first)" >&2; exit 1; }
done
command -v iconv >/dev/null || { echo "run.sh: iconv is needed" >&2; exit 1; }

mkdir -p "$DATA"
"$BIN/umx_bench_gen" "$DATA" --mb "$MB" --files 10000
DATA=$(cd "$DATA" && pwd)
OUT=$DATA/out
mkdir -p "$OUT"
cd "$DATA"

HYPERFINE=$(command -v hyperfine || true)
[ $OWN_TIMER = 1 ] && HYPERFINE=
UMX=$BIN/umx

echo
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')   cores: $(nproc)   cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $RUNS + 1 warm-up   timer: ${HYPERFINE:+hyperfine}${HYPERFINE:-own (bash EPOCHREALTIME)}"

# time_case NAME PREPARE COMMAND: sets MEDIAN (seconds) and prints a line.
# PREPARE removes the outputs before each run; they are removed after the
# last one too, so that no case sees another's outputs (cp -r of files/
# must not copy umx's).
time_case() {
    local name=$1 prepare=$2 cmd=$3
    local min max
    if [ -n "$HYPERFINE" ]; then
        local csv=$OUT/$name.csv
        "$HYPERFINE" --style none --runs "$RUNS" --warmup 1 --prepare "$prepare" \
            --cleanup "$prepare" --export-csv "$csv" "$cmd" >/dev/null
        # command,mean,stddev,median,user,system,min,max
        read -r MEDIAN min max < <(awk -F, 'NR == 2 { print $4, $7, $8 }' "$csv")
    else
        local times=() r t0 t1
        for ((r = 0; r <= RUNS; r++)); do
            eval "$prepare"
            t0=$EPOCHREALTIME
            eval "$cmd" >/dev/null 2>&1
            t1=$EPOCHREALTIME
            [ $r -gt 0 ] && times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
        done
        eval "$prepare"
        read -r MEDIAN min max < <(printf '%s\n' "${times[@]}" | sort -g |
            awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                      print m, v[1], v[NR] }')
    fi
    printf '  %-34s median %8.3f s   (min %.3f, max %.3f)\n' "$name" "$MEDIAN" "$min" "$max"
}

# peak_case NAME PREPARE INPUT_BYTES COMMAND...: peak RSS of one run.
peak_case() {
    local name=$1 prepare=$2 bytes=$3
    shift 3
    eval "$prepare"
    "$BIN/umx_peak_rss" "$OUT/$name.rss" "$@" >/dev/null 2>&1
    eval "$prepare"
    local kib limit
    kib=$(cat "$OUT/$name.rss")
    limit=$(awk -v b="$bytes" 'BEGIN { printf "%d", b * 1.05 / 1024 + 16384 }')
    printf '  %-34s peak RSS %8.1f MB for %9.3f MB input (limit %.1f MB) %s\n' "$name" \
        "$(awk -v k="$kib" 'BEGIN { print k * 1024 / 1e6 }')" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
        "$(awk -v k="$limit" 'BEGIN { print k * 1024 / 1e6 }')" \
        "$([ "$kib" -le "$limit" ] && echo ok || echo OVER)"
}

# ratio NAME A B TARGET: prints A/B against the target ("-" for none).
ratio() {
    awk -v n="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
        r = a / b
        verdict = t == "-" ? "" : (r <= t ? "ok (target <= " t ")" : "MISSED (target <= " t ")")
        printf "  %-34s %6.2f   %s\n", n, r, verdict }'
}

size_of() { stat -c %s "$1"; }

CP437=de-cp437.txt
UTF8=de-utf8.txt
SLICE=de-utf8-50M.txt
# Outputs an interrupted run may have left.
rm -f $CP437-N $UTF8.html ${SLICE}h files/*.txt-N
rm -rf "$OUT"/files.copy

echo
echo "== import: $CP437 ($(size_of $CP437) bytes, code page 437, CR LF)"
time_case cp_cp437 "rm -f $OUT/cp437.copy" "cp $CP437 $OUT/cp437.copy"
T_CP=$MEDIAN
time_case iconv_cp437 "rm -f $OUT/cp437.iconv" "iconv -f CP437 -t UTF-8 $CP437 > $OUT/cp437.iconv"
T_ICONV=$MEDIAN
time_case umx_import "rm -f $CP437-N" "$UMX --naming beside $CP437"
T_UMX=$MEDIAN

echo
echo "== html export: $UTF8 ($(size_of $UTF8) bytes, UTF-8, LF)"
time_case cp_utf8 "rm -f $OUT/utf8.copy" "cp $UTF8 $OUT/utf8.copy"
T_CP_UTF8=$MEDIAN
time_case umx_html "rm -f $UTF8.html" "$UMX --mode html --naming beside $UTF8"
T_HTML=$MEDIAN

echo
echo "== hex dump: $SLICE ($(size_of $SLICE) bytes)"
time_case cp_slice "rm -f $OUT/slice.copy" "cp $SLICE $OUT/slice.copy"
T_CP_SLICE=$MEDIAN
time_case umx_hex "rm -f ${SLICE}h" "$UMX --mode hex --naming beside $SLICE"
T_HEX=$MEDIAN

echo
echo "== 10,000 files of about 2 KB (files/, $(du -sb files | cut -f1) bytes)"
time_case cp_r_files "rm -rf $OUT/files.copy" "cp -r files $OUT/files.copy"
T_CP_R=$MEDIAN
time_case umx_files "rm -f files/*.txt-N" "$UMX --naming beside files/*.txt"
T_FILES=$MEDIAN

echo
echo "== ratios"
ratio "import: umx / cp" "$T_UMX" "$T_CP" 1.3
ratio "import: umx / iconv" "$T_UMX" "$T_ICONV" 1
ratio "html export: umx / cp" "$T_HTML" "$T_CP_UTF8" 2
ratio "hex dump: umx / cp" "$T_HEX" "$T_CP_SLICE" 2
ratio "10,000 files: umx / cp -r" "$T_FILES" "$T_CP_R" 3

echo
echo "== peak memory (one more run each)"
peak_case umx_import "rm -f $CP437-N" "$(size_of $CP437)" "$UMX" --naming beside $CP437
peak_case umx_html "rm -f $UTF8.html" "$(size_of $UTF8)" "$UMX" --mode html --naming beside $UTF8
peak_case umx_hex "rm -f ${SLICE}h" "$(size_of $SLICE)" "$UMX" --mode hex --naming beside $SLICE
# The files are held one at a time: the limit is that of the largest.
peak_case umx_files "rm -f files/*.txt-N" "$(stat -c %s files/*.txt | sort -n | tail -1)" \
    "$UMX" --naming beside files/*.txt

echo
echo "== check: the import's body against iconv (CR removed)"
"$UMX" --naming beside $CP437 >/dev/null 2>&1
iconv -f CP437 -t UTF-8 $CP437 | tr -d '\r' > "$OUT/cp437.iconv-lf"
if cmp -s -n "$(size_of "$OUT/cp437.iconv-lf")" "$OUT/cp437.iconv-lf" "$CP437-N"; then
    echo "  identical"
else
    echo "  DIFFERENT"
fi
rm -f $CP437-N "$OUT"/*.copy "$OUT"/*.iconv "$OUT"/*.iconv-lf
rm -rf "$OUT"/files.copy

if [ $MICRO = 1 ]; then
    echo
    echo "== microbenchmarks (16 MB buffers; x_memcpy = time / memcpy of the same buffer)"
    "$BIN/umx_microbench" --benchmark_min_time=0.5 --benchmark_format=csv \
        2>/dev/null > "$OUT/micro.csv"
    # name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...,x_memcpy
    awk -F, 'NR > 1 { gsub(/"/, "", $1);
                      printf "  %-30s %8.0f MB/s   x_memcpy %6.2f\n", $1, $6 / 1e6, $NF }' \
        "$OUT/micro.csv"
fi

echo
echo "== detection scan as a share of the whole run (the scan alone on the same file, median of 7)"
for pair in "$CP437:$T_UMX" "$UTF8:$T_HTML"; do
    IFS=: read -r file total <<< "$pair"
    scan=$("$BIN/umx_scan_time" "$file" 7)
    awk -v s="$scan" -v t="$total" -v f="$file" 'BEGIN {
        printf "  %-34s %6.3f s of %6.3f s = %4.1f %%   %s\n", "scan of " f, s, t, 100 * s / t,
               s < t / 10 ? "ok (target < 10 %)" : "MISSED (target < 10 %)" }'
done

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
