"""examples/dask_convert.py on a LocalCluster of two worker processes,
over a made-up tree of 2,000 files, against umx -r -O on the same tree:
every output byte and the summary line."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import SOURCE_ROOT, GERMAN_LETTERS, made_text, need, umx

SCRIPT = SOURCE_ROOT / "examples" / "dask_convert.py"


def load_script():
    """examples/dask_convert.py as a module, to call its parts."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("dask_convert", SCRIPT)
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    return script


def make_tree(root: Path, files: int = 2000) -> None:
    """Files in every set in 40 folders two deep, and what -r passes
    over: a link, an empty file, a backup, a binary file, a converted
    one, one in which no German letter tells the source."""
    sets = list(GERMAN_LETTERS)
    for i in range(files):
        folder = root / f"f{i % 8}" / f"g{i % 5}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"t{i}.txt").write_bytes(made_text(sets[i % len(sets)], seed=i, words=20, nul=False))
    (root / "f0" / "empty.txt").write_bytes(b"")
    (root / "f0" / "g0" / "t0.txt-BAK").write_bytes(b"a backup")
    (root / "f1" / "link.txt").symlink_to("g1/t1.txt")
    (root / "f1" / "g2" / "cafe.txt").write_bytes(b"caf\xe9 cr\xe8me\n")
    (root / "f1" / "image.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(range(256)))
    converted = root / "f2" / "done.txt"
    converted.write_bytes(made_text("pc", seed=1, words=20, nul=False))
    umx("-o", "inplace", converted)
    os.chmod(root / "f3", 0o750)


def tree(folder: Path) -> dict:
    """Every entry below `folder`: a file's bytes, a link's target, a
    folder's mode."""
    def entry(p: Path):
        if p.is_symlink():
            return ("link", os.readlink(p))
        return p.read_bytes() if p.is_file() else oct(p.stat().st_mode)
    return {str(p.relative_to(folder)): entry(p) for p in sorted(folder.rglob("*"))}


def test_dask_run_equals_umx_r_O(tmp_path):
    need("distributed", "python3-distributed")
    archive = tmp_path / "archive"
    make_tree(archive)
    before = tree(archive)

    by_umx = tmp_path / "by-umx"
    by_umx.mkdir()
    expected = umx("-r", "-O", by_umx, archive, check=False)
    assert expected.returncode == 0, expected.stderr

    by_dask = tmp_path / "by-dask"
    run = subprocess.run([sys.executable, str(SCRIPT), "-O", str(by_dask), "--workers", "2",
                          str(archive)], capture_output=True, text=True, timeout=500)
    assert run.returncode == 0, run.stderr
    assert tree(archive) == before
    made = tree(by_dask)
    assert len(made) > 2000
    assert made == tree(by_umx)
    summary = lambda err: err.strip().splitlines()[-1]
    assert summary(run.stderr) == summary(expected.stderr.decode())
    # The 2,000 made files, and the six entries made to be passed over.
    assert summary(run.stderr).startswith("umx: 2000 converted, 6 skipped")


def test_output_folder_inside_the_tree_is_not_walked_into(tmp_path):
    need("distributed", "python3-distributed")
    archive, copy = tmp_path / "archive", tmp_path / "copy"
    make_tree(archive, files=40)
    shutil.copytree(archive, copy, symlinks=True)
    last = lambda err: err.strip().splitlines()[-1]
    # Twice: the second run finds the first one's results in the tree.
    for _ in range(2):
        expected = umx("-r", "-O", copy / "out", copy, check=False)
        run = subprocess.run([sys.executable, str(SCRIPT), "--output-dir", str(archive / "out"),
                              "--workers", "2", str(archive)], capture_output=True, text=True,
                             timeout=300)
        assert run.returncode == expected.returncode == 0, run.stderr
        assert tree(archive / "out") == tree(copy / "out")
        assert len(tree(archive / "out")) > 40
        assert last(run.stderr) == last(expected.stderr.decode())
    assert "targets there" in last(run.stderr)


def test_a_batch_run_twice_counts_as_run_once(tmp_path):
    """A batch whose worker was lost runs again and finds its first run's
    results and copies: they are this run's, counted as before, not as
    targets there."""
    script = load_script()
    archive, out = tmp_path / "archive", tmp_path / "out"
    make_tree(archive, files=40)
    out.mkdir()
    tasks, _, _, _ = script.select([str(archive)], str(out))
    batches = script.batches(tasks, 2)
    first = [script.Outcome(*o) for b in batches for o in script.convert_batch(b)]
    made = tree(out)
    again = [script.Outcome(*o) for b in batches for o in script.convert_batch(b)]
    assert tree(out) == made
    assert script.summary(again) == script.summary(first)
    assert "targets there" not in script.summary(again)
    assert "copied as they are" in script.summary(first)


def test_batches_by_bytes_in_order(tmp_path):
    """About 64 MB a batch, less where the workers would wait; every task
    once, in its order."""
    script = load_script()
    tasks = [script.Task(f"f{i}", "out", (), True, (1 << 20) + i) for i in range(300)]
    for workers, most in ((1, 64 << 20), (8, (300 << 20) // 32 + (1 << 20))):
        batches = script.batches(tasks, workers)
        assert [t[0] for b in batches for t in b] == [t.path for t in tasks]
        assert all(sum(t[4] for t in b) <= most for b in batches), workers
        assert len(batches) >= 4 * workers, workers


def test_usage_errors(tmp_path):
    for args in ([], ["-O", str(tmp_path)], ["--workers", "0", "-O", str(tmp_path), "x"]):
        run = subprocess.run([sys.executable, str(SCRIPT), *args], capture_output=True,
                             text=True)
        assert run.returncode == 2 and "usage" in run.stderr, args
