#!/usr/bin/env python3
"""The library's closest sets against the exact brute force.

    python3 minimax_table.py --driver PATH [--random N] [--seed S]

For a table of fragment kinds, then for N random engine cases (the
model's generator of engine cases), runs the engine driver (PATH) with
--minimax and
minimax_model's exhaustive search and compares the chosen sets exactly.
Flat fragments, whose box is too large to search, are pinned instead: the
set derived by hand, ahead of a named alternative by the model's exact
keys.
On every case, also where the brute force's box is too large to search,
each chosen set must stay in the span and be no worse than the default set
(D in exact rational arithmetic).  Ends with "N passed, M failed"; exit
status 0 when nothing failed.
"""

import argparse
import random
import subprocess
import sys
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_cases          # noqa: E402
import minimax_model as mm  # noqa: E402

# SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP TMIN TMAX A B C
# The coefficients put the first reductions where each kind needs them:
# with a span of 20 (range 10, signed) one accumulator unit is 20/2^64, a
# step 1e-6 s, so A = ad 20 / (2e-12 2^64) and B = bd 20 / (1e-6 2^64).
TABLE = [
    ("flat, start deviation 2^20 units, last fragment aims at the curve",
     "SIGNED 8 8 ROUND AANDB 32000 1000 0 0.048 0 0 1.0000000000009095", 99),
    ("flat at the top of the range: c at its largest, the span's edge",
     "SIGNED 10 10 ROUND AANDB 32000 1000 0 0.064 0 0 10", 1),
    ("flat at the top, unsigned, truncated reduction",
     "UNSIGNED 10 10 ZERO AANDB 16000 1000 0 0.032 0 0 10", 1),
    ("linear, b's first reduction off by half its last bit (bd = 32769 2^19)",
     "SIGNED 10 10 ROUND AANDB 32000 1000 0 0.064 0 0.01862701992649818 2.5", 99),
    ("linear, the same truncated",
     "SIGNED 10 10 ZERO NONE 32000 1000 0 0.064 0 0.018627304143592482 -2.5", 99),
    ("parabola with its vertex inside the fragment",
     "SIGNED 10 10 ROUND AANDB 32000 1000 0 0.032 50 -1.6 3", 99),
    ("parabola, vertex inside, unsigned, no correction",
     "UNSIGNED 10 10 ROUND NONE 16000 1000 0 0.016 -200 3.2 4", 99),
    ("1 ms fragments",
     "SIGNED 10 10 ROUND AANDB 1000 1000 0 0.003 400 2 -1", 99),
    ("1 ms fragments of a falling parabola, truncated, unsigned",
     "UNSIGNED 10 10 ZERO AANDB 1000 1000 0 0.002 -400 0.5 6", 99),
    ("a's mantissa at +32767",
     "SIGNED 10 10 ROUND AANDB 8000 1000 0 0.008 18625.883058120962 -100 1", 99),
    ("a's mantissa at -32768",
     "SIGNED 10 10 ROUND AORB 8000 1000 0 0.008 -18626.45149230957 100 -1", 99),
    ("unsigned, starting at 0",
     "UNSIGNED 10 10 ROUND AANDB 16000 1000 0 0.032 0 0.02 0", 99),
    ("unsigned, ending at the top",
     "UNSIGNED 10 10 ROUND AANDB 16000 1000 0 0.016 0 0.625 9.99", 99),
    ("signed, ending at +range: the closest set without the span would wrap",
     "SIGNED 10 10 ROUND AANDB 16000 1000 0 0.016 0 0.625 9.99", 99),
    ("a line's least D next to the end of its range, the descent galloping to that end",
     "UNSIGNED 1048576.0 1048576.0 ROUND NONE 1000 1000 0 0.002 -107729103930.88591 "
     "80515522.40621378 799408.1830951496", 99),
    ("a constant term of 4e-315 (subnormal): the common denominator takes over a thousand bits",
     "UNSIGNED 10 10 ROUND AANDB 16000 1000 0 0.033 40 0 4e-315", 99),
    ("1 ms of a steep line: the bend that a needs lies five shifts above its first reduction",
     "SIGNED 90.9 90.891089 ROUND AANDB 1000 1000 0.05 0.051 0 200 5", 99, 1000000),
    ("a quadratic term of 1e-20: a common denominator of 100 bits, four limbs",
     "SIGNED 10 10 ROUND AANDB 16000 1000 0 0.032 1e-20 3 -1", 99),
    ("a quadratic term of 1e-40 on a line",
     "SIGNED 10 10 ROUND AANDB 16000 1000 0 0.032 1e-40 3 -1", 99),
    ("signed, a parabola up to -range and back",
     "SIGNED 10 10 ROUND AANDB 16000 1000 0 0.016 1000 -16 -9.936", 99),
    ("1 ms of a line whose sets of least D run along a: the run followed to the end that meets "
     "the curve's end best",
     "SIGNED 10 10 ROUND AANDB 1000 1000 0 0.001 0 0.5 2", 99, 1000000),
    ("1 ms of a falling line: the best a, -36780, lies at shift 1, the highest the range "
     "calculation names",
     "SIGNED 10 10 ROUND AANDB 1000 1000 0 0.001 0 -0.7 5", 99, 1000000),
    ("a parabola from rest whose first increment lies at the top of b's first shift: the best b "
     "one shift above, within the range that counts the curvature's share of the increment",
     "SIGNED 10 10 ROUND AANDB 32000 1000 0 0.032 35 0 0", 99, 1000000),
    ("a quadratic term of 2^-117 on a line of 1 ms: W of 98 bits, and the figures times W beyond "
     "2^128, past the 128-bit path",
     "SIGNED 10 10 ROUND AANDB 1000 1000 0 0.001 0x1p-117 3 -1", 99, 1000000),
]

# Flat fragments, where every set with D = F0 (the least start deviation
# any c gives) ties on D and the brute force's box is far too large: the
# set the engine must choose, derived by hand, and a named alternative
# that the model's exact keys must put behind it, equal in the fields
# before the deciding one (1 the secondary, 2 |a|, 4 a). The chosen set's D
# must be F0 itself, the least any set can have.
#
# 1.5 on 1 ms (last fragment): E(0) = 1.5 2^64 / 20 = 322122547.2 steps of
# c, so c = 322122547 and the start deviation 0.2 2^32 = 858993459.2
# units; the end meets the curve best with the way N b + a N(N-1)/2
# nearest to it among the multiples of 500 (shift 0 of a: N/2 2^min(sb+1,
# sa)), 858993500, so 2b + 999a = 1717987 with b of 26 bits (shift 5,
# b = 32 zb): a = 1717987 / 999 modulo 64 = 37, and the least |a| is
# a = -27, b = 872480. The same way with a = 1657, b = 31322 (shift 0)
# ties on D and on the end, and |a| puts it behind.
#
# (2^26 + 1/2) 2^-28 = 0x1.0000002p-2 on an interface of +-8 (one unit of
# 2^-60) starts exactly halfway between c = 2^26 and 2^26 + 1, 2^31 units
# from either: both are searched. The last fragment (1 ms) falls to the
# curve from the upper c with a = -49, b = -2123008 (the way -2147483500,
# the multiple of 500 nearest -2^31; b of shift 7 makes 999a = -4294967
# modulo 256); from the lower c the mirror image rises with a = 49,
# b = 2123008, equal in D, the end, |a| and |b|: the least a takes the
# upper c. The fragment before it (32 ms) then keeps the upper c flat,
# with no jump at the hand-over, which the lower c cannot give.
#
# A nearly flat last fragment of 1 ms whose sets of D = F0 run along a line
# that stops short of a = 0: A = -243 20e12 / 2^65 makes the curve's own
# a exactly -243 units (2 alpha), and C = (c + 2^-12) 20 / 2^32 with
# c = -830855521 a start deviation of F0 = 2^20 units. With a = -243 + 2d,
# r(n) = 2^20 - d n^2 - (b + 121.5 - d) n, and |r(n)| <= 2^20 at every step
# wants 0 <= d n^2 + (b + 121.5 - d) n <= 2^21. The end's way
# 499500 a + 1000 b + 121500000 takes the multiples of 500; the one nearest
# r(N) = 0, at 1048500 (r(N) = 76), has 999 a + 2 b = -240903 (a odd, d
# whole) and then, from n = 1, 1048.5 - 999 d >= 0: d <= 1. The least |a|
# is the run's end d = 1, a = -241, b = -72; the curve's own a = -243
# (b = 927, the same way) ties on D and on the end, and |a| puts it behind.
PINNED = [
    ("a flat last fragment: among the sets of equal D and equal end the least |a|",
     "SIGNED 10 10 ROUND AANDB 32000 1000 0 0.001 0 0 1.5",
     [(0, (-27, 872480, 322122547), (1657, 31322, 322122547), 2)]),
    ("a flat record starting exactly halfway between two steps of c: both searched",
     "SIGNED 8 8 ROUND AANDB 32000 1000 0 0.033 0 0 0x1.0000002p-2",
     [(0, (0, 0, 67108865), (0, 0, 67108864), 1),
      (1, (-49, -2123008, 67108865), (49, 2123008, 67108864), 4)]),
    ("a nearly flat last fragment: the end of the run of equal D and end nearest a = 0",
     "SIGNED 10 10 ROUND AANDB 32000 1000 0 0.001 -0x1.14424ed9bc000p-13 0 -0x1.ef3a7dc9ff600p+1",
     [(0, (-241, -72, -830855521), (-243, 927, -830855521), 2)]),
]

LIMIT = 40000  # (a, b) pairs the brute force may search per fragment of the table
RANDOM_LIMIT = 3000  # and of a random case, of its last RANDOM_LAST fragments
RANDOM_LAST = 3

# The table: name, driver arguments, how many fragments the brute force must
# search (all, but at the top of the range, where the last fragment's box is
# the whole band of 2^32 units under the span's edge: there the library's
# choice must stay in the span and beat the default set), and a larger box
# where a case needs one.


def run_driver(driver, args):
    out = subprocess.run([driver, "--minimax"] + args, capture_output=True, text=True,
                         check=True).stdout
    if out.startswith("rc="):
        return out.strip(), []
    rows = []
    for line in out.splitlines():
        chosen, default = line.split(" | ")
        chosen = tuple(int(x) for x in chosen.split())
        rows.append((chosen[:3], chosen[3:],
                     None if default == "refused" else tuple(int(x) for x in default.split())))
    return None, rows


def check_case(driver, name, args, searched_min, limit=LIMIT, last=None):
    """(passed, message, fragments the brute force searched). At least
    searched_min of them must be searched."""
    rc, rows = run_driver(driver, args)
    rng, vmax, tmin, tmax, A, B, C = (mm.number(x) for x in
                                      (args[1], args[2], args[7], args[8], args[9], args[10],
                                       args[11]))
    mrc, out = mm.closest_record(args[0], rng, vmax, args[3], args[4], int(args[5]),
                                 int(args[6]), tmin, tmax, A, B, C, limit=limit,
                                 others=[r[0] for r in rows], last=last)
    if rc is not None or mrc:
        ok = rc == ("rc=%d" % mrc if mrc else None)
        return ok, "%s: refusals %s / rc=%s" % (name, rc, mrc), 0
    if len(out) != len(rows):
        return False, "%s: %d fragments, the model %d" % (name, len(rows), len(out)), 0
    searched = 0
    for i, ((chosen, figures, default), (m_chosen, m_default, fr)) in enumerate(zip(rows, out)):
        if default is not None and default != m_default:
            return False, "%s: fragment %d: default set %s, the model's %s" % (
                name, i, default, m_default), searched
        if m_chosen is not None:
            searched += 1
            if chosen != m_chosen:
                return False, "%s: fragment %d: chose %s, the brute force %s" % (
                    name, i, chosen, m_chosen), searched
        # what holds without a search: the chosen set stays in the span and
        # is no worse than the default set
        k = mm.key_of(fr, *chosen)
        if k is None:
            return False, "%s: fragment %d: the chosen set leaves the span" % (name, i), searched
        if figures != mm.figures_of(fr, *chosen):
            return False, "%s: fragment %d: greatest and least deviation %s, exactly %s" % (
                name, i, figures, mm.figures_of(fr, *chosen)), searched
        dk = mm.key_of(fr, *default) if default is not None else None
        if dk is not None and k[0] > dk[0]:
            return False, "%s: fragment %d: worse than the default set" % (name, i), searched
    if searched < min(searched_min, len(rows)):
        return False, "%s: the brute force searched %d fragments of %d" % (
            name, searched, len(rows)), searched
    return True, name, searched


def check_pinned(driver, name, args, rows):
    """(passed, message): the engine's sets are the pinned ones, each ahead
    of its alternative by the model's exact keys."""
    rc, chosen = run_driver(driver, args)
    if rc is not None:
        return False, "%s: %s" % (name, rc)
    rng, vmax, tmin, tmax, A, B, C = (mm.number(x) for x in
                                      (args[1], args[2], args[7], args[8], args[9], args[10],
                                       args[11]))
    sets = [r[0] for r in chosen]
    mrc, out = mm.closest_record(args[0], rng, vmax, args[3], args[4], int(args[5]),
                                 int(args[6]), tmin, tmax, A, B, C, limit=0, others=sets, last=0)
    if mrc:
        return False, "%s: the model refuses it (rc=%d)" % (name, mrc)
    for i, expected, alternative, field in rows:
        if sets[i] != expected:
            return False, "%s: fragment %d: chose %s, not %s" % (name, i, sets[i], expected)
        fr = out[i][2]
        k, alt = mm.key_of(fr, *expected), mm.key_of(fr, *alternative)
        if k is None or alt is None:
            return False, "%s: fragment %d: a set leaves the span" % (name, i)
        if k[0] != mm.least_r0(fr):
            return False, "%s: fragment %d: D is not F0" % (name, i)
        if not (k[:field] == alt[:field] and k[field] < alt[field]):
            return False, "%s: fragment %d: %s does not come before %s by key field %d" % (
                name, i, expected, alternative, field)
    return True, name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--random", type=int, default=200)
    ap.add_argument("--seed", type=int, default=20261216)
    a = ap.parse_args()
    passed = failed = 0
    for name, args, n_min, *limit in TABLE:
        ok, msg, _ = check_case(a.driver, name, args.split(), n_min, *limit)
        passed += ok
        failed += not ok
        if not ok:
            print("FAIL", msg)
    for name, args, rows in PINNED:
        ok, msg = check_pinned(a.driver, name, args.split(), rows)
        passed += ok
        failed += not ok
        if not ok:
            print("FAIL", msg)
    r = random.Random(a.seed)
    searched = 0
    for i in range(a.random):
        args = gen_cases.gen_engine_case(r)
        ok, msg, n = check_case(a.driver, "random %d: %s" % (i, " ".join(args)), args, 0,
                                RANDOM_LIMIT, RANDOM_LAST)
        searched += n
        passed += ok
        failed += not ok
        if not ok:
            print("FAIL", msg)
    print("%d passed, %d failed (random cases: %d fragments searched by the brute force)"
          % (passed, failed, searched))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
