#!/usr/bin/env python3
"""Writes a polynomial file of magnet-like ramps for travok's measurements.

The curve moves between random levels within +-95: a parabolic round-off from
rest, a linear segment, a parabolic round-off back to rest, then a flat level.
Value and slope are continuous at every joint. Each piece lasts whole
milliseconds, 0.1 to 1 s, mostly long, so that a record makes about 25
fragments of 32 ms and shorter.

With --short, every piece is cut into records of 1 to 5 ms (the curve is the
same): many small records, for the memory measurement.

The number of records and fragments is reported on standard error.
"""
import argparse
import random
import sys

LEVEL = 95.0


def piece_ms(rng):
    # The largest of three uniform draws: mean 775 ms.
    return 100 + int(900 * rng.betavariate(3, 1))


def pieces(rng):
    """Yields (length in ms, A, B, C, word) forever, C being the start value."""
    level = -LEVEL * rng.random()
    up = True
    while True:
        target = rng.uniform(10.0, LEVEL) if up else rng.uniform(-LEVEL, -10.0)
        up = not up
        t1, tl, t2, tf = (piece_ms(rng) for _ in range(4))
        # Rise of s*t1/2 over the first round-off, s*tl over the linear part
        # and s*t2/2 over the second round-off.
        s = (target - level) / (t1 / 2000.0 + tl / 1000.0 + t2 / 2000.0)
        v = level
        yield t1, s / (2.0 * t1 / 1000.0), 0.0, v, "start-of-ramp"
        v += s * t1 / 2000.0
        yield tl, 0.0, s, v, "linear-ramp"
        v += s * tl / 1000.0
        yield t2, -s / (2.0 * t2 / 1000.0), s, v, "round-off"
        yield tf, 0.0, 0.0, target, "flat-top" if target > 0 else "flat-bottom"
        level = target


def short_pieces(rng):
    """The same curve, re-centred on records of 1 to 5 ms."""
    for ms, A, B, C, word in pieces(rng):
        done = 0
        while done < ms:
            n = min(rng.randint(1, 5), ms - done)
            t = done / 1000.0
            # Value and slope of the parabola at the record's start.
            yield n, A, 2.0 * A * t + B, (A * t + B) * t + C, word
            done += n


def fragments(ms):
    """What travok makes of a length: 32 ms pieces, then one per binary digit of the rest."""
    return ms // 32 + bin(ms % 32).count("1")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("records", type=int, nargs="?", default=20000, help="number of records (20000)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (1)")
    ap.add_argument("--short", action="store_true", help="records of 1 to 5 ms")
    ap.add_argument("-o", "--output", help="file to write (standard output)")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    source = short_pieces(rng) if args.short else pieces(rng)
    out = open(args.output, "w") if args.output else sys.stdout
    out.write("Lower bound : -100\nUpper bound : 100\ngenerated-magnet-cycles\n")
    t_ms = 0
    total = 0
    lines = []
    for _ in range(args.records):
        ms, A, B, C, word = next(source)
        lines.append("[%.3f,%.3f,%.17g,%.17g,%.17g] %s\n" % (t_ms / 1000.0, (t_ms + ms) / 1000.0,
                                                            C, B, A, word))
        t_ms += ms
        total += fragments(ms)
        if len(lines) >= 4096:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))
    if out is not sys.stdout:
        out.close()
    print("records=%d fragments=%d" % (args.records, total), file=sys.stderr)


if __name__ == "__main__":
    main()
