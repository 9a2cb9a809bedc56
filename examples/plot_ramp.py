#!/usr/bin/env python3
"""Converts the example ramp with the travok module, replays what the
generator plays at every step and draws, with matplotlib, the exact and the
generated curve and the deviation between them into a PNG. The replay is
kept only as its envelope (each window's extremes over every step), so a
cycle of a billion steps draws in the memory of a few thousand windows.

    python3 examples/plot_ramp.py OUT.png [POLYNOMIAL_FILE]

The file defaults to examples/ramp.txt. Needs the module (PYTHONPATH=build/python
after building, or installed) and matplotlib; draws without a display.
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402 (after the backend)
import travok  # noqa: E402

# Windows of the replay drawn; each holds the extremes of its steps.
WINDOWS = 4000


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(next(line.strip() for line in __doc__.splitlines() if "OUT.png" in line))
    out = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "ramp.txt")

    conversion = travok.convert(path)
    # Steps 0..N of every fragment, on the file's time axis.
    steps = int((conversion.check()["steps"] + 1).sum())
    envelope = conversion.envelope(window=max(1, -(-steps // WINDOWS)))
    t = envelope["t0"]

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 7),
                                      gridspec_kw={"height_ratios": [3, 2]})
    top.fill_between(t, envelope["min_exact"], envelope["max_exact"], label="exact",
                     color="0.75", linewidth=2.5, edgecolor="0.75")
    top.fill_between(t, envelope["min_generated"], envelope["max_generated"], label="generated",
                     color="C0", linewidth=1, edgecolor="C0")
    top.set_ylabel("value")
    top.set_title("%s: %d records, %d fragments" % (os.path.basename(path),
                                                    len(conversion.records),
                                                    len(conversion.fragments)))
    top.legend(loc="upper right")

    # The band the deviation stays in, window by window, over every step.
    bottom.fill_between(t, envelope["min_dev"], envelope["max_dev"], color="C1", alpha=0.6,
                        linewidth=0.3, edgecolor="C1", label="exact - generated")
    bottom.axhline(0, color="0.5", linewidth=0.5)
    bottom.set_xlabel("t / s")
    bottom.set_ylabel("deviation")
    bottom.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    largest = max(-envelope["min_dev"].min(), envelope["max_dev"].max())
    print("%s: largest deviation %.3g" % (out, largest))


if __name__ == "__main__":
    main()
