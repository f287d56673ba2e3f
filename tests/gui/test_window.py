"""umx --gui as a desktop user meets it: the status window on X11 and on
Wayland shows the file in work and the run's progress, Cancel stops the
run with every file whole, the window follows the desktop's scale, the
alerts are dialogs over it, and without a display the terminal serves."""

import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import (BIN, HERE, PC_TEXT, UMX, need, press, start_weston, visible_window,
                      wait_until, window_line, xdotool)

PRELOAD = BIN / "libumx_fault_preload.so"
CONVERTED = "Größe aus München\n".encode()


def slowed(env, ms):
    """Each file's open takes `ms` milliseconds: a run that lasts."""
    return dict(env, LD_PRELOAD=str(PRELOAD), UMX_SLOW_OPEN_MS=str(ms),
                ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":verify_asan_link_order=0")


def samples(folder, count, size=None):
    text = PC_TEXT * ((size or len(PC_TEXT)) // len(PC_TEXT))
    paths = []
    for k in range(count):
        p = folder / f"Brief {k + 1}.txt"
        p.write_bytes(text)
        paths.append(p)
    return paths, text


def test_window_shows_each_file_in_turn_then_closes(display, gui, tmp):
    paths, text = samples(tmp, 2)
    run = gui(["-j", "1", "--no-progress", *paths], slowed(display.env, 700))
    shown = window_line(run)
    assert shown["display"] == {"x11": "GdkX11Display", "wayland": "GdkWaylandDisplay"}[display.kind]
    status, out, err = run.finish()
    assert status == 0, err
    lines = run.lines()
    labels = [l for l in lines if l.startswith("label ")]
    assert labels == ["label Brief 1.txt", "label Brief 2.txt"], lines
    assert lines[-1] == "closed UMX-Addon", lines
    for p in paths:
        assert p.read_bytes().startswith(CONVERTED), p
        assert p.with_name(p.name + "-BAK").read_bytes() == text


@pytest.mark.parametrize("options, shown", [([], True), (["--no-progress"], False)])
def test_long_run_shows_its_progress_in_the_bar(options, shown, xvfb, gui, tmp):
    paths, _ = samples(tmp, 2, 1000)
    run = gui(["-j", "1", *options, *paths], slowed(xvfb.env, 1500))
    status, out, err = run.finish()
    assert status == 0, err
    bars = [l for l in run.lines() if l.startswith("progress ")]
    if not shown:
        assert bars == []
        return
    # Nothing done at the first second, then the first file of two.
    assert bars[0].startswith("progress 0.000 0 of 2 files, 0.0 of 2.0 kB"), bars
    assert any(b.startswith("progress 0.500 1 of 2 files, 1.0 of 2.0 kB, ") and b.endswith(" left")
               for b in bars), bars


def geometry(display, title):
    """The window's size in the screen's pixels, as the X server has it."""
    out = xdotool(display, "getwindowgeometry", "--shell", visible_window(display, title))
    values = dict(line.split("=") for line in out.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def test_scale_two_doubles_the_window(xvfb, gui, tmp):
    sizes = {}
    for scale in (1, 2):
        (tmp / str(scale)).mkdir()
        paths, _ = samples(tmp / str(scale), 1)
        run = gui(["-j", "1", *paths], slowed(dict(xvfb.env, GDK_SCALE=str(scale)), 1500))
        assert window_line(run)["scale"] == scale
        sizes[scale] = geometry(xvfb, "UMX-Addon")
        assert run.finish()[0] == 0
    assert sizes[2] == (2 * sizes[1][0], 2 * sizes[1][1]), sizes


def test_wayland_output_scale_two_doubles_the_window(gui, tmp):
    """On Wayland the compositor's output scale decides: the same window in
    the desktop's units, drawn with twice the pixels."""
    seen = {}
    for scale in (1, 2):
        weston = start_weston(tmp, scale)
        try:
            (tmp / str(scale)).mkdir()
            paths, _ = samples(tmp / str(scale), 1)
            run = gui(["-j", "1", *paths], slowed(weston.env, 1000))
            seen[scale] = window_line(run)
            assert run.finish()[0] == 0
        finally:
            weston.stop()
    assert seen[1]["scale"] == 1 and seen[2]["scale"] == 2, seen
    assert (seen[2]["width"], seen[2]["height"]) == (seen[1]["width"], seen[1]["height"]), seen


def test_cancel_stops_the_run_with_every_file_whole(xvfb, gui, tmp):
    paths, text = samples(tmp, 6, 4000)
    run = gui(["-j", "1", *paths], slowed(xvfb.env, 1000))
    run.wait_for_line("label Brief 2.txt")
    # The keyboard's way to the button: it has the focus, Space presses it.
    press(xvfb, "UMX-Addon", "space")
    status, out, err = run.finish()
    assert status == -signal.SIGINT, err
    converted = 0
    for p in paths:
        backup = p.with_name(p.name + "-BAK")
        if backup.exists():
            assert backup.read_bytes() == text and p.read_bytes().startswith(CONVERTED), p
            converted += 1
        else:
            assert p.read_bytes() == text, p
    assert 1 <= converted < len(paths), "the run was not stopped in its course"
    assert sorted(f.name for f in tmp.iterdir() if f.name.startswith(".umx-")) == []


def test_no_selection_alert_is_a_dialog_over_the_window(xvfb, gui, tmp):
    run = gui([], xvfb.env)
    line = run.wait_for_line("alert ")
    assert line == "alert -- over UMX-Addon: Umlautix-AddOn \tNo files selected..", line
    assert run.process.poll() is None, "umx did not wait for the alert"
    press(xvfb, "^--$", "Return")
    status, out, err = run.finish(20)
    assert status == 2 and "no FILE given" in err, err
    assert run.lines()[-1] == "closed UMX-Addon"


def test_application_shows_its_information_as_a_dialog(xvfb, tmp):
    state = tmp / "state.log"
    app = subprocess.Popen([str(BIN / "umlautix")], env=dict(xvfb.env, UMX_GTK_STATE=str(state)),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    try:
        line = wait_until(lambda: state.exists() and state.read_text().strip())
        assert line.startswith("alert Autsch over nothing: Umlautix-AddOn V0.75"), line
        press(xvfb, "^Autsch$", "Return")
        assert app.wait(20) == 0
    finally:
        if app.poll() is None:
            app.kill()
        app.communicate()


def test_without_a_display_the_terminal_serves(tmp):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    state = tmp / "state.log"
    paths, _ = samples(tmp, 1)
    r = subprocess.run([str(UMX), "--gui", *map(str, paths)], env=dict(env, UMX_GTK_STATE=str(state)),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert "1 converted, 0 skipped, 0 failed" in r.stderr
    assert not state.exists(), "a graphical back end was started"
    assert paths[0].read_bytes().startswith(CONVERTED)


@pytest.mark.parametrize("program", ["umx", "libumlautix.so", "umlautix-addon.so"])
def test_links_no_toolkit(program):
    r = subprocess.run(["ldd", str(BIN / program)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    libraries = [line.split()[0] for line in r.stdout.splitlines() if line.strip()]
    toolkit = [l for l in libraries
               if l.startswith(("libgtk", "libgdk", "libadwaita", "libX", "libxcb", "libwayland",
                                "libglib", "libgio", "libgobject", "libcairo", "libpango"))]
    assert toolkit == [], r.stdout


def accessibles(env, *args):
    r = subprocess.run([sys.executable, str(HERE / "atspi_tree.py"), *args], env=env,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return [json.loads(line) for line in r.stdout.splitlines()]


@pytest.mark.parametrize("act", ["press Cancel", "close the window"])
def test_a_screen_reader_reads_the_window_and_stops_the_run(act, xvfb, session_bus, gui, tmp):
    """Through AT-SPI, as Orca does: the window by its title, the file in
    work, the progress bar and its value, the Cancel button; pressing it or
    closing the window stops the run, every file whole."""
    need("pyatspi", "python3-pyatspi")
    paths, text = samples(tmp, 4, 2000)
    env = dict(xvfb.env, DBUS_SESSION_BUS_ADDRESS=session_bus.address)
    run = gui(["-j", "1", *paths], slowed(env, 1500))
    run.wait_for_line("progress ")
    seen = accessibles(env)
    roles = [(a["role"], a["name"]) for a in seen]
    assert ("frame", "UMX-Addon") in roles, roles
    assert any(role == "label" and name.startswith("Brief ") for role, name in roles), roles
    bar = [a for a in seen if a["role"] == "progress bar"]
    assert [b["name"] for b in bar] == ["Progress"] and 0 <= bar[0]["value"] <= 1, bar
    # GTK 4.8 says a button's label twice in its name.
    cancel = [name for role, name in roles if role == "push button" and name.startswith("Cancel")]
    assert cancel, roles
    if act == "press Cancel":
        accessibles(env, "--act", f"push button:{cancel[0]}", "click")
    else:
        accessibles(env, "--act", "frame:UMX-Addon", "window.close")
    status, out, err = run.finish()
    assert status == -signal.SIGINT, err
    for p in paths:
        backup = p.with_name(p.name + "-BAK")
        assert p.read_bytes() == text if not backup.exists() else backup.read_bytes() == text, p


def test_a_screen_reader_reads_the_alert(xvfb, session_bus, gui, tmp):
    env = dict(xvfb.env, DBUS_SESSION_BUS_ADDRESS=session_bus.address)
    run = gui([], env)
    run.wait_for_line("alert ")
    found = wait_until(lambda: [a for a in accessibles(env) if a["role"] == "dialog"])
    assert [a["name"] for a in found] == ["--"], found
    labels = [a["name"] for a in accessibles(env) if a["role"] == "label"]
    assert "Umlautix-AddOn\n\tNo files selected.." in labels, labels
