#!/usr/bin/env python3
"""The conversion options in every program: travok, travok-check and
travok-design read them alike, refuse the options that cannot all hold with
the same reason once every option is read (each in its own form and
status), and travok-check and travok-design spell them alike.

    conversion_options.py TRAVOK TRAVOK_CHECK TRAVOK_DESIGN SOURCE_DIR

Ends with "N passed, M failed".
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from suite import Suite  # noqa: E402

with open(os.path.join(HERE, "usage.txt")) as f:
    USAGE = f.read()

# The reason the manuals give for -n with --minimax.
CONFLICT = ("-n and --minimax cannot both hold: the closest sets have no end correction to "
            "turn off")

# (what, conversion options, the reason, or None for the -i value's
# complaint, or the programs it applies to). travok has no long forms of the
# letters: a row with one is for the other two.
REFUSED = [
    ("-n --minimax", ["-n", "--minimax"], CONFLICT),
    ("--minimax -n", ["--minimax", "-n"], CONFLICT),
    ("--minimax, then -n in a group", ["--minimax", "-zn"], CONFLICT),
    ("-n in a group, then --minimax", ["-zn", "--minimax"], CONFLICT),
    ("other options between", ["-n", "-i", "16", "--minimax", "-t", "UNSIGNED"], CONFLICT),
    ("--minimax given twice around -n", ["--minimax", "-n", "--minimax"], CONFLICT),
    ("--no-correction --minimax", ["--no-correction", "--minimax"], CONFLICT),
    ("--minimax --no-correction", ["--minimax", "--no-correction"], CONFLICT),
    # Refused once every option is read: a bad value after the pair is
    # named, as it would be without it.
    ("a bad value after the pair", ["-n", "--minimax", "-i", "3"], None),
]


def run(cmd, cwd, executable=None):
    """Status, stdout and stderr; `executable` runs under the name cmd[0]."""
    p = subprocess.run(cmd, cwd=cwd, executable=executable, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def main():
    travok, check, design, src = (os.path.abspath(a) for a in sys.argv[1:5])
    ramp = os.path.join(src, "examples", "ramp.txt")
    description = os.path.join(src, "examples", "ramp_design.toml")
    s = Suite()
    with tempfile.TemporaryDirectory() as tmp:
        poly, records = os.path.join(tmp, "p.txt"), os.path.join(tmp, "r.rec")
        for what, options, reason in REFUSED:
            long_forms = any(o.startswith("--") and o != "--minimax" for o in options)
            runs = []
            if not long_forms:
                # Started as "travok", so that the usage text is its own.
                message = reason if reason else "wrong intervall value: 3"
                runs.append(("travok", ["travok"] + options + ["-f", ramp], 1,
                             message + "\n" + USAGE))
            for program, args in (("travok-check", options + [ramp]),
                                  ("travok-design", [description, "-o", poly, "--convert",
                                                     records] + options)):
                message = reason if reason else "-i/--interval takes 1, 2, 4, 8, 16 or 32: 3"
                runs.append((program, [program] + args, 2, "%s: %s\nTry '%s --help' for more "
                             "information.\n" % (program, message, program)))
            binary = {"travok": travok, "travok-check": check, "travok-design": design}
            for program, args, status, err in runs:
                got = run(args, tmp, binary[program])
                s.expect("%s: %s" % (program, what), got == (status, "", err), got)
                left = os.listdir(tmp)
                s.expect("%s: %s: nothing written" % (program, what), left == [], left)
                for name in left:
                    os.remove(os.path.join(tmp, name))

        # The same options, short and long, in travok-check and
        # travok-design, and the same as travok's letters: travok converts
        # the file travok-design wrote to the very record lines it wrote.
        short = ["-z", "-i", "8", "-t", "UNSIGNED", "-m", "130", "-r", "131"]
        long = ["--truncate", "--interval=8", "--signedness=UNSIGNED", "--max-value=130",
                "--range=131"]
        outputs = {}
        for spelling, options, decimal in (("short", short, "-d"), ("long", long, "--decimal")):
            path = os.path.join(tmp, spelling + ".rec")
            code, out, err = run([design, "-q", description, "-o", poly, "--convert=" + path,
                                  decimal] + options, tmp)
            s.expect("travok-design, %s forms: converted and checked" % spelling,
                     code == 0 and out.rstrip().endswith("; ok"), (code, out, err))
            outputs["design " + spelling] = open(path).read() if os.path.exists(path) else None
            code, out, err = run([check, "--records", path] + options + [poly], tmp)
            s.expect("travok-check, %s forms: passes the lines" % spelling, code == 0, (out, err))
            outputs["check " + spelling] = out
        code, lines, _ = run([travok, "-d"] + short + ["-f", poly], tmp)
        s.expect("travok-design's lines are travok's with the same letters",
                 code == 0 and lines and outputs["design short"] == outputs["design long"] == lines,
                 "status %d" % code)
        s.expect("travok-check: the short and the long forms check alike",
                 outputs["check short"] == outputs["check long"], outputs["check long"][-300:])

    # Both manuals give every conversion option in both spellings, as the
    # conversion library's table has them.
    with open(os.path.join(src, "conversion", "options.cpp")) as f:
        table = re.findall(r"\{('[a-z]'|CONVERSION_KEY_MINIMAX), \"([a-z-]+)\"", f.read())
    for page in ("travok-check.1", "travok-design.1"):
        with open(os.path.join(src, "man", page)) as f:
            text = f.read().replace("\\-", "-")
        # (a letter and its long form on one line of the page's source)
        missing = [name for key, name in table
                   if not re.search((r"-%s\b.*--%s\b" % (key[1], name)) if key[0] == "'"
                                    else r"--%s\b" % name, text)]
        s.expect("%s: every conversion option in both spellings" % page,
                 len(table) == 7 and not missing, missing)
    return s.finish()


if __name__ == "__main__":
    sys.exit(main())
