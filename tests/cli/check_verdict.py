#!/usr/bin/env python3
"""travok-check --records: a fragment passes only when it is no farther from
the curve than the set travok itself writes for that time with the options
given, plus one step of c; the first one that is not is named with what
explains it.

    check_verdict.py TRAVOK_CHECK TRAVOK EXAMPLE_FILE

The figures expected are computed here from the record lines in exact
rational arithmetic, travok's own sets taken from the model of travok
(tests/model/travok_model.py), not from the program. Ends with
"N passed, M failed".
"""

import csv
import math
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

from suite import Suite, write_file  # beside this file

HERE = os.path.dirname(os.path.abspath(__file__))
MODEL = os.path.join(HERE, "..", "model", "travok_model.py")

# All values at or above 0, for an unsigned interface too: 0 to 5, 5 to 10,
# 10 down to 5.
UNSIGNED_FILE = ("Lower bound : 0\nUpper bound : 10\nw\n[0,0.05,0,0,2000] rise\n"
                 "[0.05,0.1,5,100,0] climb\n[0.1,0.15,10,-100,0] fall\n")
# Up to 92, beyond the largest value the upper bound of 90 gives (90.89):
# travok converts it with -r 100 -m 95 only.
HIGH_FILE = "Lower bound : -90\nUpper bound : 90\nw\n[0,0.05,0,1840,0] up\n[0.05,0.1,92,0,0] top\n"
# The example's intervals, every value one higher: another file.
OTHER_FILE = None  # made from the example below


def run(cmd, stdin=None):
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def lines_of(program, options, path):
    """Record lines of travok (or of its model) as a list of seven ints."""
    cmd = [program] if program != MODEL else [sys.executable, MODEL]
    code, out, _ = run(cmd + options + ["-f", path])
    assert code == 0, (program, options, path)
    return [[int(x, 0) for x in l.split()] for l in out.splitlines()]


def records_of(path):
    """The records' t_min, t_max, C, B, A and the header's upper bound."""
    with open(path) as f:
        text = f.read()
    upper = float(re.search(r"Upper\s+\S+\s*:\s*(\S+)", text).group(1))
    recs = [[float(x) for x in m.group(1).split(",")]
            for m in re.finditer(r"\[([^\]]*)\]", text)]
    return upper, recs


def s16(v):
    return v - 0x10000 if v & 0x8000 else v


def figure(rec, start, line, unit, signed):
    """The largest |exact - generated| over the steps 0..N of a line that
    starts `start` steps into the record: the deviation is a quadratic in
    the step n, so its extremes lie at the ends or around its vertex."""
    a, sa, b, sb, c, step, freq = line
    assert freq == 6  # 1 us steps
    n_steps = 1000 * 2 ** (step - 2)
    A, B, C = (Fraction(x) for x in (rec[4], rec[3], rec[2]))
    a_, b_ = s16(a) << sa, s16(b) << sb
    c_ = (c - (1 << 32) if c & 0x80000000 else c) if signed else c

    def dev(n):
        t = Fraction(start + n, 10 ** 6)
        return A * t * t + B * t + C - unit * (c_ * 2 ** 32 + n * b_ + a_ * n * (n - 1) // 2)

    q2 = A / 10 ** 12 - unit * Fraction(a_, 2)
    q1 = 2 * A * start / 10 ** 12 + B / 10 ** 6 - unit * (b_ - Fraction(a_, 2))
    steps = {0, n_steps}
    if q2 != 0:
        v = -q1 / (2 * q2)
        steps |= {k for k in (math.floor(v), math.ceil(v)) if 0 <= k <= n_steps}
    return max(abs(dev(n)) for n in steps), n_steps


def spans(rec_lines, recs, unit, signed):
    """Per record, its lines' (start, end, figure) in steps."""
    out, i = [], 0
    for rec in recs:
        msec = math.floor(abs((rec[1] - rec[0]) * 1000) + 0.5)
        have, mine = 0, []
        while have < msec * 1000:
            fig, n = figure(rec, have, rec_lines[i], unit, signed)
            mine.append((have, have + n, fig))
            have, i = have + n, i + 1
        out.append(mine)
    return out


def expected_verdict(lines, own, path, signed=True):
    """The worse fragments, as (record index, fragment, figure, own figure),
    with the interface the file's upper bound gives."""
    upper, recs = records_of(path)
    rng = abs(upper) + abs(upper) / 100.0
    unit = Fraction(2 * rng if signed else rng) / 2 ** 64
    step = unit * 2 ** 32
    worse = []
    for k, (mine, theirs) in enumerate(zip(spans(lines, recs, unit, signed),
                                           spans(own, recs, unit, signed))):
        for j, (s, e, fig) in enumerate(mine):
            ref = max(f for (s2, e2, f) in theirs if s2 < e and s < e2)
            if fig > ref + step:
                worse.append((k, j, fig, ref))
    return worse, step


def close(x, y):
    return abs(x - y) <= 1e-5 * abs(y)


def main():
    check, travok, example = sys.argv[1:4]
    suite = Suite(700)
    expect = suite.expect

    with tempfile.TemporaryDirectory() as tmp:
        def write(name, text):
            return write_file(tmp, name, text)

        def lines_file(lines, name="lines.rec"):
            return write(name, "".join("0X%04X %3d 0X%04X %3d 0X%08X %d %d\n" % tuple(l)
                                       for l in lines))

        unsigned = write("unsigned.txt", UNSIGNED_FILE)
        high = write("high.txt", HIGH_FILE)
        with open(example) as f:
            text = f.read()
        other = write("other.txt", re.sub(r"\[([^,]*),([^,]*),\s*([^,]*),",
                                          lambda m: "[%s,%s,%s," % (m.group(1), m.group(2),
                                                                    float(m.group(3)) + 1),
                                          text))
        ramp = lines_of(travok, [], example)
        swapped = list(ramp)
        # Two whole 32 ms lines of the record in line 5 trade places.
        swapped[4], swapped[5] = swapped[5], swapped[4]
        changed = [list(l) for l in ramp]
        # A c 2^20 steps (0.04) off: farther from the curve either way.
        changed[30][4] = (changed[30][4] + 0x100000) & 0xFFFFFFFF

        # (what, lines: (options of travok, file) or a list, polynomial file,
        #  options of the check, status, the end of the first message or None)
        cases = [
            ("travok's own lines", ([], example), example, [], 0, None),
            ("another range", (["-r", "100"], example), example, [], 1,
             "travok writes exactly these lines with -r 100"),
            ("checked with another range", ([], example), example, ["-r", "100"], 1,
             "travok writes exactly these lines without -r (the file's own range, 90.9)"),
            ("another signedness", (["-t", "UNSIGNED"], unsigned), unsigned, [], 1,
             "travok writes exactly these lines with -t UNSIGNED"),
            ("another signedness and range", (["-t", "UNSIGNED", "-r", "100"], unsigned),
             unsigned, [], 1, "with -t UNSIGNED -r 100"),
            ("truncated", (["-z"], example), example, [], 1,
             "travok writes exactly these lines with -z"),
            ("checked truncated", ([], example), example, ["-z"], 1,
             "travok writes exactly these lines without -z"),
            ("no correction", (["-n"], example), example, [], 1,
             "travok writes exactly these lines with -n"),
            ("longer fragments than asked", ([], example), example, ["-i", "4"], 1,
             "travok writes exactly these lines with -i 32"),
            ("finer fragments pass", (["-i", "1"], example), example, [], 0, None),
            ("closest sets pass a check without them", (["--minimax"], example), example, [], 0,
             None),
            ("default sets against closest ones", ([], example), example, ["--minimax"], 1,
             "travok writes exactly these lines without --minimax"),
            # Every c of these lines lies below 2^31: an unsigned interface of
            # twice the range plays the same values, the other reading.
            ("a larger -m", (["-r", "100", "-m", "95"], high), high, [], 1,
             "travok writes exactly these lines with -r 100 -m 100, or with -t UNSIGNED -r 200 "
             "-m 200"),
            ("from another file", ([], example), other, [], 1,
             "makes travok write them: from another file, or swapped or changed"),
            ("two lines swapped", swapped, example, [], 1,
             "makes travok write them: from another file, or swapped or changed"),
            ("a c changed", changed, example, [], 1,
             "makes travok write them: from another file, or swapped or changed"),
            ("a tolerance decides instead", (["-r", "100"], example), example,
             ["--tolerance", "10"], 0, None),
            # The closest sets start up to 14 steps of c from travok's
            # default c here (the curve's value over a step of c of the
            # range): the range is read from the sample as it was typed.
            ("closest sets of another range", (["--minimax", "-r", "95.5"], example), example,
             ["--minimax"], 1, "travok writes exactly these lines with -r 95.5"),
            ("closest sets of another range, checked without them",
             (["--minimax", "-r", "100"], example), example, [], 1,
             "they are within a step of c of what travok writes with -r 100"),
        ]
        for what, made, path, options, status, hint in cases:
            lines = made if isinstance(made, list) else lines_of(travok, *made)
            lines_path = lines_file(lines)
            frags = os.path.join(tmp, "frags.csv")
            code, out, err = run([check, *options, "--records", lines_path, "--csv", frags, path])
            expect(what + ": status", code == status, (code, err))
            held = [l for l in out.splitlines() if l.startswith("held against")]
            if "--tolerance" in options:
                expect(what + ": the tolerance decides", held == ["held against the tolerance 10"]
                       and "worse" not in out and err == "", out + err)
                continue
            statuses = [r["status"] for r in csv.DictReader(open(frags))] if code != 2 else []
            n_worse = statuses.count("worse")
            # Worse fragments that also wrap or leave the span have those
            # statuses; the summary counts every worse one.
            count = re.fullmatch(r"held against travok's own sets with these options, a step of c "
                                 r"let pass: (\d+) of (\d+) fragments worse", held[0] if held else "")
            expect(what + ": the count of worse fragments", count
                   and n_worse <= int(count.group(1)) <= len(statuses) == int(count.group(2))
                   and (int(count.group(1)) == 0) == (hint is None), (held, statuses))
            if hint is None:
                expect(what + ": nothing named", n_worse == 0 and err == "", err)
            else:
                named = [l for l in err.splitlines() if "not as travok writes" in l]
                expect(what + ": named once, with the explanation", len(named) == 1 and
                       named[0].endswith(hint), err)

        # Several readings make travok write sets the lines are within a
        # step of c of, none exactly these lines: the first in the order of
        # the man page is named. Which fit is worked out here, from the
        # model's sets and the figures in exact rationals; at least two must.
        def fits(lines, options, path):
            code, out, _ = run([sys.executable, MODEL] + options + ["-f", path])
            if code != 0:
                return False  # travok refuses the file with them
            own = [[int(x, 0) for x in l.split()] for l in out.splitlines()]
            return lines != own and not expected_verdict(lines, own, path)[0]

        for what, made, checked, readings in [
                ("closest sets checked against 8 ms fragments", ["--minimax"], ["-i", "8"],
                 [("with -t UNSIGNED", ["-t", "UNSIGNED", "-i", "8"]),
                  ("with -z", ["-z", "-i", "8"]), ("with -n", ["-n", "-i", "8"]),
                  ("with -i 32", ["-i", "32"]), ("with -i 16", ["-i", "16"])]),
                ("1 ms lines checked truncated", ["-i", "1"], ["-z"],
                 [("with -t UNSIGNED", ["-t", "UNSIGNED", "-z"]), ("without -z", []),
                  ("with -n", ["-z", "-n"]), ("with -i 16", ["-z", "-i", "16"])])]:
            lines = lines_of(travok, made, example)
            fit = [text for text, options in readings if fits(lines, options, example)]
            expect(what + ": several readings fit", len(fit) >= 2, fit)
            code, out, err = run([check, *checked, "--records", lines_file(lines), example])
            named = [l for l in err.splitlines() if "not as travok writes" in l]
            expect(what + ": the first reading named", code == 1 and len(named) == 1 and fit
                   and named[0].endswith("they are within a step of c of what travok writes "
                                         + fit[0]), (fit, err))

        # The figures and the fragments: the lines made with -r 100 against
        # the file's own range, travok's own sets from the model.
        for what, made_with, checked_with, path, signed in [
                ("-r 100 lines", ["-r", "100"], [], example, True),
                ("-z lines", ["-z"], [], example, True),
                ("lines against -i 8", [], ["-i", "8"], example, True),
                ("-n lines", ["-n"], [], example, True)]:
            lines = lines_of(travok, made_with, path)
            own = lines_of(MODEL, checked_with, path)
            worse, step = expected_verdict(lines, own, path, signed)
            lines_path = lines_file(lines)
            frags = os.path.join(tmp, "frags.csv")
            code, out, err = run([check, *checked_with, "--records", lines_path, "--csv", frags,
                                  path])
            table = list(csv.DictReader(open(frags)))
            upper, recs = records_of(path)
            first_line = {}
            for r in table:
                first_line.setdefault(r["line"], len(first_line))
            got = [(first_line[r["line"]], int(r["fragment"])) for r in table
                   if r["status"] == "worse"]
            expect(what + ": the worse fragments", worse and got == [(k, j) for k, j, _, _ in worse],
                   (got, [(k, j) for k, j, _, _ in worse]))
            m = re.search(r"line (\d+), fragment (\d+) \(\S+, line (\d+)\) deviates by up to (\S+), "
                          r"travok's own set with these options by (\S+) \(a step of c more, "
                          r"(\S+), is let pass\)", err)
            k, j, fig, ref = worse[0] if worse else (0, 0, 0, 0)
            line_no = sum(1 for r in table if first_line[r["line"]] < k) + j + 1
            expect(what + ": the first named with both figures",
                   m and int(m.group(1)) == 4 + k and int(m.group(2)) == j
                   and int(m.group(3)) == line_no and close(float(m.group(4)), float(fig))
                   and close(float(m.group(5)), float(ref)) and close(float(m.group(6)),
                                                                       float(step)), err)

        # The slack: flat lines without correction (a = b = 0) deviate by
        # what c leaves, here a quarter step (and a little, the value being a
        # double). A c one step higher deviates by 3/4 of a step and passes;
        # one step lower by exactly a step more than travok's own, which is
        # let pass; two steps either way are beyond. With a = 2 and b = -1
        # the generator adds n (n - 2) units to the lower c's: one unit less
        # at step 1, more later, so that line lies exactly one unit beyond.
        # The figures in exact rationals decide each expectation; near c = 0
        # and near 2^20 steps of c (where the figures round differently) the
        # same.
        rng = 10.0 + 10.0 / 100.0
        step = Fraction(2 * rng) / 2 ** 32
        unit = step / 2 ** 32
        for base in (3, 10 ** 6, 2 ** 20):
            value = float((base + Fraction(1, 4)) * step)
            flat = write("flat.txt", "Lower bound : -10\nUpper bound : 10\nw\n[0,0.032,%r,0,0] f\n"
                         % value)
            own = lines_of(travok, ["-n"], flat)[0]
            c0 = own[4]
            lead = Fraction(value) - step * c0
            expect("slack at %d: travok's own c leaves a quarter step" % base,
                   c0 == base and abs(lead / step - Fraction(1, 4)) < Fraction(1, 10 ** 6),
                   float(lead / step))
            rec = [0, 0.032, value, 0, 0]
            own_fig = figure(rec, 0, own, unit, True)[0]
            for what, a, b, shift, beyond in [
                    ("c", 0, 0, 0, None), ("c + 1", 0, 0, 1, None), ("c - 1", 0, 0, -1, 0),
                    ("c + 2", 0, 0, 2, None), ("c - 2", 0, 0, -2, None),
                    ("c - 1, a = 2, b = -1", 2, 0xFFFF, -1, unit)]:
                line = list(own)
                line[0], line[2], line[4] = a, b, c0 + shift
                fig = figure(rec, 0, line, unit, True)[0]
                if beyond is not None:
                    expect("slack at %d, %s: exactly the step of c beyond, %s more" % (
                        base, what, beyond), fig - own_fig - step == beyond, float(fig - own_fig))
                status = 1 if fig > own_fig + step else 0
                code, out, err = run([check, "-n", "--records", lines_file([line]), flat])
                expect("slack at %d: %s, status %d" % (base, what, status), code == status,
                       out + err)

    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
