#!/usr/bin/env python3
"""travok-check end to end: what it finds, what it writes, how it ends.

    check.py TRAVOK_CHECK TRAVOK EXAMPLE_FILE

Ends with "N passed, M failed".
"""

import csv
import fractions
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
from gen_cases import gen_case  # noqa: E402  (the model's random files)
from suite import Suite  # noqa: E402  (beside this file)

HEADER = "Lower bound : -10\nUpper bound : 10\nw\n"

# (what, polynomial file, options, status, text expected on stderr or None[,
#  the status word of the first record's row])
FINDINGS = [
    ("a ramp within everything", HEADER + "[0,0.05,0,0,2000] rise\n", [], 0, None, "ok"),
    # Both ends at 0, 11 in the middle: travok refuses it, the check names it.
    # The curve passes -m (10.099) too: a wrap is the worse finding.
    ("accumulator above its span", HEADER + "[0,0.032,0,1375,-42968.75] top-inside\n", [], 1,
     "line 4, fragment 0, t=0.016: the generator's accumulator leaves its span and wraps around",
     "wrap"),
    ("unsigned accumulator below 0", HEADER + "[0,0.032,0,-312.5,9765.625] dip\n",
     ["-t", "UNSIGNED"], 1,
     "line 4, fragment 0, t=0.016: the generator's accumulator leaves its span and wraps around"),
    # Ends at 0 and 4, up to 7 in between: beyond -m 5 only inside the
    # fragment. travok converts it; the check reports it.
    ("excursion between the ends", HEADER + "[0,0.032,0,875,-25390.625] hump\n",
     ["-m", "5"], 1,
     "line 4, fragment 0, t=0.017231: the curve lies beyond the permitted span [-5, 5]",
     "excursion"),
    ("a refused interval", HEADER + "[1,0.5,0,0,0] backwards\n", [], 1,
     "invalid polynome in line 4: Invalid time intervall; the interval is backwards"),
    # The refusal named with the engine's reason and where: the accumulator
    # lies farthest beyond its span at the curve's top, 11 at 16 ms.
    ("refusal with its reason", HEADER + "[0,0.032,0,1375,-42968.75] top-inside\n", [], 1,
     "invalid polynome in line 4: Invalid polynome range (high); the accumulator leaves its span "
     "above, fragment 0, t=0.016, value 11."),
    # The closest sets refuse a curve beyond the span where it lies farthest
    # beyond: the vertex of 58593.75 t^2 - 1875 t, -15 at 16 ms exactly (the
    # first step beyond, 15.999 ms, is not named).
    ("closest sets: a curve beyond the span", HEADER + "[0,0.032,0,-1875,58593.75] dip\n",
     ["--minimax"], 1,
     "invalid polynome in line 4: Invalid polynome range (high); the exact curve leaves the "
     "accumulator's span, fragment 0, t=0.016, value -15\n"),
    ("refusal of a value at an end", HEADER + "[0,0.048,0,250,0] beyond\n", [], 1,
     "invalid polynome in line 4: Invalid polynome range (high); a value at a fragment end is "
     "beyond the largest magnitude, fragment 1, t=0.048, value 12\n"),
    # Named by the file's line, what a record has there and the line's text.
    ("text that is not a record", HEADER + "[0,0.05,0,0,2000] rise\nend\n", [], 1,
     "travok-check: line 5: not a record: expected '[' to open a record: end\n"),
    ("a record that lost its word", HEADER + "[0,0.05,0,0,2000] rise\n[0.05,0.1,5,0,0]\n"
     "[0.1,0.2,5,0,0] flat\n", [], 1, "travok-check: line 5: the record lost its word: expected "
     "a word after ']', not the record in line 6, which would be skipped: [0.05,0.1,5,0,0]\n"),
]

# (what, options, status, text expected on stderr)
USAGE = [
    ("no file", [], 2, "no polynomial file"),
    ("bad interval", ["-i", "3", "f.txt"], 2, "-i/--interval takes 1, 2, 4, 8, 16 or 32: 3"),
    ("bad signedness", ["--signedness=si", "f.txt"], 2,
     "-t/--signedness takes SIGNED or UNSIGNED: si"),
    ("bad maximal value", ["-m", "x", "f.txt"], 2, "-m/--max-value takes a number: x"),
    ("bad range", ["--range", "x", "f.txt"], 2, "-r/--range takes a number: x"),
    ("unknown option", ["--bogus", "f.txt"], 2, "unrecognized option"),
    ("plot of another kind", ["--plot", "x.jpg", "f.txt"], 2,
     "--plot takes a name ending in .svg, .png or .pdf: x.jpg"),
    ("a window's start that is no number", ["--from=x", "f.txt"], 2,
     "--from takes a time of 0 s or more: x"),
    ("a negative window end", ["--to", "-1", "f.txt"], 2, "--to takes a time of 0 s or more: -1"),
    ("a window end that is not finite", ["--to=inf", "f.txt"], 2,
     "--to takes a time of 0 s or more: inf"),
    ("a window end that is not a number", ["--to=nan", "f.txt"], 2,
     "--to takes a time of 0 s or more: nan"),
    ("an empty window", ["--from=1", "--to=1", "f.txt"], 2, "--from 1 is not before --to 1"),
    ("a window backwards", ["--to=0.5", "--from=2", "f.txt"], 2, "--from 2 is not before --to 0.5"),
    ("a window without a file to show it", ["--from=1", "f.txt"], 2,
     "--from and --to need --csv, --steps or --plot"),
    ("negative tolerance", ["--tolerance", "-1", "f.txt"], 2, "--tolerance takes"),
    ("every without steps", ["--every", "3", "f.txt"], 2, "--every needs --steps"),
    ("a unit without a plot", ["--unit", "A", "f.txt"], 2, "--unit needs --plot"),
    ("every zero", ["--steps", "s.csv", "--every", "0", "f.txt"], 2,
     "--every takes a whole number of 1 or more: 0"),
    ("a long option without its argument", ["f.txt", "--csv"], 2,
     "option '--csv' needs an argument"),
    ("a short option without its argument", ["f.txt", "-i"], 2, "option '-i' needs an argument"),
    ("two files", ["a.txt", "b.txt"], 2, "one polynomial file only"),
    ("no correction of the closest sets", ["--minimax", "--no-correction", "f.txt"], 2,
     "-n and --minimax cannot both hold"),
    ("missing file", ["/nonexistent/ramp.txt"], 1, "error opening /nonexistent/ramp.txt"),
]


# Four flat records, 0, 1, 0.5 and -1: the file jumps by +1, -0.5 and -1.5
# where the records meet, the largest in size a fall. The generator follows
# with c alone, to within one unit of c (2**32 accumulator units,
# 2 * 10.1 / 2**32 with the range of 10.1).
STEPS = HEADER + ("[0,0.016,0,0,0] zero\n[0.016,0.032,1,0,0] one\n[0.032,0.048,0.5,0,0] half\n"
                  "[0.048,0.064,-1,0,0] down\n")
C_UNIT = 2 * 10.1 / 2**32


def conversion_options(args):
    """travok's conversion options among a model case's arguments, for
    travok-check: -d, the file and the command line's oddities left out."""
    options, i = [], 0
    while i < len(args):
        a = args[i]
        if a in ("-t", "-i", "-m", "-r", "-f") and i + 1 < len(args):
            options += [a, args[i + 1]] if a != "-f" else []
            i += 1
        elif re.fullmatch(r"-i.+", a):
            options.append(a)
        elif re.fullmatch(r"-[sznd]+", a):
            options += ["-" + c for c in a[1:] if c != "d"]
        i += 1
    return options


def run(cmd, stdin=None, env=None, cwd=None):
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, cwd=cwd)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def rows(path):
    with open(path) as f:
        return list(csv.DictReader(f))


def table(out):
    """The record rows of standard output: ten columns and the timeline's
    text, which may hold blanks."""
    return [l.split(None, 10) for l in out.splitlines()[1:] if l[:6].strip().isdigit()]


def conversion_view(result):
    """A --records run's output as the conversion's would read: without the
    line that says what the lines were held against."""
    code, out, err = result
    return code, "".join(l for l in out.splitlines(True) if not l.startswith("held against")), err


def main():
    check, travok, example = sys.argv[1:4]
    s = Suite(10 ** 6)
    tmp = tempfile.mkdtemp()
    try:
        for what, text, options, status, err, *word in FINDINGS:
            path = os.path.join(tmp, "case.txt")
            with open(path, "w") as f:
                f.write(text)
            code, out, errs = run([check, *options, path])
            err = err and err.replace("{tmp}", tmp)
            s.expect(what, code == status and (err is None or err in errs),
                     "status %d, stderr %r" % (code, errs[-300:]))
            if word:
                row = table(out)[0]
                s.expect(what + ": row status", row[0] == "4" and row[9] == word[0], out)
        hump = os.path.join(tmp, "hump.txt")
        with open(hump, "w") as f:
            f.write(FINDINGS[3][1])
        code, _, _ = run([travok, "-m", "5", "-f", hump])
        s.expect("travok converts the excursion", code == 0, "status %d" % code)

        for what, options, status, err in USAGE:
            code, out, errs = run([check, *options])
            s.expect("usage: " + what, code == status and err in errs,
                     "status %d, stderr %r" % (code, errs[-300:]))
        code, out, _ = run([check, "--version"])
        s.expect("--version", code == 0 and out.startswith("travok-check (travok) "), out)
        code, out, _ = run([check, "--help"])
        s.expect("--help", code == 0 and "--records=LINES" in out and "Exit status" in out)
        # Every long option in the usage text and the man page, and what
        # the conversion options mean under --records in both.
        # (the conversion options' names are in the conversion library's table)
        with open(os.path.join(HERE, "..", "..", "programs", "travok_check.cpp")) as f:
            names = re.findall(r'\{"([a-z-]+)", (?:no|required)_argument', f.read())
        with open(os.path.join(HERE, "..", "..", "conversion", "options.cpp")) as f:
            names += re.findall(r"\{(?:'[a-z]'|CONVERSION_KEY_MINIMAX), \"([a-z-]+)\"", f.read())
        with open(os.path.join(HERE, "..", "..", "man", "travok-check.1")) as f:
            page = f.read().replace("\\-", "-")
        flat = " ".join(out.split())
        s.expect("--help and the man page name every long option", len(names) > 15 and all(
            "--" + n in out and "--" + n in page for n in names),
                 [n for n in names if "--" + n not in out or "--" + n not in page])
        s.expect("--help: the conversion options under --records", "with --records, the sets "
                 "travok writes with these options are what the record lines are held against"
                 in flat and all(w in flat for w in ("worse", "timeline", "tolerance",
                                                      "excursion", "wrap")), flat)
        s.expect("man page: the conversion options under --records", "they describe the "
                 "interface the record lines are played on and the sets" in " ".join(
                     page.split()), "")

        # travok's own record lines give the same figures as the conversion;
        # the closed form and the walk over every step give the same output.
        csv_conv, csv_rec, csv_walk = (os.path.join(tmp, n) for n in ("c.csv", "r.csv", "w.csv"))
        lines = os.path.join(tmp, "ramp.lines")
        with open(lines, "wb") as f:
            f.write(subprocess.run([travok, "-f", example], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL).stdout)
        conv = run([check, "--csv", csv_conv, example])
        rec = run([check, "--csv", csv_rec, "--records", lines, example])
        walk = run([check, "--csv", csv_walk, "--exhaustive", example])
        s.expect("conversion within everything", conv[0] == 0, conv[2])
        s.expect("--records: same output", conversion_view(rec) == conv, rec[2])
        s.expect("--records: same fragments", rows(csv_rec) == rows(csv_conv))
        s.expect("--exhaustive: same output", walk == conv, walk[2])
        s.expect("--exhaustive: same fragments", rows(csv_walk) == rows(csv_conv))
        with open(lines) as f:
            record_lines = f.read().splitlines()
        s.expect("one CSV row per record line", len(rows(csv_conv)) == len(record_lines))
        # Fragments count from 0 within each record.
        numbers = {}
        for r in rows(csv_conv):
            numbers.setdefault(r["line"], []).append(int(r["fragment"]))
        s.expect("fragment numbers from 0 within the record",
                 len(numbers) == 11 and all(n == list(range(len(n))) for n in numbers.values()),
                 str(numbers)[:300])
        # Hand-overs chain the fragments: the last one has none.
        handovers = [r["handover"] for r in rows(csv_conv)]
        s.expect("hand-over of every fragment but the last",
                 all(h != "" for h in handovers[:-1]) and handovers[-1] == "")

        # The artefact itself: a changed c, too few lines, too many, a broken one.
        worst = max(float(r["max_abs_dev"]) for r in rows(csv_conv))
        changed = list(record_lines)
        f = changed[20].split()
        f[4] = "0X%08X" % ((int(f[4], 16) + 0x01000000) & 0xFFFFFFFF)
        changed[20] = " ".join(f)
        for what, text, status, err in [
                ("changed c", changed, 1, None),
                ("too few lines", record_lines[:-1], 1,
                 "ends before the record in line 14 of %s is complete" % example),
                ("too many lines", record_lines + [record_lines[-1]], 1,
                 "line %d: more record lines than the records" % (len(record_lines) + 1)),
                ("a broken line", record_lines[:5] + ["0X1234 5"] + record_lines[6:], 1,
                 "line 6: not a record line"),
                ("a step tag too long", record_lines[:2] + [record_lines[2][:-4] + " 7 6"]
                 + record_lines[3:], 1, "line 3: its steps run beyond the record in line 4"),
                ("an eighth field", record_lines[:7] + [record_lines[7] + " 0"] + record_lines[8:],
                 1, "line 8: not a record line: more than seven fields"),
                ("lines ending in CR LF", [l + "\r" for l in record_lines], 0, None),
                ("decimal lines", None, 0, None)]:
            if text is None:
                data = subprocess.run([travok, "-d", "-f", example], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL).stdout.decode()
            else:
                data = "\n".join(text) + "\n"
            options = ["--tolerance", "%g" % (2 * worst)] if what == "changed c" else []
            code, out, errs = run([check, *options, "--records", "-", example],
                                  stdin=data.encode())
            s.expect("--records: " + what, code == status and (err is None or err in errs),
                     "status %d, stderr %r" % (code, errs[-300:]))
            if what in ("decimal lines", "lines ending in CR LF"):
                s.expect("--records: %s, same output" % what,
                         conversion_view((code, out, errs)) == conv)
            if what == "changed c":
                s.expect("changed c named in its row", " tolerance\n" in out, out[-400:])

        # The closest sets (--minimax) of the example: the largest deviation
        # over every step at most the 1.97e-5 that an exact optimiser on the
        # generator's grid finds (1.66e-4 by default), and no fragment worse
        # than by default. Its record lines, checked, say the same as the
        # check's own conversion; the walk over every step agrees.
        mm_lines = subprocess.run([travok, "--minimax", "-f", example], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout
        csv_mm, csv_mm_rec = os.path.join(tmp, "mm.csv"), os.path.join(tmp, "mm-rec.csv")
        mm = run([check, "--minimax", "--csv", csv_mm, example])
        mm_rec = run([check, "--records", "-", "--csv", csv_mm_rec, example], stdin=mm_lines)
        largest = float(re.search(r"largest deviation (\S+)", mm_rec[1]).group(1))
        s.expect("--minimax: within 1.97e-5", mm_rec[0] == 0 and largest <= 1.97e-5 * 1.01,
                 mm_rec[1][-200:])
        s.expect("--minimax: as its record lines", mm == conversion_view(mm_rec)
                 and rows(csv_mm) == rows(csv_mm_rec), mm[2])
        s.expect("--minimax: no fragment worse than by default",
                 len(rows(csv_mm)) == len(rows(csv_conv)) and all(
                     float(m["max_abs_dev"]) <= float(d["max_abs_dev"])
                     for m, d in zip(rows(csv_mm), rows(csv_conv))))

        # The hand-over is what the generator adds to the curve's own jump;
        # the file's jumps between records are source_jump's.
        steps_path = os.path.join(tmp, "steps.txt")
        with open(steps_path, "w") as f:
            f.write(STEPS)
        for options in ([], ["--minimax"]):
            csv_steps = os.path.join(tmp, "jumps.csv")
            code, out, errs = run([check, *options, "--csv", csv_steps, steps_path])
            frags = rows(csv_steps)
            records = table(out)
            what = "jumps between records %s" % " ".join(options)
            s.expect(what + ": source_jump", code == 0 and [r["source_jump"] for r in frags]
                     == ["1", "-0.5", "-1.5", ""] and [r[8] for r in records] == ["1", "-0.5", "-1.5", "0"],
                     out + errs)
            s.expect(what + ": hand-over within a unit of c",
                     all(abs(float(r["handover"])) < C_UNIT for r in frags[:3])
                     and all(float(r[7]) < C_UNIT for r in records), out)
            s.expect(what + ": summary", "; largest source jump 1.5; ok\n" in out, out[-200:])

        # --minimax, closed form against the walk over every step: the
        # example, a generated magnet cycle, and the model's random files
        # with their conversion options, refusals and all.
        magnet = os.path.join(tmp, "magnet.txt")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "bench", "gen_ramps.py"),
                        "40", "--seed", "7", "-o", magnet], check=True, stderr=subprocess.DEVNULL)
        cases = [("example", example, []), ("magnet cycle", magnet, [])]
        rng = random.Random(20261216)
        for k in range(40):
            files, args = gen_case(rng)
            for name, text in files.items():
                path = os.path.join(tmp, "case%d" % k)
                os.mkdir(path)
                path = os.path.join(path, name)
                with open(path, "wb") as f:
                    f.write(text)
                cases.append(("model case %d" % k, path, conversion_options(args)))
        for what, path, options in cases:
            options = ["--minimax"] + options
            csv_closed, csv_walked = (os.path.join(tmp, n) for n in ("closed.csv", "walked.csv"))
            for stale in (csv_closed, csv_walked):
                if os.path.exists(stale):
                    os.unlink(stale)
            closed = run([check, *options, "--csv", csv_closed, path])
            walked = run([check, *options, "--exhaustive", "--csv", csv_walked, path])
            # A check that stops writes no fragment file: both or neither.
            written = os.path.exists(csv_closed)
            s.expect("--minimax --exhaustive, %s %s" % (what, options),
                     closed[:2] == walked[:2]
                     and closed[2].replace(csv_closed, csv_walked) == walked[2]
                     and written == os.path.exists(csv_walked)
                     and (not written or rows(csv_closed) == rows(csv_walked)),
                     closed[2][-200:] + walked[2][-200:])

        # A deviation known independently: the engine's documented parabola
        # (A=1000, B=0.5, C=-2 over 16 ms on a range of 10) becomes a=0x6DF3
        # << 16, b=0x6BA6 << 24, c=0xE6666666; every one of its 16,001 steps
        # in exact rational arithmetic here.
        F = fractions.Fraction
        acc, inc, a = (0xE6666666 - (1 << 32)) << 32, 0x6BA6 << 24, 0x6DF3 << 16
        known, known_step = F(-1), -1
        for n in range(16001):
            if n:
                acc, inc = acc + inc, inc + a
            t = F(n, 1000000)
            dev = abs(1000 * t * t + F(1, 2) * t - 2 - acc * F(20, 1 << 64))
            if dev > known:
                known, known_step = dev, n
        parabola = os.path.join(tmp, "parabola.txt")
        with open(parabola, "w") as f:
            f.write(HEADER + "[0,0.016,-2,0.5,1000] parabola\n")
        csv_par = os.path.join(tmp, "par.csv")
        code, _, _ = run([check, "-r", "10", "-m", "10", "-i", "16", "--csv", csv_par, parabola])
        row = rows(csv_par)[0]
        s.expect("the known deviation and its step",
                 code == 0 and abs(float(row["max_abs_dev"]) / float(known) - 1) < 1e-8
                 and abs(float(row["file_t_at_max"]) - known_step * 1e-6) < 1e-12, str(row))
        # --tolerance on both sides of it, and exactly at it: the step file's
        # 17 digits give the largest deviation as the very double, and a
        # deviation equal to the tolerance is within it. A tolerance of 0 is
        # one, not none.
        steps_par = os.path.join(tmp, "par-steps.csv")
        run([check, "-r", "10", "-m", "10", "-i", "16", "--steps", steps_par, parabola])
        with open(steps_par) as f:
            exact_worst = max(abs(float(r[3])) for r in list(csv.reader(f))[1:])
        for what, tolerance, status in [
                ("1.001 of the known deviation", float(known) * 1.001, 0),
                ("0.999 of the known deviation", float(known) * 0.999, 1),
                ("equal to the largest deviation", exact_worst, 0),
                ("just below the largest deviation", math.nextafter(exact_worst, 0), 1),
                ("0", 0.0, 1)]:
            code, out, _ = run([check, "-r", "10", "-m", "10", "-i", "16", "--tolerance",
                                repr(tolerance), parabola])
            word = table(out)[0][9] if code in (0, 1) else None
            s.expect("--tolerance " + what, code == status
                     and word == ("ok" if status == 0 else "tolerance"),
                     "status %d, %s" % (code, word))

        # --records takes its limits from the file's upper bound, as the
        # conversion does: a lower bound a hundred times as large would make
        # the accumulator unit a hundred times as large, and every generated
        # value beyond the tolerance.
        bounds = os.path.join(tmp, "bounds.txt")
        with open(bounds, "w") as f:
            f.write("Lower bound : -1000\nUpper bound : 10\nw\n[0,0.05,-9,360,0] rise\n")
        bound_lines = subprocess.run([travok, "-f", bounds], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL).stdout
        code, out, errs = run([check, "--tolerance", "1e-3", "--records", "-", bounds],
                              stdin=bound_lines)
        s.expect("--records: limits from the upper bound", bound_lines and code == 0, errs + out)

        # A path with "nonsi." holds records in microsecond-based units, for
        # travok-check as for travok: 16000 us, not 16000 s.
        nonsi = os.path.join(tmp, "par-nonsi.txt")
        with open(nonsi, "w") as f:
            f.write(HEADER + "[0,16000,-2,5e-7,1e-9] parabola\n")
        code, out, errs = run([check, "-r", "10", "-m", "10", "-i", "16", nonsi])
        row = (table(out) or [[]])[0]
        s.expect("nonsi. in the path", code == 0 and row[1:4] == ["0", "0.016", "1"], out + errs)

        # Every K-th step: the example's steps, fragment by fragment.
        steps_file = os.path.join(tmp, "steps.csv")
        total = sum(int(r["steps"]) + 1 for r in rows(csv_conv))
        code, _, _ = run([check, "--steps", steps_file, "--every", "7", example])
        with open(steps_file) as f:
            step_rows = list(csv.reader(f))
        s.expect("--steps --every 7", code == 0 and step_rows[0] == ["file_t", "exact",
                                                                      "generated", "deviation"]
                 and len(step_rows) - 1 == (total + 6) // 7, "%d rows" % len(step_rows))
        worst_step = max(abs(float(r[3])) for r in step_rows[1:])
        s.expect("--steps deviations within the largest", worst_step <= worst)

        # The plot: well-formed SVG with both panels; a PNG; without gnuplot
        # a message naming the package, the rest still written.
        svg = os.path.join(tmp, "ramp.svg")
        code, _, errs = run([check, "--plot", svg, example])
        try:
            root = ET.parse(svg).getroot()
            ids = {e.attrib.get("id") for e in root.iter()}
            text = " ".join(root.itertext())
            ok = ("gnuplot_plot_1a" in ids and "gnuplot_plot_1b" in ids
                  and "exact curve and what the generator plays" in text
                  and "deviation: least to greatest over each fragment" in text)
        except (ET.ParseError, OSError) as e:
            ok, errs = False, str(e)
        s.expect("--plot SVG with both panels", code == 0 and ok, errs)
        # What the plot says: the file and the mode in its title, the unit on
        # both value axes, ±tolerance when given, a mark at every record
        # start but the first (sparse among thousands), both panels over the
        # same time axis, the key right of both, outside the data.
        many = os.path.join(tmp, "many.txt")
        with open(many, "w") as f:
            f.write(HEADER + "".join("[%g,%g,1,0,0] r\n" % (k * 0.001, (k + 1) * 0.001)
                                     for k in range(1000)))
        hostile = os.path.join(tmp, "x'; system('touch pwned2'); '.txt")
        shutil.copy(example, hostile)
        for what, options, path, title, unit, tolerance, marks in [
                ("default", [], example, example + " (default)", None, None, 10),
                ("--minimax, unit and tolerance", ["--minimax", "--unit", "A", "--tolerance",
                                                   "1e-4"], example, example + " (--minimax)", "A",
                 "1e-4", 10),
                ("--records", ["--records", lines, "--unit=T"], example,
                 example + " (--records %s)" % lines, "T", None, 10),
                # 999 starts after the first: every 10th, 99 marks.
                ("a thousand records", [], many, many + " (default)", None, None, 99),
                ("a name that would be a command", [], hostile, hostile + " (default)", None,
                 None, 10)]:
            code, _, errs = run([check, "--plot", svg, *options, path])
            with open(svg) as f:
                picture = f.read()
            texts = re.findall(r"<text>([^<]*)</text>", picture)
            plain = [t.replace("&apos;", "'").replace("&amp;", "&") for t in texts]
            labels = ["value", "exact - generated"] if unit is None else [
                "value (%s)" % unit, "exact - generated (%s)" % unit]
            borders = re.findall(r"d='M([\d.]+),([\d.]+) L\1,([\d.]+) L([\d.]+),\3 L\4,\2 "
                                 r"L\1,\2 Z", picture)
            panels = sorted({(float(b[0]), float(b[3]), float(b[1])) for b in borders
                             if float(b[3]) - float(b[0]) > 500}, key=lambda b: b[2])
            keys = [float(x) for x, name in re.findall(
                r'translate\(([\d.]+),[\d.]+\)[^>]*>\s*<text>(exact|generated|deviation|'
                r'record starts|one record start in \d+|±tolerance[^<]*)</text>', picture)]
            mark_paths = re.findall(r"stroke='rgb\(224, 160,  64\)'\s+d='([^']*)'", picture)
            s.expect("--plot " + what + ": title and labels", code == 0 and title in plain
                     and all(l in plain for l in labels), (errs, texts[:8]))
            s.expect("--plot " + what + ": ±tolerance", (tolerance is not None) ==
                     any(t.startswith("±tolerance") for t in plain)
                     and (tolerance is None or "±tolerance 0.0001" in plain), plain)
            s.expect("--plot " + what + ": both panels over one time axis", len(panels) == 2
                     and panels[0][:2] == panels[1][:2], panels)
            s.expect("--plot " + what + ": the key outside the data",
                     len(keys) >= 3 and all(x > panels[0][1] for x in keys), (keys, panels))
            # The marks in each panel, and the key's sample line.
            s.expect("--plot " + what + ": record starts marked", sorted(
                p.count("M") for p in mark_paths) == sorted([marks, marks, 1]),
                     [p.count("M") for p in mark_paths])
        s.expect("--plot: a name in the title is only a name", not os.path.exists("pwned2"))
        png = os.path.join(tmp, "ramp.png")
        code, _, errs = run([check, "--plot", png, example])
        with open(png, "rb") as f:
            s.expect("--plot PNG", code == 0 and f.read(8) == b"\x89PNG\r\n\x1a\n", errs)
        # A name that would be a command in a gnuplot script stays a name.
        odd = os.path.join(tmp, "x'; system('touch pwned'); '.svg")
        code, _, errs = run([check, "--plot", odd, example])
        s.expect("--plot: an odd name is only a name",
                 code == 0 and os.path.getsize(odd) > 0 and not os.path.exists("pwned"), errs)
        # Without gnuplot a message naming the package; the check's rows
        # all the same, and no file, as the run's files are all or none.
        no_gnuplot = dict(os.environ, PATH=os.path.join(tmp, "empty"))
        csv_without = os.path.join(tmp, "nog.csv")
        code, out, errs = run([os.path.abspath(check), "--plot", svg[:-4] + "2.svg", "--csv", csv_without,
                               example], env=no_gnuplot)
        s.expect("--plot without gnuplot", code == 1 and "gnuplot-nox" in errs
                 and not os.path.exists(csv_without) and out == conv[1], errs)

        # The tolerance's lines whatever the tolerance's digits (a line cut
        # short in the script left gnuplot without a picture).
        for tolerance in ("2e-4", "3e-4", "5e-5", "1e-6", "1e-2"):
            code, _, errs = run([check, "--plot", svg, "--tolerance", tolerance, example])
            with open(svg) as f:
                picture = f.read()
            s.expect("--plot --tolerance %s: drawn with its lines" % tolerance,
                     code == (0 if float(tolerance) > 1.66e-4 else 1) and errs == "" and
                     "<text>±tolerance %g</text>" % float(tolerance) in picture and
                     picture.rstrip().endswith("</svg>"), errs)

        # A PDF as the PNG and SVG are drawn: one page, whole.
        pdf = os.path.join(tmp, "ramp.pdf")
        code, _, errs = run([check, "--plot", pdf, "--unit", "A", example])
        with open(pdf, "rb") as f:
            data = f.read()
        s.expect("--plot PDF", code == 0 and data.startswith(b"%PDF-") and
                 data.rstrip().endswith(b"%%EOF") and data.count(b"/Type /Page\n") +
                 data.count(b"/Type /Page ") + data.count(b"/Type /Page>") >= 1, errs)

        # The window: the check and its rows cover the whole file; the CSV
        # keeps the fragments whose interval overlaps [from, to] (closed),
        # the step file the steps in it, the plot's time axis is the window.
        full_steps = os.path.join(tmp, "full-steps.csv")
        full = run([check, "--steps", full_steps, "--every", "97", example])
        win_csv, win_steps, win_svg = (os.path.join(tmp, n) for n in ("w.csv", "w-steps.csv",
                                                                       "w.svg"))
        for window, lo, hi in [(["--from=0.45", "--to=0.8"], 0.45, 0.8),
                               (["--from", "2"], 2, None), (["--to=0.05"], None, 0.05)]:
            got = run([check, *window, "--csv", win_csv, "--steps", win_steps, "--every", "97",
                       "--plot", win_svg, example])
            lo_t, hi_t = (lo if lo is not None else 0), (hi if hi is not None else 2.25)
            want = [r for r in rows(csv_conv) if float(r["file_t1"]) >= lo_t and
                    float(r["file_t0"]) <= hi_t]
            with open(full_steps) as f, open(win_steps) as g:
                want_steps = [l for l in f.readlines()[1:] if lo_t <= float(l.split(",")[0]) <= hi_t]
                got_steps = g.readlines()
            with open(win_svg) as f:
                # The time axis's labels, the only numbers set in the middle.
                ticks = [float(t) for t in re.findall(
                    r'text-anchor="middle">\s*<text><tspan[^>]*>\s*(-?[\d.]+)</tspan>', f.read())]
            axis_lo, axis_hi = lo_t, hi_t if hi_t > lo_t else lo_t + 1
            label = "window %s" % " ".join(window)
            s.expect(label + ": the check and its rows whole", got[0] == 0 and got[1] == conv[1],
                     got[2])
            s.expect(label + ": the fragments that overlap it", rows(win_csv) == want and want != [],
                 len(want))
            s.expect(label + ": the steps in it", got_steps[0] == "file_t,exact,generated,"
                     "deviation\n" and got_steps[1:] == want_steps and want_steps != [],
                     len(want_steps))
            s.expect(label + ": the plot's time axis", ticks and min(ticks) == axis_lo and
                     max(ticks) == axis_hi, sorted(set(ticks)))

        # A window whose open end is the file's and that starts at or after
        # it ends before it starts, as one given with both ends: a usage
        # error once the file's end is known, and nothing written.
        for n in (win_csv, win_steps, win_svg):
            os.unlink(n)
        code, out, errs = run([check, "--from=5", "--csv", win_csv, "--plot", win_svg, example])
        s.expect("window --from=5: past the file's end", code == 2 and
                 "--from 5 is not before the file's end, 2.25 s" in errs and
                 not any(os.path.exists(n) for n in (win_csv, win_svg)) and
                 not [n for n in os.listdir(tmp) if n.startswith(".w.")], errs)

        # A check that reaches a record travok refuses has done its work: the
        # CSV and the plot of what it checked, the refused record's row
        # marked, and the summary's last word the refusal. Above, the value
        # 50 beyond the largest magnitude 10.099 at the record's first end;
        # below, the README's curve that turns beyond the range halfway
        # through its fragment (11 at t=0.016, its ends at 0).
        for what, text, last, row, mark in [
                ("a value beyond the limit", HEADER + "[0,0.05,0,0,2000] rise\n"
                 "[0.05,0.06,50,0,0] beyond\n",
                 "; ok; refused: line 5: Invalid polynome range (high); a value at a fragment end "
                 "is beyond the largest magnitude, fragment 0, t=0, value 50",
                 ["5", "0", "0.05", "", "0.06"] + [""] * 8 + ["refused"], 0.05),
                ("a wrap", HEADER + "[0,0.032,0,1375,-42968.75] top-inside\n",
                 "; wrap; refused: line 4: Invalid polynome range (high); the accumulator leaves "
                 "its span above, fragment 0, t=0.016, value 11.000",
                 ["4", "0", "0", "", "0.032"] + [""] * 8 + ["refused"], 0.016)]:
            path = os.path.join(tmp, "refused.txt")
            with open(path, "w") as f:
                f.write(text)
            ref_csv, ref_svg = os.path.join(tmp, "ref.csv"), os.path.join(tmp, "ref.svg")
            code, out, errs = run([check, "--csv", ref_csv, "--plot", ref_svg, path])
            with open(ref_csv) as f:
                got_rows = list(csv.reader(f))[1:]
            with open(ref_svg) as f:
                picture = f.read()
            # (The accumulator's value where the wrap lies farthest beyond: the
            # curve's 11 and the set's deviation there, below 1e-3.)
            s.expect("refused, %s: status 1, the last word the refusal" % what, code == 1 and
                     re.search(re.escape(last) + r"\d*$", out.splitlines()[-1]) and
                     "input error" not in out, out)
            s.expect("refused, %s: the rows checked, then the refused record's" % what,
                     got_rows[-1] == row and all(r[-1] != "refused" for r in got_rows[:-1]) and
                     (what != "a wrap" or got_rows[0][-1] == "wrap"), got_rows)
            s.expect("refused, %s: the plot marks it" % what, "<text>refused: line %s</text>"
                     % row[0] in picture and picture.rstrip().endswith("</svg>"), errs)
    finally:
        shutil.rmtree(tmp)
    return s.finish()


if __name__ == "__main__":
    sys.exit(main())
