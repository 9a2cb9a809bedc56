"""travok.design(): a description from a file, TOML text or a dict, designed
as travok-design designs it; its records, refusals, file, conversion and
plot."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest
import travok

from conftest import BUILD_DIR, SOURCE_DIR, run

RAMP = {"bounds": [-10.0, 130.0], "limits": {"acceleration": 50.0},
        "segment": [{"kind": "ramp", "to": 100.0}]}
RAMP_TOML = """bounds = [-10.0, 130.0]
[limits]
acceleration = 50.0
[[segment]]
kind = "ramp"
to = 100.0
"""


def test_the_three_ways_in_give_one_design(tmp_path):
    path = tmp_path / "ramp.toml"
    path.write_text(RAMP_TOML)
    designs = [travok.design(RAMP), travok.design(RAMP_TOML), travok.design(path),
               travok.design(str(path))]
    assert len({d.text for d in designs}) == 1
    d = designs[0]
    # Rest to rest over 100 at 50 per s^2, no rate limit: 2 sqrt(100 / 50) s
    # without the grid, the next whole millisecond with it.
    assert d.duration == math.ceil(2000 * math.sqrt(100 / 50)) / 1000
    r = d.records
    assert r["t_min"][0] == 0.0 and r["t_max"][-1] == d.duration
    assert list(r["t_min"][1:]) == list(r["t_max"][:-1])
    end = r["C"][-1] + r["B"][-1] * (r["t_max"][-1] - r["t_min"][-1]) + \
        r["A"][-1] * (r["t_max"][-1] - r["t_min"][-1]) ** 2
    assert end == pytest.approx(100.0, abs=1e-9)
    assert (np.abs(2 * r["A"]) <= 50.0).all()
    assert list(r["word"]) == ["ramp-1.%d" % k for k in range(len(r))]
    assert d.segments["kind"][0] == "ramp" and d.segments["peak_acceleration"][0] <= 50.0
    # The pieces' times are seconds from the design's start, as the records'.
    assert d.pieces["t0"][0] == 0.0 and d.pieces["t1"][-1] == d.duration
    assert list(d.pieces["t0"]) == list(r["t_min"]) and list(d.pieces["t1"]) == list(r["t_max"])
    # A description on one line is TOML text too, not a path: refused for
    # what it lacks, not as a file that cannot be read.
    with pytest.raises(travok.DesignError) as caught:
        travok.design('segment = [{kind = "plateau", duration = 1.0}]')
    assert (caught.value.kind, caught.value.key) == ("missing key", "bounds")


def test_refusals_carry_where_and_what():
    # A sine of amplitude 2 and period 0.1 s climbs at 2 pi 2 / 0.1 per s at
    # most: beyond a rate limit of 100.
    sine = {"bounds": [-10.0, 10.0], "tolerance": 1e-5, "limits": {"rate": 100.0},
            "segment": [{"kind": "plateau", "duration": 0.1},
                        {"kind": "sine", "name": "wobble", "amplitude": 2.0, "period": 0.1,
                         "cycles": 1}]}
    with pytest.raises(travok.DesignError) as caught:
        travok.design(sine)
    e = caught.value
    assert isinstance(e, ValueError)
    assert (e.kind, e.segment, e.segment_name, e.segment_kind, e.limit) == \
        ("rate limit", 2, "wobble", "sine", 100.0)
    assert e.value == pytest.approx(2 * math.pi * 2.0 / 0.1, rel=1e-3)
    assert 0.1 <= e.time <= 0.2 and e.line is None
    # From TOML text the line is named.
    with pytest.raises(travok.DesignError) as caught:
        travok.design(RAMP_TOML + "speed = 3\n")
    assert (caught.value.kind, caught.value.key, caught.value.line) == ("unknown key", "speed", 7)
    # A value a description cannot hold, and a key of the wrong type.
    with pytest.raises(TypeError, match="segment"):
        travok.design(dict(RAMP, segment=[{"kind": "ramp", "to": {1, 2}}]))
    with pytest.raises(travok.DesignError) as caught:
        travok.design(dict(RAMP, start="low"))
    assert caught.value.kind == "wrong type" and caught.value.key == "start"
    # The figures a message states are the error's value and limit.
    with pytest.raises(travok.DesignError) as caught:
        travok.design(dict(RAMP, limits={"rate": 500.0, "acceleration": 50.0},
                           segment=[{"kind": "ramp", "to": 100.0, "rate": 1200.0}]))
    e = caught.value
    assert "'rate' 1200 is above [limits] rate 500" in str(e)
    assert (e.kind, e.key, e.value, e.limit) == ("bad value", "rate", 1200.0, 500.0)
    # A kind misspelt: the segment is named by its number, its name and the
    # kind as written, with the nearest kind.
    with pytest.raises(travok.DesignError) as caught:
        travok.design(RAMP_TOML + '[[segment]]\nname = "top"\nkind = "platau"\n')
    e = caught.value
    assert (e.segment, e.segment_name, e.segment_kind, e.line) == (2, "top", "platau", 9)
    assert "segment 2 (top, platau): unknown kind 'platau'; did you mean 'plateau'?" in str(e)


def test_written_whole_converted_and_drawn(tmp_path, travok_program):
    d = travok.design(RAMP, longest_ms=8)
    out = tmp_path / "ramp.txt"
    d.write(out)
    assert out.read_text() == d.text
    conversion = d.convert()
    status, stdout, _ = run([travok_program, "-i", "8", "-f", str(out)])
    assert status == 0 and travok.record_lines(conversion.fragments).encode() == stdout
    assert d.convert(correction="minimax").check()["max_abs_dev"].max() <= \
        conversion.check()["max_abs_dev"].max()
    picture = tmp_path / "ramp.png"
    fig = d.plot(picture)
    assert picture.stat().st_size > 1000 and len(fig.axes) == 3
    # No record longer than 2047 of the longest fragments: a 20 s plateau
    # with 1 ms fragments in records of 2.047 s, the last one the rest.
    d = travok.design({"bounds": [0.0, 1.0], "segment": [{"kind": "plateau", "duration": 20.0}]},
                      longest_ms=1)
    assert list(d.records["t_max"]) == [min(2047 * k, 20000) / 1000 for k in range(1, 11)]


def test_the_magnet_example_is_the_toml_and_the_hand_worked_ramp():
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    script = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "examples", "magnet_ramp.py")],
                            stdout=subprocess.PIPE, check=True, env=env).stdout.decode()
    assert script == travok.design(os.path.join(SOURCE_DIR, "examples", "magnet_ramp.toml")).text
    reference = subprocess.run(
        [sys.executable, os.path.join(SOURCE_DIR, "tests", "design", "magnet_reference.py")],
        stdout=subprocess.PIPE, check=True).stdout.decode()

    def numbers(text):
        return [[float(x) for x in line[1:line.index("]")].split(",")]
                for line in text.splitlines() if line.startswith("[")]
    ours, theirs = numbers(script), numbers(reference)
    assert len(ours) == len(theirs) == 57
    assert np.allclose(ours, theirs, rtol=1e-9, atol=1e-9)


def test_the_new_keys_from_a_dict_and_every_violation():
    # A one-quadrant converter's ramp down (voltage as a range), a windowed
    # cosine, a table with parabolic corners, a ramp taking over and ending
    # at a rate: read through the same reader as a file.
    d = travok.design({
        "unit": "A", "bounds": [0.0, 200.0], "start": 190.0, "tolerance": 1e-3,
        "limits": {"rate": 3.6, "acceleration": 0.36},
        "load": {"resistance": 0.05, "inductance": 2.5, "voltage": [0.0, 60.0]},
        "segment": [{"kind": "ramp", "to": 10.0},
                    {"kind": "cosine", "amplitude": 0.1, "period": 20.0, "cycles": 1,
                     "window": True},
                    {"kind": "table", "corners": "parabolic",
                     "points": [[0.0, 10.0], [10.0, 20.0], [20.0, 20.0]]},
                    {"kind": "ramp", "to": 30.0, "take_over": True, "end_rate": 0.5},
                    {"kind": "polynomial", "duration": 1.0, "coefficients": [0.5, 0.0]}]})
    s = d.segments
    assert "voltage" in s["limited_by"][0] and s["unloaded"][0] < s["t1"][0] - s["t0"][0]
    assert s["corner_cut"][2] > 0 and np.isnan(s["unloaded"][1])
    assert d.load.voltage_min == 0.0 and d.load.voltage == 60.0
    # Every step's voltage of the ramp down at or above 0, at every ms.
    p = d.pieces[d.pieces["segment"] == 0]
    for t in np.linspace(0.0, 1.0, 11):
        local = (p["t1"] - p["t0"]) * t
        v = p["C"] + p["B"] * local + p["A"] * local ** 2
        assert (0.05 * v + 2.5 * (p["B"] + 2 * p["A"] * local) >= -1e-9).all()
    # Two polynomials beyond the rate limit: both named in one refusal.
    with pytest.raises(travok.DesignError) as caught:
        travok.design({"bounds": [-1.0, 1.0], "limits": {"rate": 1.0},
                       "segment": [{"kind": "polynomial", "duration": 0.1,
                                    "coefficients": [2.0, 0.0]},
                                   {"kind": "polynomial", "duration": 0.1,
                                    "coefficients": [-3.0, 0.0]}]})
    e = caught.value
    assert e.kind == "rate limit" and len(e.violations) == 2
    assert e.violations[0] == str(e) and "segment 2" in e.violations[1]
    # A refusal of another kind has none.
    with pytest.raises(travok.DesignError) as caught:
        travok.design({"bounds": [0.0, 1.0], "segment": [{"kind": "table",
                                                          "points": [[0.0, 0.09], [1.0, 0.5]]}]})
    assert caught.value.kind == "value jumps" and caught.value.violations == []
    assert (caught.value.value, caught.value.limit) == (0.09, 0.0)
