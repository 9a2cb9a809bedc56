#!/usr/bin/env python3
"""Draws every channel of a cycle written by travok-design --out-dir on one
time axis, one panel per channel, the events marked: each channel's
polynomial file (NAME.txt) as cycle.json lists them.

    plot_cycle.py DIR/cycle.json OUT.png
"""
import json
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def curve(path):
    """The polynomial file's curve, 20 points per record."""
    ts, vs = [], []
    for line in open(path).read().splitlines()[3:]:
        t0, t1, c, b, a = (float(x) for x in line[1:line.index("]")].split(","))
        for k in range(21):
            s = (t1 - t0) * k / 20
            ts.append(t0 + s)
            vs.append(c + b * s + a * s * s)
    return ts, vs


def main():
    manifest, out = sys.argv[1:3]
    with open(manifest) as f:
        cycle = json.load(f)
    folder = os.path.dirname(manifest)
    channels = cycle["channels"]
    fig, axes = plt.subplots(len(channels), 1, sharex=True, figsize=(8, 2.2 * len(channels)))
    for ax, ch in zip(axes, channels):
        ts, vs = curve(os.path.join(folder, ch["name"] + ".txt"))
        ax.plot(ts, vs, lw=1.2)
        label = ch["name"] + (" (follows %s)" % ch["follows"] if "follows" in ch else "")
        ax.set_ylabel(label + " (A)")
        for e in cycle["events"]:
            ax.axvline(e["ms"] / 1000, color="grey", lw=0.8, ls="--")
    for e in cycle["events"]:
        axes[0].annotate(e["name"], (e["ms"] / 1000, 1.02), xycoords=("data", "axes fraction"),
                         ha="center", fontsize=8)
    axes[-1].set_xlabel("t (s)")
    fig.tight_layout()
    fig.savefig(out, dpi=100)


if __name__ == "__main__":
    main()
