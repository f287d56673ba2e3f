"""The end of each umx --gui run is told by the desktop's notification
server: the summary line; for failures the first reasons and an action
that opens the folder; a run that passed everything over says so.  With no
server the outcome is said on standard error instead."""

import subprocess

import pytest

from conftest import BIN, PC_TEXT, UMX, wait_until

PRELOAD = BIN / "libumx_fault_preload.so"


def run_umx(args, env, cwd):
    return subprocess.run([str(UMX), "--gui", *map(str, args)], env=env, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)


def failing(env, leaf):
    """The backup move of `leaf` fails, as on a disk that gives out."""
    return dict(env, LD_PRELOAD=str(PRELOAD), UMX_FAIL_RENAME_TO=f"{leaf}-BAK",
                ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":verify_asan_link_order=0")


CASES = [
    # what, files (name, bytes), failing leaf, summary, body, with the folder's action
    ("converted", [("a.txt", PC_TEXT)], None,
     "1 converted, 0 skipped, 0 failed", "", False),
    ("passed over", [("b.bin", b"\x00\x01\x02binary\x00" * 64)], None,
     "0 converted, 1 skipped (1 binary file), 0 failed",
     "Nothing was converted: every file was passed over.", False),
    ("failed", [("a.txt", PC_TEXT), ("c.txt", PC_TEXT)], "c.txt",
     "1 converted, 0 skipped, 1 failed",
     "'c.txt': Cannot put the target in place (Input/output error), left as it is", True),
]


@pytest.mark.parametrize("what, files, fails, summary, body, action", CASES,
                         ids=[c[0] for c in CASES])
def test_the_run_ends_with_a_notification(what, files, fails, summary, body, action, xvfb,
                                          session_bus, tmp):
    session_bus.serve()
    for name, data in files:
        (tmp / name).write_bytes(data)
    env = dict(xvfb.env, DBUS_SESSION_BUS_ADDRESS=session_bus.address)
    r = run_umx([name for name, _ in files], failing(env, fails) if fails else env, tmp)
    assert r.returncode == (1 if fails else 0), r.stderr
    assert "no notification" not in r.stderr
    notes = wait_until(session_bus.records)
    assert len(notes) == 1, notes
    note = notes[0]
    assert (note["app"], note["summary"], note["body"]) == ("Umlautix", summary, body)
    assert note["icon"] == "umlautix"
    assert ("open-folder" in note["actions"]) == action, note


def test_the_folder_action_shows_the_folder_of_the_failed_file(session_bus, tmp):
    session_bus.serve(answer="open-folder")
    folder = tmp / "Briefe"
    folder.mkdir()
    (folder / "c.txt").write_bytes(PC_TEXT)
    env = {"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": session_bus.address,
           "ASAN_OPTIONS": "detect_leaks=0"}
    r = run_umx([folder / "c.txt"], failing(env, "c.txt"), tmp)
    assert r.returncode == 1, r.stderr
    shown = wait_until(lambda: [n for n in session_bus.records() if "show_folders" in n])
    assert shown == [{"show_folders": [folder.as_uri()]}]


@pytest.mark.parametrize("bus", ["no server", "no bus"])
def test_without_a_server_the_outcome_goes_to_standard_error(bus, session_bus, tmp):
    (tmp / "a.txt").write_bytes(PC_TEXT)
    env = {"PATH": "/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}
    if bus == "no server":
        env["DBUS_SESSION_BUS_ADDRESS"] = session_bus.address
    else:
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={tmp / 'no-such-bus'}"
    r = run_umx(["-q", "a.txt"], env, tmp)
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith("umx: no notification shown ("), r.stderr
    assert r.stderr.endswith("): 1 converted, 0 skipped, 0 failed\n"), r.stderr
