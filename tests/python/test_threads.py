"""Two threads converting at once, with different options, get what each
gets alone: the library keeps no state between calls."""

import threading

import umlautix
from conftest import inputs

INPUTS = inputs()
JOBS = [
    (INPUTS["made-pc"], dict(mode="import", tabs=4, nul="blank")),
    (INPUTS["made-export"], dict(mode="tos", tabs=0, nul="keep")),
    (INPUTS["made-mac"], dict(mode="hex", source="mac")),
    (INPUTS["made-native"], dict(mode="upper", tabs=8)),
]


def test_two_threads_with_different_options():
    alone = [umlautix.convert(data, **options) for data, options in JOBS]
    assert len(set(alone)) == len(alone)  # the jobs differ, so a mix-up shows
    errors = []
    start = threading.Barrier(2)

    def work(jobs):
        start.wait()
        for _ in range(200):
            for i in jobs:
                data, options = JOBS[i]
                got = umlautix.convert(data, **options)
                if got != alone[i]:
                    errors.append((i, options))
                    return
                found = umlautix.detect(data)
                if found != umlautix.detect(data):
                    errors.append((i, "detect"))
                    return

    threads = [threading.Thread(target=work, args=([0, 1],)),
               threading.Thread(target=work, args=([2, 3],))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
