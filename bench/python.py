#!/usr/bin/python3
"""The Python module's cases of the benchmark (bench/run.sh runs it):

  umlautix.decode of the code page 437 file, source stated and detected,
      against Python's own bytes.decode("cp437"), in the same process
  examples/dask_convert.py on a LocalCluster (one worker a processor)
      over the small files, against umx -r -O on the same files: files
      per second

    python.py --cp437 FILE --files DIR --umx UMX --out DIR [--runs N]

Each case: one warm-up run, then N timed runs (default 5), the median.
The last line of standard output gives the medians for run.sh:
    python-figures DECODE DECODE_DETECTED CP437_DECODE DASK UMX_R_O FILES
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import umlautix

ROOT = Path(__file__).resolve().parent.parent


def timed(runs: int, prepare, work) -> float:
    times = []
    for r in range(runs + 1):
        prepare()
        t0 = time.perf_counter()
        work()
        t1 = time.perf_counter()
        if r:
            times.append(t1 - t0)
    return statistics.median(times)


def report(name: str, seconds: float, extra: str = "") -> None:
    print(f"  {name:<34} median {seconds:8.3f} s{extra}", flush=True)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--cp437", required=True, type=Path)
    ap.add_argument("--files", required=True, type=Path)
    ap.add_argument("--umx", required=True)
    ap.add_argument("--out", required=True, type=Path)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    nothing = lambda: None

    data = args.cp437.read_bytes()
    print(f"\n== Python: decode of {args.cp437.name} ({len(data)} bytes, code page 437)")
    t_decode = timed(args.runs, nothing, lambda: umlautix.decode(data, "pc"))
    report("umlautix.decode(data, 'pc')", t_decode)
    t_detected = timed(args.runs, nothing, lambda: umlautix.decode(data))
    report("umlautix.decode(data)", t_detected)
    t_python = timed(args.runs, nothing, lambda: data.decode("cp437"))
    report("data.decode('cp437')", t_python)
    del data

    count = sum(1 for p in args.files.iterdir() if p.is_file())
    print(f"\n== Python: {count} files of {args.files} into a new folder")
    out = args.out / "python-out"
    gone = lambda: shutil.rmtree(out, ignore_errors=True)
    script = [sys.executable, str(ROOT / "examples" / "dask_convert.py"), "-O", str(out),
              str(args.files)]
    t_dask = timed(args.runs, gone, lambda: subprocess.run(script, check=True,
                                                           stderr=subprocess.DEVNULL))
    report("dask_convert.py -O (local cluster)", t_dask, f"   {count / t_dask:9.0f} files/s")
    t_umx = timed(args.runs, lambda: (gone(), out.mkdir()),
                  lambda: subprocess.run([args.umx, "-q", "-r", "-O", str(out), str(args.files)],
                                         check=True, stderr=subprocess.DEVNULL))
    report("umx -r -O", t_umx, f"   {count / t_umx:9.0f} files/s")
    gone()
    print(f"python-figures {t_decode} {t_detected} {t_python} {t_dask} {t_umx} {count}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
