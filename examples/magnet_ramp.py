#!/usr/bin/env python3
"""The long magnet ramp as a description, designed from Python.

    python3 examples/magnet_ramp.py [--unsigned] [-o magnet.txt]

Seven cycles and a rest, 1,240 s in all: 20 s at the bottom, the fastest
ramp to the top within 3.6 A/s and 0.36 A/s^2 (10 s of parabola, 40 s
linear, 10 s of parabola), 30 s at the top, and the same way down, between
-90 and +90 A (or 10 and 190 A with --unsigned, for an interface that takes
no negative values). The magnet, 0.05 ohm and 2.5 H, must not need more
than 15 V. examples/magnet_ramp.toml is the same description in TOML; here
the cycles are a loop. The polynomial file goes to standard output, or with
-o to a file written whole or not at all.
"""

import argparse
import sys

import travok

CYCLES = 7


def description(low, high, lower, upper):
    segments = []
    for cycle in range(1, CYCLES + 1):
        segments += [
            {"kind": "plateau", "name": "bottom-%d" % cycle, "duration": 20.0},
            {"kind": "ramp", "name": "rise-%d" % cycle, "to": high},
            {"kind": "plateau", "name": "top-%d" % cycle, "duration": 30.0},
            {"kind": "ramp", "name": "fall-%d" % cycle, "to": low},
        ]
    segments.append({"kind": "plateau", "name": "rest", "duration": 50.0})
    return {
        "unit": "A",
        "bounds": [lower, upper],
        "start": low,
        "limits": {"rate": 3.6, "acceleration": 0.36},
        "load": {"resistance": 0.05, "inductance": 2.5, "voltage": 15.0},
        "segment": segments,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--unsigned", action="store_true",
                    help="between 10 and 190 A, for an unsigned interface")
    ap.add_argument("-o", "--output", help="the polynomial file (default: standard output)")
    a = ap.parse_args()
    if a.unsigned:
        d = travok.design(description(10.0, 190.0, 0.0, 200.0))
    else:
        d = travok.design(description(-90.0, 90.0, -100.0, 100.0))
    if a.output:
        d.write(a.output)
    else:
        sys.stdout.write(d.text)
    print("%d records, %g s, peak voltage %.3g V" % (len(d.records), d.duration, d.peak_voltage),
          file=sys.stderr)


if __name__ == "__main__":
    main()
