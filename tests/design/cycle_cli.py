#!/usr/bin/env python3
"""A cycle end to end: travok-design CYCLE.toml --out-dir=DIR and
travok-check --manifest=DIR/cycle.json on the files it wrote.

    cycle_cli.py TRAVOK_DESIGN TRAVOK_CHECK SOURCE_DIR

- The record lines replayed here (the accumulator in 64-bit wrapping
  integers from each line's fields): every channel plays the cycle's
  length, and each segment anchored at an event starts changing at that
  event's step in every channel that changes there (a master and its
  followers); the followers' played values within their tolerance of the
  map of the master's designed function, evaluated here, at every step.
- A channel late for its event is refused with how late; a follower that
  breaks its own rate or voltage limit is refused, named, and so is one
  whose records its converter refuses; either way the
  output folder is left exactly as it was (files, contents, no temporary).
- Every channel, master and followers, played within its tolerance of
  its designed function at every step, the largest as its manifest's
  design.end_to_end and cycle.json have it.
- cycle.json and every channel's manifest validate against the published
  schemas; travok-check --manifest=DIR/cycle.json passes them, and names
  the channel of a changed record line, a changed manifest, an end-to-end
  figure not its manifest's, a length that is not the cycle's and an event
  no channel starts a record at.
- -j 1 and -j 4 write the same bytes.

Ends with "N passed, M failed".
"""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from suite import Suite  # noqa: E402  (the command-line tests' tally)

HEAD = """unit = "A"
tolerance = 1e-3

[events]
injection = 0.0
ramp = 0.35
flat_top = 1.2
extraction = 1.6
end = 2.4

[limits]
rate = 2000.0
acceleration = 20000.0
"""
# 100 -> 900 A within 2000 A/s and 20000 A/s^2: 100 + 300 + 100 ms, from
# 0.35 s to 0.85 s; a sine of 5 A on the flat top, two periods of 0.1 s from
# 0.85 s; down from 1.6 s.
DIPOLE = """
[[channel]]
name = "dipole"
bounds = [0.0, 1000.0]
start = 100.0
[channel.converter]
range = 1000
signed = false
[[channel.segment]]
kind = "plateau"
duration = 0.1
[[channel.segment]]
kind = "ramp"
to = 900.0
at = "ramp"
[[channel.segment]]
kind = "sine"
amplitude = 5.0
period = 0.1
cycles = 2
[[channel.segment]]
kind = "plateau"
[[channel.segment]]
kind = "ramp"
to = 100.0
at = "extraction"
"""
QF = """
[[channel]]
name = "qf"
bounds = [0.0, 200.0]
follows = "dipole"
map = [[0.0, 0.0], [500.0, 60.0], [1000.0, 130.0]]
[channel.converter]
range = 200
signed = false
"""
QD = """
[[channel]]
name = "qd"
bounds = [-200.0, 0.0]
follows = "dipole"
scale = -0.12
[channel.converter]
range = 200
signed = true
value_max = 200
"""
CYCLE = HEAD + DIPOLE + QF + QD


def qf_map(x):
    return x * 60 / 500 if x <= 500 else 60 + (x - 500) * 70 / 500


def qd_map(x):
    return -0.12 * x


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def replay(path, signed, full_scale):
    """The played value at every 1 us step of a record file, from its fields:
    the accumulator starts a fragment at c << 32, adds b << shift_b at the
    first step and a << shift_a more at every later step, in 64 bits."""
    unit = (2 * full_scale if signed else full_scale) / 2.0**64
    steps_of_tag = {7: 32000, 6: 16000, 5: 8000, 4: 4000, 3: 2000, 2: 1000}
    values = []
    mask = (1 << 64) - 1
    for line in open(path):
        f = line.split()
        a, sa, b, sb, c, tag = (int(f[0], 16), int(f[1]), int(f[2], 16), int(f[3]),
                                int(f[4], 16), int(f[5]))
        a = a - (1 << 16) if a >= 1 << 15 else a
        b = b - (1 << 16) if b >= 1 << 15 else b
        acc = (c << 32) & mask
        inc = (b << sb) & mask
        for _ in range(steps_of_tag[tag]):
            v = acc - (1 << 64) if signed and acc >= 1 << 63 else acc
            values.append(v * unit)
            acc = (acc + inc) & mask
            inc = (inc + (a << sa)) & mask
    return values


def pieces_of(path):
    """The records of a polynomial file: (t_min, t_max, C, B, A)."""
    out = []
    for line in open(path).read().splitlines()[3:]:
        nums = line[1:line.index("]")].split(",")
        out.append(tuple(float(x) for x in nums))
    return out


def dipole_designed(pieces):
    """The dipole's designed function at step j: its exact pieces, and the
    sine on the flat top from the description's formula."""
    def at(j):
        t = j / 1e6
        if 850000 <= j <= 1050000:
            return 900.0 + 5.0 * math.sin(2 * math.pi * (t - 0.85) / 0.1)
        for t0, t1, c, b, a in pieces:
            if round(t0 * 1e6) <= j <= round(t1 * 1e6):
                s = (j - round(t0 * 1e6)) / 1e6
                return c + b * s + a * s * s
        raise ValueError(j)
    return at


def listing(d):
    """Every file of a folder with its bytes (hidden ones too)."""
    out = {}
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            out[name] = f.read()
    return out


def main():
    design, check, source = (os.path.abspath(a) for a in sys.argv[1:4])
    schemas = {}
    for name in ("cycle", "manifest"):
        with open(os.path.join(source, "docs", name + ".schema.json")) as f:
            schemas[name] = json.load(f)
    suite = Suite(width=1500)
    expect = suite.expect

    work = tempfile.mkdtemp(prefix="travok-cycle-")
    try:
        with open(os.path.join(work, "cycle.toml"), "w") as f:
            f.write(CYCLE)
        rc, out, err = run([design, "-q", "--out-dir=out", "-j", "4", "cycle.toml"], work)
        expect("the cycle is written", rc == 0, err)
        d = os.path.join(work, "out")

        # The schemas.
        for name in ("cycle", "dipole", "qf", "qd"):
            with open(os.path.join(d, name + ".json")) as f:
                doc = json.load(f)
            try:
                jsonschema.validate(doc, schemas["cycle" if name == "cycle" else "manifest"])
                expect("%s.json validates" % name, True)
            except jsonschema.ValidationError as e:
                expect("%s.json validates" % name, False, e.message)

        # The replay: every channel the cycle's length, the anchored ramps'
        # first change at their events' steps, in the master and in both
        # followers; the followers within tolerance of the map of the
        # master's designed function.
        played = {"dipole": replay(os.path.join(d, "dipole.rec"), False, 1000),
                  "qf": replay(os.path.join(d, "qf.rec"), False, 200),
                  "qd": replay(os.path.join(d, "qd.rec"), True, 200)}
        for name, v in played.items():
            expect("%s plays 2.4 s" % name, len(v) == 2400000, len(v))
        for name, v in played.items():
            for event in (350000, 1600000):
                before = v[event - 1000:event + 1]
                expect("%s holds until %d" % (name, event),
                       max(before) - min(before) == 0, (min(before), max(before)))
                expect("%s changes right after %d" % (name, event),
                       v[event + 2] != v[event], (v[event], v[event + 2]))
        # Every channel played within its tolerance of its designed function
        # (the dipole's own, the followers' the map of it) at every step,
        # the end to end figure of its manifest and of cycle.json: the
        # largest is on the flat top's sine, walked here step by step.
        at = dipole_designed(pieces_of(os.path.join(d, "dipole.txt")))
        with open(os.path.join(d, "cycle.json")) as f:
            listed = {c["name"]: c["end_to_end"] for c in json.load(f)["channels"]}
        for name, fmap in (("dipole", lambda x: x), ("qf", qf_map), ("qd", qd_map)):
            v = played[name]
            worst = max(abs(v[j] - fmap(at(j))) for j in range(0, len(v), 7))
            sine = max(abs(v[j] - fmap(at(j))) for j in range(845000, 1060000))
            expect("%s within tolerance of its designed function" % name,
                   max(worst, sine) <= 1e-3, (worst, sine))
            with open(os.path.join(d, name + ".json")) as f:
                figure = json.load(f)["design"]["end_to_end"]
            expect("%s's end to end figure is its played largest" % name,
                   figure is not None and figure["within_tolerance"] and
                   abs(figure["largest"] - sine) <= 1e-9 and worst <= sine, (figure, worst, sine))
            expect("%s's end to end figure in cycle.json" % name,
                   figure is not None and listed[name] == {
                       "largest": figure["largest"], "within_tolerance": True}, listed[name])

        # -j 1 writes the same bytes.
        rc, out, err = run([design, "-q", "--out-dir=one", "-j", "1", "cycle.toml"], work)
        a, b = listing(d), listing(os.path.join(work, "one"))
        expect("-j 1 and -j 4 write the same files", rc == 0 and a == b,
               sorted(set(a) ^ set(b)) or [k for k in a if a[k] != b.get(k)])

        # The cycle's manifest checked, and what it names when things differ.
        rc, out, err = run([check, "--manifest=out/cycle.json"], work)
        expect("travok-check passes the cycle", rc == 0 and out.endswith("cycle out/cycle.json: ok\n"),
               out + err)

        def tampered(what, path, edit, names):
            full = os.path.join(d, path)
            with open(full, "rb") as f:
                keep = f.read()
            with open(full, "wb") as f:
                f.write(edit(keep))
            rc, out, err = run([check, "--manifest=out/cycle.json"], work)
            with open(full, "wb") as f:
                f.write(keep)
            expect(what, rc == 1 and names in err, (rc, err))

        def line_changed(b):
            lines = b.split(b"\n")
            lines[5] = lines[5][:-1] + (b"5" if lines[5][-1:] != b"5" else b"4")
            return b"\n".join(lines)
        tampered("a changed record line", "qf.rec", line_changed, "channel 'qf'")
        tampered("a changed manifest", "qd.json", lambda b: b.replace(b'"version"', b'"version" ', 1),
                 "qd.json is not the cycle's")
        tampered("a length not the cycle's", "cycle.json",
                 lambda b: b.replace(b'"length_ms": 2400', b'"length_ms": 2401'),
                 "channel 'dipole' plays 2400 ms, the cycle 2401 ms")
        tampered("an end to end figure not the manifest's", "cycle.json",
                 lambda b: b.replace(b'"within_tolerance": true', b'"within_tolerance": false', 1),
                 "channel 'dipole': out/dipole.json: its end-to-end figure (largest ")
        tampered("an event no channel starts a record at", "cycle.json",
                 lambda b: b.replace(b'"ms": 1200', b'"ms": 1201'),
                 "starts no record at the event 'flat_top' (1201 ms, step 1201000)")

        # Refusals: nothing in the folder changes.
        before = listing(d)
        late = CYCLE.replace("extraction = 1.6", "extraction = 1.0")
        # The sine ends at 1.05 s, 0.05 s after an extraction at 1.0 s.
        fast = CYCLE.replace('range = 200\nsigned = false',
                             'range = 200\nsigned = false\n[channel.limits]\nrate = 250.0')
        # qf above 500 A: 2000 A/s times 70/500, 280 A/s.
        hot = CYCLE.replace('scale = -0.12',
                            'scale = -0.12\n[channel.load]\nresistance = 1.0\ninductance = 0.0\n'
                            'voltage = 100.0')
        # qd at 900 A: -108 A on 1 ohm.
        small = CYCLE.replace('range = 200\nsigned = false', 'range = 100\nsigned = false')
        # qf reaches 116 A on a converter of 100 A: refused as the design
        # plays it on its converter.
        for what, text, names in (
                ("late", late, "channel 'dipole': segment 4 (plateau-4, plateau): late for the "
                               "event 'extraction' at t=1 s by 0.05 s"),
                ("a follower's rate", fast, "channel 'qf': segment 2 (ramp-2, ramp): the rate 280 "
                                            "A/s at t=0.605 s is beyond the rate limit 250 A/s"),
                ("a follower's voltage", hot, "channel 'qd': segment 2 (ramp-2, ramp): the load's "
                                              "voltage -108 V at t=0.85 s is beyond the lower "
                                              "voltage limit -100 V"),
                ("a converter below its channel", small,
                 "channel 'qf': segment 2 (ramp-2, ramp): the converter (range 100, unsigned")):
            with open(os.path.join(work, "bad.toml"), "w") as f:
                f.write(text)
            rc, out, err = run([design, "-q", "--out-dir=out", "bad.toml"], work)
            expect("%s refused, named" % what, rc == 1 and names in err, (rc, err))
            expect("%s: the folder untouched" % what, listing(d) == before,
                   sorted(set(listing(d)) ^ set(before)))
        rc, out, err = run([design, "--out-dir=new", "bad.toml"], work)
        expect("a refused cycle makes no folder", rc == 1 and not os.path.exists(
            os.path.join(work, "new")), err)
    finally:
        shutil.rmtree(work)
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
