"""A design made for a converter: what the generator plays against the
designed function, held against a replay of the test's own. The
accumulator is added up here from the record fields in 64-bit wrapping
integers, the designed function is the kind's formula (README, "The
kinds"): every step in NumPy's long double to find the largest, and the
steps near it again in 40 digits (mpmath), the accumulator as an exact
integer times the exact unit."""

import math
from fractions import Fraction

import mpmath
import numpy as np
import pytest

import travok

mpmath.mp.dps = 40
TWO64 = 2**64


def designed_function(segment, kind_row, t, lib):
    """The designed function of an approximated segment at t s from its
    start, in the arithmetic of `lib` (numpy or mpmath)."""
    v0 = kind_row["v0"]
    T = kind_row["t1"] - kind_row["t0"]
    # A target on the interface's edge is the one moved inside (the cases
    # here land on the unsigned interface's 0, their lower edge).
    to = segment.get("to", 0.0) + kind_row["landing"]
    pi = lib.pi
    if segment["kind"] == "sine":
        return v0 + segment["amplitude"] * lib.sin(2 * pi * t / segment["period"])
    if segment["kind"] == "cosine":
        return v0 + segment["amplitude"] * (1 - lib.cos(2 * pi * t / segment["period"]))
    if segment["kind"] == "s-curve":
        s = t / T
        return v0 + (to - v0) * (s * s * (3 - 2 * s))
    if segment["kind"] == "exponential":
        return to + (v0 - to) * lib.exp(-t / segment["tau"])
    raise AssertionError(segment["kind"])


def field(value, shift):
    """A 16-bit field sign-extended and shifted, as the generator's 64-bit
    register holds it."""
    v = int(value)
    v = v - 65536 if v >= 32768 else v
    return (v << int(shift)) % TWO64


def replay(description, d, signed, range_, conversion=None):
    """The largest |played - designed| over every step, its segment (from
    1) and time, by the test's own walk (of d.convert(), or `conversion`
    of its records)."""
    if conversion is None:
        conversion = d.convert()
    span = 2 * range_ if signed else range_
    unit = Fraction(span) / TWO64
    unit_ld = np.longdouble(span) / np.longdouble(TWO64)
    segments = description["segment"]
    best = (-1.0, None, None)
    candidates = []
    for i, rec in enumerate(conversion.records):
        design_rec = d.records[i]
        seg = int(design_rec["segment"])
        row = d.segments[seg]
        approximated = segments[seg]["kind"] in ("sine", "cosine", "s-curve", "exponential")
        seg_step0 = round((design_rec["t_min"] - row["t0"]) * 1e6)
        for f in conversion.fragments[rec["first"]:rec["first"] + rec["count"]]:
            N = 250 << int(f["step_tag"])
            K = round(float(f["t0"]) * 1e6)
            a = np.uint64(field(f["a"], f["shift_a"]))
            b = np.uint64(field(f["b"], f["shift_b"]))
            c = np.uint64((int(f["c"]) % 2**32) << 32)
            n = np.arange(N + 1, dtype=np.uint64)
            with np.errstate(over="ignore"):
                S = c + n * b + a * (n * (n - np.uint64(1)) // np.uint64(2))
            G = (S.view(np.int64) if signed else S).astype(np.longdouble) * unit_ld
            steps = K + np.arange(N + 1)
            if approximated:
                t = (seg_step0 + steps).astype(np.longdouble) / np.longdouble(1e6)
                want = designed_function(segments[seg], row, t, np)
            else:
                t = steps.astype(np.longdouble) / np.longdouble(1e6)
                want = (np.longdouble(design_rec["A"]) * t + np.longdouble(design_rec["B"])) * t \
                    + np.longdouble(design_rec["C"])
            dev = np.abs(want - G)
            m = int(np.argmax(dev))
            if dev[m] > best[0]:
                best = (float(dev[m]), seg, None)
            # The steps within a share of the largest so far, for 40 digits.
            for k in np.nonzero(dev >= dev[m] * (1 - 1e-9))[0][:4]:
                candidates.append((float(dev[k]), seg, approximated, design_rec, row,
                                   int(seg_step0 + steps[k]), int(steps[k]), int(S[k])))
    top = [x for x in candidates if x[0] >= best[0] * (1 - 1e-9)]
    exact = []
    for _, seg, approximated, design_rec, row, js, ks, bits in top:
        value = bits - TWO64 if signed and bits >= 2**63 else bits
        played = mpmath.mpf(value) * mpmath.mpf(unit.numerator) / unit.denominator
        if approximated:
            want = designed_function(segments[seg], row, mpmath.mpf(js) / 10**6, mpmath)
        else:
            t = mpmath.mpf(ks) / 10**6
            want = (mpmath.mpf(design_rec["A"]) * t + mpmath.mpf(design_rec["B"])) * t + \
                mpmath.mpf(design_rec["C"])
        exact.append((abs(want - played), seg + 1, float(row["t0"]) + js / 1e6))
    return max(exact, key=lambda x: x[0])


def described(keys, segments, converter):
    d = dict(keys)
    d["segment"] = segments
    return d, travok.design(d, converter=travok.Converter(**converter))


CASES = {
    # The README's unipolar case: a ramp onto 0, held there.
    "ramp onto the unsigned interface's 0": (
        {"unit": "A", "bounds": [0.0, 10.0], "start": 2.0, "tolerance": 1e-5,
         "limits": {"acceleration": 100.0}},
        [{"kind": "ramp", "to": 0.0}, {"kind": "plateau", "duration": 0.05}],
        {"range": 10.0, "signed": False}),
    # The same from 1 A on the range the file's bound gives (10.1 A): a step
    # of c there has all 53 bits, and a target of whole steps of it near 0
    # is out of reach of the ramp's last sum, which the landing must not be.
    "ramp from 1 A onto the unsigned 0, range 10.1": (
        {"unit": "A", "bounds": [0.0, 10.0], "start": 1.0, "tolerance": 1e-5,
         "limits": {"acceleration": 100.0}},
        [{"kind": "ramp", "to": 0.0}, {"kind": "plateau", "duration": 0.1}],
        {"range": 10.1, "signed": False}),
    # An s-curve onto 0: its last fragment of 32 ms, quantised, dips some 32
    # steps of c below the edge, and its last piece's end, rounded onto 0 as
    # evaluated, is a hair below it exactly.
    "s-curve onto the unsigned interface's 0": (
        {"unit": "A", "bounds": [0.0, 10.0], "start": 5.0, "tolerance": 2e-5},
        [{"kind": "s-curve", "to": 0.0, "duration": 0.3}, {"kind": "plateau", "duration": 0.05}],
        {"range": 10.0, "signed": False}),
    # A fast ramp onto the value limit of an unsigned 7.5 A converter: the
    # default sets' end leaves it some 1.2e-5 A (6,700 steps of c) beyond,
    # a landing within the tolerance, farther than a fixed count of steps.
    "fast ramp onto the value limit": (
        {"unit": "A", "bounds": [0.0, 7.5], "start": 0.5350502978679048, "tolerance": 2.25e-5,
         "limits": {"rate": 75.0, "acceleration": 750.0}},
        [{"kind": "ramp", "to": 7.5}, {"kind": "plateau", "duration": 0.05}],
        {"range": 7.5, "signed": False}),
    "sine on a signed interface": (
        {"unit": "A", "bounds": [-2.0, 2.0], "tolerance": 1e-5},
        [{"kind": "sine", "amplitude": 1.0, "period": 0.2, "cycles": 1}],
        {"range": 2.02}),
    "s-curve and exponential to 0, unsigned": (
        {"unit": "A", "bounds": [0.0, 10.0], "tolerance": 2e-5},
        [{"kind": "s-curve", "to": 5.0, "duration": 0.3},
         {"kind": "exponential", "to": 0.0, "tau": 0.05, "duration": 0.2}],
        {"range": 10.0, "signed": False}),
    "1e5 A ramp within 1e-3, closest sets": (
        {"unit": "A", "bounds": [0.0, 100000.0], "tolerance": 1e-3,
         "limits": {"rate": 120000.0, "acceleration": 2000000.0}},
        [{"kind": "ramp", "to": 100000.0}, {"kind": "plateau", "duration": 0.05}],
        {"range": 101000.0, "correction": "minimax"}),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_played_figure_is_the_independent_replays(name):
    keys, segments, converter = CASES[name]
    description, d = described(keys, segments, converter)
    p = d.played
    assert p is not None and p["within_tolerance"]
    figure, segment, t = replay(description, d, converter.get("signed", True),
                                converter["range"])
    # Equal within the design's own error bound (and 40 digits' rounding).
    assert abs(p["largest"] - float(figure)) <= p["error_bound"] + 1e-30, (p, figure)
    assert p["segment"] == segment and p["largest"] <= keys["tolerance"]
    assert p["largest"] >= max(p["approximation"], p["conversion"])
    assert d.segments["played"].max() == p["largest"]


@pytest.mark.parametrize("name", ["ramp onto the unsigned interface's 0",
                                  "ramp from 1 A onto the unsigned 0, range 10.1",
                                  "s-curve onto the unsigned interface's 0"])
def test_a_landing_onto_the_unsigned_zero_lands_inside_and_converts(name):
    keys, segments, converter = CASES[name]
    _, d = described(keys, segments, converter)
    step = converter["range"] / 2**32
    landing = d.segments["landing"][0]
    # Moved inside by a few steps of c, never below 0.
    assert step <= landing <= 64 * step
    assert abs(d.segments["v1"][0] - landing) <= keys["tolerance"]
    assert d.segments["v1"][1] == d.segments["v1"][0]
    conversion = d.convert()
    assert len(conversion.records) == len(d.records)
    # Without the converter the same curve lands on 0: the design or the
    # unsigned interface refuses it.
    with pytest.raises((travok.DesignError, travok.EngineError)):
        plain = travok.design(dict(keys, segment=segments))
        plain.convert(signed=False, range=converter["range"], value_max=converter["range"])


def test_a_record_the_default_sets_cannot_play_names_the_closest_sets():
    # 91.9 A down to the unsigned 0 at 1000 A/s: the default sets' end
    # correction leaves the accumulator some 6.3e-5 A below 0, a landing
    # moved as far as the tolerance (1e-4 A) does not cure it; the closest
    # sets play it.
    keys = {"unit": "A", "bounds": [0.0, 100.0], "start": 91.85647667713415,
            "tolerance": 1e-4, "limits": {"rate": 1000.0, "acceleration": 10000.0}}
    segments = [{"kind": "ramp", "to": 0.0}, {"kind": "plateau", "duration": 0.05}]
    with pytest.raises(travok.DesignError) as refused:
        described(keys, segments, {"range": 101.0, "signed": False})
    e = refused.value
    assert e.segment == 1 and "cannot play its record" in str(e)
    assert 'with correction = "minimax" (the closest sets) the design converts and is ' \
        'played within its tolerance' in str(e)
    _, m = described(keys, segments, {"range": 101.0, "signed": False, "correction": "minimax"})
    assert m.played["within_tolerance"] and m.played["largest"] <= 1e-4


def test_least_tolerance_named_and_the_closest_sets_meet_it():
    keys, segments, converter = CASES["1e5 A ramp within 1e-3, closest sets"]
    default = dict(converter, correction="end")
    with pytest.raises(travok.DesignError) as refused:
        described(keys, segments, default)
    e = refused.value
    assert e.kind == "played beyond the tolerance" and e.segment == 1 and e.limit == 1e-3
    assert e.value > 1e-3 and "records of 1 ms" in str(e)
    assert 'with correction = "minimax" (the closest sets) the design is played within it' \
        in str(e)
    # The least tolerance named is what the default sets play there: a
    # tolerance a hair above it is met, with records of 1 ms.
    loose = dict(keys, tolerance=e.value * (1 + 1e-9))
    _, d = described(loose, segments, default)
    assert d.played["within_tolerance"] and d.segments["record_ms"][0] == 1
    assert math.isclose(d.played["largest"], e.value, rel_tol=1e-12)
    # And the closest sets meet the tolerance asked.
    _, m = described(keys, segments, converter)
    assert m.played["largest"] <= 1e-3


def test_an_approximated_segment_refused_names_the_least_tolerance():
    # A sine of 0.5 A on range 1.01: a step of c and the 16-bit b and a of
    # a fragment of 1 ms at its largest rate take some 1e-8 A.
    keys = {"unit": "A", "bounds": [-1.0, 1.0], "tolerance": 1e-9}
    segments = [{"kind": "sine", "amplitude": 0.5, "period": 10.0, "cycles": 1}]
    converter = {"range": 1.01}
    with pytest.raises(travok.DesignError) as refused:
        described(keys, segments, converter)
    e = refused.value
    assert e.kind == "tolerance not met" and e.segment == 1 and e.limit == 1e-9
    assert e.value > 1e-9 and "the least tolerance it plays there" in str(e)
    # The closest sets' allowance is the same bound: they are no help here.
    assert 'correction = "minimax" (the closest sets) does not meet it either' in str(e)
    # The least tolerance named is what the converter plays there: a hair
    # above it, the sine is designed and played within it.
    _, d = described(dict(keys, tolerance=e.value * (1 + 1e-4)), segments, converter)
    assert d.played["within_tolerance"] and d.played["largest"] <= e.value * (1 + 1e-4)


def test_the_manifests_end_to_end_is_the_played_figure(tmp_path):
    import json
    import os
    import tomllib

    import jsonschema
    schema_path = os.path.join(os.path.dirname(__file__), "..", "..", "docs",
                               "manifest.schema.json")
    with open(schema_path) as f:
        schema = json.load(f)
    # The case "s-curve and exponential to 0, unsigned" as a file's text:
    # the manifest names a description it has the bytes of.
    text = ('unit = "A"\nbounds = [0.0, 10.0]\ntolerance = 2e-5\n'
            '[[segment]]\nkind = "s-curve"\nto = 5.0\nduration = 0.3\n'
            '[[segment]]\nkind = "exponential"\nto = 0.0\ntau = 0.05\nduration = 0.2\n')
    segments = tomllib.loads(text)["segment"]
    interface = {"signed": False, "range": 10.0}
    for converter in (travok.Converter(**interface), None):
        design = travok.design(text, converter=converter)
        records, manifest = tmp_path / "played.rec", tmp_path / "played.json"
        conversion = design.convert(**({} if converter else dict(interface, value_max=10.0)))
        conversion.write(records, manifest=manifest)
        m = json.loads(manifest.read_text())
        jsonschema.validate(m, schema)
        e = m["design"]["end_to_end"]
        if converter is None:
            # Its tolerance holds for the polynomial file only.
            assert e is None
            continue
        # The figure the design played, as it played it: the largest at its
        # segment (from 1) and time, both parts there, the approximated
        # kinds' part not 0.
        assert e == design.played and e["within_tolerance"]
        assert e["largest"] <= 2e-5 and e["max_approximation"] > 0
        assert e["segment_name"] == "%s-%d" % (segments[e["segment"] - 1]["kind"], e["segment"])
