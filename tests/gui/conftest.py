"""What the tests of the desktop face share: private display servers (Xvfb
for X11, a headless weston for Wayland), a private session bus with a
stand-in notification server, and umx --gui run on them with the window's
test hook (UMX_GTK_STATE: each change GTK has shown, read back from its
widgets, one line each).

Environment (set by CTest): UMX_BIN, UMX_SOURCE.  A missing tool skips
the test, and fails it under CI, which installs them."""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

# What a test needs of the machine: the module both pytest folders share,
# one folder up.
sys.path.append(str(Path(__file__).resolve().parent.parent))
from pytest_need import need, need_tool  # noqa: E402

BIN = Path(os.environ["UMX_BIN"])
SOURCE_ROOT = Path(os.environ["UMX_SOURCE"])
UMX = BIN / "umx"
HERE = Path(__file__).parent
# A text in PC code (cp437): "Größe aus München".
PC_TEXT = b"Gr\x94\xe1e aus M\x81nchen\n"


def wait_until(check, timeout=15.0, step=0.05):
    """Calls `check` until it gives something true, or `timeout` passes;
    returns its last answer."""
    end = time.monotonic() + timeout
    while True:
        got = check()
        if got or time.monotonic() > end:
            return got
        time.sleep(step)


def base_env(tmp: Path) -> dict:
    """An environment with no display and no session bus of the caller's."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GDK_SCALE",
                        "GDK_BACKEND", "XDG_RUNTIME_DIR")}
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = str(runtime)
    # Sanitized builds: GTK's caches are not leaks of ours.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


class Display:
    """A running display server: `env` holds what a client needs."""

    def __init__(self, kind, env, process, scale):
        self.kind, self.env, self.process, self.scale = kind, env, process, scale

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_xvfb(tmp: Path) -> Display:
    xvfb = need_tool("Xvfb", "xvfb")
    env = base_env(tmp)
    read, write = os.pipe()
    process = subprocess.Popen([xvfb, "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start"
    env["DISPLAY"] = ":" + number.decode()
    return Display("x11", env, process, 1)


def start_weston(tmp: Path, scale: int = 1) -> Display:
    weston = need_tool("weston", "weston")
    env = base_env(tmp)
    socket = f"wayland-umx-{os.getpid()}-{scale}"
    process = subprocess.Popen([weston, "--backend=headless-backend.so", "--use-pixman",
                                f"--socket={socket}", "--idle-time=0", "--width=1024",
                                "--height=768", f"--scale={scale}", "--debug",
                                f"--log={tmp / 'weston.log'}"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    path = Path(env["XDG_RUNTIME_DIR"]) / socket
    assert wait_until(path.exists), "weston did not start (see weston.log)"
    env["WAYLAND_DISPLAY"] = socket
    return Display("wayland", env, process, scale)


@pytest.fixture
def tmp(tmp_path):
    return tmp_path


@pytest.fixture(params=["x11", "wayland"])
def display(request, tmp):
    """Each test that takes it runs on X11 and on Wayland."""
    d = start_xvfb(tmp) if request.param == "x11" else start_weston(tmp)
    yield d
    d.stop()


@pytest.fixture
def xvfb(tmp):
    d = start_xvfb(tmp)
    yield d
    d.stop()


class SessionBus:
    """A private session bus (dbus-daemon --session) and, once serve() is
    called, the stand-in notification server on it."""

    def __init__(self, tmp: Path):
        daemon = need_tool("dbus-daemon", "dbus-daemon")
        need("dbus", "python3-dbus")
        need("gi", "python3-gi")
        self.tmp = tmp
        # What the bus starts (the accessibility bus among them) keeps its
        # sockets in this test's runtime folder, not in one that tests
        # running side by side would share.
        runtime = tmp / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime))
        self.daemon = subprocess.Popen([daemon, "--session", "--nofork", "--print-address=1"],
                                       env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.daemon.stdout.readline().decode().strip()
        assert self.address, "dbus-daemon did not start"
        self.server = None
        self.log = tmp / "notifications.jsonl"

    def serve(self, answer: str = None):
        args = [sys.executable, str(HERE / "notification_server.py"), str(self.log)]
        if answer:
            args += ["--answer", answer]
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.server = subprocess.Popen(args, env=env, stdout=subprocess.PIPE)
        assert self.server.stdout.readline().strip() == b"ready"

    def records(self):
        import json
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def stop(self):
        for p in (self.server, self.daemon):
            if p:
                p.terminate()
                p.wait(10)


@pytest.fixture
def session_bus(tmp):
    bus = SessionBus(tmp)
    yield bus
    bus.stop()


class GuiRun:
    """umx --gui started on a display, its window's changes in `state`."""

    def __init__(self, args, env, tmp: Path, cwd: Path):
        self.state = tmp / "gtk-state.log"
        if self.state.exists():
            self.state.unlink()
        env = dict(env, UMX_GTK_STATE=str(self.state))
        self.process = subprocess.Popen([str(UMX), "--gui", *map(str, args)], env=env, cwd=cwd,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)

    def lines(self):
        return self.state.read_text().splitlines() if self.state.exists() else []

    def wait_for_line(self, start: str, timeout=20.0) -> str:
        found = wait_until(lambda: next((l for l in self.lines() if l.startswith(start)), None),
                           timeout)
        assert found, f"the window never showed {start!r}: {self.lines()}"
        return found

    def finish(self, timeout=60):
        out, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.communicate()


@pytest.fixture
def gui(tmp):
    runs = []

    def start(args, env, cwd=None):
        run = GuiRun(args, env, tmp, cwd or tmp)
        runs.append(run)
        return run

    yield start
    for run in runs:
        run.kill()


def window_line(run: GuiRun) -> dict:
    """The window's line of the hook: its title, size in the desktop's
    units, scale and the GDK display class that shows it."""
    words = run.wait_for_line("window ").split()
    return {"width": int(words[2]), "height": int(words[3]), "scale": int(words[5]),
            "display": words[7]}


def xdotool(display: Display, *args) -> str:
    tool = need_tool("xdotool", "xdotool")
    r = subprocess.run([tool, *args], env=display.env, capture_output=True, text=True, timeout=20)
    assert r.returncode == 0, f"xdotool {' '.join(args)}: {r.stderr}"
    return r.stdout


def visible_window(display: Display, title: str) -> str:
    """The X window whose name matches `title`, once it is on screen (a
    window not yet mapped takes no focus)."""
    tool = need_tool("xdotool", "xdotool")
    found = wait_until(lambda: subprocess.run([tool, "search", "--onlyvisible", "--name", title],
                                              env=display.env, capture_output=True,
                                              text=True).stdout.split())
    assert found, f"no window {title!r} on screen"
    return found[-1]


def press(display: Display, title: str, key: str):
    """Presses `key` in the window `title`, as the user's keyboard does."""
    xdotool(display, "windowfocus", "--sync", visible_window(display, title), "key", key)
