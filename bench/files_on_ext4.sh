#!/usr/bin/env bash
# The 10,000 small files on a file system of their own: an ext4 image on a
# loop device, mounted without discard, so that in place is measured
# where replacing a file does not wait for the disk to drop its blocks
# (the root file system of the benchmark machine is mounted with
# "discard").  Called by bench/run.sh; needs root (losetup, mount) and
# mkfs.ext4.
#
# usage: bench/files_on_ext4.sh UMX FILES_DIR WORK_DIR RUNS
#   UMX        the umx to time
#   FILES_DIR  the folder of the small files (bench/run.sh: DATA/files)
#   WORK_DIR   where the image goes (about 1 GiB, removed at the end)
#   RUNS       runs per case after one warm-up (the median is reported)
#
# Prints one line per case as bench/run.sh does, then
#   ext4-figures CP_R DOS2UNIX INPLACE BACKUP BESIDE
# (medians in seconds; DOS2UNIX is "-" where dos2unix is not installed).
set -euo pipefail
UMX=$1
FILES=$(cd "$2" && pwd)
WORK=$3
RUNS=$4

for tool in mkfs.ext4 losetup mount umount hyperfine; do
    command -v "$tool" >/dev/null || { echo "files_on_ext4.sh: $tool is needed" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "files_on_ext4.sh: root is needed (a loop mount)" >&2; exit 1; }

IMAGE=$WORK/ext4-nodiscard.img
MNT=$WORK/ext4-nodiscard
mkdir -p "$MNT"
rm -f "$IMAGE"
truncate -s 1G "$IMAGE"
mkfs.ext4 -q -F -E nodiscard "$IMAGE"
mount -o loop,nodiscard "$IMAGE" "$MNT"
cleanup() {
    cd /
    umount "$MNT" 2>/dev/null || true
    rmdir "$MNT" 2>/dev/null || true
    rm -f "$IMAGE"
}
trap cleanup EXIT
cp -r "$FILES" "$MNT/files"
sync
echo "data: $MNT on $(findmnt -no SOURCE,FSTYPE,OPTIONS -T "$MNT")"

cd "$MNT"
FRESH="rm -rf work copy && cp -r files work && sync"
GONE="rm -rf work copy"
# case NAME COMMAND: sets MEDIAN.
case_time() {
    local csv=$WORK/ext4-$1.csv load
    load=$(cut -d' ' -f1 /proc/loadavg)
    hyperfine --style none --runs "$RUNS" --warmup 1 --prepare "$FRESH" --cleanup "$GONE" \
        --export-csv "$csv" "$2" >/dev/null
    read -r MEDIAN min max < <(awk -F, 'NR == 2 { print $4, $7, $8 }' "$csv")
    rm -f "$csv"
    printf '  %-34s median %8.3f s   (min %.3f, max %.3f)   load %s\n' "$1" "$MEDIAN" "$min" "$max" "$load"
}
case_time ext4_cp_r_files "cp -r work copy"
T_CP=$MEDIAN
T_D2U=-
if command -v dos2unix >/dev/null; then
    case_time ext4_dos2unix_files "dos2unix -q work/*.txt"
    T_D2U=$MEDIAN
fi
declare -A T
for naming in inplace backup beside; do
    case_time "ext4_umx_files_$naming" "$UMX --naming $naming work/*.txt"
    T[$naming]=$MEDIAN
done
echo "ext4-figures $T_CP $T_D2U ${T[inplace]} ${T[backup]} ${T[beside]}"
