"""umx --survey --html PAGE: one self-contained page (inline SVG, no
script, nothing from the network) with the counts of --survey --json, the
folders with the most to do, what would be skipped or fail and why, and
the close calls with the --from to try; headless Chromium renders it.

Environment (set by CTest): UMX_BIN, UMX_SOURCE; UMX_SHOT, where set, a
path the rendered page's picture is copied to (the docs' screenshot)."""

import html
import json
import os
import re
import shutil
import subprocess
from html.parser import HTMLParser
from pathlib import Path

import pytest

UMX = Path(os.environ["UMX_BIN"]) / "umx"


def umx(*args, cwd):
    return subprocess.run([str(UMX), *map(str, args)], cwd=cwd, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


class Page(HTMLParser):
    """What a reader of the page meets: its elements, their attributes, the
    text of each table cell by row, and the text of the headings."""

    def __init__(self, text):
        super().__init__()
        self.tags, self.rows, self.headings, self._cell, self._heading = [], [], [], None, None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self._cell = ""
        elif tag == "h2":
            self._heading = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self.rows[-1].append(self._cell)
            self._cell = None
        elif tag == "h2":
            self.headings.append(self._heading)
            self._heading = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._heading is not None:
            self._heading += data


def make_archive(root: Path):
    """A small archive: PC, ANSI and a close call (ü is the same byte in PC
    and TOS), a binary file whose name has HTML's characters, an empty
    file, and one whose result name beside it is taken."""
    (root / "briefe").mkdir(parents=True)
    (root / "leer").mkdir()
    (root / "briefe" / "tie.txt").write_bytes(b"M\x81nchen\r\n")
    (root / "briefe" / "ansi.txt").write_bytes(b"Gr\xf6\xdfe aus M\xfcnchen\n")
    (root / "pc.txt").write_bytes(b"Gr\x94\xe1e\n" * 40)
    (root / "leer" / "<b>bin&.dat").write_bytes(b"\x00\x01binary\x00")
    (root / "leer" / "empty.txt").write_bytes(b"")
    (root / "leer" / "taken.txt").write_bytes(b"Gr\x94\xe1e\n")
    (root / "leer" / "taken.txt-N").write_bytes(b"there\n")  # the import's result beside it


def test_the_page_tells_what_the_survey_counts(tmp_path):
    make_archive(tmp_path / "archiv")
    args = ["--survey", "-r", "-o", "beside", "archiv"]
    counts = json.loads(umx(*args, "--json", cwd=tmp_path).stdout)
    r = umx(*args, "--html", "report.html", cwd=tmp_path)
    assert r.returncode == 0 and r.stdout == "", r.stderr
    text = (tmp_path / "report.html").read_text()
    page = Page(text)

    # Self-contained: no script, nothing fetched, charts inline.
    tags = [t for t, _ in page.tags]
    assert "script" not in tags and "link" not in tags and "img" not in tags
    assert not re.search(r"(?i)\b(https?:|ftp:|//[a-z])", text)
    assert all(not a.get("src") and not a.get("href") for _, a in page.tags)
    assert tags.count("svg") == 2

    total = counts["total"]
    summary = re.search(r'<p class="summary">(\d+) to convert .*?, (\d+) to skip, (\d+) that would fail',
                        text)
    assert summary and [int(g) for g in summary.groups()] == [
        total["to_convert"], total["passed_over"], total["would_fail"]]
    # A bar for each source's files and one for its bytes.
    bars = [a for t, a in page.tags if t == "rect" and a.get("class") in ("files", "bytes")]
    assert len(bars) == 2 * len(counts["sources"]) + 2  # the legend's two

    cells = {row[0]: row[1:] for row in page.rows if row}
    fail = cells["'archiv/leer/taken.txt'"]
    assert fail[0].startswith("target 'archiv/leer/taken.txt-N' exists"), fail
    # A name is text, never markup.
    assert cells["'archiv/leer/<b>bin&.dat'"][0].startswith("is a binary file")
    assert "<b>bin" not in text
    assert cells["empty file"] == ["1"]
    # The close call, with the other source to try.
    assert cells["'archiv/briefe/tie.txt'"] == ["tos", "tie: earlier candidate", "--from pc"]
    assert page.headings == ["Files and bytes by source", "Folders with the most work or trouble",
                             "What would fail", "What would be skipped", "Close calls"]


def test_the_page_gives_the_hints_of_the_text_survey(tmp_path):
    (tmp_path / "archiv").mkdir()
    (tmp_path / "archiv" / "tex.txt").write_bytes(b'Gr"o"se und M"adchen\n')
    (tmp_path / "archiv" / "pc.txt").write_bytes(b"Gr\x94\xe1e\n")
    table = umx("--survey", "-r", "archiv", cwd=tmp_path)
    hints = re.findall(r"^hint: (.+)$", table.stdout, re.M)
    assert hints and "-m latex" in hints[0], table.stdout
    r = umx("--survey", "-r", "--html", "report.html", "archiv", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    text = html.unescape((tmp_path / "report.html").read_text())
    for hint in hints:
        assert hint in text, text


@pytest.mark.parametrize("args, status, said", [
    (["--html", "p.html", "archiv"], 2, "--html goes with --survey"),
    (["--survey", "--json", "--html", "p.html", "archiv"], 2, "--html goes with --survey"),
    (["--survey", "--html", "no/such/folder/p.html", "archiv"], 1, "cannot write 'no/such/folder/p.html'"),
])
def test_a_page_that_cannot_be_written_is_said_so(args, status, said, tmp_path):
    make_archive(tmp_path / "archiv")
    before = sorted(p.name for p in tmp_path.iterdir())
    r = umx(*args, cwd=tmp_path)
    assert r.returncode == status and said in r.stderr, r.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_a_link_at_the_page_is_replaced_not_followed(tmp_path):
    make_archive(tmp_path / "archiv")
    kept = tmp_path / "kept.txt"
    kept.write_bytes(b"not to be overwritten\n")
    (tmp_path / "report.html").symlink_to(kept)
    r = umx("--survey", "--html", "report.html", "archiv", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert kept.read_bytes() == b"not to be overwritten\n"
    assert not (tmp_path / "report.html").is_symlink()
    assert (tmp_path / "report.html").read_text().startswith("<!DOCTYPE html>")


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    message = "chromium is missing: install the Debian package chromium"
    if os.environ.get("CI"):
        pytest.fail(message)
    pytest.skip(message)


def test_headless_chromium_renders_the_page(tmp_path):
    browser = chromium()
    make_archive(tmp_path / "archiv")
    assert umx("--survey", "-r", "--html", "report.html", "archiv", cwd=tmp_path).returncode == 0
    url = (tmp_path / "report.html").as_uri()
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={tmp_path / 'profile'}",
             "--window-size=1000,1200"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    dom = subprocess.run([browser, *flags, "--dump-dom", url], capture_output=True, text=True,
                         timeout=120, env=env)
    assert dom.returncode == 0, dom.stderr
    rendered = Page(dom.stdout)
    assert [t for t, _ in rendered.tags].count("svg") == 2
    assert rendered.headings[-1] == "Close calls"
    shot = tmp_path / "survey-page.png"
    r = subprocess.run([browser, *flags, f"--screenshot={shot}", url], capture_output=True,
                       text=True, timeout=120, env=env)
    assert r.returncode == 0, r.stderr
    png = shot.read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
    assert (width, height) == (1000, 1200)
    if os.environ.get("UMX_SHOT"):
        shutil.copyfile(shot, os.environ["UMX_SHOT"])
