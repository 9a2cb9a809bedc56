"""Engines on several Python threads: the same results as one after the
other, and the GIL released while the engine works."""

import sys
import threading
import time

import travok

from conftest import assert_same_lines

# Polynomials over a wide range of lengths and shapes, all within +-100.
POLYNOMIALS = [(0.0, 0.001 * (1 + 37 * k % 2000), 10.0 - k % 7, 1.5 - 0.01 * k, 20.0 - k % 40)
               for k in range(60)]


def digitize_all(engine, lines=None):
    out = []
    # An unsigned interface gets the same curves 100 higher.
    lift = 0.0 if engine.signed else 100.0
    for t_min, t_max, C, B, A in POLYNOMIALS:
        p = (t_min, t_max, C + lift, B, A)
        rows = engine.digitize(*p, lines=lines)
        out.append(rows.tobytes())
    return out


def in_threads(jobs):
    results = [None] * len(jobs)
    errors = []

    def work(i, job):
        try:
            results[i] = job()
        except BaseException as e:  # reported by the main thread
            errors.append(e)
    threads = [threading.Thread(target=work, args=(i, job)) for i, job in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def test_two_engines_in_two_threads():
    signed = dict(range=101.0, value_max=100.99)
    unsigned = dict(range=202.0, signed=False, rounding="truncate", longest_ms=8)
    expected = [digitize_all(travok.Engine(**signed)), digitize_all(travok.Engine(**unsigned))]
    for _ in range(3):
        got = in_threads([lambda: digitize_all(travok.Engine(**signed)),
                          lambda: digitize_all(travok.Engine(**unsigned))])
        # Compared as a whole: pytest would explain megabytes of difference.
        assert [g == e for g, e in zip(got, expected)] == [True, True]


def test_one_engine_shared_by_threads():
    """Calls on one Engine take turns: each thread, starting at another
    polynomial, gets every polynomial's own fragments."""
    engine = travok.Engine(101.0, 100.99)
    expected = digitize_all(engine)
    n = len(POLYNOMIALS)

    def rotated(k):
        def job():
            out = [None] * n
            for i in list(range(k, n)) + list(range(k)):
                out[i] = engine.digitize(*POLYNOMIALS[i]).tobytes()
            return out
        return job
    for _ in range(5):
        got = in_threads([rotated(k) for k in (0, 15, 30, 45)])
        assert [g == expected for g in got] == [True] * 4


def test_lines_stay_with_their_thread():
    engine_lines = [[], []]
    alone = []
    digitize_all(travok.Engine(101.0), lines=alone)
    in_threads([lambda: digitize_all(travok.Engine(101.0), lines=engine_lines[0]),
                lambda: digitize_all(travok.Engine(101.0), lines=engine_lines[1])])
    assert_same_lines(engine_lines[0], alone)
    assert_same_lines(engine_lines[1], alone)


def test_conversions_in_threads(ramp_files):
    path = ramp_files["gen"]
    expected = travok.record_lines(travok.convert(path).fragments)
    got = in_threads([lambda: travok.record_lines(travok.convert(path).fragments)] * 3)
    for g in got:
        assert_same_lines(g, expected)


def released_while(work):
    """Whether `work` gives up the GIL while it runs. With a switch interval
    far longer than the test, a thread gives up the GIL only when it waits
    or releases it itself. The worker repeats `work` until the main thread,
    which needs the GIL for that, tells it to stop: only work that releases
    the GIL lets the main thread run before the worker's time is up."""
    stop = [False]
    stopped_by = []

    def worker():
        deadline = time.monotonic() + 20.0
        while not stop[0]:
            if time.monotonic() > deadline:
                stopped_by.append("deadline")
                return
            work()
        stopped_by.append("main thread")
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        t = threading.Thread(target=worker)
        t.start()
        stop[0] = True
        t.join()
    finally:
        sys.setswitchinterval(old)
    return stopped_by == ["main thread"]


def test_the_gil_is_released_while_the_engine_works():
    engine = travok.Engine(101.0, 100.99)
    assert released_while(lambda: engine.digitize(0.0, 2047 * 0.032, -90.0, 2.6, 0.0005))


def test_the_gil_is_released_while_a_file_is_converted(ramp_files):
    path = ramp_files["gen300"]
    assert released_while(lambda: travok.convert(path))
