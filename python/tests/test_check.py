"""check() and replay() against travok-check, and against each other."""

import csv
import io

import numpy as np
import pytest
import travok

from conftest import run, write_file


def parse_csv(path):
    with open(path) as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize("name,args", [("example", []), ("gen", ["-z"]),
                                       ("gen_unsigned", ["-t", "UNSIGNED", "-n"]),
                                       ("gen", ["--minimax"])])
def test_figures_are_travok_checks(ramp_files, travok_check_program, tmp_path, name, args):
    path = ramp_files[name]
    out = str(tmp_path / "f.csv")
    status, _, _ = run([travok_check_program] + args + ["--csv", out, path])
    assert status == 0
    rows = parse_csv(out)
    kw = {"-z": dict(rounding="truncate"), "-n": dict(correction="none"),
          "--minimax": dict(correction="minimax")}
    options = {}
    for a in args:
        options.update(kw.get(a, {}))
    if "UNSIGNED" in args:
        options["signed"] = False
    conversion = travok.convert(path, **options)
    figures = conversion.check()
    assert len(figures) == len(rows) == len(conversion.fragments)
    lines = np.repeat(conversion.records["line"], conversion.records["count"])
    t_min = np.repeat(conversion.records["t_min"], conversion.records["count"])
    # The hand-over to the next fragment: the generator's jump less the
    # curve's own, which is 0 within a record; between records the deviation
    # at the end less the deviation at the next start.
    records = np.repeat(conversion.records, conversion.records["count"])
    starts = [travok.replay(f, r["C"], r["B"], r["A"], start_step=step, count=1,
                            **conversion.interface)
              for f, r, step in zip(conversion.fragments, records, figures["start_step"])]
    start_exact = np.array([p.exact[0] for p in starts])
    start_dev = np.array([p.deviation[0] for p in starts])
    end_exact = figures["end_generated"] + figures["end_dev"]
    new_record = lines[1:] != lines[:-1]
    handover = np.where(new_record, figures["end_dev"][:-1] - start_dev[1:],
                        figures["start_generated"][1:] - figures["end_generated"][:-1])
    source_jump = start_exact[1:] - end_exact[:-1]
    for i, (row, f) in enumerate(zip(rows, figures)):
        assert int(row["line"]) == lines[i]
        assert int(row["steps"]) == f["steps"]
        # travok-check prints nine significant digits, its times on the
        # file's time axis.
        for field in ("t0", "t1", "t_at_max"):
            assert float(row["file_" + field]) == pytest.approx(t_min[i] + f[field], rel=5e-9)
        for field in ("max_abs_dev", "end_dev", "min_generated", "max_generated"):
            assert float(row[field]) == pytest.approx(f[field], rel=5e-9, abs=1e-300), field
        if i + 1 < len(rows):
            assert float(row["handover"]) == pytest.approx(handover[i], rel=5e-9, abs=1e-300)
            # The end's exact value only to the rounding of a sum of doubles.
            assert float(row["source_jump"]) == pytest.approx(source_jump[i], abs=1e-13)
            if lines[i + 1] == lines[i]:
                assert float(row["source_jump"]) == 0
        assert row["status"] == "ok" and not f["wraps"] and not f["excursion"]


def test_replay_is_travok_checks_steps(tmp_path, travok_check_program):
    path = write_file(tmp_path / "s.txt", -10, 10,
                      ["[0,0.005,1,200,-3000] a", "[0.005,0.008,2,-10,500] b"])
    steps = str(tmp_path / "steps.csv")
    status, _, _ = run([travok_check_program, "-i", "4", "--steps", steps, path])
    assert status == 0
    with open(steps) as f:
        expected = np.loadtxt(f, delimiter=",", skiprows=1)
    conversion = travok.convert(path, longest_ms=4)
    parts = [travok.replay(conversion.fragments_of(i), r["C"], r["B"], r["A"],
                           **conversion.interface) for i, r in enumerate(conversion.records)]
    # travok-check counts time from the file's start.
    parts = [p._replace(t=r["t_min"] + p.t) for p, r in zip(parts, conversion.records)]
    replayed = np.column_stack([np.concatenate([getattr(p, k) for p in parts])
                                for k in ("t", "exact", "generated", "deviation")])
    # Seventeen digits: the same doubles.
    assert np.array_equal(replayed, expected)
    # The conversion's replay of every record, walked in one plan.
    assert np.array_equal(np.column_stack(conversion.replay()), expected)


@pytest.fixture(scope="module")
def conversion(ramp_files):
    return travok.convert(ramp_files["gen"])


def test_replay_against_the_figures(conversion):
    """Each fragment's figures are what its replay shows at every step."""
    for i in (0, 5, 17):
        r = conversion.records[i]
        curve = (r["C"], r["B"], r["A"])
        fragments = conversion.fragments_of(i)
        figures = travok.check(fragments, *curve, **conversion.interface)
        start = 0
        for fragment, f in zip(fragments, figures):
            t, exact, generated, deviation = travok.replay(fragment, *curve, start_step=start,
                                                           **conversion.interface)
            assert len(t) == f["steps"] + 1
            assert f["start_step"] == start
            assert (t[0], t[-1]) == (f["t0"], f["t1"])
            assert np.abs(deviation).max() == f["max_abs_dev"]
            assert np.argmax(np.abs(deviation)) == f["max_step"]
            assert t[f["max_step"]] == f["t_at_max"]
            assert (deviation.min(), deviation.max(), deviation[-1]) == \
                (f["min_dev"], f["max_dev"], f["end_dev"])
            assert (generated[0], generated[-1], generated.min(), generated.max()) == \
                (f["start_generated"], f["end_generated"], f["min_generated"],
                 f["max_generated"])
            assert (exact.min(), exact.max()) == (f["min_exact"], f["max_exact"])
            # The fragment's own end values, from the engine.
            assert exact[-1] == pytest.approx(fragment["value1"], rel=1e-12)
            assert deviation[-1] == pytest.approx(fragment["deviationcf"], rel=1e-6, abs=1e-12)
            start += f["steps"]


@pytest.mark.parametrize("name,signed", [("gen", True), ("gen_unsigned", False)])
def test_figures_of_the_closest_sets(ramp_files, name, signed):
    """With correction="minimax" the running report follows the deviation
    over every step: the check's extremes in accumulator units (its curve in
    long double, a few units off at 2**64 units to the range), record by
    record; and the set of no fragment deviates more than the default one."""
    closest = travok.convert(ramp_files[name], signed=signed, correction="minimax")
    default = travok.convert(ramp_files[name], signed=signed)
    figures, figures_default = closest.check(), default.check()
    assert np.all(figures["max_abs_dev"] <= figures_default["max_abs_dev"])
    assert figures["max_abs_dev"].max() < 0.6 * figures_default["max_abs_dev"].max()
    unit = closest.range * (2 if signed else 1) / 2.0**64
    ends = np.cumsum(closest.records["count"])
    high = np.maximum.accumulate(np.maximum(figures["max_dev"], 0.0))[ends - 1] / unit
    low = np.minimum.accumulate(np.minimum(figures["min_dev"], 0.0))[ends - 1] / unit
    for got, expected in [(closest.records["max_dev_units"], high),
                          (closest.records["min_dev_units"], low)]:
        assert got.astype(float) == pytest.approx(expected, rel=1e-9, abs=64)


def test_closed_form_and_walk_agree(conversion):
    r = conversion.records[3]
    args = (conversion.fragments_of(3), r["C"], r["B"], r["A"])
    closed = travok.check(*args, **conversion.interface)
    walked = travok.check(*args, exhaustive=True, **conversion.interface)
    assert closed.tobytes() == walked.tobytes()


def test_replay_ranges(conversion):
    r = conversion.records[0]
    curve = (r["C"], r["B"], r["A"])
    fragments = conversion.fragments_of(0)
    whole = travok.replay(fragments, *curve, **conversion.interface)
    n0 = int(travok.check(fragments[:1], *curve, **conversion.interface)["steps"][0])
    one = travok.replay(fragments[1], *curve, start_step=n0, **conversion.interface)
    part = travok.replay(fragments[1], *curve, start_step=n0, first=100, count=50,
                         **conversion.interface)
    for k in range(4):
        assert np.array_equal(whole[k][n0 + 1:n0 + 1 + len(one[k])], one[k])
        assert np.array_equal(part[k], one[k][100:150])
    with pytest.raises(travok.EngineError) as caught:
        travok.replay(fragments[1], *curve, first=10, count=one.t.size, **conversion.interface)
    assert caught.value.code == travok.Code.WRONG_PARAM
    with pytest.raises(ValueError):
        travok.replay(fragments, *curve, first=1, **conversion.interface)


def test_a_fragment_that_wraps():
    """A parameter set whose accumulator passes the top of its span: the
    figures name the step, and the replay shows the jump of the whole span."""
    fragment = np.array([(0, 0, 0x4000, 40, 0x7F000000, 2, 6)],
                        dtype=[("a", "i4"), ("shift_a", "i4"), ("b", "i4"), ("shift_b", "i4"),
                               ("c", "i8"), ("step_tag", "i4"), ("frequency_tag", "i4")])
    interface = dict(range=10.0, value_max=10.0, signed=True)
    f = travok.check(fragment, 9.9, 0.0, 0.0, **interface)[0]
    assert f["wraps"] and f["wrap_step"] > 0
    t, exact, generated, deviation = travok.replay(fragment, 9.9, 0.0, 0.0, **interface)
    jumps = np.flatnonzero(np.diff(generated) < -10.0)
    assert len(jumps) == 1
    assert generated[jumps[0]] > 9.9 and generated[jumps[0] + 1] < -9.9


def test_bad_interface():
    fragment = np.array([(0, 0, 0, 0, 0, 2, 6)], dtype=[(k, "i4") for k in (
        "a", "shift_a", "b", "shift_b", "c", "step_tag", "frequency_tag")])
    with pytest.raises(travok.EngineError) as caught:
        travok.check(fragment, 0.0, 0.0, 0.0, range=-1.0)
    assert caught.value.code == travok.Code.INVALID_RANGE_MAX
    with pytest.raises(ValueError):
        travok.check(np.zeros(3, dtype=[("a", "i4")]), 0.0, 0.0, 0.0, range=1.0)
