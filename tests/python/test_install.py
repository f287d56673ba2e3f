"""The module as cmake --install leaves it: under the prefix where Debian's
python3 looks, finding the installed library from there, wherever the
prefix is moved; `import umlautix` and its detection work, help() tells."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import SOURCE_ROOT

BUILD = os.environ["UMX_BUILD"]
CMAKE = os.environ.get("CMAKE", "cmake")
VERSION = "python%d.%d" % sys.version_info[:2]
SAMPLE = SOURCE_ROOT / "examples" / "notiz-atari.txt"


def install(prefix: Path, destdir: Path = None) -> None:
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = str(destdir)
    run = subprocess.run([CMAKE, "--install", BUILD, "--prefix", str(prefix)], env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def python(pythonpath: Path, code: str) -> subprocess.CompletedProcess:
    # -I would drop PYTHONPATH; -s and -E keep the build tree's copy out.
    env = {"PATH": os.environ["PATH"], "PYTHONPATH": str(pythonpath),
           "PYTHONDONTWRITEBYTECODE": "1"}
    return subprocess.run([sys.executable, "-s", "-c", code], env=env, capture_output=True,
                          text=True, cwd="/")


def check_import(site: Path) -> None:
    assert (site / "umlautix" / "__init__.py").is_file(), sorted(site.parent.rglob("*"))
    run = python(site, "import umlautix, codecs, sys\n"
                       "print(umlautix.__file__)\n"
                       f"print(umlautix.detect(open({str(SAMPLE)!r}, 'rb').read()).source)\n"
                       f"print(open({str(SAMPLE)!r}, encoding='atari-st').read()[:0] == '')\n"
                       "help(umlautix)")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith(str(site)), lines[0]
    assert lines[1] == "tos"
    assert lines[2] == "True"
    assert "convert_file" in run.stdout and "atari-st" in run.stdout


def test_installed_under_a_prefix_and_moved(tmp_path):
    prefix = tmp_path / "prefix"
    install(prefix)
    check_import(prefix / "lib" / VERSION / "site-packages")
    moved = tmp_path / "elsewhere"
    shutil.move(prefix, moved)
    check_import(moved / "lib" / VERSION / "site-packages")


@pytest.mark.parametrize("prefix,site", [
    ("/usr", "lib/python3/dist-packages"),             # Debian's packages
    ("/usr/local", f"lib/{VERSION}/dist-packages"),    # what Debian's python3 reads there
])
def test_installed_where_debian_s_python_looks(tmp_path, prefix, site):
    install(Path(prefix), destdir=tmp_path)
    check_import(tmp_path / prefix.lstrip("/") / site)
    assert str(Path(prefix) / site) in python(Path("/nonexistent"),
                                              "import sys; print(sys.path)").stdout


def test_without_the_library_the_import_says_why(tmp_path):
    prefix = tmp_path / "prefix"
    install(prefix)
    for library in prefix.rglob("libumlautix.so*"):
        library.unlink()
    run = python(prefix / "lib" / VERSION / "site-packages", "import umlautix")
    assert run.returncode != 0
    assert "ImportError" in run.stderr and "libumlautix" in run.stderr
