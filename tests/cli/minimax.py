#!/usr/bin/env python3
"""travok --minimax end to end: the record lines in their format, the engine's
lines in the same shapes as without it, and the two report lines per record
with the greatest and the least deviation over every step of the file so far,
worked out here exactly from the record lines.

    minimax.py TRAVOK

Ends with "N passed, M failed".
"""

import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

# (what, header bounds, records, options). Short fragments (-i 1, 2) keep
# the exact sums here quick. The flat record deviates least, so it moves
# neither figure and the second report line keeps the line before it.
CASES = [
    ("signed", (-10, 10),
     ["[0,0.003,-2,0.5,1000] bend", "[0.003,0.005,5,-300,20000] dip", "[0.005,0.006,1,0,0] flat"],
     ["-i", "1"]),
    ("unsigned", (0, 10),
     ["[0,0.004,2,700,-60000] rise", "[1,1.002,3,-1000,250000] fall", "[2,2.001,4,0,0] flat"],
     ["-t", "UNSIGNED", "-i", "2"]),
]

RECORD = re.compile(r"\[([^]]*)\]")
HEX_LINE = "0X%04X %3d 0X%04X %3d 0X%08X %d %d\n"


def signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def expected_report(path, upper, records, lines, is_signed):
    """The report lines after each record: the deviations exact - generated
    over every step, in accumulator units rounded toward 0, folded into a
    largest and a smallest that start at 0."""
    rng = abs(upper) + abs(upper) / 100.0
    unit = Fraction(rng) * (2 if is_signed else 1) / 2**64
    report, high, low, moved = [], 0, 0, (0, 0.0, 0.0)
    k = 0
    for number, text in enumerate(records, start=4):
        t_min, t_max, C, B, A = (float(v) for v in RECORD.search(text).group(1).split(","))
        C, B, A = Fraction(C), Fraction(B), Fraction(A)
        need, start = round((t_max - t_min) * 1000) * 1000, 0
        before = (high, low)
        while start < need:
            a, sa, b, sb, c, tag, freq = lines[k]
            k += 1
            assert freq == 6
            steps = 250 << tag
            acc = (signed(c, 32) if is_signed else c) << 32
            inc, grow = signed(b, 16) << sb, signed(a, 16) << sa
            for n in range(steps + 1):
                if n:
                    acc, inc = acc + inc, inc + grow
                generated = signed(acc, 64) if is_signed else acc % 2**64
                t = Fraction(start + n, 10**6)
                deviation = int((A * t * t + B * t + C) / unit - generated)  # toward 0
                high, low = max(high, deviation), min(low, deviation)
            start += steps
        if (high, low) != before:
            moved = (number, t_min, t_max)
        report.append("file=%s, maxdev=%016X, mindev=%016X\n" % (path, high % 2**64, low % 2**64))
        report.append("file=%s, line=%d, tmindev=%g, tmaxdev=%g\n" % ((path,) + moved))
    assert k == len(lines)
    return report, moved[0]


def shapes(stderr):
    """The engine's lines with their numbers taken out."""
    return [re.sub(r"[0-9A-F]{16}|[-+]?[0-9][0-9.e+-]*", "#", l) for l in stderr.splitlines()
            if not l.startswith("file=")]


def main():
    travok = sys.argv[1]
    passed = failed = 0

    def expect(what, ok, detail=""):
        nonlocal passed, failed
        passed += bool(ok)
        failed += not ok
        if not ok:
            print("FAIL %s %s" % (what, detail))

    with tempfile.TemporaryDirectory() as tmp:
        for what, (lower, upper), records, options in CASES:
            path = os.path.join(tmp, what + ".txt")
            with open(path, "w") as f:
                f.write("Lower bound : %s\nUpper bound : %s\nramp\n" % (lower, upper))
                f.write("\n".join(records) + "\n")
            p = subprocess.run([travok, "--minimax"] + options + ["-f", path],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = p.stdout.decode(), p.stderr.decode()
            expect(what + ": status", p.returncode == 0, err[-300:])
            lines = [tuple(int(v, 0) for v in l.split()) for l in out.splitlines()]
            expect(what + ": record line format",
                   "".join(HEX_LINE % l for l in lines) == out and lines, out[:200])
            report, last_moved = expected_report(path, upper, records, lines,
                                                 "UNSIGNED" not in options)
            got = [l + "\n" for l in err.splitlines() if l.startswith("file=")]
            expect(what + ": report lines", got == report,
                   "".join("\n  got      %s  expected %s" % (g, e)
                           for g, e in zip(got, report) if g != e)[:600])
            expect(what + ": a record that moves nothing", last_moved < 3 + len(records))
            default = subprocess.run([travok] + options + ["-f", path], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE).stderr.decode()
            expect(what + ": engine lines of the same shapes", shapes(err) == shapes(default))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
