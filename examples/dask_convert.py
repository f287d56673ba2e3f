#!/usr/bin/python3
"""Converts trees and files on a Dask cluster, as `umx -r -O DIR` does on
one machine: one task a file, each through the umlautix module, every
result written below DIR (the tree below each named folder mirrored
there, a named file's result directly in DIR), the sources untouched.

    dask_convert.py -O DIR [--scheduler ADDRESS] [--workers N] PATH...

Without --scheduler it starts a LocalCluster of N worker processes
(default: as many as there are processors) on this machine.  With one,
every worker must see PATH and DIR at the same place (a shared file
system) and import umlautix.  Prints each file passed over or failed on
standard error as umx does, then umx's summary line; exits 0 when no
file failed, else 1 (2 for a usage error).

The files are chosen by umx's rules for -r: folders walked in sorted
order, no symbolic link followed, no other file system entered, DIR not
walked into; links, special and empty files, set-ID files, backups
(NAME-BAK) and umx's temporary files passed over with their reason.  The
conversion passes over binary files, converted files, text in which no
German letter tells the source, and targets already in DIR, as umx does.
"""

from __future__ import annotations

import argparse
import os
import stat
import sys
from collections import Counter
from typing import NamedTuple, Optional

import umlautix

# The summary's kinds of passed-over entries, in umx's order: the key,
# the words for one and for several.
SKIP_KINDS = [
    ("folder", "folder", "folders"),
    ("other_fs", "folder on another file system", "folders on other file systems"),
    ("link", "symbolic link", "symbolic links"),
    ("special", "special file", "special files"),
    ("empty", "empty file", "empty files"),
    ("set_id", "set-ID file", "set-ID files"),
    ("backup", "backup", "backups"),
    ("temporary", "temporary file", "temporary files"),
    ("binary", "binary file", "binary files"),
    ("converted", "already converted", "already converted"),
    ("target", "target there", "targets there"),
    ("no_source", "without a German letter", "without a German letter"),
]
BACKUP_SUFFIX = "-BAK"


class Task(NamedTuple):
    path: str           # the file, as named or found
    output_dir: str     # the folder its result goes into
    folders: tuple      # the output folders to make first, top down


class Outcome(NamedTuple):
    path: str
    outcome: str        # "converted", "skipped" or "failed"
    kind: str           # the skip kind, for "skipped"
    message: str        # what umx says on standard error ("" for converted)


def quoted(name: str) -> str:
    return f"'{name}'"


def _skip(out: list, kind: str, shown: str, why: str) -> None:
    out.append(Outcome(shown, "skipped", kind, f"{quoted(shown)} {why}, skipped"))


def _select(shown: str, st: os.stat_result, in_walk: bool, passed: list) -> bool:
    # umx's rules for an entry that is not a folder to walk.
    name = os.path.basename(shown)
    if stat.S_ISLNK(st.st_mode):
        _skip(passed, "link", shown, "is a symbolic link")
    elif not stat.S_ISREG(st.st_mode):
        _skip(passed, "special", shown, "is not a regular file")
    elif st.st_size == 0:
        _skip(passed, "empty", shown, "is empty")
    elif st.st_mode > 0o102000:
        _skip(passed, "set_id", shown, "has the set-user-ID or set-group-ID bit")
    elif name.startswith(".umx-") and name.endswith(".tmp") and len(name) > 8:
        _skip(passed, "temporary", shown, "is a temporary file of umx")
    elif shown.endswith(BACKUP_SUFFIX) and len(name) > len(BACKUP_SUFFIX) and (
            in_walk or os.path.lexists(shown[:-len(BACKUP_SUFFIX)])):
        _skip(passed, "backup", shown, "is a backup" if in_walk else
              "is a backup (use --force)")
    else:
        return True
    return False


def select(paths: list[str], output_dir: str) -> tuple[list[Task], list[Outcome], list]:
    """The files to convert, with where each result goes; the entries
    passed over or failed, as umx -r -O chooses them; and the output
    folders that mirror a source folder, with its mode, top down."""
    tasks: list[Task] = []
    modes: list = []
    passed: list[Outcome] = []
    seen: set = set()
    try:
        out_st = os.stat(output_dir)
        out_id = (out_st.st_dev, out_st.st_ino)
    except OSError:
        out_id = None

    def once(st: os.stat_result) -> bool:
        key = (st.st_dev, st.st_ino)
        if key in seen:
            return False
        seen.add(key)
        return True

    def walk(folder: str, below: str, device: int, folders: tuple) -> None:
        try:
            names = sorted(os.listdir(folder), key=os.fsencode)
        except OSError as e:
            passed.append(Outcome(folder, "failed", "",
                                  f"cannot open the folder {quoted(folder)}: {e.strerror}"))
            return
        for leaf in names:
            shown = folder + ("" if folder.endswith("/") else "/") + leaf
            try:
                st = os.lstat(shown)
            except OSError as e:
                passed.append(Outcome(shown, "failed", "",
                                      f"cannot access {quoted(shown)}: {e.strerror}"))
                continue
            target = os.path.join(output_dir, below, leaf) if below else \
                os.path.join(output_dir, leaf)
            if stat.S_ISDIR(st.st_mode):
                if st.st_dev != device:
                    _skip(passed, "other_fs", shown, "is on another file system")
                elif (st.st_dev, st.st_ino) != out_id:
                    modes.append((target, stat.S_IMODE(st.st_mode)))
                    walk(shown, os.path.join(below, leaf) if below else leaf, device,
                         folders + (target,))
                continue
            if once(st) and _select(shown, st, True, passed):
                tasks.append(Task(shown, os.path.dirname(target), folders))

    for path in paths:
        try:
            st = os.lstat(path)
        except OSError as e:
            passed.append(Outcome(path, "failed", "", f"cannot access {quoted(path)}: {e.strerror}"))
            continue
        if stat.S_ISDIR(st.st_mode):
            walk(path, "", st.st_dev, ())
        elif once(st) and _select(path, st, False, passed):
            tasks.append(Task(path, output_dir, ()))
    return tasks, passed, modes


def convert(path: str, output_dir: str, folders: tuple) -> tuple:
    """One task: the file's output folders where missing, then the file
    through umlautix.convert_file; the fields of its Outcome.  (Plain
    values only: what a task takes and gives goes to another process.)"""
    for folder in folders:
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass
        except OSError as e:
            return (path, "failed", "",
                    f"{quoted(path)}: cannot make the folder {quoted(folder)}: {e.strerror}")
    try:
        done = umlautix.convert_file(path, output_dir=output_dir)
    except umlautix.UmlautixError as e:
        return (path, "failed", "", f"{quoted(path)}: {e.reason}")
    if done.outcome == "skipped":
        return (path, "skipped", done.kind, f"{quoted(path)} {done.reason}, skipped")
    return (path, "converted", "", "")


def summary(outcomes: list[Outcome]) -> str:
    """umx's summary line of these outcomes, without its "umx: "."""
    counts = Counter(o.kind for o in outcomes if o.outcome == "skipped")
    kinds = ", ".join(f"{counts[key]} {one if counts[key] == 1 else many}"
                      for key, one, many in SKIP_KINDS if counts[key])
    converted = sum(o.outcome == "converted" for o in outcomes)
    failed = sum(o.outcome == "failed" for o in outcomes)
    skipped = sum(counts.values())
    return (f"{converted} converted, {skipped} skipped" + (f" ({kinds})" if kinds else "")
            + f", {failed} failed")


def convert_on_cluster(paths: list[str], output_dir: str, scheduler: Optional[str] = None,
                       workers: Optional[int] = None) -> list[Outcome]:
    """Every file's outcome, in the order umx would convert them (the
    entries passed over while choosing first)."""
    from dask.distributed import Client, LocalCluster

    tasks, outcomes, modes = select(paths, output_dir)
    if scheduler:
        client = Client(scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        # pure=False: one task a file even where two files are alike.
        futures = client.map(convert, *zip(*tasks), pure=False) if tasks else []
        outcomes += [Outcome(*done) for done in client.gather(futures)]
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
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
