#!/usr/bin/env python3
"""Writes the benchmark's machine cycle: CHANNELS channels of 10 s each
(default 100), half of them masters of their own (ramps, a table, a sine on
the flat top, the ramp down; each with its own full scale, limits and
converter), the other half quadrupoles and sextupoles following the dipole
through transfer tables of 3 to 6 points (slopes from 0.09 to 0.11: at
the dipole's 400 A/s a corner jumps the rate by up to 8 A/s, which pieces
of a millisecond follow within the followers' 1e-2). The same cycle for a seed.

    gen_cycle.py [--channels N] [--seed S] > cycle.toml
"""
import argparse
import math
import random

HEAD = """unit = "A"
tolerance = 1e-3

[events]
injection = 0.0
ramp = 0.5
flat_top = 4.0
extraction = 6.0
end = 10.0
"""


def master(name, rng, scale):
    period = rng.choice([0.1, 0.2, 0.25])
    # A sine whose acceleration, amplitude (2 pi / period)^2, is a third of
    # the limit.
    amplitude = round(5 * 400 * scale / 3 / (2 * math.pi / period) ** 2, 4)
    top = round(900 * scale, 3)
    low = round(100 * scale, 3)
    rate = round(400 * scale, 3)
    return f"""
[[channel]]
name = "{name}"
bounds = [0.0, {round(1000 * scale, 3)}]
start = {low}
[channel.limits]
rate = {rate}
acceleration = {round(5 * rate, 3)}
[channel.converter]
range = {round(1000 * scale, 3)}
signed = false
[[channel.segment]]
kind = "plateau"
[[channel.segment]]
kind = "ramp"
to = {top}
at = "ramp"
[[channel.segment]]
kind = "table"
points = [[0.0, {top}], [0.5, {round(top * 1.05, 3)}], [1.0, {top}]]
[[channel.segment]]
kind = "plateau"
[[channel.segment]]
kind = "sine"
amplitude = {amplitude}
period = {period}
cycles = {rng.choice([2, 4])}
at = "flat_top"
[[channel.segment]]
kind = "plateau"
[[channel.segment]]
kind = "ramp"
to = {low}
at = "extraction"
"""


def follower(name, rng):
    n = rng.randint(3, 6)
    xs = sorted(rng.sample(range(1, 1000), n - 2))
    points = [[0.0, 0.0]]
    y = 0.0
    for x in xs + [1000]:
        y += (x - points[-1][0]) * rng.uniform(0.09, 0.11)
        points.append([float(x), round(y, 3)])
    full = round(points[-1][1] * 1.2, 3)
    return f"""
[[channel]]
name = "{name}"
bounds = [0.0, {full}]
tolerance = 1e-2
follows = "dipole"
map = {points}
[channel.converter]
range = {full}
signed = false
"""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--channels", type=int, default=100)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    rng = random.Random(a.seed)
    out = [HEAD, master("dipole", rng, 1.0)]
    masters = a.channels // 2
    for i in range(1, masters):
        out.append(master(f"corrector{i:02d}", rng, rng.uniform(0.02, 0.5)))
    for i in range(a.channels - masters):
        out.append(follower(f"quad{i:02d}", rng))
    print("".join(out), end="")


if __name__ == "__main__":
    main()
