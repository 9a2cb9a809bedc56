#!/usr/bin/env python3
"""travok-design end to end: the built programs on the examples.

    cli.py TRAVOK_DESIGN TRAVOK TRAVOK_CHECK SOURCE_DIR

- The magnet cycle's description designs, converts and checks in one
  command; travok converts the file it wrote to the same record lines, and
  travok-check passes both the file and those lines; its records are the
  ones tests/design/magnet_reference.py works out by hand, number for number.
- The README's example designs and checks too, and draws its plot.
- A refused description writes nothing: an existing output stays as it was.
- Usage errors end with status 2, input errors with 1.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def records(text):
    """(t_min, t_max, C, B, A) of each record line of a polynomial file."""
    out = []
    for line in text.splitlines()[3:]:
        m = re.match(r"\[([^\]]*)\]", line)
        if m:
            out.append(tuple(float(x) for x in m.group(1).split(",")))
    return out


def main():
    design, travok, travok_check, src = sys.argv[1:5]
    tmp = tempfile.mkdtemp()
    try:
        magnet = os.path.join(src, "examples", "magnet_ramp.toml")
        poly, rec = os.path.join(tmp, "magnet.txt"), os.path.join(tmp, "magnet.rec")
        csv, report = os.path.join(tmp, "magnet.csv"), os.path.join(tmp, "magnet.report")
        r = run([design, magnet, "-o", poly, "--convert=" + rec, "--csv=" + csv,
                 "--report=" + report])
        check(r.returncode == 0, "magnet: status %d, %s" % (r.returncode, r.stderr))
        check(re.search(r"checked 57 records, 38768 fragments: .*; ok$", r.stdout.strip()),
              "magnet: the check's summary: %r" % r.stdout)
        check(r.stderr == "", "magnet: nothing on stderr with --report: %r" % r.stderr)
        text = open(poly).read()
        # travok itself converts the file to the very lines --convert wrote.
        t = run([travok, "-f", poly])
        check(t.returncode == 0, "travok on the design: %d" % t.returncode)
        check(t.stdout == open(rec).read(), "travok's record lines differ from --convert's")
        for args in ([poly], ["--records", rec, poly]):
            c = run([travok_check] + args)
            check(c.returncode == 0 and c.stdout.rstrip().endswith("; ok"),
                  "travok-check %s: %d %s" % (args, c.returncode, c.stdout[-200:]))
        script = run([sys.executable, os.path.join(src, "tests", "design", "magnet_reference.py")])
        ours, theirs = records(text), records(script.stdout)
        check(len(ours) == len(theirs) == 57, "magnet: %d records, the script %d"
              % (len(ours), len(theirs)))
        for k, (a, b) in enumerate(zip(ours, theirs)):
            if any(abs(x - y) > 1e-9 * max(1.0, abs(y)) for x, y in zip(a, b)):
                check(False, "magnet record %d: %s, the script %s" % (k, a, b))
                break
        check(text.splitlines()[:2] == ["Lower bound : -100", "Upper bound : 100"],
              "magnet: the header")
        rows = open(csv).read().splitlines()
        check(len(rows) == 58 and rows[0].startswith("t_min,t_max,C,B,A,word"),
              "magnet: %d csv rows" % len(rows))
        rep = open(report).read()
        check("Total: 1240 s, 57 records" in rep, "magnet: the report's total: %s"
              % rep[-300:])
        # Without -o the same file on standard output.
        s = run([design, "-q", magnet])
        check(s.returncode == 0 and s.stdout == text and s.stderr == "",
              "the file on stdout differs from -o's")

        # The README's example: designed, converted, checked, drawn.
        example = os.path.join(src, "examples", "ramp_design.toml")
        out = os.path.join(tmp, "ramp.txt")
        args = [design, "-q", example, "-o", out, "--convert=" + os.path.join(tmp, "ramp.rec"),
                "--interval=8", "--check-tolerance=1e-3"]
        if shutil.which("gnuplot"):
            args.append("--plot=" + os.path.join(tmp, "ramp.svg"))
        r = run(args)
        check(r.returncode == 0 and r.stdout.rstrip().endswith("; ok"),
              "example: %d %s %s" % (r.returncode, r.stdout, r.stderr))
        if shutil.which("gnuplot"):
            svg = open(os.path.join(tmp, "ramp.svg")).read()
            check("<svg" in svg and "voltage" in svg, "example: the plot")

        # Refused: the error names the place; the existing file is kept and
        # no other file is left behind.
        bad = os.path.join(tmp, "bad.toml")
        with open(bad, "w") as f:
            f.write('bounds = [0.0, 10.0]\n[limits]\nacceleration = 1.0\n'
                    '[[segment]]\nkind = "ramp"\nto = 12.0\n')
        with open(out, "w") as f:
            f.write("old\n")
        before = sorted(os.listdir(tmp))
        r = run([design, bad, "-o", out, "--csv=" + os.path.join(tmp, "bad.csv")])
        check(r.returncode == 1, "refused: status %d" % r.returncode)
        check(re.match(r"travok-design: .*bad\.toml:6: segment 1 \(ramp-1, ramp\): the target 12 "
                       r"unit is beyond the upper bound 10 unit\n$", r.stderr),
              "refused: %r" % r.stderr)
        check(open(out).read() == "old\n", "refused: the existing file changed")
        check(sorted(os.listdir(tmp)) == before, "refused: files left: %s"
              % (set(os.listdir(tmp)) - set(before)))

        # Usage errors (2) and input errors (1).
        for args, status in [
            (["--bogus", magnet], 2),
            ([magnet, "--convert=x.rec"], 2),
            ([magnet, "-o", out, "--truncate"], 2),
            ([magnet, "--plot=x.jpg"], 2),
            ([magnet, "-o", out, "--convert=r", "--interval=5"], 2),
            ([], 2),
            ([magnet, magnet], 2),
            ([os.path.join(tmp, "missing.toml")], 1),
            ([magnet, "-o", os.path.join(tmp, "no", "such", "dir.txt")], 1),
        ]:
            r = run([design] + args)
            check(r.returncode == status, "%s: status %d, not %d" % (args, r.returncode, status))
            check(r.stderr.startswith("travok-design: "), "%s: %r" % (args, r.stderr))
        v = run([design, "--version"])
        version = run([travok, "--version"]).stdout.split()[-1]
        check(v.returncode == 0 and v.stdout == "travok-design (travok) %s\n" % version,
              "--version: %r" % v.stdout)
        h = run([design, "--help"])
        check(h.returncode == 0 and h.stdout.startswith("Usage: travok-design"), "--help")
    finally:
        shutil.rmtree(tmp)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
