#!/usr/bin/python3
"""examples/dask_convert.py on one host against umx -r -O -j: the run of a
tree of small files on a LocalCluster started once for each number of
workers (as docs/python.md starts one), so that what is timed is the run
a deployment's cluster makes, not the cluster's start.

    dask_scaling.py --umx UMX --out DIR [--files DIR] [--workers 1,2,4,8] [--runs N]

Without --files it writes 10,000 code page 437 files of about 2 KB into
DIR/files (bench/run.sh's small files are of that kind).  Each case: one
warm-up run, then N timed runs (default 3), the median; each run into a
new folder.  Prints a table and, last, the line
    dask-figures UMX_R_O_J WORKERS:SECONDS ...
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

from python import dask_example, timed  # bench/python.py, beside this file

# Words of German prose with its letters, in code page 437.
WORDS = [w.encode("cp437") for w in (
    "Grüße aus München über die Straße hinaus größer Bäcker Öl Übung "
    "schön früh während Mädchen fährt Tür hören Fuß Käse süß Löwe Äpfel "
    "und der die das ein eine mit auf für nicht sich auch noch nach wird").split()]


def make_files(folder: Path, count: int) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(1)
    for i in range(count):
        lines = []
        size = 0
        while size < 2000:
            line = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 12))) + b"\r\n"
            lines.append(line)
            size += len(line)
        (folder / f"f{i:05d}.txt").write_bytes(b"".join(lines))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--umx", required=True)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--files", type=Path)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    files = args.files or args.out / "files"
    if not args.files and not files.exists():
        make_files(files, 10000)
    count = sum(1 for p in files.iterdir() if p.is_file())
    size = sum(p.stat().st_size for p in files.iterdir() if p.is_file())
    out = args.out / "dask-out"

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()

    example = dask_example()
    from dask.distributed import LocalCluster

    print(f"== {count} files ({size} bytes) of {files}, {os.cpu_count()} processors, "
          f"load {os.getloadavg()[0]:.1f}")
    t_umx = timed(args.runs, fresh, lambda: subprocess.run(
        [args.umx, "-q", "-r", "-j", "0", "-O", str(out), str(files)], check=True))
    print(f"  {'umx -r -O -j 0':<36} {t_umx:8.3f} s {count / t_umx:9.0f} files/s")
    figures = []
    for workers in (int(w) for w in args.workers.split(",")):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None, host="127.0.0.1") as cluster:
            t = timed(args.runs, fresh, lambda: example.convert_on_cluster(
                [str(files)], str(out), cluster.scheduler_address))
        figures.append(f"{workers}:{t:.3f}")
        print(f"  {f'convert_on_cluster, {workers} workers':<36} {t:8.3f} s "
              f"{count / t:9.0f} files/s  {t / t_umx:5.1f} x umx", flush=True)
    shutil.rmtree(out, ignore_errors=True)
    print(f"  load after: {os.getloadavg()[0]:.1f}")
    print("dask-figures", f"{t_umx:.3f}", *figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
