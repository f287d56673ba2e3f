#!/usr/bin/python3
"""Converts trees and files on a Dask cluster, as `umx -r -O DIR` does on
one machine: one task a batch of files (about 64 MB of them, fewer where
the workers would otherwise wait), each file through the umlautix
module, every result written below DIR (the tree below each named folder
mirrored there, a named file's result directly in DIR), the sources
untouched; what is passed over is copied into DIR as it is.

    dask_convert.py -O DIR [--scheduler ADDRESS] [--workers N] PATH...

Without --scheduler it starts a LocalCluster of N worker processes
(default: as many as there are processors) on this machine.  With one,
every worker must see PATH and DIR at the same place (a shared file
system) and import umlautix.  Prints each file passed over or failed on
standard error as umx does, then umx's summary line; exits 0 when no
file failed, else 1 (2 for a usage error).

The files are chosen by umx's own rules for -r -O, through the library's
walk (umlautix.walk): folders walked in sorted order, no symbolic link
followed, no other file system entered, DIR not walked into; links,
special and empty files, set-ID files, backups (NAME-BAK), umx's
temporary files and files whose result is in DIR before the run passed
over with their reason.  The conversion passes over binary files,
converted files, text in which no German letter tells the source and
UTF-8 it would only stamp, as umx does.
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import stat
import sys
from collections import Counter
from typing import NamedTuple, Optional

import umlautix

# A batch's bytes at most; with fewer files than that per worker, a
# quarter of a worker's share, so that every worker has work.
BATCH_BYTES = 64 << 20


class Task(NamedTuple):
    path: str           # the file, as named or found
    output_dir: str     # the folder its result goes into
    folders: tuple      # the output folders to make first, top down
    in_walk: bool = False   # found by walking a named folder
    size: int = 0


class Outcome(NamedTuple):
    path: str
    outcome: str        # "converted", "skipped" or "failed"
    kind: str           # the skip kind (a key of umlautix.REASONS), for "skipped"
    message: str        # what umx says on standard error ("" for converted)
    copied: bool = False  # skipped, and copied into DIR as it is


def quoted(name: str) -> str:
    return f"'{name}'"


def select(paths: list[str], output_dir: str) -> tuple[list[Task], list[Outcome], list, list]:
    """The files to convert, with where each result goes; the entries
    passed over or failed, as umx -r -O chooses them (the library's walk);
    the output folders that mirror a source folder, with its mode, top
    down; and the entries passed over that are copied as they are (Tasks)."""
    tasks: list[Task] = []
    copies: list[Task] = []
    passed: list[Outcome] = []
    modes: dict = {}  # output folder: the mode of the folder it mirrors
    with umlautix.walk(paths, output_dir=output_dir) as entries:
        for e in entries:
            if e.verdict == "failed":
                passed.append(Outcome(e.path, "failed", "", e.message))
                continue
            # The folders between DIR and the entry's, each mirroring one
            # below the named folder.
            folders, target, source = [], output_dir, e.top
            for part in e.below.split("/") if e.below else ():
                target, source = os.path.join(target, part), os.path.join(source, part)
                if target not in modes:
                    try:
                        modes[target] = stat.S_IMODE(os.stat(source).st_mode)
                    except OSError:
                        modes[target] = None
                folders.append(target)
            task = Task(e.path, target, tuple(folders), e.in_walk, e.size)
            if e.verdict == "take":
                tasks.append(task)
                continue
            passed.append(Outcome(e.path, "skipped", e.kind, e.message if e.told else ""))
            if e.mirrored:
                copies.append(task)
    return tasks, passed, [(f, m) for f, m in modes.items() if m is not None], copies


def _make_folders(folders: tuple) -> Optional[str]:
    # The task's output folders where missing, as umx makes them: this
    # user's own until the run is done.  The one that failed, or None.
    for folder in folders:
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass
        except OSError as e:
            return f"cannot make the folder {quoted(folder)}: {e.strerror}"
    return None


def copy_as_it_is(path: str, output_dir: str) -> tuple[bool, Optional[str]]:
    """The file or link `path` copied into `output_dir` as it is: its bytes
    or its link's text, its permission bits (never set-ID), owner and group
    where allowed, its times; under a temporary name first, so that no
    partial copy has the name, and never over an entry there.  Whether it
    was copied, and why it failed (None)."""
    target = os.path.join(output_dir, os.path.basename(path))
    temp = os.path.join(output_dir,
                        f".umx-{os.getpid()}-{random.getrandbits(32)}-{random.getrandbits(32):08x}.tmp")
    try:
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            os.symlink(os.readlink(path), temp)
        else:
            shutil.copyfile(path, temp, follow_symlinks=False)
        mode = stat.S_IMODE(st.st_mode) & 0o1777
        try:
            os.chown(temp, st.st_uid, st.st_gid, follow_symlinks=False)
        except OSError:
            mode &= ~0o070
        if not stat.S_ISLNK(st.st_mode):
            os.chmod(temp, mode)
        os.utime(temp, ns=(st.st_atime_ns, st.st_mtime_ns), follow_symlinks=False)
        os.link(temp, target, follow_symlinks=False)
    except FileExistsError:
        return False, None  # there already: left as it is
    except OSError as e:
        return False, f"{quoted(path)}: {e.strerror}, not copied into {quoted(output_dir)}"
    finally:
        try:
            os.unlink(temp)
        except OSError:
            pass
    return True, None


def convert_one(path: str, output_dir: str, folders: tuple, in_walk: bool, size: int) -> tuple:
    """One file: its output folders where missing, then umlautix's
    conversion as umx converts what its walk found; what it passes over is
    copied.  The fields of its Outcome.  The walk passed over every file
    whose target was there before the run: a target there now is this
    run's own, written by an earlier attempt of the same batch, and is
    written again."""
    problem = _make_folders(folders)
    if problem:
        return (path, "failed", "", f"{quoted(path)}: {problem}", False)
    earlier = os.path.lexists(os.path.join(output_dir, os.path.basename(path)))
    try:
        done = umlautix.convert_file(path, output_dir=output_dir, leave_utf8=in_walk,
                                     replace=earlier)
    except (OSError, umlautix.UmlautixError) as e:
        return (path, "failed", "", f"{quoted(path)}: {getattr(e, 'reason', e.strerror)}", False)
    if done.outcome != "skipped":
        return (path, "converted", "", "", False)
    told = "" if done.kind == "already_utf8" else f"{quoted(path)} {done.reason}, skipped"
    if done.kind == "target":  # made meanwhile by another program: left as it is
        return (path, "skipped", done.kind, told, False)
    copied, problem = copy_as_it_is(path, output_dir)
    if problem:
        return (path, "failed", "", problem, False)
    # There already, it is an earlier attempt's copy.
    return (path, "skipped", done.kind, told, copied or earlier)


def convert_batch(batch: list) -> list:
    """One task: the files of a batch, one after the other, in this worker
    process.  (Plain values only: what a task takes and gives goes to
    another process.)"""
    return [convert_one(*t) for t in batch]


def batches(tasks: list[Task], workers: int) -> list[list]:
    """The tasks in batches of about BATCH_BYTES, in their order; smaller
    where the whole would give fewer than four batches a worker (not
    below 256 KiB: a task costs the scheduler about a millisecond)."""
    total = sum(t.size for t in tasks)
    limit = max(256 << 10, min(BATCH_BYTES, total // (4 * max(workers, 1)) + 1))
    out: list[list] = []
    held = limit
    for t in tasks:
        if held + t.size > limit and (not out or out[-1]):
            out.append([])
            held = 0
        out[-1].append(tuple(t))
        held += t.size
    return out


def summary(outcomes: list[Outcome]) -> str:
    """umx's summary line of these outcomes, without its "umx: "."""
    counts = Counter(o.kind for o in outcomes if o.outcome == "skipped")
    kinds = ", ".join(f"{counts[key]} {one if counts[key] == 1 else many}"
                      for key, (one, many) in umlautix.REASONS.items() if counts[key])
    converted = sum(o.outcome == "converted" for o in outcomes)
    failed = sum(o.outcome == "failed" for o in outcomes)
    skipped = sum(counts.values())
    copied = sum(o.copied for o in outcomes)
    return (f"{converted} converted, {skipped} skipped" + (f" ({kinds})" if kinds else "")
            + (f", {copied} copied as they are" if copied else "") + f", {failed} failed")


def convert_on_cluster(paths: list[str], output_dir: str, scheduler: Optional[str] = None,
                       workers: Optional[int] = None) -> list[Outcome]:
    """Every file's outcome, in the order umx would convert them (the
    entries passed over while choosing first)."""
    from dask.distributed import Client, LocalCluster

    tasks, outcomes, modes, copies = select(paths, output_dir)
    if scheduler:
        client = Client(scheduler)
        cluster = None
    else:
        # On loopback alone: a cluster of this machine needs no other.
        cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, dashboard_address=None, host="127.0.0.1")
        client = Client(cluster)
    try:
        count = sum(client.nthreads().values()) or 1
        # pure=False: one task a batch even where two batches are alike.
        futures = client.map(convert_batch, batches(tasks, count), pure=False) if tasks else []
        outcomes += [Outcome(*done) for batch in client.gather(futures) for done in batch]
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # What the choosing passed over, copied as it is.
    at = {o.path: k for k, o in enumerate(outcomes)}
    for c in copies:
        problem = _make_folders(c.folders)
        copied, problem = (False, problem) if problem else copy_as_it_is(c.path, c.output_dir)
        k = at[c.path]
        outcomes[k] = (outcomes[k]._replace(copied=copied) if not problem else
                       Outcome(c.path, "failed", "", problem))
    # The folders take their sources' modes once nothing more is written
    # into them (a read-only one would refuse its files), the deepest first.
    for folder, mode in reversed(modes):
        try:
            os.chmod(folder, mode)
        except FileNotFoundError:
            pass  # no file of its tree was converted
    return outcomes


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="dask_convert.py", description=__doc__.split("\n")[0])
    parser.add_argument("-O", "--output-dir", required=True, metavar="DIR",
                        help="the folder the results go into (made when missing)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: processors)")
    parser.add_argument("paths", nargs="+", metavar="PATH")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    try:
        os.makedirs(args.output_dir, exist_ok=True)
    except OSError as e:
        print(f"dask_convert.py: cannot make {quoted(args.output_dir)}: {e.strerror}",
              file=sys.stderr)
        return 1
    outcomes = convert_on_cluster(args.paths, args.output_dir, args.scheduler, args.workers)
    for o in outcomes:
        if o.message:
            print(f"umx: {o.message}", file=sys.stderr)
    print(f"umx: {summary(outcomes)}", file=sys.stderr)
    return 1 if any(o.outcome == "failed" for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
