"""travok.cycle(): a machine cycle from a file, TOML text or a dict, designed
by the cycle library travok-design --out-dir runs; its channels, its
refusals, write() all or none and the plot."""

import json
import os
import tomllib

import numpy as np
import pytest
import travok

from conftest import SOURCE_DIR, run

BOOSTER = os.path.join(SOURCE_DIR, "examples", "booster_cycle.toml")
# The example's events, in seconds.
EVENTS = {"injection": 0.0, "ramp": 0.35, "flat_top": 1.2, "extraction": 1.6, "end": 2.4}


def booster():
    with open(BOOSTER, "rb") as f:
        return tomllib.load(f)


def value_at(design, t):
    """A design's written curve at the times t, from its pieces (each
    C + B s + A s^2, s from its t0)."""
    p = design.pieces
    i = np.minimum(np.searchsorted(p["t1"], t), len(p) - 1)
    s = t - p["t0"][i]
    return p["C"][i] + p["B"][i] * s + p["A"][i] * s * s


def files(folder):
    return {name: open(os.path.join(folder, name), "rb").read()
            for name in sorted(os.listdir(folder))}


def test_the_three_ways_in_and_the_programs_folder(tmp_path, travok_design_program):
    with open(BOOSTER) as f:
        text = f.read()
    cycles = [travok.cycle(BOOSTER), travok.cycle(text), travok.cycle(booster(), jobs=1)]
    c = cycles[0]
    assert [[ch.text for ch in x] for x in cycles[1:]] == [[ch.text for ch in c]] * 2
    assert c.events == EVENTS and c.duration == 2.4 and len(c) == 3
    assert [(ch.name, ch.follows) for ch in c] == [("dipole", ""), ("qf", "dipole"),
                                                  ("qd", "dipole")]
    assert c["qf"] is c[1] and [ch.duration for ch in c] == [2.4] * 3
    assert (c["qd"].converter.range, c["qd"].converter.signed) == (200.0, True)
    # The folder written from Python is the program's, byte for byte, at
    # any number of jobs; each channel's Conversion is its records.
    rc, _, err = run([travok_design_program, "-q", "-j", "2", BOOSTER, "--out-dir=program"],
                     cwd=tmp_path)
    assert rc == 0, err
    c.write(tmp_path / "one", jobs=1)
    c.write(tmp_path / "four", jobs=4)
    program = files(tmp_path / "program")
    assert sorted(program) == sorted(["cycle.json"] + [
        ch + suffix for ch in ("dipole", "qf", "qd") for suffix in (".txt", ".rec", ".json",
                                                                    ".report")])
    assert files(tmp_path / "one") == program and files(tmp_path / "four") == program
    # Every channel designed for its converter and played at every step,
    # its end to end figure as its manifest and cycle.json have it.
    listed = {ch["name"]: ch["end_to_end"] for ch in json.loads(program["cycle.json"])["channels"]}
    for ch in c:
        assert travok.record_lines(ch.conversion.fragments).encode() == program[ch.name + ".rec"]
        assert travok.verify(tmp_path / "one" / (ch.name + ".rec"),
                             tmp_path / "one" / (ch.name + ".json"))
        figure = json.loads(program[ch.name + ".json"])["design"]["end_to_end"]
        assert ch.played == figure and figure["within_tolerance"]
        assert listed[ch.name] == {"largest": figure["largest"], "within_tolerance": True}
        assert 0 < figure["largest"] <= 1e-3


def test_anchors_and_followers():
    c = travok.cycle(BOOSTER)
    dipole, qf, qd = c
    # The anchored ramps start exactly at their events, in the master and
    # in every follower; every channel's records break at every event.
    for ch in c:
        assert {0.35, 1.6} <= set(ch.segments["t0"])
        assert set(EVENTS.values()) - {2.4} <= set(ch.records["t_min"])
    # A follower is its map of the master's designed function within its
    # tolerance; the master's pieces are within theirs of that function, so
    # the map of the pieces is within the slope times that again.
    t = np.arange(0, 2400001, 7) / 1e6
    master = value_at(dipole, t)
    qf_map = np.interp(master, [0.0, 500.0, 1000.0], [0.0, 60.0, 130.0])
    assert np.abs(value_at(qf, t) - qf_map).max() <= 1e-3 + 0.14 * 1e-3
    assert np.abs(value_at(qd, t) + 0.12 * master).max() <= 1e-3 + 0.12 * 1e-3
    # The table's corner at 500 A, crossed at 0.6 s going up (0.35 s, then
    # 0.1 s at 20000 A/s^2 to 200 A and 2000 A/s, then 300 A more): the rate
    # jumps from 2000 * 60/500 to 2000 * 70/500 A/s.
    up = qf.notes[qf.notes["rate_before"] > 0]
    assert up["time"][0] == pytest.approx(0.6, abs=1e-6)
    assert (up["rate_before"][0], up["rate_after"][0]) == pytest.approx((240.0, 280.0))


def late(d):
    d["channel"][0]["segment"][1]["at"] = "injection"


def narrow_map(d):
    d["channel"][1]["map"] = [[0.0, 0.0], [500.0, 60.0]]


def slow_follower(d):
    d["channel"][1]["limits"] = {"rate": 250.0}


def weak_follower(d):
    d["channel"][2]["load"] = {"resistance": 1.0, "inductance": 0.0, "voltage": 100.0}


def misnamed_master(d):
    d["channel"][2]["follows"] = "dipol"


def off_grid(d):
    d["events"]["ramp"] = 0.3505


def small_converter(d):
    d["channel"][1]["converter"]["range"] = 100


@pytest.mark.parametrize("change, kind, channel, key, time, value, limit", [
    # The plateau before the ramp holds 0.1 s at least: 0.1 s late for an
    # event at 0.
    (late, "late for its event", "dipole", "at", 0.1, 0.1, 0.0),
    # The dipole passes 500 A at 0.6 s: 500.002 A at the next 1 us step.
    (narrow_map, "beyond the map", "qf", "map", 0.600001, 500.002, 500.0),
    # 2000 A/s through the map's 70/500 above the corner.
    (slow_follower, "rate limit", "qf", "to", None, 280.0, 250.0),
    # qd at -0.12 * 900 A on 1 ohm.
    (weak_follower, "voltage limit", "qd", "to", None, -108.0, -100.0),
    (misnamed_master, "bad value", "qd", "follows", None, None, None),
    (off_grid, "off the 1 ms grid", "", "events.ramp", None, None, None),
    # qf reaches 116 A, within its bounds: its converter of 100 A cannot
    # play it (its ramp passes 100 A at 0.6 + 40 / 280 s, 0.743 s).
    (small_converter, "converter", "qf", "", None, None, None),
])
def test_refusals_name_the_channel(change, kind, channel, key, time, value, limit):
    d = booster()
    change(d)
    with pytest.raises(travok.DesignError) as caught:
        travok.cycle(d)
    e = caught.value
    assert (e.kind, e.channel, e.key) == (kind, channel, key)
    assert (channel == "") == ("channel '" not in str(e)), str(e)
    for got, expected in ((e.time, time), (e.value, value), (e.limit, limit)):
        if expected is not None:
            assert got == pytest.approx(expected, abs=1e-6)


def test_refusals_from_text_name_the_line():
    with open(BOOSTER) as f:
        text = f.read()
    line = text.splitlines().index('at = "ramp"             # starts exactly then') + 1
    with pytest.raises(travok.DesignError) as caught:
        travok.cycle(text.replace('at = "ramp"', 'at = "flat"'))
    e = caught.value
    assert (e.channel, e.key, e.line) == ("dipole", "at", line)
    assert str(e).startswith("<string>:%d: channel 'dipole': " % line)


@pytest.mark.parametrize("jobs, error", [(0, ValueError), ("2", TypeError), (2.0, TypeError)])
def test_jobs_is_a_count(jobs, error):
    with pytest.raises(error, match="jobs"):
        travok.cycle(BOOSTER, jobs=jobs)


def test_write_is_all_or_none(tmp_path):
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "dipole.txt").write_bytes(b"an older design\n")
    (folder / "notes").write_bytes(b"kept\n")
    before = files(folder)
    # A channel designed whose files cannot be: its name too long for
    # one (255 bytes at most).
    d = booster()
    long = "q" * 250
    d["channel"][1]["name"] = long
    c = travok.cycle(d)
    for target in (folder, tmp_path / "new"):
        with pytest.raises(travok.DesignError) as caught:
            c.write(target)
        assert (caught.value.kind, caught.value.channel) == ("not written", long)
        assert "File name too long" in str(caught.value)
    assert files(folder) == before and not (tmp_path / "new").exists()
    with pytest.raises(NotADirectoryError):
        c.write(folder / "notes")
    travok.cycle(BOOSTER).write(folder)
    after = files(folder)
    assert after["notes"] == b"kept\n" and after["dipole.txt"].startswith(b"Lower bound")


def test_plot_puts_every_channel_on_one_time_axis(tmp_path):
    c = travok.cycle(BOOSTER)
    fig = c.plot(tmp_path / "cycle.png")
    assert (tmp_path / "cycle.png").stat().st_size > 0
    axes = fig.axes
    assert len(axes) == 3 and all(ax.get_shared_x_axes().joined(axes[0], ax) for ax in axes)
    assert axes[-1].get_xlim() == (0.0, 2.4)
    for ax, ch in zip(axes, c):
        label = ax.get_ylabel()
        assert label.startswith(ch.name + " (A)") and ("follows dipole" in label) == bool(
            ch.follows)
        vertical = {float(line.get_xdata()[0]) for line in ax.lines[1:]}
        assert vertical == set(EVENTS.values())
        curve = ax.lines[0]
        t = np.asarray(curve.get_xdata())
        assert np.abs(np.asarray(curve.get_ydata()) - value_at(ch, t)).max() < 1e-9
    assert {text.get_text() for text in axes[0].texts} == set(EVENTS)
