#!/usr/bin/env python3
"""The long magnet ramp worked out by hand, coefficient by coefficient: the
reference that the designed magnet cycle (examples/magnet_ramp.toml and
examples/magnet_ramp.py) is compared with, and a ramp for the benchmarks.

    python3 tests/design/magnet_reference.py [--unsigned] > magnet.txt

Seven cycles and a rest, 1,240 s in all: a flat bottom, a parabolic start
from rest, a linear rise, a parabolic round-off to a flat top, and the same
way down, at 3.6 units per second between -90 and +90 (signed) or 10 and
190 (--unsigned, for an interface that takes no negative values). Each
piece is one record, so each starts its fragments anew; the pieces meet
with the same value and slope.
"""

import argparse

SLOPE = 3.6      # units per second on the linear pieces
TURN = 10.0      # seconds of each parabolic piece
LINE = 40.0      # seconds of each linear piece
FLAT_LOW = 20.0  # seconds at the bottom
FLAT_TOP = 30.0  # seconds at the top
CYCLES = 7
REST = 50.0      # the last bottom


def pieces(low):
    """(duration, C, B, A, word) of every record, t from each record's start."""
    high = low + SLOPE * (TURN + LINE)
    a = SLOPE / (2 * TURN)
    out = []
    for _ in range(CYCLES):
        out.append((FLAT_LOW, low, 0.0, 0.0, "bottom"))
        out.append((TURN, low, 0.0, a, "start-of-rise"))
        out.append((LINE, low + SLOPE * TURN / 2, SLOPE, 0.0, "rise"))
        out.append((TURN, high - SLOPE * TURN / 2, SLOPE, -a, "round-off"))
        out.append((FLAT_TOP, high, 0.0, 0.0, "top"))
        out.append((TURN, high, 0.0, -a, "start-of-fall"))
        out.append((LINE, high - SLOPE * TURN / 2, -SLOPE, 0.0, "fall"))
        out.append((TURN, low + SLOPE * TURN / 2, -SLOPE, a, "round-off"))
    out.append((REST, low, 0.0, 0.0, "rest"))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--unsigned", action="store_true",
                    help="between 10 and 190, for an unsigned interface")
    a = ap.parse_args()
    low = 10.0 if a.unsigned else -90.0
    lines = ["Lower bound : %g" % (0 if a.unsigned else -100),
             "Upper bound : %g" % (200 if a.unsigned else 100),
             "magnet-ramp"]
    t = 0.0
    for duration, C, B, A, word in pieces(low):
        lines.append("[%r, %r, %r, %r, %r] %s" % (t, t + duration, C, B, A, word))
        t += duration
    print("\n".join(lines))


if __name__ == "__main__":
    main()
