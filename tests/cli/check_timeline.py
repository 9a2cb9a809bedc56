#!/usr/bin/env python3
"""travok-check and the generator's timeline: the generator plays the
records back to back, each for its length rounded to whole milliseconds;
where the file's own times differ, the record's row says so, the summary
counts it, the fragment file gives the time the generator plays each
fragment, and --strict-timeline fails the check.

    check_timeline.py TRAVOK_CHECK

The expected times are worked out here from the records' bounds. Ends with
"N passed, M failed".
"""

import csv
import math
import os
import subprocess
import sys
import tempfile

from suite import Suite  # beside this file

HEADER = "Lower bound : -10\nUpper bound : 10\nw\n"

# (what, records as (t_min, t_max) texts, per record: None or the timeline
#  column's text)
CASES = [
    ("back to back, whole milliseconds", [("0", "0.05"), ("0.05", "0.45"), ("0.45", "0.5")],
     [None, None, None]),
    # 0.3 - 0.1 is 0.19999999999999998 as doubles: still whole.
    ("whole lengths as doubles round them", [("0.1", "0.3"), ("0.3", "0.7"), ("0.7", "1.1")],
     [None, None, None]),
    ("late in a long ramp", [("1239.9", "1239.95"), ("1239.95", "1240")], [None, None]),
    ("a gap", [("0", "0.2"), ("0.5", "0.6")], [None, "gap 0.3 s"]),
    ("an overlap", [("0", "0.2"), ("0.15", "0.3")], [None, "overlap 0.05 s"]),
    # The generator plays 50.5 ms as round(50.5) = 51 ms (0.0505 * 1000 is
    # 50.5 as a double), 0.5 ms longer; then 25.25 ms, 25.249999999999993
    # as doubles, as 25, 0.25 shorter: the drift is what the lengths add up to.
    ("lengths not whole", [("0", "0.0505"), ("0.0505", "0.07575")],
     ["length 50.5 ms played as 51 ms, drift +0.0005 s",
      "length 25.249999999999993 ms played as 25 ms, drift +0.00025 s"]),
    # 1e-12 s, far below a microsecond, but beyond any rounding of doubles.
    ("a length a picosecond off", [("0", "0.050000000001")],
     ["length 50.000000001000004 ms played as 50 ms, drift -9.99999e-13 s"]),
    # The nearest doubles to the two texts differ: any difference counts;
    # the second record is then 1e-12 ms short of 50 ms.
    ("a gap of a femtosecond", [("0", "0.05"), ("0.050000000000001", "0.1")],
     [None, "gap 9.99201e-16 s; length 49.999999999999005 ms played as 50 ms, "
            "drift +9.99201e-16 s"]),
    # 0.3505 - 0.3 is just below 50.5 ms as doubles: played as 50 ms.
    ("a gap and a length", [("0", "0.2"), ("0.3", "0.3505")],
     [None, "gap 0.1 s; length 50.499999999999986 ms played as 50 ms, drift -0.0005 s"]),
]


def length_ms(t0, t1):
    """What the generator plays: the length rounded to whole ms, halves away
    from zero."""
    x = (float(t1) - float(t0)) * 1000
    return math.floor(x + 0.5)


def expected_texts(records):
    """The timeline column of each record, from the rule: a gap or overlap
    where t_min is not the previous t_max, a length not whole where
    (t_max - t_min) * 1000 lies farther than a few roundings from the
    milliseconds played."""
    out, drift, prev = [], 0.0, None
    for t0, t1 in records:
        a, b = float(t0), float(t1)
        parts = []
        if prev is not None and a != prev:
            parts.append("%s %g s" % ("gap" if a > prev else "overlap", abs(a - prev)))
        ms = length_ms(t0, t1)
        if abs((b - a) * 1000 - ms) > 2 ** -50 * 1000 * (abs(a) + abs(b)):
            drift += ms / 1000 - (b - a)
            parts.append("length %.17g ms played as %d ms, drift %+g s" % ((b - a) * 1000, ms,
                                                                          drift))
        out.append("; ".join(parts) or "-")
        prev = b
    return out


def main():
    check = sys.argv[1]
    suite = Suite()
    expect = suite.expect

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "ramp.txt")
        frags = os.path.join(tmp, "frags.csv")
        for what, records, texts in CASES:
            with open(path, "w") as f:
                f.write(HEADER + "".join("[%s,%s,1,0,0] r\n" % r for r in records))
            expected = expected_texts(records)
            # The table's texts are the cases' own reading; where it gives
            # one, the rule above must agree with it.
            expect(what + ": the case reads as the rule", all(
                t is None or t == e for t, e in zip(texts, expected)), (texts, expected))
            for strict in (False, True):
                p = subprocess.run([check, "--csv", frags] +
                                   (["--strict-timeline"] if strict else []) + [path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                code, out, err = p.returncode, p.stdout, p.stderr
                rows = [l.split(None, 10) for l in out.splitlines()[1:] if l[:6].strip().isdigit()]
                off = [e != "-" for e in expected]
                label = "%s%s" % (what, " --strict-timeline" if strict else "")
                expect(label + ": status", code == (1 if strict and any(off) else 0), out + err)
                expect(label + ": the rows' timeline", [r[10] for r in rows] == expected,
                       [r[10] for r in rows])
                expect(label + ": the rows' status", [r[9] for r in rows] ==
                       ["timeline" if strict and o else "ok" for o in off], rows)
                summary = [l for l in out.splitlines() if l.startswith("timeline:")]
                gaps = sum(1 for e in expected if e.startswith("gap"))
                overlaps = sum(1 for e in expected if e.startswith("overlap"))
                lengths = sum(1 for e in expected if "length" in e)
                if not any(off):
                    want = "timeline: as the file's: no gap, no overlap, every length whole " \
                           "milliseconds"
                    expect(label + ": summary", summary == [want], summary)
                else:
                    played_end = float(records[0][0]) + sum(
                        length_ms(*r) for r in records) / 1000
                    end = played_end - float(records[-1][1])
                    head = "timeline: %d gap%s, %d overlap%s, %d length%s not whole milliseconds" % (
                        gaps, "" if gaps == 1 else "s", overlaps, "" if overlaps == 1 else "s",
                        lengths, "" if lengths == 1 else "s")
                    tail = "the generator ends %g s %s the file's last t_max" % (
                        abs(end), "before" if end < 0 else "after")
                    expect(label + ": summary", len(summary) == 1 and summary[0].startswith(head)
                           and tail in summary[0]
                           and summary[0].endswith("fails them") == strict, summary)
                # The generator's start of each fragment: the file's first
                # t_min, the milliseconds of the records before, and the
                # fragment's place in its record (file_t0 - t_min).
                with open(frags) as f:
                    table = list(csv.DictReader(f))
                starts, played = {}, float(records[0][0])
                for (t0, t1), line in zip(records, range(4, 4 + len(records))):
                    starts[str(line)] = (float(t0), played)
                    played += length_ms(t0, t1) / 1000
                expect(label + ": played_t0", table and all(
                    abs(float(r["played_t0"]) - (starts[r["line"]][1] + float(r["file_t0"])
                                                 - starts[r["line"]][0])) < 1e-9
                    for r in table), [(r["file_t0"], r["played_t0"]) for r in table])
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
