"""travok.Engine: set-up, setters, digitize() and its rows."""

import math

import numpy as np
import pytest
import travok

from conftest import run, write_file

# The engine's documented example: A=1000, B=0.5, C=-2 on [0, 0.016] s, a
# signed interface of range 10 and value_max 10, fragments of at most 16 ms.
EXAMPLE = dict(t_min=0.0, t_max=0.016, C=-2.0, B=0.5, A=1000.0)


@pytest.fixture
def engine():
    return travok.Engine(10.0, 10.0, signed=True, longest_ms=16)


def test_documented_example(engine):
    f = engine.digitize(**EXAMPLE)
    assert len(f) == 1
    row = f[0]
    assert (int(row["a"]) & 0xFFFF, row["shift_a"], int(row["b"]) & 0xFFFF, row["shift_b"]) == \
        (0x6DF3, 16, 0x6BA6, 24)
    assert int(row["c"]) & 0xFFFFFFFF == 0xE6666666
    assert (row["step_tag"], row["frequency_tag"]) == (6, 6)
    assert row["deviation1dd"] == 4113484680960
    assert row["deviation1cd"] == 86952840960
    assert row["deviationcf"] == pytest.approx(9.42744591281297e-08, rel=1e-14)
    assert row["value1"] == pytest.approx(-1.736, rel=1e-15)
    assert (row["t0"], row["t1"], row["value0"]) == (0.0, 0.016, -2.0)
    # Units: 2*range/2**64 on a signed interface.
    unit = 2 * 10.0 / 2**64
    assert row["deviationcf"] == pytest.approx(int(row["deviation1cd"]) * unit, rel=1e-6)
    assert row["deviation1cd"] == int(row["value1d"]) - int(row["valuecdd"])
    assert row["deviation1dd"] == int(row["value1d"]) - int(row["valuedd"])


def test_documented_example_before_correction(engine):
    engine.correction = "none"
    row = engine.digitize(**EXAMPLE)[0]
    assert int(row["b"]) & 0xFFFF == 0x6B97
    assert row["deviation1dd"] == 4113484680960
    # Not computed without correction.
    assert row["deviation1cd"] == 0 and row["valuecdd"] == 0
    assert math.isnan(row["deviationcf"]) and math.isnan(row["valuecddf"])


def test_unsigned_rows_read_the_accumulator_unsigned():
    engine = travok.Engine(10.0, signed=False, longest_ms=16)
    f = engine.digitize(0.0, 0.016, 2.0, 0.5, 1000.0)
    assert f.dtype["c"] == np.uint32 and f.dtype["value1d"] == np.uint64
    # One unit is range/2**64: the exact end value 2.264 in fixed point.
    assert int(f["value1d"][0]) == pytest.approx(2.264 / 10.0 * 2**64, rel=1e-12)
    assert int(f["c"][0]) == pytest.approx(2.0 / 10.0 * 2**32, abs=1)


def test_unsigned_deviation_is_signed():
    """On an unsigned interface the fixed-point values are unsigned, but a
    deviation (target minus reached) can be negative."""
    engine = travok.Engine(10.0, signed=False, correction="none", longest_ms=1)
    f = engine.digitize(0.0, 0.05, 2.0, 3.0, 1.5)
    assert f.dtype["deviation1dd"] == np.int64 and f.dtype["deviation1cd"] == np.int64
    differences = [int(r["value1d"]) - int(r["valuedd"]) for r in f]
    assert [int(d) for d in f["deviation1dd"]] == differences
    assert min(differences) < 0 < max(differences)


def test_rows_are_a_copy(engine):
    first = engine.digitize(0.0, 0.064, 1.0, 2.0, 3.0)
    kept = first.copy()
    engine.digitize(0.0, 0.016, -5.0, 0.0, 0.0)
    assert first.tobytes() == kept.tobytes()
    assert first.flags.owndata or first.base is not None


def test_fragments_cut_the_interval(engine):
    engine.longest_ms = 32
    f = engine.digitize(0.25, 0.25 + 0.075, 0.0, 1.0, 0.0)  # 75 ms: 32, 32, 8, 2, 1
    assert list(f["step_tag"]) == [7, 7, 5, 3, 2]
    assert list(f["t0"]) == pytest.approx([0, 0.032, 0.064, 0.072, 0.074])
    assert f["t1"][-1] == pytest.approx(0.075)
    assert list(f["value1"]) == pytest.approx(f["t1"])


def test_settings_round_trip(engine):
    assert (engine.range, engine.value_max, engine.signed) == (10.0, 10.0, True)
    assert (engine.rounding, engine.correction, engine.longest_ms, engine.shortest_ms) == \
        ("round", "end", 16, 1)
    engine.rounding = "truncate"
    engine.correction = "none"
    engine.longest_ms = 4
    engine.shortest_ms = 2
    assert (engine.rounding, engine.correction, engine.longest_ms, engine.shortest_ms) == \
        ("truncate", "none", 4, 2)
    assert repr(engine) == ("Engine(range=10.0, value_max=10.0, signed=True, rounding='truncate', "
                            "correction='none', longest_ms=4, shortest_ms=2)")
    engine.correction = "minimax"
    assert "correction='minimax'" in repr(engine) and engine.correction == "minimax"
    engine.correction = "end"
    assert engine.correction == "end"
    assert travok.Engine(5.0).value_max == 5.0
    assert travok.Engine(5.0).interface == {"range": 5.0, "value_max": 5.0, "signed": True}


SETTINGS = [
    # (Engine keywords, the program's options)
    (dict(), []),
    (dict(rounding="truncate"), ["-z"]),
    (dict(correction="none"), ["-n"]),
    (dict(rounding="truncate", correction="none", longest_ms=4), ["-z", "-n", "-i", "4"]),
    (dict(longest_ms=1), ["-i", "1"]),
    (dict(signed=False), ["-t", "UNSIGNED"]),
    (dict(signed=False, rounding="truncate", longest_ms=16), ["-t", "UNSIGNED", "-z", "-i", "16"]),
    (dict(correction="minimax"), ["--minimax"]),
    (dict(signed=False, correction="minimax", longest_ms=1), ["-t", "UNSIGNED", "--minimax", "-i", "1"]),
]


@pytest.mark.parametrize("kw,args", SETTINGS, ids=[" ".join(s[1]) or "defaults" for s in SETTINGS])
def test_settings_reach_the_engine(tmp_path, travok_program, kw, args):
    """An Engine's settings make the record lines of the program's options."""
    polynomials = [(0.0, 0.1, 1.0, 37.1, 1234.5), (0.0, 0.061, 50.0, -400.0, 2500.0)]
    path = write_file(tmp_path / "p.txt", -100, 100,
                      ["[%r,%r,%r,%r,%r] p" % p for p in polynomials])
    status, out, _ = run([travok_program, "-r", "60", "-m", "55"] + args + ["-f", path])
    assert status == 0
    engine = travok.Engine(60.0, 55.0, **kw)
    assert "".join(travok.record_lines(engine.digitize(*p)) for p in polynomials) == out.decode()


def test_shortest_fragment():
    engine = travok.Engine(10.0)
    engine.shortest_ms = 16
    with pytest.raises(travok.EngineError):
        engine.digitize(0.0, 0.001, 0, 0, 0)
    assert len(engine.digitize(0.0, 0.032, 0, 0, 0)) == 1


BAD_ARGUMENTS = [
    ("range zero", dict(range=0.0), travok.Code.INVALID_RANGE_MAX),
    ("range not a number", dict(range=float("nan")), travok.Code.INVALID_RANGE_MAX),
    ("value_max above range", dict(range=1.0, value_max=2.0), travok.Code.INVALID_RANGE_MAX),
    ("rounding", dict(range=1.0, rounding="nearest"), travok.Code.INVALID_PREC),
    ("longest fragment", dict(range=1.0, longest_ms=3), travok.Code.INVALID_STEP),
    ("longest fragment too long", dict(range=1.0, longest_ms=64), travok.Code.INVALID_STEP),
    ("correction", dict(range=1.0, correction="minimal"), travok.Code.INVALID_CORR),
]


@pytest.mark.parametrize("what,kw,code", BAD_ARGUMENTS, ids=[b[0] for b in BAD_ARGUMENTS])
def test_bad_arguments(what, kw, code):
    with pytest.raises(travok.EngineError) as caught:
        travok.Engine(**kw)
    e = caught.value
    assert isinstance(e, ValueError)
    assert e.code == code
    assert e.text == travok._travok.strerror(code)


def test_bad_setter_keeps_the_setting(engine):
    with pytest.raises(travok.EngineError) as caught:
        engine.longest_ms = 5
    assert caught.value.code == travok.Code.INVALID_STEP
    assert engine.longest_ms == 16


R = travok.Reason
REFUSED = [
    # (what, polynomial, code, reason, fragment, t, value): the value at the
    # refused end, or the curve's top or bottom where the accumulator leaves
    # its span near the vertex.
    ("beyond value_max", (0.0, 0.032, 11.0, 0.0, 0.0), travok.Code.INVALID_POLY_RANGE_HIGH,
     R.BEYOND_MAX, 0, 0.0, 11.0),
    ("wraps above", (0.0, 0.032, 0.0, 1375.0, -42968.75), travok.Code.INVALID_POLY_RANGE_HIGH,
     R.SPAN_ABOVE, 0, 0.016, 11.0),
    ("wraps below", (0.0, 0.032, 0.0, -1375.0, 42968.75), travok.Code.INVALID_POLY_RANGE_HIGH,
     R.SPAN_BELOW, 0, 0.016, -11.0),
    ("not a number", (0.0, 0.032, 0.0, float("-inf"), float("inf")), travok.Code.WRONG_PARAM,
     R.NOT_A_NUMBER, 0, 0.0, None),
    ("interval backwards", (0.5, 0.1, 0.0, 0.0, 0.0), travok.Code.INVALID_INTERVALL,
     R.INTERVAL, None, None, None),
    ("too many fragments", (0.0, 70.0, 0.0, 0.0, 0.0), travok.Code.INVALID_POLYNO,
     R.FRAGMENTS, None, None, None),
]


# The closest sets are searched only where the exact curve itself stays in
# the accumulator's span; the curve's farthest step is named.
REFUSED_CLOSEST = [
    ("curve above the span", (0.0, 0.032, 0.0, 1375.0, -42968.75),
     travok.Code.INVALID_POLY_RANGE_HIGH, R.CURVE_BEYOND, 0, 0.016, 11.0),
    ("curve below the span", (0.0, 0.032, 0.0, -1375.0, 42968.75),
     travok.Code.INVALID_POLY_RANGE_HIGH, R.CURVE_BEYOND, 0, 0.016, -11.0),
]


@pytest.mark.parametrize("correction,what,args,code,reason,fragment,t,value",
                         [("end",) + r for r in REFUSED]
                         + [("minimax",) + r for r in REFUSED_CLOSEST],
                         ids=[r[0] for r in REFUSED] + [r[0] for r in REFUSED_CLOSEST])
def test_refused_polynomial(correction, what, args, code, reason, fragment, t, value):
    engine = travok.Engine(10.0 + 10.0 / 100, 10.0 + 10.0 / 101, correction=correction)
    with pytest.raises(travok.EngineError) as caught:
        engine.digitize(*args)
    e = caught.value
    assert (e.code, e.reason, e.fragment) == (code, reason, fragment)
    assert (e.t is None) == (t is None) and (t is None or e.t == pytest.approx(t, abs=2e-6))
    if value is not None:
        assert e.value == pytest.approx(value, abs=1e-3)
    assert travok._travok.reason_text(reason) in str(e)
    # The object stays usable.
    assert len(engine.digitize(0.0, 0.016, -2.0, 0.5, 1000.0)) == 1


def test_unsigned_refuses_negative_values():
    with pytest.raises(travok.EngineError) as caught:
        travok.Engine(10.0, signed=False).digitize(0.0, 0.01, -1.0, 0.0, 0.0)
    assert caught.value.code == travok.Code.INVALID_POLY_RANGE_LOW
    assert (caught.value.reason, caught.value.value) == (travok.Reason.BELOW_ZERO, -1.0)


def test_lines(engine):
    collected = []
    engine.digitize(**EXAMPLE, lines=collected)
    # The fixed-point values of the example, as the engine prints them.
    assert "value1d=E9C779A6B50B0F00,valuedd=E9C775E8F6400000" in collected
    assert all("\n" not in line for line in collected)
    handed = []
    engine.digitize(**EXAMPLE, lines=handed.append)
    assert handed == collected
    with pytest.raises(TypeError):
        engine.digitize(**EXAMPLE, lines="stderr")


def test_lines_of_a_refusal_and_a_failing_callable(engine):
    collected = []
    with pytest.raises(travok.EngineError):
        engine.digitize(0.0, 0.032, 0.0, 1375.0, -42968.75, lines=collected)
    assert collected

    def fail(line):
        raise RuntimeError("stop")
    with pytest.raises(RuntimeError):
        engine.digitize(**EXAMPLE, lines=fail)
    assert len(engine.digitize(**EXAMPLE)) == 1


def test_deprecated_correction_flag():
    with pytest.warns(DeprecationWarning, match="correction='end' or 'none'"):
        engine = travok.Engine(10.0, correction=False)
    assert engine.correction == "none"
    with pytest.warns(DeprecationWarning):
        engine.correction = True
    assert engine.correction == "end"


def test_help_shows_the_docstrings():
    import pydoc
    text = pydoc.render_doc(travok, renderer=pydoc.plaintext)
    for name in ("digitize", "read_file", "convert", "record_lines", "check", "replay",
                 "EngineError"):
        assert name in text
    digitize = pydoc.render_doc(travok.Engine.digitize, renderer=pydoc.plaintext)
    assert "value(t) = A*t**2 + B*t + C" in digitize
    # One signature each, with its keywords, and numpydoc's sections.
    for f, keyword in [(travok.Engine.digitize, "lines=None"), (travok.check, "start_step=0"),
                       (travok.record_lines, "decimal=False"), (travok.convert, "longest_ms=32"),
                       (travok.replay, "first=0"), (travok.read_file, "si=None")]:
        text = pydoc.render_doc(f, renderer=pydoc.plaintext)
        heads = [line for line in text.splitlines() if line.strip().startswith(f.__name__ + "(")]
        assert len(heads) == 1 and keyword in heads[0], (f.__name__, heads)
        for section in ("Parameters\n", "Returns\n", "Raises\n", "Examples\n"):
            assert section in text, (f.__name__, section)
