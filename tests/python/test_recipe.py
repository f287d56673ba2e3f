"""The recipe of docs/Recipes/many-hosts.md, run as it stands with this
machine as the only login: its output is umx -r -O's, a failed job shows
in the exit status and the job log, and a second run resumes it."""

import os
import re
import subprocess
from pathlib import Path

from conftest import BIN, SOURCE_ROOT, GERMAN_LETTERS, made_text, need_tool, umx

RECIPE = SOURCE_ROOT / "docs" / "Recipes" / "many-hosts.md"


def recipe_script() -> str:
    text = RECIPE.read_text()
    found = re.search(r"<!-- recipe: many-hosts -->\n```bash\n(.*?)```", text, re.S)
    assert found, "the recipe's script is not in docs/Recipes/many-hosts.md"
    return found.group(1)


def files(folder: Path) -> dict:
    return {str(p.relative_to(folder)): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def job_log(folder: Path) -> list:
    """(exit status, file) of each job the log holds: its sequence number
    counts the list's files."""
    listed = (folder / "list").read_bytes().decode().split("\0")
    rows = [line.split("\t") for line in (folder / "joblog").read_text().splitlines()[1:]]
    return [(int(row[6]), listed[int(row[0]) - 1]) for row in rows]


def test_recipe_with_this_machine_as_the_only_host(tmp_path):
    need_tool("parallel", "parallel")
    archive = tmp_path / "my archive"  # a blank in the path, quoted on the way
    sets = list(GERMAN_LETTERS)
    for i in range(60):
        folder = archive / f"part {i % 3}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"file {i}.txt").write_bytes(made_text(sets[i % len(sets)], seed=i, words=30, nul=False))
    (archive / "part 0" / "file 0.txt-BAK").write_bytes(b"a backup")
    before = files(archive)
    by_umx = tmp_path / "by-umx"
    by_umx.mkdir()
    umx("-r", "-O", by_umx, archive)

    out = tmp_path / "out"
    out.mkdir()
    # The jobs of one folder fail: a file stands where their folder goes.
    (out / "part 1").write_bytes(b"in the way")
    hosts = tmp_path / "hosts"
    hosts.write_text(":\n")
    env = dict(os.environ, ARCHIVE=str(archive), OUT=str(out), HOSTS=str(hosts),
               LIST=str(tmp_path / "list"), JOBLOG=str(tmp_path / "joblog"),
               PATH=f"{BIN}{os.pathsep}{os.environ['PATH']}", HOME=str(tmp_path))

    def run_recipe():
        return subprocess.run(["bash", "-c", recipe_script()], env=env, capture_output=True,
                              text=True, timeout=300)

    first = run_recipe()
    log = job_log(tmp_path)
    failed = sorted(f for status, f in log if status != 0)
    # The 60 texts and the backup, which is copied.
    assert len(log) == 61 and len(failed) == 20, first.stderr
    assert all(f.startswith("./part 1/") for f in failed)
    assert first.returncode == 20, first.stderr  # parallel: the number of failed jobs

    (out / "part 1").unlink()
    second = run_recipe()
    assert second.returncode == 0, second.stderr
    log = job_log(tmp_path)
    retried = sorted(f for status, f in log[61:])
    assert retried == failed  # only the failed ones again, and they are done
    assert all(status == 0 for status, _ in log[61:])
    assert files(out) == files(by_umx)
    assert files(archive) == before

    # A relative OUT would be taken from each login's own folder: refused
    # before anything is listed or made.
    (tmp_path / "joblog").unlink()
    relative = subprocess.run(["bash", "-c", recipe_script()], env=dict(env, OUT="out"),
                              cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert relative.returncode == 2 and "absolute" in relative.stderr, relative.stderr
    assert not (tmp_path / "joblog").exists()
