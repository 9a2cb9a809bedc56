"""travok.Converter: the converter a record file is made for, given to
convert(), design() and check(); the records' manifest (Conversion.manifest,
write(..., manifest=)) and travok.verify()."""

import dataclasses
import json
import os

import jsonschema
import pytest
import travok

from conftest import EXAMPLE, SOURCE_DIR, run

SCHEMA = os.path.join(SOURCE_DIR, "docs", "manifest.schema.json")

# A booster's cycle to 850 A: a parabola from rest to 425 A in 100 ms, its
# mirror to a flat top at 850 A, the top for 50 ms.
BOOSTER = ("Lower bound : -850\nUpper bound : 850\nbooster\n"
           "[0,0.1,0,0,42500] rise\n[0.1,0.2,425,8500,-42500] round\n"
           "[0.2,0.25,850,0,0] top\n")


def schema_valid(document):
    with open(SCHEMA) as f:
        jsonschema.validate(document, json.load(f))


@pytest.fixture
def booster(tmp_path):
    path = tmp_path / "booster.txt"
    path.write_text(BOOSTER)
    return path


@pytest.mark.parametrize("keys, message", [
    (dict(range=0), "'range' must be a number above 0"),
    (dict(range="1000"), "'range' must be a number above 0"),
    (dict(signed=1), "'signed' must be true or false"),
    (dict(value_max=11, range=10), "'value_max' 11 is beyond the range 10"),
    (dict(rounding="nearest"), "'rounding' must be \"round\" or \"truncate\""),
    (dict(correction=True), "'correction' must be \"end\", \"none\" or \"minimax\""),
    (dict(longest_ms=3), "'longest_ms' must be 1, 2, 4, 8, 16 or 32"),
])
def test_a_converter_takes_what_the_converter_table_takes(keys, message):
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(") + "$"):
        travok.Converter(**keys)


def test_a_converter_is_a_frozen_value():
    a = travok.Converter(range=1000, signed=False)
    assert a == travok.Converter(range=1000.0, signed=False, source="elsewhere")
    assert hash(a) == hash(travok.Converter(range=1000.0, signed=False))
    assert a.range == 1000.0 and isinstance(a.range, float)
    assert a.keys() == {"range": 1000.0, "signed": False}
    with pytest.raises(dataclasses.FrozenInstanceError):
        a.range = 5
    assert dataclasses.replace(a, range=500).range == 500.0


def test_the_profile_given_three_ways_gives_travoks_records(tmp_path, booster, travok_program):
    conv = tmp_path / "conv.toml"
    conv.write_text('[converter]\nrange = 1000\nsigned = true\ncorrection = "minimax"\n'
                    'longest_ms = 16\n')
    description = tmp_path / "booster.toml"
    description.write_text(
        'bounds = [-850, 850]\n[converter]\nrange = 1000\ncorrection = "minimax"\n'
        'longest_ms = 16\n[limits]\nacceleration = 85000\n'
        '[[segment]]\nkind = "polynomial"\nduration = 0.1\ncoefficients = [0, 0, 42500]\n')
    # The same records from travok's own options.
    status, expected, _ = run([travok_program, "-r", "1000", "--minimax", "-i", "16", "-f",
                               str(booster)])
    assert status == 0
    given = travok.Converter(range=1000, signed=True, correction="minimax", longest_ms=16)
    for converter in (given, travok.Converter.read(conv), travok.Converter.read(description)):
        lines = travok.record_lines(travok.convert(booster, converter=converter).fragments)
        assert lines.encode() == expected, converter
    designed = travok.design(description)
    assert designed.converter == dataclasses.replace(given, signed=None)
    assert designed.longest_ms == 16
    design_file = tmp_path / "designed.txt"
    designed.write(design_file)
    status, expected, _ = run([travok_program, "-r", "1000", "--minimax", "-i", "16", "-f",
                               str(design_file)])
    assert travok.record_lines(designed.convert().fragments).encode() == expected


def test_design_takes_the_converter_with_the_descriptions(tmp_path, travok_program):
    description = ("bounds = [0, 850]\n[converter]\nrange = 1000\n[limits]\nacceleration = 85000\n"
                   "[[segment]]\nkind = \"polynomial\"\nduration = 0.1\n"
                   "coefficients = [0, 0, 42500]\n")
    # Keys it adds, keys it repeats: one converter.
    d = travok.design(description, converter=travok.Converter(range=1000, signed=False,
                                                              longest_ms=8))
    assert d.converter == travok.Converter(range=1000, signed=False, longest_ms=8)
    conversion = d.convert()
    assert (conversion.range, conversion.signed, d.longest_ms) == (1000.0, False, 8)
    path = tmp_path / "designed.txt"
    d.write(path)
    status, expected, _ = run([travok_program, "-r", "1000", "-t", "UNSIGNED", "-i", "8", "-f",
                               str(path)])
    assert travok.record_lines(conversion.fragments).encode() == expected
    with pytest.raises(ValueError, match=r"^design\(\): the converter given contradicts "
                                         r"\[converter\] of <string>: range 900, not 1000$"):
        travok.design(description, converter=travok.Converter(range=900))
    with pytest.raises(ValueError, match="longest_ms=16 contradicts the converter's longest_ms 8"):
        travok.design(description, converter=travok.Converter(longest_ms=8), longest_ms=16)


@pytest.mark.parametrize("keywords, message", [
    (dict(range=100), "convert(): range=100 contradicts the converter's range 1000.0 (conv.toml)"),
    (dict(signed=False), "convert(): signed=False contradicts the converter's signed True"),
    (dict(correction="none"),
     "convert(): correction='none' contradicts the converter's correction 'minimax'"),
    (dict(longest_ms=8), "convert(): longest_ms=8 contradicts the converter's longest_ms 16"),
])
def test_a_keyword_that_contradicts_the_converter_is_refused(booster, keywords, message):
    converter = travok.Converter(range=1000, signed=True, correction="minimax", longest_ms=16,
                                 source="conv.toml")
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(").replace(")", r"\)")):
        travok.convert(booster, converter=converter, **keywords)
    # Keywords that repeat its values, or stay at their defaults, agree.
    travok.convert(booster, converter=converter, range=1000, correction="minimax")


def test_the_value_limit_stays_within_the_converters_range(tmp_path):
    path = tmp_path / "forty.txt"
    path.write_text("Lower bound : 0\nUpper bound : 40\nx\n[0,0.01,0,3000,0] up\n")
    # -r 40 alone leaves -m at 40 + 40/101, which the engine refuses.
    with pytest.raises(travok.EngineError) as e:
        travok.convert(path, range=40)
    assert e.value.code == travok.Code.INVALID_RANGE_MAX
    conversion = travok.convert(path, converter=travok.Converter(range=40, signed=False))
    assert (conversion.range, conversion.value_max, conversion.signed) == (40.0, 40.0, False)


def test_check_takes_the_converters_interface(booster):
    conversion = travok.convert(booster, range=1000)
    rec = conversion.records[0]
    by_keywords = travok.check(conversion.fragments_of(0), rec["C"], rec["B"], rec["A"],
                               range=1000, value_max=1000)
    by_converter = travok.check(conversion.fragments_of(0), rec["C"], rec["B"], rec["A"],
                                converter=travok.Converter(range=1000))
    assert by_keywords.tobytes() == by_converter.tobytes()
    with pytest.raises(TypeError, match="needs range="):
        travok.check(conversion.fragments_of(0), 0.0, 0.0, 0.0, converter=travok.Converter())


def test_the_manifest_written_with_the_records_and_verified(tmp_path, booster, travok_program):
    converter = travok.Converter(range=1000, source="conv.toml")
    conversion = travok.convert(booster, converter=converter)
    records, manifest = tmp_path / "booster.rec", tmp_path / "booster.json"
    conversion.write(records, manifest=manifest)
    m = json.loads(manifest.read_text())
    schema_valid(m)
    assert m == conversion.manifest
    assert m["converter"]["range"] == 1000 and m["converter"]["profile"] == "conv.toml"
    assert m["converter"]["value_max"] == 850 + 850 / 101
    assert (m["source"]["name"], m["records"]["name"]) == ("booster.txt", "booster.rec")
    # 100 ms: 32, 32, 32 and 4 ms; 100 ms again; 50 ms: 32, 16 and 2 ms.
    assert m["records"]["lines"] == m["records"]["fragments"] == 11
    assert m["timeline"]["length_ms"] == 250
    # The figures are travok-check's of the records written.
    status, out, _ = run([travok_program.replace("travok", "travok-check"), "-r", "1000",
                          "--records", str(records), str(booster)])
    summary = out.decode().splitlines()[-1]
    assert "largest deviation %g " % m["deviation"]["largest"] in summary
    assert "largest hand-over %g;" % m["handover"]["largest"] in summary

    assert travok.verify(records, manifest)
    assert travok.verify(records, manifest).source_checked
    assert travok.verify(records, manifest, converter=converter)
    wrong = travok.verify(records, manifest, converter=travok.Converter(range=858.5,
                                                                        source="x.toml"))
    assert wrong.difference == ("%s was made for another converter: range 1000, not 858.5 "
                                "(x.toml)" % records)


def test_verify_names_the_first_difference(tmp_path, booster):
    records, manifest = tmp_path / "booster.rec", tmp_path / "booster.json"
    travok.convert(booster, converter=travok.Converter(range=1000), output=records,
                   manifest=manifest)
    schema_valid(json.loads(manifest.read_text()))
    good = records.read_bytes()
    lines = good.decode().splitlines(keepends=True)
    changed = "".join(lines[:4] + [lines[4].replace(" 7 6", " 6 6")] + lines[5:])
    other_range = travok.record_lines(travok.convert(booster).fragments)
    closest = travok.record_lines(travok.convert(booster, range=1000,
                                                 correction="minimax").fragments)
    cases = [
        ("a changed line", changed, True, "; line 5 is '"),
        ("another range", other_range, True, "they are travok's for range 858.5"),
        ("another range, no source", other_range, False,
         "made for another range or signedness (its c tells range 858.5 signed"),
        ("another correction", closest, True, "they are travok's for correction \"minimax\""),
    ]
    for what, text, with_source, names in cases:
        records.write_text(text)
        source = booster if with_source else tmp_path / "absent.txt"
        if not with_source:
            os.rename(booster, source.with_suffix(".kept"))
        result = travok.verify(records, manifest)
        if not with_source:
            os.rename(source.with_suffix(".kept"), booster)
        assert not result and result.difference.startswith(
            "%s is not the manifest's records: SHA-256" % records), what
        assert names in result.difference, (what, result.difference)
    records.write_bytes(good)
    booster.write_text(BOOSTER.replace("top", "t0p"))
    result = travok.verify(records, manifest)
    assert result.difference.startswith("%s is not the manifest's source" % booster)


def test_a_manifest_goes_with_its_records_or_not_at_all(tmp_path, booster):
    records, manifest = tmp_path / "booster.rec", tmp_path / "booster.json"
    with pytest.raises(TypeError, match="manifest= goes with output="):
        travok.convert(booster, manifest=manifest)
    # The manifest cannot be written (its folder is missing): neither appears.
    with pytest.raises(OSError):
        travok.convert(booster, output=records, manifest=tmp_path / "missing" / "m.json")
    assert not records.exists()
