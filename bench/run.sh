#!/usr/bin/env bash
# The benchmark: builds the "bench" preset, generates its inputs and times
# umx against iconv, cp and dos2unix.  How to run it and the figures:
# bench/README.md.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/run.sh [--runs N] [--data DIR] [--mb N] [--no-huge] [--huge-mib N]
                    [--keep-huge] [--no-build] [--no-micro] [--own-timer]

Builds the "bench" preset (build-bench/), writes the inputs into DIR
(default build-bench/data; about 500 MB, and 3 GiB more while the large
file's case runs), and times, with N runs each (default 5) after one
warm-up run, reporting the median:

  cp, iconv -f CP437 -t UTF-8 and umx (default mode, --naming beside)
      on the 200 MB code page 437 file
  cp and umx --mode html and --mode pc on the same text in UTF-8
  cp and umx --mode hex on a 50 MB slice of the UTF-8 text
  10,000 code page 437 files of about 2 KB, each run on a fresh copy:
      cp -r, dos2unix in place (where it is installed), and umx in each
      naming (backup, beside, inplace) with the default jobs and with -j 1
      (all files on one command line, expanded by the shell)
  the same 10,000 files on an ext4 image mounted without discard (a loop
      device; root, mkfs.ext4 and hyperfine needed, else left out):
      cp -r, dos2unix, and umx in place, with a backup and beside
      (bench/files_on_ext4.sh)
  umx --detect and umx --survey of the 10,000 files, and the survey's count
      of what a run would convert
  umx with and without its progress line (--no-progress) on a pseudo-
      terminal (script(1)): the 10,000 files beside, and the 200 MB import
  cp and umx --naming beside on a 3 GiB code page 437 file generated for
      the run: --huge-mib N sets its size in MiB, --no-huge leaves the
      case out, --keep-huge keeps the file for the next run
  the Python module (bench/python.py), where Debian's python3 has Dask:
      umlautix.decode of the 200 MB file against bytes.decode('cp437'),
      and examples/dask_convert.py against umx -r -O on the 10,000 files;
      the Dask run on a cluster started once for 1, 2, 4 and all
      processors' workers against umx -r -O -j (bench/dask_scaling.py)

It also reports the peak memory of one more run of each umx case
(umx_peak_rss: resident, and resident anonymous), checks that both
imports are byte for byte iconv's output with the CRs removed and that
every naming converted all 10,000 files, gives the scan's share of the
import and of the HTML export (umx_scan_time: the scan alone on the same
file, mapped as the reader maps it) and the microbenchmarks of the scan
and the translation loop, and ends with PASS or MISS for every target.

Needs Google Benchmark to build:
    apt-get install -y libbenchmark-dev hyperfine dos2unix   # the last two optional
Uses hyperfine when it is installed, else (or with --own-timer) a
repeated timing of its own.  --mb sets the size of the 200 MB file, for
a quick try in another --data DIR; --no-build uses the build in
build-bench/ as it is.  The fresh copies, and the removal of the previous
run's outputs, are made before each run (hyperfine --prepare), outside
the timed part.
EOF
}

RUNS=5
MB=200
BUILD=1
MICRO=1
OWN_TIMER=0
HUGE=1
HUGE_MIB=3072
KEEP_HUGE=0
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/build-bench/data
while [ $# -gt 0 ]; do
    case $1 in
        --runs) RUNS=$2; shift 2 ;;
        --data) DATA=$2; shift 2 ;;
        --mb) MB=$2; shift 2 ;;
        --no-huge) HUGE=0; shift ;;
        --huge-mib) HUGE_MIB=$2; shift 2 ;;
        --keep-huge) KEEP_HUGE=1; shift ;;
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
DOS2UNIX=$(command -v dos2unix || true)

echo
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')   cores: $(nproc)   cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $RUNS + 1 warm-up   timer: $([ -n "$HYPERFINE" ] && echo hyperfine || echo 'own (bash EPOCHREALTIME)')"
# What every figure below depends on: the file system of DATA and how it
# is mounted.  With "discard" each file removed or replaced waits for the
# disk to drop its blocks, which in place pays for every file it converts.
echo "data: $DATA on $(findmnt -no SOURCE,FSTYPE,OPTIONS -T "$DATA" 2>/dev/null || echo 'an unknown file system')"

# time_case NAME PREPARE COMMAND [CLEANUP]: sets MEDIAN (seconds) and
# prints a line with the load average at the case's start.  PREPARE
# readies each run (removes the outputs, makes a fresh copy); CLEANUP
# (default PREPARE) runs after the last one, so that no case sees
# another's outputs (cp -r of files/ must not copy umx's).
time_case() {
    local name=$1 prepare=$2 cmd=$3 cleanup=${4:-$2}
    local min max load
    load=$(cut -d' ' -f1 /proc/loadavg)
    if [ -n "$HYPERFINE" ]; then
        local csv=$OUT/$name.csv
        "$HYPERFINE" --style none --runs "$RUNS" --warmup 1 --prepare "$prepare" \
            --cleanup "$cleanup" --export-csv "$csv" "$cmd" >/dev/null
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
        eval "$cleanup"
        read -r MEDIAN min max < <(printf '%s\n' "${times[@]}" | sort -g |
            awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                      print m, v[1], v[NR] }')
    fi
    printf '  %-34s median %8.3f s   (min %.3f, max %.3f)   load %s\n' "$name" "$MEDIAN" "$min" "$max" "$load"
}

# The targets' verdicts, listed again at the end.
VERDICTS=()
MISSES=0
# verdict NAME FIGURE TARGET HOLDS(1/0)
verdict() {
    local word=PASS line
    [ "$4" = 1 ] || { word=MISS; MISSES=$((MISSES + 1)); }
    line=$(printf '  %-44s %-14s %-18s %s' "$1" "$2" "$3" "$word")
    VERDICTS+=("$line")
    printf '%s\n' "$line"
}

# ratio NAME A B LIMIT: A/B against the target A/B <= LIMIT.
ratio() {
    local r
    r=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
    verdict "$1" "$r" "<= $4" "$(awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN { print a / b <= t ? 1 : 0 }')"
}

# faster NAME A B: A/B against the target A < B.
faster() {
    local r
    r=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
    verdict "$1" "$r" "< 1" "$(awk -v a="$2" -v b="$3" 'BEGIN { print a < b ? 1 : 0 }')"
}

# peak_case NAME PREPARE INPUT_BYTES COMMAND...: peak memory of one run;
# sets PEAK_KIB and ANON_KIB and leaves CMD's standard error (umx's
# summary) in OUT/NAME.stderr.  Checks the resident peak against input + 5 % + 16 MiB.
peak_case() {
    local name=$1 prepare=$2 bytes=$3
    shift 3
    eval "$prepare"
    "$BIN/umx_peak_rss" "$OUT/$name.rss" "$@" >/dev/null 2>"$OUT/$name.stderr" || true
    eval "$prepare"
    local limit
    read -r PEAK_KIB ANON_KIB < "$OUT/$name.rss"
    limit=$(awk -v b="$bytes" 'BEGIN { printf "%d", b * 1.05 / 1024 + 16384 }')
    printf '  %-34s peak RSS %9.1f MB (anonymous %6.1f MB) for %10.3f MB input, limit %.1f MB\n' \
        "$name" "$(awk -v k="$PEAK_KIB" 'BEGIN { print k * 1024 / 1e6 }')" \
        "$(awk -v k="$ANON_KIB" 'BEGIN { print k * 1024 / 1e6 }')" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
        "$(awk -v k="$limit" 'BEGIN { print k * 1024 / 1e6 }')"
    verdict "peak RSS, $name (MB)" "$(awk -v k="$PEAK_KIB" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')" \
        "<= $(awk -v k="$limit" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')" \
        "$([ "$PEAK_KIB" -le "$limit" ] && echo 1 || echo 0)"
}

# body_check NAME EXPECTED RESULT: RESULT must be EXPECTED followed by the
# stamp alone (at most 1 KiB).  EXPECTED may be a pipe (read once).
body_check() {
    local name=$1 expected=$2 result=$3 said size
    said=$(cmp "$expected" "$result" 2>&1 || true)
    size=$(stat -c %s "$result")
    # "cmp: EOF on EXPECTED after byte N, ...": EXPECTED is a prefix of RESULT.
    local body
    body=$(sed -n 's/^cmp: EOF on .* after byte \([0-9]*\).*/\1/p' <<< "$said")
    if [ -n "$body" ] && [ "$(sed -n 's/^cmp: EOF on \([^ ]*\) .*/\1/p' <<< "$said")" = "$expected" ] &&
        [ $((size - body)) -le 1024 ]; then
        echo "  $name: identical ($body bytes, then the stamp)"
        verdict "$name: body = iconv, CR removed" "identical" "identical" 1
    else
        echo "  $name: DIFFERENT: $said"
        verdict "$name: body = iconv, CR removed" "different" "identical" 0
    fi
}

size_of() { stat -c %s "$1"; }

CP437=de-cp437.txt
UTF8=de-utf8.txt
SLICE=de-utf8-50M.txt
HUGE_FILE=de-cp437-huge.txt
WORK=work
# Outputs an interrupted run may have left.
rm -f $CP437-N $UTF8.html ${UTF8}P ${SLICE}h $HUGE_FILE-N files/*.txt-N
rm -rf "$OUT"/files.copy $WORK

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
time_case umx_pc_export "rm -f ${UTF8}P" "$UMX --mode pc --naming beside $UTF8"
T_PC_EXPORT=$MEDIAN

echo
echo "== hex dump: $SLICE ($(size_of $SLICE) bytes)"
time_case cp_slice "rm -f $OUT/slice.copy" "cp $SLICE $OUT/slice.copy"
T_CP_SLICE=$MEDIAN
time_case umx_hex "rm -f ${SLICE}h" "$UMX --mode hex --naming beside $SLICE"
T_HEX=$MEDIAN

# Every case of the small files works on its own fresh copy of files/
# (work/), made before each run: the default naming and in place change
# the files they convert, and the copy's pages are as fresh in the page
# cache for cp -r and dos2unix as for umx.  The copy is written out before
# the run, as the files of an archive are on disk: a copy still in memory
# has no blocks yet, so replacing its files frees none, and a sync in the
# run (umx in place) would write out the copy itself.  One sync before
# each case writes out what the previous cases left.
echo
echo "== 10,000 files of about 2 KB (files/, $(du -sb files | cut -f1) bytes), each run on a fresh copy"
FRESH="rm -rf $WORK $OUT/files.copy && cp -r files $WORK && sync"
GONE="rm -rf $WORK $OUT/files.copy"
sync
time_case cp_r_files "$FRESH" "cp -r $WORK $OUT/files.copy" "$GONE"
T_CP_R=$MEDIAN
T_DOS2UNIX=
if [ -n "$DOS2UNIX" ]; then
    sync
    # In place, its default: each file is written to a temporary file that
    # is renamed over it (no backup, no sync).
    time_case dos2unix_files "$FRESH" "$DOS2UNIX -q $WORK/*.txt" "$GONE"
    T_DOS2UNIX=$MEDIAN
fi
declare -A T_NAMING
for naming in backup beside inplace; do
    for jobs in default 1; do
        opts="--naming $naming"
        [ $jobs = default ] || opts="$opts -j $jobs"
        sync
        time_case "umx_files_${naming}_j$jobs" "$FRESH" "$UMX $opts $WORK/*.txt" "$GONE"
        T_NAMING[$naming-$jobs]=$MEDIAN
    done
done

# The same files where replacing one does not wait for the disk to drop
# its blocks: the root file system here is mounted with "discard".
T_EXT4=()
if [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null && [ -n "$HYPERFINE" ]; then
    echo
    echo "== the 10,000 files on an ext4 image without discard, each run on a fresh copy"
    "$ROOT/bench/files_on_ext4.sh" "$UMX" files "$OUT" "$RUNS" | tee "$OUT/ext4.txt"
    read -r -a T_EXT4 < <(grep '^ext4-figures' "$OUT/ext4.txt" | cut -d' ' -f2-)
else
    echo
    echo "== the 10,000 files on an ext4 image: left out (needs root, mkfs.ext4 and hyperfine)"
fi

echo
echo "== survey against detection of the 10,000 files (neither changes anything)"
time_case umx_detect_files ":" "$UMX --detect files/*.txt"
T_DETECT_FILES=$MEDIAN
time_case umx_survey_files ":" "$UMX --survey files/*.txt"
T_SURVEY_FILES=$MEDIAN
# The survey's count of what would be converted is the run's.
SURVEYED=$("$UMX" --survey --json -o beside files/*.txt | sed 's/.*"to_convert":\([0-9]*\).*/\1/')
verdict "survey of 10,000 files: to convert" "$SURVEYED" "$(ls files | wc -l)" \
    "$([ "$SURVEYED" = "$(ls files | wc -l)" ] && echo 1 || echo 0)"

echo
echo "== progress line on and off, on a pseudo-terminal (script(1); standard output there too)"
# Both under script, so that the terminal and its output cost the same;
# the line is drawn once a run takes more than a second.
ON_TTY="script -qec"
sync
time_case umx_files_beside_tty "$FRESH" "$ON_TTY '$UMX --naming beside $WORK/*.txt' /dev/null" "$GONE"
T_FILES_TTY=$MEDIAN
sync
time_case umx_files_beside_tty_no_progress "$FRESH" \
    "$ON_TTY '$UMX --no-progress --naming beside $WORK/*.txt' /dev/null" "$GONE"
T_FILES_TTY_OFF=$MEDIAN
time_case umx_import_tty "rm -f $CP437-N" "$ON_TTY '$UMX --naming beside $CP437' /dev/null"
T_IMPORT_TTY=$MEDIAN
time_case umx_import_tty_no_progress "rm -f $CP437-N" \
    "$ON_TTY '$UMX --no-progress --naming beside $CP437' /dev/null"
T_IMPORT_TTY_OFF=$MEDIAN

if [ $HUGE = 1 ]; then
    echo
    # Generated for the run (a few seconds), not kept with the inputs.
    if [ ! -f $HUGE_FILE ] || [ "$(cat $HUGE_FILE.size 2>/dev/null)" != "$HUGE_MIB MiB" ]; then
        rm -f $HUGE_FILE $HUGE_FILE.size
        "$BIN/umx_bench_gen" --cp437 $HUGE_FILE --mib "$HUGE_MIB"
        echo "$HUGE_MIB MiB" > $HUGE_FILE.size
    fi
    echo "== import of a large file: $HUGE_FILE ($(size_of $HUGE_FILE) bytes, code page 437, CR LF)"
    sync
    time_case cp_huge "rm -f $OUT/huge.copy" "cp $HUGE_FILE $OUT/huge.copy"
    T_CP_HUGE=$MEDIAN
    time_case umx_huge "rm -f $HUGE_FILE-N" "$UMX --naming beside $HUGE_FILE"
    T_HUGE=$MEDIAN
fi

echo
echo "== peak memory (one more run each) and what the runs converted"
peak_case umx_import "rm -f $CP437-N" "$(size_of $CP437)" "$UMX" --naming beside $CP437
peak_case umx_html "rm -f $UTF8.html" "$(size_of $UTF8)" "$UMX" --mode html --naming beside $UTF8
peak_case umx_hex "rm -f ${SLICE}h" "$(size_of $SLICE)" "$UMX" --mode hex --naming beside $SLICE
# One file is held per job at a time: the limit is that of the largest
# file (it stays far below).
LARGEST=$(stat -c %s files/*.txt | sort -n | tail -1)
FILE_COUNT=$(ls files | wc -l)
for naming in backup beside inplace; do
    peak_case "umx_files_$naming" "$FRESH" "$LARGEST" sh -c "exec $UMX --naming $naming $WORK/*.txt"
    summary=$(tail -1 "$OUT/umx_files_$naming.stderr")
    echo "  $summary"
    verdict "10,000 files, $naming: all converted" \
        "$(sed -n 's/^umx: \([0-9]*\) converted.*/\1/p' <<< "$summary")" "$FILE_COUNT" \
        "$([ "$summary" = "umx: $FILE_COUNT converted, 0 skipped, 0 failed" ] && echo 1 || echo 0)"
done
eval "$GONE"
if [ $HUGE = 1 ]; then
    peak_case umx_huge "rm -f $HUGE_FILE-N" "$(size_of $HUGE_FILE)" "$UMX" --naming beside $HUGE_FILE
    # Heap, stacks and private copies; the mapped file's own pages are
    # not counted.  64 MB = 64 * 10^6 bytes.
    verdict "peak anonymous, umx_huge (MB)" "$(awk -v k="$ANON_KIB" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')" \
        "<= 64.0" "$(awk -v k="$ANON_KIB" 'BEGIN { print k * 1024 <= 64e6 ? 1 : 0 }')"
fi

echo
echo "== check: the imports' bodies against iconv (CR removed)"
"$UMX" --naming beside $CP437 >/dev/null 2>&1
iconv -f CP437 -t UTF-8 $CP437 | tr -d '\r' > "$OUT/cp437.iconv-lf"
body_check "import" "$OUT/cp437.iconv-lf" $CP437-N
rm -f $CP437-N "$OUT"/*.copy "$OUT"/*.iconv "$OUT"/*.iconv-lf
if [ $HUGE = 1 ]; then
    # Compared as iconv writes it, without keeping a second large file.
    "$UMX" --naming beside $HUGE_FILE >/dev/null 2>&1
    mkfifo "$OUT/huge.iconv-lf"
    iconv -f CP437 -t UTF-8 $HUGE_FILE | tr -d '\r' > "$OUT/huge.iconv-lf" &
    body_check "large import" "$OUT/huge.iconv-lf" $HUGE_FILE-N
    wait || true
    rm -f "$OUT/huge.iconv-lf" $HUGE_FILE-N
    [ $KEEP_HUGE = 1 ] || rm -f $HUGE_FILE $HUGE_FILE.size
fi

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
for pair in "import:$CP437:$T_UMX" "html export:$UTF8:$T_HTML"; do
    IFS=: read -r what file total <<< "$pair"
    scan=$("$BIN/umx_scan_time" "$file" 7)
    printf '  %-34s %6.3f s of %6.3f s\n' "scan of $file" "$scan" "$total"
    verdict "scan share, $what (%)" "$(awk -v s="$scan" -v t="$total" 'BEGIN { printf "%.1f", 100 * s / t }')" \
        "< 10" "$(awk -v s="$scan" -v t="$total" 'BEGIN { print s < t / 10 ? 1 : 0 }')"
done

# The Python module's cases, where the bench build has it and Debian's
# python3 has Dask (python3-distributed).
PY_MODULE=$ROOT/build-bench/python
T_PY_DECODE=
if [ -d "$PY_MODULE/umlautix" ] && /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
    PYTHONPATH=$PY_MODULE /usr/bin/python3 "$ROOT/bench/python.py" --cp437 "$CP437" \
        --files files --umx "$UMX" --out "$OUT" --runs "$RUNS" | tee "$OUT/python.txt"
    read -r _ T_PY_DECODE T_PY_DETECTED T_PY_CP437 T_PY_DASK T_PY_UMX PY_FILES \
        < <(grep '^python-figures' "$OUT/python.txt")
    # The Dask run on a cluster started once for each number of workers,
    # against umx -r -O -j on the same files.
    PYTHONPATH=$PY_MODULE /usr/bin/python3 "$ROOT/bench/dask_scaling.py" --files files \
        --umx "$UMX" --out "$OUT" --workers "1,2,4,$(nproc)" 2>/dev/null | tee "$OUT/dask.txt"
    read -r _ T_DASK_UMX DASK_RUNS < <(grep '^dask-figures' "$OUT/dask.txt")
else
    echo
    echo "== Python: left out (no module in $PY_MODULE, or no python3-distributed)"
fi

echo
echo "== ratios (medians of this run)"
ratio "import: umx / cp" "$T_UMX" "$T_CP" 1.3
ratio "import: umx / iconv" "$T_UMX" "$T_ICONV" 0.35
ratio "html export: umx / cp" "$T_HTML" "$T_CP_UTF8" 2
ratio "pc export: umx / cp" "$T_PC_EXPORT" "$T_CP_UTF8" 1.5
ratio "hex dump: umx / cp" "$T_HEX" "$T_CP_SLICE" 2
ratio "10,000 files, beside: umx / cp -r" "${T_NAMING[beside-default]}" "$T_CP_R" 1.2
ratio "10,000 files, backup: umx / cp -r" "${T_NAMING[backup-default]}" "$T_CP_R" 1.2
ratio "10,000 files, inplace: umx / cp -r" "${T_NAMING[inplace-default]}" "$T_CP_R" 2.5
if [ -n "$T_DOS2UNIX" ]; then
    for naming in backup beside inplace; do
        faster "10,000 files, $naming: umx / dos2unix" "${T_NAMING[$naming-default]}" "$T_DOS2UNIX"
    done
    for naming in backup beside; do
        faster "10,000 files, $naming -j 1: umx / dos2unix" "${T_NAMING[$naming-1]}" "$T_DOS2UNIX"
    done
    # No target: in place one file at a time waits for each file's sync.
    printf '  %-44s %-14s\n' "10,000 files, inplace -j 1: umx / dos2unix" \
        "$(awk -v a="${T_NAMING[inplace-1]}" -v b="$T_DOS2UNIX" 'BEGIN { printf "%.2f", a / b }')"
    printf '  %-44s %-14s\n' "10,000 files: dos2unix / cp -r" \
        "$(awk -v a="$T_DOS2UNIX" -v b="$T_CP_R" 'BEGIN { printf "%.2f", a / b }')"
else
    echo "  (dos2unix is not installed: its comparisons are left out)"
fi
for naming in backup beside inplace; do
    printf '  %-44s %-14s\n' "10,000 files, $naming -j 1: umx / cp -r" \
        "$(awk -v a="${T_NAMING[$naming-1]}" -v b="$T_CP_R" 'BEGIN { printf "%.2f", a / b }')"
done
if [ ${#T_EXT4[@]} = 5 ]; then
    # cp -r, dos2unix, in place, backup, beside
    ratio "ext4 image, inplace: umx / cp -r" "${T_EXT4[2]}" "${T_EXT4[0]}" 2
    ratio "ext4 image, backup: umx / cp -r" "${T_EXT4[3]}" "${T_EXT4[0]}" 1.2
    [ "${T_EXT4[1]}" = - ] || faster "ext4 image, inplace: umx / dos2unix" "${T_EXT4[2]}" "${T_EXT4[1]}"
    printf '  %-44s %-14s\n' "ext4 image, beside: umx / cp -r" \
        "$(awk -v a="${T_EXT4[4]}" -v b="${T_EXT4[0]}" 'BEGIN { printf "%.2f", a / b }')"
fi
[ $HUGE = 1 ] && ratio "large import: umx / cp" "$T_HUGE" "$T_CP_HUGE" 1.3
ratio "10,000 files: survey / --detect" "$T_SURVEY_FILES" "$T_DETECT_FILES" 1.0
ratio "10,000 files: progress on / off" "$T_FILES_TTY" "$T_FILES_TTY_OFF" 1.02
ratio "import: progress on / off" "$T_IMPORT_TTY" "$T_IMPORT_TTY_OFF" 1.02
if [ -n "$T_PY_DECODE" ]; then
    faster "decode 'pc': umlautix / bytes.decode" "$T_PY_DECODE" "$T_PY_CP437"
    printf '  %-44s %-14s\n' "decode, detected: umlautix / bytes.decode" \
        "$(awk -v a="$T_PY_DETECTED" -v b="$T_PY_CP437" 'BEGIN { printf "%.2f", a / b }')"
    # No target: one task a file on a local cluster against one process.
    printf '  %-44s %-14s\n' "files/s: dask_convert.py / umx -r -O" \
        "$(awk -v a="$T_PY_DASK" -v b="$T_PY_UMX" -v n="$PY_FILES" \
            'BEGIN { printf "%.0f / %.0f", n / a, n / b }')"
    if [ -n "$T_DASK_UMX" ]; then
        T_DASK_MOST=${DASK_RUNS##*:}
        ratio "10,000 files: Dask, $(nproc) workers / umx -r -O -j" "$T_DASK_MOST" "$T_DASK_UMX" 3
    fi
fi

echo
echo "== targets ($MISSES missed)"
printf '%s\n' "${VERDICTS[@]}"
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
