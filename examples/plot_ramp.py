#!/usr/bin/env python3
"""Converts the example ramp with the travok module, replays what the
generator plays at every step and draws, with matplotlib, the exact and the
generated curve and the deviation between them into a PNG.

    python3 examples/plot_ramp.py OUT.png [POLYNOMIAL_FILE]

The file defaults to examples/ramp.txt. Needs the module (PYTHONPATH=build/python
after building, or installed) and matplotlib; draws without a display.
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402 (after the backend)
import numpy as np  # noqa: E402
import travok  # noqa: E402

# Points per curve in the upper plot; a ramp has a million steps and more.
CURVE_POINTS = 4000


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[3].strip())
    out = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "ramp.txt")

    conversion = travok.convert(path)
    figures = conversion.check()
    steps = []
    for i, record in enumerate(conversion.records):
        played = travok.replay(conversion.fragments_of(i), record["C"], record["B"],
                               record["A"], **conversion.interface)
        # Times from the file's start, not from the record's.
        steps.append(played._replace(t=record["t_min"] + played.t))
    t, exact, generated, deviation = (np.concatenate(x) for x in zip(*steps))

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 7),
                                      gridspec_kw={"height_ratios": [3, 2]})
    every = max(1, len(t) // CURVE_POINTS)
    top.plot(t[::every], exact[::every], label="exact", linewidth=2.5, color="0.75")
    top.plot(t[::every], generated[::every], label="generated", linewidth=1, color="C0")
    top.set_ylabel("value")
    top.set_title("%s: %d records, %d fragments" % (os.path.basename(path),
                                                    len(conversion.records),
                                                    len(conversion.fragments)))
    top.legend(loc="upper right")

    # Every step's deviation, and per fragment the band it stays in.
    starts = np.repeat(conversion.records["t_min"], conversion.records["count"])
    for t_min, f in zip(starts, figures):
        bottom.fill_between([t_min + f["t0"], t_min + f["t1"]], f["min_dev"], f["max_dev"],
                            color="C1", alpha=0.3, linewidth=0)
    bottom.plot(t, deviation, linewidth=0.3, color="C1", label="exact - generated")
    bottom.axhline(0, color="0.5", linewidth=0.5)
    bottom.set_xlabel("t / s")
    bottom.set_ylabel("deviation")
    bottom.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    print("%s: largest deviation %.3g" % (out, np.abs(deviation).max()))


if __name__ == "__main__":
    main()
