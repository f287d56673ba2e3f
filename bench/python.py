#!/usr/bin/python3
"""The Python module's cases of the benchmark (bench/run.sh runs it):

  umlautix.decode of the code page 437 file, source stated and detected,
      against Python's own bytes.decode("cp437"), in the same process;
      then, in 7 runs that alternate the two, decode(data, 'pc') of that
      file and of a 24-byte text (a call timed over many) against
      bytes.decode('cp437'), and encode(text, 'pc') of the large text
      against str.encode('cp437', 'replace'): min, median and max of each,
      and the peak memory of the large decode against its result's size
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


def dask_example():
    """examples/dask_convert.py as a module, for its convert_on_cluster."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("dask_convert",
                                                  ROOT / "examples" / "dask_convert.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    return example


def alternating(runs: int, first, second) -> tuple[list, list]:
    """The seconds of `first` and `second`, run one after the other `runs`
    times, so that a noisy moment of the machine falls on both."""
    a, b = [], []
    for _ in range(runs):
        for work, times in ((first, a), (second, b)):
            t0 = time.perf_counter()
            work()
            times.append(time.perf_counter() - t0)
    return a, b


def spread(name: str, times: list, scale: float = 1.0, unit: str = "s") -> None:
    print(f"  {name:<34} min {min(times) * scale:9.3f}  median "
          f"{statistics.median(times) * scale:9.3f}  max {max(times) * scale:9.3f} {unit}",
          flush=True)


def peak_of_decode(path: Path) -> tuple[int, int]:
    """Peak resident memory (bytes) of a process that reads `path` and
    decodes it once, less the same process without the decode; and the
    size of the str it makes."""
    code = ("import sys, umlautix\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "text = umlautix.decode(data, 'pc') if sys.argv[2] == '1' else ''\n"
            "peak = [l for l in open('/proc/self/status') if l.startswith('VmHWM')][0]\n"
            "print(int(peak.split()[1]) * 1024, sys.getsizeof(text))\n")
    peaks = []
    for decode in ("0", "1"):
        out = subprocess.run([sys.executable, "-c", code, str(path), decode], check=True,
                             capture_output=True, text=True).stdout.split()
        peaks.append((int(out[0]), int(out[1])))
    return peaks[1][0] - peaks[0][0], peaks[1][1]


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

    print(f"\n== Python: decode, 7 runs alternating with bytes.decode('cp437')")
    big_ours, big_python = alternating(7, lambda: umlautix.decode(data, "pc"),
                                       lambda: data.decode("cp437"))
    spread(f"decode(data, 'pc'), {len(data) >> 20} MiB", big_ours)
    spread(f"data.decode('cp437'), {len(data) >> 20} MiB", big_python)
    faster = sum(o < p for o, p in zip(big_ours, big_python))
    print(f"  decode faster than bytes.decode in {faster} of 7 runs", flush=True)
    text = umlautix.decode(data, "pc")
    del data
    enc_ours, enc_python = alternating(7, lambda: umlautix.encode(text, "pc"),
                                       lambda: text.encode("cp437", "replace"))
    spread(f"encode(text, 'pc'), {len(text) >> 20} Mi characters", enc_ours)
    spread(f"text.encode('cp437', 'replace')", enc_python)
    faster = sum(o < p for o, p in zip(enc_ours, enc_python))
    print(f"  encode faster than str.encode in {faster} of 7 runs", flush=True)
    del text
    small = b"Gr\x81\xe1e aus M\x81nchen!\r\n!!!!"  # 24 bytes of code page 437
    calls = 20000
    small_ours, small_python = alternating(
        7, lambda: [umlautix.decode(small, "pc") for _ in range(calls)],
        lambda: [small.decode("cp437") for _ in range(calls)])
    spread(f"decode(text, 'pc'), {len(small)} bytes", small_ours, 1e6 / calls, "us")
    spread(f"text.decode('cp437'), {len(small)} bytes", small_python, 1e6 / calls, "us")
    print(f"  ratio of the medians: {statistics.median(small_ours) / statistics.median(small_python):.1f}x",
          flush=True)
    peak, size = peak_of_decode(args.cp437)
    print(f"  peak memory of decode: {peak / size:.2f}x its result ({size >> 20} MiB)", flush=True)

    count = sum(1 for p in args.files.iterdir() if p.is_file())
    print(f"\n== Python: {count} files of {args.files} into a new folder")
    out = args.out / "python-out"
    gone = lambda: shutil.rmtree(out, ignore_errors=True)
    script = [sys.executable, str(ROOT / "examples" / "dask_convert.py"), "-O", str(out),
              str(args.files)]
    t_dask = timed(args.runs, gone, lambda: subprocess.run(script, check=True,
                                                           stderr=subprocess.DEVNULL))
    report("dask_convert.py -O (local cluster)", t_dask, f"   {count / t_dask:9.0f} files/s")
    # The run itself against a cluster that is running already, as a
    # deployment's is: without the start of an interpreter, of Dask's
    # imports and of the workers, which a process of its own pays each time.
    from dask.distributed import LocalCluster
    example = dask_example()
    with LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True,
                      dashboard_address=None, host="127.0.0.1") as cluster:
        t_dask_running = timed(args.runs, lambda: (gone(), out.mkdir()),
                               lambda: example.convert_on_cluster([str(args.files)], str(out),
                                                                  cluster.scheduler_address))
    report("convert_on_cluster (running cluster)", t_dask_running,
           f"   {count / t_dask_running:9.0f} files/s")
    t_umx = timed(args.runs, lambda: (gone(), out.mkdir()),
                  lambda: subprocess.run([args.umx, "-q", "-r", "-O", str(out), str(args.files)],
                                         check=True, stderr=subprocess.DEVNULL))
    report("umx -r -O", t_umx, f"   {count / t_umx:9.0f} files/s")
    gone()
    print(f"python-figures {t_decode} {t_detected} {t_python} {t_dask} {t_umx} {count}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
