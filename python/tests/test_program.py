"""convert() and record_lines() against the travok program: the same record
lines byte for byte, the same refusals, the same report figures and lines."""

import re

import pytest
import travok

from conftest import assert_same_lines, run, write_file

# The program's options as convert() keywords; -d is record_lines(decimal=True).
KEYWORDS = {"-s": ("si", True), "-z": ("rounding", "truncate"), "-n": ("correction", "none"),
            "--minimax": ("correction", "minimax")}


def keywords_of(args):
    kw, decimal, i = {}, False, 0
    while i < len(args):
        a = args[i]
        if a == "-d":
            decimal = True
        elif a in KEYWORDS:
            kw[KEYWORDS[a][0]] = KEYWORDS[a][1]
        elif a == "-i":
            i += 1
            kw["longest_ms"] = int(args[i])
        elif a == "-t":
            i += 1
            kw["signed"] = args[i] == "SIGNED"
        elif a in ("-m", "-r"):
            i += 1
            kw["value_max" if a == "-m" else "range"] = float(args[i])
        else:
            raise ValueError(a)
        i += 1
    return kw, decimal


CASES = [
    ("example", []),
    ("example", ["-z"]),
    ("example", ["-n"]),
    ("example", ["-d"]),
    ("example", ["-z", "-n", "-d", "-i", "8"]),
    ("example", ["-m", "95", "-r", "100"]),
    ("gen", []),
    ("gen", ["-z", "-d"]),
    ("gen", ["-n", "-i", "1"]),
    ("gen300", ["-d", "-i", "16"]),
    ("gen_unsigned", ["-t", "UNSIGNED"]),
    ("gen_unsigned", ["-t", "UNSIGNED", "-z", "-n", "-d"]),
    ("gen_unsigned", ["-t", "UNSIGNED", "-i", "2", "-m", "199"]),
    ("gen_us", ["-s"]),
    ("gen_us", ["-s", "-z", "-n", "-d"]),
    ("gen_nonsi", []),
    ("gen_nonsi", ["-t", "UNSIGNED"]),  # refused at the first value below 0
    ("example", ["-t", "UNSIGNED", "-d"]),  # likewise
    ("example", ["--minimax"]),
    ("example", ["--minimax", "-z", "-d", "-i", "1"]),
    ("gen", ["--minimax"]),
    ("gen_unsigned", ["-t", "UNSIGNED", "--minimax", "-i", "4"]),
    ("gen_us", ["-s", "--minimax", "-m", "95", "-r", "100"]),
    ("gen_nonsi", ["--minimax", "-t", "UNSIGNED"]),  # refused
]


def report_of(stderr, path):
    """travok's two report lines after each record: (maxdev, mindev, line,
    tmindev, tmaxdev) as text."""
    pattern = re.compile(r"file=%s, maxdev=([0-9A-F]{16}), mindev=([0-9A-F]{16})\n"
                         r"file=%s, line=(\d+), tmindev=(\S+), tmaxdev=(\S+)\n"
                         % (re.escape(path), re.escape(path)))
    return pattern.findall(stderr.decode())


def report_text(record):
    def hex64(v):
        return "%016X" % (int(v) & (2**64 - 1))
    return (hex64(record["max_dev_units"]), hex64(record["min_dev_units"]), str(record["linedev"]),
            "%g" % record["tmindev"], "%g" % record["tmaxdev"])


@pytest.mark.parametrize("name,args", CASES, ids=["%s %s" % (n, " ".join(a)) for n, a in CASES])
def test_same_records_and_report_as_the_program(ramp_files, travok_program, name, args):
    path = ramp_files[name]
    status, out, err = run([travok_program] + args + ["-f", path])
    kw, decimal = keywords_of(args)
    refusal = re.search(rb"invalid polynome in line (\d+): (.*)\n", err)
    if status == 0:
        result = travok.convert(path, **kw)
    else:
        assert refusal, err[-300:]
        with pytest.raises(travok.EngineError) as caught:
            travok.convert(path, **kw)
        e = caught.value
        assert e.line == int(refusal.group(1))
        assert e.text == refusal.group(2).decode()
        assert e.code == travok.Code.INVALID_POLY_RANGE_LOW  # the unsigned cases only
        result = e.partial
    assert_same_lines(travok.record_lines(result.fragments, decimal=decimal), out.decode())
    assert_same_lines([report_text(r) for r in result.records], report_of(err, path))
    if status == 0:
        assert len(result.records) == err.count(b"file=%s, line=" % path.encode())


def test_lines_are_the_programs_standard_error_without_its_report(ramp_files, travok_program):
    path = ramp_files["gen"]
    status, _, err = run([travok_program, "-n", "-f", path])
    assert status == 0
    expected = [line for line in err.decode().splitlines()
                if not line.startswith("file=%s, " % path)]
    collected = []
    travok.convert(path, correction="none", lines=collected)
    assert_same_lines(collected, expected)
    handed = []
    travok.convert(path, correction="none", lines=handed.append)
    assert_same_lines(handed, expected)


def test_lines_handed_on_while_converting(ramp_files):
    """A long file's lines reach a callable in batches, in order; an
    exception of the callable ends the conversion and comes through."""
    path = ramp_files["gen300"]
    collected = []
    travok.convert(path, lines=collected)
    seen = []

    def stop_after(line):
        seen.append(line)
        if len(seen) == 50000:
            raise RuntimeError("enough")
    with pytest.raises(RuntimeError):
        travok.convert(path, lines=stop_after)
    # Not called again after it raised.
    assert len(seen) == 50000
    assert len(collected) > 50000
    assert_same_lines(seen, collected[:50000])


def test_no_lines_unless_asked(ramp_files, capfd):
    travok.convert(ramp_files["example"])
    travok.Engine(100.0).digitize(0, 0.5, 1, 2, 3)
    assert capfd.readouterr() == ("", "")


REFUSED = [
    # (what, records after a good one, options, code, reason)
    ("value beyond the maximum", "[0,0.032,11,0,0] high", [], travok.Code.INVALID_POLY_RANGE_HIGH,
     travok.Reason.BEYOND_MAX),
    ("accumulator wraps between the ends", "[0,0.032,0,1375,-42968.75] top-inside", [],
     travok.Code.INVALID_POLY_RANGE_HIGH, travok.Reason.SPAN_ABOVE),
    ("below zero, unsigned", "[0,0.01,-1,0,0] low", ["-t", "UNSIGNED"],
     travok.Code.INVALID_POLY_RANGE_LOW, travok.Reason.BELOW_ZERO),
    ("backwards interval", "[0.5,0.1,0,0,0] back", [], travok.Code.INVALID_INTERVALL,
     travok.Reason.INTERVAL),
    ("more than 2047 fragments", "[0,70,0,0,0] long", [], travok.Code.INVALID_POLYNO,
     travok.Reason.FRAGMENTS),
    ("value not a number", "[0,0.01,nan,0,0] nan", [], travok.Code.WRONG_PARAM,
     travok.Reason.NOT_A_NUMBER),
    # The closest sets are searched only where the exact curve stays in the
    # accumulator's span.
    ("curve beyond the span, closest sets", "[0,0.032,0,1375,-42968.75] top-inside",
     ["--minimax"], travok.Code.INVALID_POLY_RANGE_HIGH, travok.Reason.CURVE_BEYOND),
    ("curve below 0, closest sets", "[0,0.032,0,-312.5,9765.625] dip",
     ["-t", "UNSIGNED", "--minimax"], travok.Code.INVALID_POLY_RANGE_LOW,
     travok.Reason.CURVE_BEYOND),
]


@pytest.mark.parametrize("what,record,args,code,reason", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_record(tmp_path, travok_program, what, record, args, code, reason):
    path = write_file(tmp_path / "f.txt", -10, 10, ["[0,0.016,2,0.5,1000] good", record])
    status, out, err = run([travok_program] + args + ["-f", path])
    assert status == 1
    assert ("invalid polynome in line 5: %s\n" % travok._travok.strerror(code)).encode() in err
    kw, _ = keywords_of(args)
    with pytest.raises(travok.EngineError) as caught:
        travok.convert(path, **kw)
    e = caught.value
    assert (e.code, e.line, e.text, e.reason) == (code, 5, travok._travok.strerror(code), reason)
    assert isinstance(e, ValueError)
    assert list(e.partial.records["line"]) == [4]
    assert_same_lines(travok.record_lines(e.partial.fragments), out.decode())


def test_limits_refused(tmp_path, travok_program):
    path = write_file(tmp_path / "f.txt", -10, 10, ["[0,0.016,2,0.5,1000] good"])
    status, out, err = run([travok_program, "-m", "20", "-r", "10", "-f", path])
    assert (status, out) == (1, b"")
    assert b"accu_init()=4,Invalid maximal range\n" in err
    with pytest.raises(travok.EngineError) as caught:
        travok.convert(path, value_max=20, range=10)
    assert caught.value.code == travok.Code.INVALID_RANGE_MAX
    assert caught.value.line is None


def test_text_that_is_not_a_record(tmp_path, travok_program):
    path = write_file(tmp_path / "f.txt", -10, 10,
                      ["[0,0.016,2,0.5,1000] good", "[0,0.016,2,0.5,1000] good", "not a record"])
    status, out, err = run([travok_program, "-f", path])
    assert status == 1
    lines = []
    with pytest.raises(travok.InputError) as caught:
        travok.convert(path, lines=lines)
    assert list(caught.value.partial.records["line"]) == [4, 5]
    assert_same_lines(travok.record_lines(caught.value.partial.fragments), out.decode())
    # The lines are the program's, ending with its own "invalid input in line
    # 5 or end of input"; the line that names the text is the exception's.
    assert_same_lines(lines, [line for line in err.decode().splitlines()
                              if not line.startswith("file=%s, " % path)])
    assert str(caught.value) == \
        "line 6: not a record: expected '[' to open a record: not a record"


def test_interface_of_a_conversion(ramp_files):
    """The keywords of check() and replay(): the maximal value is -m's, not
    the range."""
    conversion = travok.convert(ramp_files["example"], value_max=95, range=100)
    assert conversion.interface == {"range": 100.0, "value_max": 95.0, "signed": True}
    assert travok.Engine(100.0, 95.0).interface == conversion.interface


def test_rows_with_shifts_beyond_the_generator(ramp_files):
    """The module's own rows are read in place; a shift the generator does
    not take is refused there too."""
    conversion = travok.convert(ramp_files["example"])
    for field, value in [("shift_a", 49), ("shift_b", 49), ("shift_a", -1)]:
        rows = conversion.fragments.copy()
        rows[field][3] = value
        for call in (lambda: travok.record_lines(rows),
                     lambda: travok.check(rows[:5], 0.0, 0.0, 0.0, **conversion.interface)):
            with pytest.raises(travok.EngineError) as caught:
                call()
            assert caught.value.code == travok.Code.WRONG_PARAM
            assert "fragment 3: %s = %d" % (field, value) in str(caught.value)


def test_bad_options():
    for kw, code in [(dict(longest_ms=3), travok.Code.INVALID_STEP),
                     (dict(rounding="nearest"), travok.Code.INVALID_PREC),
                     (dict(correction="minimal"), travok.Code.INVALID_CORR)]:
        with pytest.raises(travok.EngineError) as caught:
            travok.convert("unused", **kw)
        assert caught.value.code == code
        assert list(kw)[0] in str(caught.value)
    with pytest.raises(TypeError):
        travok.convert("unused", interval=3)


def test_deprecated_keywords(ramp_files):
    """The keywords released before one name per setting still convert as
    their new names do, with a warning each."""
    path = ramp_files["example"]
    expected = travok.convert(path, value_max=95, range=100, rounding="truncate",
                              correction="none", longest_ms=8)
    with pytest.warns(DeprecationWarning) as warned:
        got = travok.convert(path, max_value=95, range=100, truncate=True, no_correction=True,
                             interval_ms=8)
    assert len(warned) == 4
    assert travok.record_lines(got.fragments) == travok.record_lines(expected.fragments)
    assert got.interface == expected.interface


def test_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        travok.convert(tmp_path / "absent.txt")
    assert (caught.value.errno, caught.value.filename) == (2, str(tmp_path / "absent.txt"))
    with pytest.raises(IsADirectoryError):
        travok.convert(tmp_path)


def test_record_lines_of_patterns_and_signed_values(travok_program, tmp_path):
    """a, b and c given as bit patterns or as signed numbers make the same
    lines; values outside the generator's fields are refused."""
    import numpy as np
    dtype = [("a", "i8"), ("shift_a", "i8"), ("b", "i8"), ("shift_b", "i8"), ("c", "i8"),
             ("step_tag", "i8"), ("frequency_tag", "i8")]
    signed = np.array([(-1, 48, -32768, 0, -1, 7, 6)], dtype=dtype)
    patterns = np.array([(0xFFFF, 48, 0x8000, 0, 0xFFFFFFFF, 7, 6)], dtype=dtype)
    assert travok.record_lines(signed) == travok.record_lines(patterns) == \
        "0XFFFF  48 0X8000   0 0XFFFFFFFF 7 6\n"
    assert travok.record_lines(signed, decimal=True) == "-1 48 -32768 0 -1 7 6\n"
    for field, value in [("a", 0x10000), ("shift_b", 49), ("step_tag", 8), ("c", 2**32)]:
        bad = patterns.copy()
        bad[field] = value
        with pytest.raises(travok.EngineError) as caught:
            travok.record_lines(bad)
        assert caught.value.code == travok.Code.WRONG_PARAM
    # The names released before: taken, with a warning.
    old = signed.astype([(n if n not in ("step_tag", "frequency_tag") else n.split("_")[0], t)
                         for n, t in dtype])
    with pytest.warns(DeprecationWarning, match="'step' is deprecated"):
        assert travok.record_lines(old) == travok.record_lines(signed)


def test_output_written_whole_or_not_at_all(ramp_files, travok_program, tmp_path):
    """convert(output=PATH) writes travok's record lines; a conversion that
    stops leaves no file, or the one there as it was."""
    path = ramp_files["example"]
    out = tmp_path / "out.rec"
    for decimal, args in ((False, []), (True, ["-d"])):
        travok.convert(path, output=out, decimal=decimal, longest_ms=8)
        assert out.read_bytes() == run([travok_program, *args, "-i", "8", "-f", path])[1]
    refused = write_file(tmp_path / "r.txt", -10, 10, ["[0,0.01,1,0,0] a", "[0,0.01,50,0,0] b"])
    broken = write_file(tmp_path / "b.txt", -10, 10, ["[0,0.01,1,0,0] a", "(0,0.01,1,0,0) b"])
    for source, error in ((refused, travok.EngineError), (broken, travok.InputError)):
        for existing in (False, True):
            if existing:
                out.write_text("before\n")
            elif out.exists():
                out.unlink()
            with pytest.raises(error):
                travok.convert(source, output=out)
            assert (out.read_text() == "before\n") if existing else not out.exists()
    with pytest.raises(FileNotFoundError) as caught:
        travok.convert(path, output=tmp_path / "no" / "x.rec")
    assert caught.value.filename == str(tmp_path / "no" / "x.rec")
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []
