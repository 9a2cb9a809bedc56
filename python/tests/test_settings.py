"""The conversion keywords as Python users expect them: a wrong type is a
TypeError, a wrong value a ValueError (EngineError) with the engine's code,
both naming the keyword; deprecated spellings warn once, at the caller's
line, naming the version; the package shows its API only."""

import io
import math
import warnings

import numpy as np
import pytest
import travok

from conftest import EXAMPLE, write_file

# (keyword, value, exception, engine code or None). Each applies to Engine()
# and convert() alike.
WRONG = [
    ("rounding", 3, TypeError, None),
    ("rounding", b"round", TypeError, None),
    ("rounding", "Round", travok.EngineError, travok.Code.INVALID_PREC),
    ("rounding", "trunc", travok.EngineError, travok.Code.INVALID_PREC),
    ("correction", "End", travok.EngineError, travok.Code.INVALID_CORR),
    ("correction", 1, TypeError, None),
    ("longest_ms", 16.7, TypeError, None),
    ("longest_ms", 16.0, TypeError, None),
    ("longest_ms", "16", TypeError, None),
    ("longest_ms", True, TypeError, None),
    ("longest_ms", 3, travok.EngineError, travok.Code.INVALID_STEP),
    ("longest_ms", 2**70, travok.EngineError, travok.Code.INVALID_STEP),
    ("signed", "no", TypeError, None),
    ("signed", 0, TypeError, None),
    ("value_max", "10", TypeError, None),
    ("value_max", True, TypeError, None),
]

# Values of other types that stand for the same setting.
TAKEN = [
    ("longest_ms", np.int64(16), 16),
    ("signed", np.bool_(False), False),
    ("value_max", np.float32(9.5), 9.5),
    ("value_max", 9, 9.0),
]


@pytest.mark.parametrize("keyword, value, error, code", WRONG)
def test_wrong_keyword_values(keyword, value, error, code):
    for call in (lambda kw: travok.Engine(10.0, **kw), lambda kw: travok.convert(EXAMPLE, **kw)):
        with pytest.raises(error) as caught:
            call({keyword: value})
        assert keyword in str(caught.value)
        assert not isinstance(caught.value, RuntimeError)
        if code is not None:
            assert isinstance(caught.value, ValueError)
            assert caught.value.code == code


@pytest.mark.parametrize("keyword, value, expected", TAKEN)
def test_values_of_other_types(keyword, value, expected):
    engine = travok.Engine(10.0, **{keyword: value})
    got = {"longest_ms": engine.longest_ms, "signed": engine.signed,
           "value_max": engine.value_max}[keyword]
    assert got == expected and type(got) is type(expected)


def test_setters_take_the_same_types():
    engine = travok.Engine(10.0)
    with pytest.raises(TypeError, match="shortest_ms"):
        engine.shortest_ms = 2.0
    with pytest.raises(travok.EngineError, match="rounding"):
        engine.rounding = "ROUND"
    engine.longest_ms = np.int32(8)
    assert engine.longest_ms == 8
    with pytest.raises(TypeError, match="range"):
        travok.check(engine.digitize(0, 0.008, 0, 0, 0), 0, 0, 0, range="10")
    with pytest.raises(TypeError, match="signed"):
        travok.replay(engine.digitize(0, 0.008, 0, 0, 0), 0, 0, 0, range=10.0, signed=1)


def caller_line():
    """The line of the test that calls this, as a warning should name it."""
    import inspect
    return inspect.stack()[1].lineno + 1


# (what, the deprecated call, the call it stands for).
DEPRECATED = [
    ("convert(max_value=...)", lambda: travok.convert(EXAMPLE, max_value=95, range=100),
     lambda: travok.convert(EXAMPLE, value_max=95, range=100)),
    ("convert(truncate=...)", lambda: travok.convert(EXAMPLE, truncate=True),
     lambda: travok.convert(EXAMPLE, rounding="truncate")),
    ("convert(no_correction=...)", lambda: travok.convert(EXAMPLE, no_correction=True),
     lambda: travok.convert(EXAMPLE, correction="none")),
    ("convert(interval_ms=...)", lambda: travok.convert(EXAMPLE, interval_ms=8),
     lambda: travok.convert(EXAMPLE, longest_ms=8)),
    ("convert(correction=True/False)", lambda: travok.convert(EXAMPLE, correction=False),
     lambda: travok.convert(EXAMPLE, correction="none")),
]


@pytest.mark.parametrize("what, old, new", DEPRECATED)
def test_deprecated_keywords_warn_at_the_callers_line(what, old, new):
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        got = old()
    assert [str(w.message).split(" is deprecated")[0] for w in warned] == [what]
    assert "since travok 1.2" in str(warned[0].message)
    # The lambda in DEPRECATED, which stands for the caller's own line.
    assert warned[0].filename == __file__
    assert travok.record_lines(got.fragments) == travok.record_lines(new().fragments)


def test_deprecated_correction_flag_on_the_engine():
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        line = caller_line()
        engine = travok.Engine(10.0, correction=False)
        engine.correction = True
    assert [(w.filename, w.lineno) for w in warned] == [(__file__, line), (__file__, line + 1)]
    assert engine.correction == "end"


def test_deprecated_field_names_warn_at_the_callers_line():
    f = travok.Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
    old = f[["a", "shift_a", "b", "shift_b", "c", "step_tag", "frequency_tag"]].copy()
    old.dtype.names = ("a", "shift_a", "b", "shift_b", "c", "step", "frequency")
    for call in (lambda: travok.record_lines(old),
                 lambda: travok.check(old, -2.0, 0.5, 1000.0, range=10.0),
                 lambda: travok.replay(old, -2.0, 0.5, 1000.0, range=10.0)):
        with warnings.catch_warnings(record=True) as warned:
            warnings.simplefilter("always")
            call()
        assert len(warned) == 2 and all(w.filename == __file__ for w in warned)
        assert "'step'" in str(warned[0].message) and "since travok 1.2" in str(warned[0].message)
    assert travok.record_lines(old) == travok.record_lines(f)


def test_the_package_shows_its_api_only():
    shown = set(dir(travok))
    assert set(travok.__all__) <= shown
    assert not shown & {"np", "os", "enum", "collections", "warnings", "_travok"}


def test_input_error_says_where(tmp_path):
    header = tmp_path / "h.txt"
    header.write_text("Lower bound : -5\nUpper bound 5\nw\n")
    text = write_file(tmp_path / "t.txt", -5, 5, ["[0,0.01,0,0,0] a", "(0,0.02,0,0,0) b"])
    for function in (travok.read_file, travok.convert):
        for path, line in ((header, 2), (text, 5)):
            with pytest.raises(travok.InputError) as caught:
                function(path)
            assert (caught.value.line, caught.value.filename) == (line, str(path))


def test_refusal_at_fragment_0_as_the_engine_says_it(tmp_path):
    """convert() names the refused fragment (0 too), time and value as
    Engine.digitize() does, and in that order."""
    path = write_file(tmp_path / "r.txt", -90, 90, ["[0,0.05,0,0,0] a", "[0,0.01,200,0,0] b"])
    with pytest.raises(travok.EngineError) as whole:
        travok.convert(path)
    engine = travok.Engine(90.9, 90 + 90 / 101)
    with pytest.raises(travok.EngineError) as alone:
        engine.digitize(0, 0.01, 200, 0, 0)
    got, expected = whole.value, alone.value
    assert (got.reason, got.fragment, got.t, got.value) == \
        (expected.reason, expected.fragment, expected.t, expected.value) == \
        (travok.Reason.BEYOND_MAX, 0, 0.0, 200.0)
    assert got.line == 5
    assert str(got).endswith("fragment 0, t=0, value 200)")


def test_failed_read_names_the_file():
    # The kernel refuses to read a process's unmapped memory at offset 0.
    for function in (travok.read_file, travok.convert):
        with pytest.raises(OSError) as caught:
            function("/proc/self/mem")
        assert (caught.value.errno, caught.value.filename) == (5, "/proc/self/mem")


def test_rows_of_each_correction():
    """Uncorrected rows hold nothing of a correction (0 and NaN); the
    closest sets keep the end correction underneath and hold their own end
    values."""
    none = travok.convert(EXAMPLE, correction="none").fragments
    assert (none["valuecdd"] == 0).all() and (none["deviation1cd"] == 0).all()
    assert np.isnan(none["valuecddf"]).all() and np.isnan(none["deviationcf"]).all()
    closest = travok.convert(EXAMPLE, correction="minimax").fragments
    assert np.isfinite(closest["valuecddf"]).all()
    assert (closest["deviation1cd"] == closest["value1d"] - closest["valuecdd"]).all()
    assert travok.Engine(10.0, correction="minimax").correction == "minimax"


def test_polynomials_in_memory(tmp_path):
    """A text stream, a PolyFile and a records array convert as the file
    they stand for."""
    file = travok.read_file(EXAMPLE)
    expected = travok.record_lines(travok.convert(EXAMPLE, longest_ms=8).fragments)
    with open(EXAMPLE) as text, open(EXAMPLE, "rb") as data:
        for source in (io.StringIO(text.read()), data, file):
            assert travok.record_lines(travok.convert(source, longest_ms=8).fragments) == expected
    got = travok.convert(file.records, bounds=(file.lower, file.upper), longest_ms=8)
    assert travok.record_lines(got.fragments) == expected
    assert list(got.records["line"]) == list(file.records["line"])
    with pytest.raises(TypeError, match="bounds"):
        travok.convert(file.records)
    # Numbers that print long come back as the same doubles.
    odd = np.array([(0.0, 0.1 + 0.2, 1 / 3, -1e-300, math.pi)],
                   dtype=[("t_min", "f8"), ("t_max", "f8"), ("C", "f8"), ("B", "f8"), ("A", "f8")])
    read = travok.convert(odd, bounds=(-5, 5)).records
    assert [read[n][0] for n in ("t_max", "C", "B", "A")] == [0.1 + 0.2, 1 / 3, -1e-300, math.pi]


def test_replay_on_the_files_time_axis():
    c = travok.convert(EXAMPLE)
    second = c.replay(1)
    r = c.records[1]
    assert second.t[0] == r["t_min"] and second.t[-1] == pytest.approx(r["t_max"], abs=1e-12)
    whole = c.replay()
    steps = sum(int(n) + 1 for n in c.check()["steps"])
    assert len(whole.t) == steps
    assert whole.t[0] == 0.0 and whole.t[-1] == pytest.approx(c.records[-1]["t_max"], abs=1e-12)
    # Record after record: a record's last step and the next one's first
    # stand at the same time but for the rounding of t_min + t.
    assert np.all(np.diff(whole.t) >= -1e-12)
    assert len(c.replay(slice(0, 2)).t) == len(c.replay(0).t) + len(second.t)
