#!/usr/bin/python3
"""Makes the pictures of desktop/README.md from a build: the status window
of umx --gui in the middle of a run, light and dark, on Wayland (a
headless weston, no DISPLAY) and on X11 (Xvfb), and the no-selection
alert over it.

desktop/screenshots.py BUILD_DIR [OUT_DIR]   (OUT_DIR default docs/)

Needs weston, Xvfb and the build's fault preload library (it slows each
file's open, so that the run lasts long enough to be seen)."""

import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

WIDTH, HEIGHT = 560, 330
PC_TEXT = b"Gr\x94\xe1e aus M\x81nchen\n" * 40


def wait_until(check, timeout=20.0):
    end = time.monotonic() + timeout
    while not (got := check()) and time.monotonic() < end:
        time.sleep(0.05)
    return got


def png(path: Path, width: int, height: int, rgb: bytes):
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def x11_shot(display: str, path: Path):
    """The X server's whole screen, through Xlib's XGetImage."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    d = x.XOpenDisplay(display.encode())
    image = x.XGetImage(d, x.XDefaultRootWindow(d), 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, 2)
    rgb = bytearray()
    for row in range(HEIGHT):
        for col in range(WIDTH):
            p = x.XGetPixel(image, col, row)
            rgb += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
    png(path, WIDTH, HEIGHT, bytes(rgb))


def run_gui(env, folder: Path, state: Path, args):
    return subprocess.Popen([str(BUILD / "bin" / "umx"), "--gui", *args], env=dict(
        env, UMX_GTK_STATE=str(state), LD_PRELOAD=str(BUILD / "bin" / "libumx_fault_preload.so"),
        UMX_SLOW_OPEN_MS="2500"), cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def shoot(kind: str, scheme: str, out: Path, alert: bool = False):
    tmp = Path(tempfile.mkdtemp())
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_RUNTIME_DIR=str(runtime), ADW_DEBUG_COLOR_SCHEME=f"prefer-{scheme}")
    if kind == "wayland":
        server = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman",
                                   "--socket=wl-shot", "--idle-time=0", f"--width={WIDTH}",
                                   f"--height={HEIGHT}", "--debug"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until((runtime / "wl-shot").exists)
        env["WAYLAND_DISPLAY"] = "wl-shot"
    else:
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                   f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"], pass_fds=(write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        env["DISPLAY"] = ":" + os.fdopen(read).readline().strip()
    folder = tmp / "Briefe"
    folder.mkdir()
    names = ["Brief an Tante Käthe.txt", "Einkaufsliste Müller.txt", "Rezept Spätzle.txt"]
    for name in names:
        (folder / name).write_bytes(PC_TEXT)
    state = tmp / "state"
    run = run_gui(env, folder, state, [] if alert else ["-j", "1", *names])
    want = "alert " if alert else "progress "
    wait_until(lambda: state.exists() and any(l.startswith(want) for l in state.read_text().splitlines()))
    time.sleep(0.8)  # drawn on the screen
    if kind == "wayland":
        subprocess.run(["weston-screenshooter"], env=env, cwd=tmp, check=True)
        shutil.move(str(next(tmp.glob("wayland-screenshot-*.png"))), out)
    else:
        x11_shot(env["DISPLAY"], out)
    run.kill()
    run.wait()
    server.terminate()
    server.wait()
    shutil.rmtree(tmp)
    print(out)


BUILD = Path(sys.argv[1]).resolve()
OUT = Path(sys.argv[2] if len(sys.argv) > 2 else Path(__file__).parent.parent / "docs")
for kind in ("wayland", "x11"):
    for scheme in ("light", "dark"):
        shoot(kind, scheme, OUT / f"status-window-{kind}-{scheme}.png")
shoot("wayland", "light", OUT / "no-selection-alert.png", alert=True)
