"""The replay at the size of a real cycle: the whole of it refused up front
when it would not fit, the same steps in chunks and as each window's
extremes, and the curve the generator holds, one value per step on strictly
increasing times."""

import math

import numpy as np
import pytest
import travok

from conftest import SOURCE_DIR, write_file

# Three records cut into fragments of at most 2 ms: a gap of 1 ms before the
# second, which lasts 2.6 ms and is played for 3; the third follows it on the
# file's axis. The generator plays 4 + 3 + 3 ms back to back.
RECORDS = ["[0,0.004,1,200,-3000] a", "[0.005,0.0076,1.8,-10,500] b",
           "[0.0076,0.0106,2,5,0] c"]
PLAYED_MS = [4, 3, 3]


def lifted(record, by):
    inside, word = record[1:].split("]")
    t0, t1, C, B, A = inside.split(",")
    return "[%s,%s,%r,%s,%s]%s" % (t0, t1, float(C) + by, B, A, word)


@pytest.fixture(scope="module", params=[True, False], ids=["signed", "unsigned"])
def small(request, tmp_path_factory):
    """The three records converted, on a signed interface or lifted by 5 on
    an unsigned one."""
    signed = request.param
    records = RECORDS if signed else [lifted(r, 5.0) for r in RECORDS]
    path = write_file(tmp_path_factory.mktemp("replay") / "r.txt", -10 if signed else 0,
                      10 if signed else 20, records)
    return travok.convert(path, longest_ms=2, signed=signed)


def generated_of(s, signed, span):
    """The accumulator's 64 bits read with the interface's signedness, times
    one unit (span / 2**64), as the module evaluates it: the exact product
    rounded to the long double's precision, then to a double."""
    if signed and s >= 1 << 63:
        s -= 1 << 64
    mantissa, exponent = math.frexp(span)
    m = int(mantissa * 2**53)  # span = m * 2**(exponent - 53), exactly
    product = s * m
    bits = np.finfo(np.longdouble).nmant + 1
    drop = max(0, abs(product).bit_length() - bits)
    if drop:
        q, r = divmod(abs(product), 1 << drop)
        half = 1 << (drop - 1)
        q += 1 if r > half or (r == half and q & 1) else 0
        product = (q if product > 0 else -q) << drop
    return math.ldexp(float(product), exponent - 53 - 64)


def accumulator(f, n):
    """The generator's accumulator after n steps of a fragment, modulo 2**64:
    c in the upper half, b << shift_b, then a << shift_a more each step."""
    a = int(f["a"]) << int(f["shift_a"])
    b = int(f["b"]) << int(f["shift_b"])
    c = (int(f["c"]) & 0xFFFFFFFF) << 32
    return (c + n * b + a * (n * (n - 1) // 2)) % (1 << 64)


def test_held_curve_is_what_the_accumulator_holds(small):
    """Each 1 us step once, with the value the generator holds during it: a
    fragment's steps 0..N-1 (its step N is never held, the next fragment is
    loaded then), the last fragment's step N at the end; the records back to
    back on the generator's timeline, whatever the file's gap and length."""
    held = small.replay(held=True)
    span = small.range * (2 if small.signed else 1)
    expected = []
    for i, f in enumerate(small.fragments):
        steps = 250 << int(f["step_tag"])
        last = i + 1 == len(small.fragments)
        expected += [generated_of(accumulator(f, n), small.signed, span)
                     for n in range(steps + 1 if last else steps)]
    total = 1000 * sum(PLAYED_MS)
    assert len(held.t) == len(expected) == total + 1
    assert held.generated.tolist() == expected
    # Step k at k us: the second record starts at 4 ms, not at the file's 5.
    assert held.t == pytest.approx(np.arange(total + 1) * 1e-6, rel=0, abs=1e-12)
    assert np.all(np.diff(held.t) > 0)
    # The exact curve and the deviation are those of the same steps of the
    # full form, where every fragment's step N stands beside the next one's 0.
    full = small.replay()
    ends = np.cumsum([(250 << int(f["step_tag"])) + 1 for f in small.fragments]) - 1
    keep = np.ones(len(full.t), bool)
    keep[ends[:-1]] = False
    for k in ("exact", "generated", "deviation"):
        assert np.array_equal(getattr(full, k)[keep], getattr(held, k)), k
    # On the file's axis the second record starts at its t_min.
    assert full.t[ends[1] + 1] == 0.005


def test_held_parts_of_a_conversion(small):
    """A record replayed alone keeps its end; one followed by the next record
    of the file leaves it to that record's start; records out of the file's
    order have no held curve."""
    lengths = [1000 * ms for ms in PLAYED_MS]
    assert [len(small.replay(i, held=True).t) for i in range(3)] == [n + 1 for n in lengths]
    assert len(small.replay(slice(0, 2), held=True).t) == lengths[0] + lengths[1] + 1
    skipped = small.replay(slice(0, 3, 2), held=True)
    assert len(skipped.t) == lengths[0] + 1 + lengths[2] + 1
    assert np.all(np.diff(skipped.t) > 0)
    with pytest.raises(ValueError, match="file's order"):
        small.replay(slice(None, None, -1), held=True)
    assert len(small.replay(slice(None, None, -1)).t) == len(small.replay().t)


def windows_of(r, window):
    """The envelope worked out from the whole replay: per window of `window`
    steps its first and last time and each series' extremes."""
    starts = np.arange(0, len(r.t), window)
    ends = np.minimum(starts + window, len(r.t))
    out = {"t0": r.t[starts], "t1": r.t[ends - 1], "steps": ends - starts}
    for name, series in (("exact", r.exact), ("generated", r.generated), ("dev", r.deviation)):
        out["min_" + name] = np.minimum.reduceat(series, starts)
        out["max_" + name] = np.maximum.reduceat(series, starts)
    return out


def record_calls(conversion, i):
    """The module's functions on record i, with its polynomial and interface."""
    r = conversion.records[i]
    args = (conversion.fragments_of(i), r["C"], r["B"], r["A"])
    return (lambda **kw: travok.replay(*args, **conversion.interface, **kw),
            lambda **kw: travok.replay_chunks(*args, **conversion.interface, **kw),
            lambda **kw: travok.envelope(*args, **conversion.interface, **kw))


def conversion_calls(conversion, records):
    return (lambda **kw: conversion.replay(records, **kw),
            lambda **kw: conversion.replay_chunks(records, **kw),
            lambda **kw: conversion.envelope(records, **kw))


@pytest.mark.parametrize("held", [False, True])
@pytest.mark.parametrize("which", ["file", "records 1..2", "record 0", "one fragment"])
def test_chunks_and_envelope_are_the_whole_replay(small, which, held):
    """Chunks of any size, across fragments and records, concatenate to the
    whole replay exactly; each window's extremes are those of every step in
    it (windows across fragments and records, the last one shorter)."""
    if which == "file":
        calls = conversion_calls(small, None)
    elif which == "records 1..2":
        calls = conversion_calls(small, slice(1, 3))
    elif which == "record 0":
        calls = record_calls(small, 0)
    else:
        r = small.records[2]
        fragment = small.fragments_of(2)[1]
        calls = [lambda f=f, **kw: f(fragment, r["C"], r["B"], r["A"], start_step=2000, first=7,
                                     count=600, **small.interface, **kw)
                 for f in (travok.replay, travok.replay_chunks, travok.envelope)]
    whole_call, chunks_call, envelope_call = calls
    whole = whole_call(held=held)
    for steps in (1, 777, len(whole.t), 10**9):
        chunks = list(chunks_call(steps=steps, held=held))
        assert len(chunks) == -(-len(whole.t) // steps)
        for k in range(4):
            assert np.array_equal(np.concatenate([c[k] for c in chunks]), whole[k])
    for window in (1, 333, 2000, 10**9):
        got = envelope_call(window=window, held=held)
        expected = windows_of(whole, window)
        assert len(got) == len(expected["t0"])
        for name, column in expected.items():
            assert np.array_equal(got[name], column), (window, name)


def test_held_within_a_record():
    """The module's replay of several fragments: held leaves out each step N
    but the last; one fragment is the same either way."""
    engine = travok.Engine(10.0, longest_ms=2)
    fragments = engine.digitize(0.0, 0.005, -2.0, 0.5, 1000.0)
    curve = (-2.0, 0.5, 1000.0)
    full = travok.replay(fragments, *curve, **engine.interface)
    held = travok.replay(fragments, *curve, held=True, **engine.interface)
    assert len(fragments) == 3 and len(full.t) == 5003 and len(held.t) == 5001
    keep = np.ones(5003, bool)
    keep[[2000, 4001]] = False
    for k in range(4):
        assert np.array_equal(full[k][keep], held[k])
    assert np.all(np.diff(held.t) > 0)
    one = travok.replay(fragments[1], *curve, start_step=2000, held=True, **engine.interface)
    assert np.array_equal(one.t, travok.replay(fragments[1], *curve, start_step=2000,
                                               **engine.interface).t)


@pytest.fixture(scope="module")
def magnet():
    """The README's 1,240 s magnet cycle, designed and converted."""
    return travok.design(SOURCE_DIR + "/examples/magnet_ramp.toml").convert()


def test_the_magnet_cycle(magnet, monkeypatch):
    """The whole replay of 1,240 s would take 32 bytes a step: refused before
    anything is allocated, naming the steps and the bytes; the envelope walks
    every step in memory of its windows, to the figures of the check."""
    ms = np.rint((magnet.records["t_max"] - magnet.records["t_min"]) * 1000).astype(int)
    assert ms.sum() == 1240000
    steps = 1000 * int(ms.sum()) + len(magnet.fragments)  # each fragment's 0..N
    held_steps = 1000 * int(ms.sum()) + 1
    record = magnet.fragments_of(2), 0.0, 0.0, 0.0  # 40 s: 1250 fragments of 32 ms
    refusals = [
        (lambda m: magnet.replay(max_bytes=m), steps, 32 * steps),
        (lambda m: magnet.replay(held=True, max_bytes=m), held_steps, 32 * held_steps),
        (lambda m: magnet.envelope(window=1, max_bytes=m), steps, 72 * steps),
        (lambda m: magnet.replay_chunks(steps=2**25, max_bytes=m), steps, 32 * 2**25),
        (lambda m: travok.replay(*record, max_bytes=m, **magnet.interface), 40001250,
         32 * 40001250),
        (lambda m: travok.replay_chunks(*record, steps=10**8, max_bytes=m, **magnet.interface),
         40001250, 32 * 40001250),
    ]
    # A ceiling far below: an implementation that got the size wrong must
    # not try 40 GB here. The boundary itself: test_the_ceiling_is_inclusive.
    for call, n, needed in refusals:
        with pytest.raises(travok.ReplaySizeError) as caught:
            call(2**29)
        e = caught.value
        assert isinstance(e, MemoryError)
        assert (e.steps, e.bytes, e.max_bytes) == (n, needed, 2**29)
        assert format(n, ",") in str(e) and format(needed, ",") in str(e)
    # By default the ceiling is the memory available.
    monkeypatch.setattr(travok, "_available_bytes", lambda: 10**6)
    with pytest.raises(travok.ReplaySizeError, match="memory available"):
        magnet.replay(0)
    monkeypatch.undo()

    window = 10**6
    envelope = magnet.envelope(window=window)
    assert len(envelope) == -(-steps // window)
    assert envelope["steps"].sum() == steps
    figures = magnet.check()
    for field, extreme in (("min_dev", np.min), ("max_dev", np.max), ("min_generated", np.min),
                           ("max_generated", np.max), ("min_exact", np.min),
                           ("max_exact", np.max)):
        assert extreme(envelope[field]) == extreme(figures[field]), field


def test_the_ceiling_is_inclusive(small):
    """Arrays of exactly max_bytes are made, one byte less is refused; for
    every form (a chunk iterator is refused when it is made)."""
    steps = len(small.replay().t)
    windows = -(-steps // 100)
    for call, needed in [(lambda m: small.replay(max_bytes=m), 32 * steps),
                         (lambda m: small.replay_chunks(steps=1000, max_bytes=m), 32 * 1000),
                         (lambda m: small.envelope(window=100, max_bytes=m), 72 * windows)]:
        call(needed)
        with pytest.raises(travok.ReplaySizeError) as caught:
            call(needed - 1)
        assert caught.value.bytes == needed


@pytest.mark.parametrize("keyword, value, error", [
    ("window", 0, ValueError), ("window", 2.0, TypeError), ("window", True, TypeError),
    ("steps", 0, ValueError), ("steps", "10", TypeError), ("held", 1, TypeError),
    ("max_bytes", -1, ValueError), ("max_bytes", 1e9, TypeError)])
def test_wrong_keyword_values(small, keyword, value, error):
    calls = {"window": lambda kw: small.envelope(**kw),
             "steps": lambda kw: small.replay_chunks(**kw)}
    call = calls.get(keyword, lambda kw: small.envelope(window=10, **kw))
    with pytest.raises(error, match=keyword):
        call({keyword: value})
    taken = {"window": np.int64(10), "steps": np.int32(10), "held": np.bool_(True),
             "max_bytes": np.uint64(10**8)}
    call({keyword: taken[keyword]})
