#!/usr/bin/env python3
"""travok's command line: option sets that are refused, with their exact
message, usage text and status, the answers to --help and --version, and
option sets that must act exactly like a plainer spelling of the same
settings.

    options.py TRAVOK EXAMPLE_FILE

The program is started under the name "travok", so that the parser's own
complaints name it that way. Ends with "N passed, M failed".
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "usage.txt")) as f:
    USAGE = f.read()

CONFLICT = "-n and --minimax cannot both hold: the closest sets have no end correction to turn off\n"

# (what, arguments, status, standard error). Nothing goes to standard output.
REFUSED = [
    ("no arguments", [], 1, "missing input file: (null)\n" + USAGE),
    ("help", ["-h"], 0, USAGE),
    ("-a", ["-a"], 2, USAGE),
    ("unknown option", ["-x"], 2, "travok: invalid option -- 'x'\n" + USAGE),
    ("option without its argument", ["-f"], 2,
     "travok: option requires an argument -- 'f'\n" + USAGE),
    ("empty file name", ["-f", ""], 1, "wrong input file: \n" + USAGE),
    ("file name before the options", ["x.txt", "-f", "x.txt"], 1,
     "missing input file: (null)\n" + USAGE),
    ("bad interval before -h", ["-i", "3", "-h"], 1, "wrong intervall value: 3\n" + USAGE),
    ("interval in hexadecimal", ["-i", "0x10", "-f", "x.txt"], 1,
     "wrong intervall value: 0x10\n" + USAGE),
    ("range not a number", ["-r", "abc", "-f", "x.txt"], 1,
     "wrong maximal value: abc\n" + USAGE),
    ("maximal value not a number", ["-m", "V12", "-f", "x.txt"], 1,
     "wrong maximal value: V12\n" + USAGE),
    ("signedness of two letters", ["-t", "si", "-f", "x.txt"], 1,
     "wrong signedness: si\n" + USAGE),
    # getopt takes the "-" of an argument "--name" for an option letter it
    # does not know. The long options are whole arguments, spelled out in
    # full; any other "--name" stays that unknown letter.
    ("unknown long option", ["--xyz", "-f", "x.txt"], 2, "travok: invalid option -- '-'\n" + USAGE),
    ("long option with a value", ["--minimax=1", "-f", "x.txt"], 2,
     "travok: invalid option -- '-'\n" + USAGE),
    ("long option shortened", ["--mini", "-f", "x.txt"], 2,
     "travok: invalid option -- '-'\n" + USAGE),
    ("long option inside a group of letters", ["-s--minimax", "-f", "x.txt"], 2,
     "travok: invalid option -- '-'\n" + USAGE),
    ("long option as an option's argument", ["-f", "--minimax"], 1,
     "error opening --minimax, No such file or directory\n"),
    ("--help after a bad value", ["-i", "3", "--help"], 1, "wrong intervall value: 3\n" + USAGE),
    ("--help after the first argument that is not one", ["x.txt", "--help"], 1,
     "missing input file: (null)\n" + USAGE),
    ("--help after --", ["--", "--help"], 1, "missing input file: (null)\n" + USAGE),
    # The closest sets have no end correction: -n cannot hold with them, in
    # either order (conversion_options.py: in every program), and the pair
    # is refused once every option is read: an option after it still acts.
    ("-n before --minimax", ["-n", "--minimax", "-f", "x.txt"], 1, CONFLICT + USAGE),
    ("--minimax before -n in a group", ["--minimax", "-zn", "-f", "x.txt"], 1, CONFLICT + USAGE),
    ("-n and --minimax before a bad value", ["-n", "--minimax", "-i", "3"], 1,
     "wrong intervall value: 3\n" + USAGE),
    ("-n and --minimax before -h", ["-n", "--minimax", "-h"], 0, USAGE),
    ("-n and --minimax without -f", ["--minimax", "-n"], 1, CONFLICT + USAGE),
]

# (what, arguments, standard output): status 0, nothing on standard error.
ANSWERED = [
    ("--version", ["--version"], None),
    ("--help", ["--help"], None),
    ("--help among options", ["-z", "--minimax", "--help", "-f", "x.txt"], None),
]

# (what, arguments, the same settings spelled plainly): both runs on the
# example file must write the same bytes, records among them, and end with
# the same status. (The example ramp is bipolar: an unsigned interface
# converts its first records and refuses the first that goes below zero.)
SAME_AS = [
    ("text after the range and the maximal value", ["-r", "120V", "-m", "100x"],
     ["-r", "120", "-m", "100"]),
    ("text after the interval", ["-i", "4ms"], ["-i", "4"]),
    ("three letters of the signedness", ["-t", "uns-whatever"], ["-t", "UNSIGNED"]),
    ("negative maximal value and range", ["-m", "-5", "-r", "-1"], []),
    ("the later of two options", ["-i", "1", "-i", "8"], ["-i", "8"]),
    ("grouped switches", ["-zn"], ["-z", "-n"]),
    ("--minimax among short options", ["-z", "--minimax", "-i", "16", "-d"],
     ["--minimax", "-zdi16"]),
    ("--minimax twice", ["--minimax", "-z", "--minimax"], ["-z", "--minimax"]),
]


def run(travok, args, cwd):
    p = subprocess.run(["travok"] + args, executable=travok, cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr


def long_path_cases(tmp):
    """An unopenable path whose message line is 1023, 1024 and 1025 bytes
    long: around the size of the program's line buffer."""
    cases = []
    for length in (1023, 1024, 1025):
        fixed = len("error opening , No such file or directory\n")
        name = "d/" * ((length - fixed) // 2)
        name += "x" * (length - fixed - len(name))
        line = "error opening %s, No such file or directory\n" % name
        assert len(line) == length
        cases.append(("message line of %d bytes" % length, ["-f", name], 1, line))
    return cases


def main():
    travok, example = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    passed = failed = 0

    def report(what, problem):
        nonlocal passed, failed
        if problem:
            failed += 1
            print("FAIL %s: %s" % (what, problem))
        else:
            passed += 1

    with tempfile.TemporaryDirectory() as tmp:
        for what, args, status, err in REFUSED + long_path_cases(tmp):
            got_status, out, got_err = run(travok, args, tmp)
            problem = None
            if got_status != status:
                problem = "status %d, expected %d" % (got_status, status)
            elif got_err.decode(errors="replace") != err:
                text = got_err.decode(errors="replace")
                at = next((i for i, (a, b) in enumerate(zip(text, err)) if a != b),
                          min(len(text), len(err)))
                problem = "stderr differs at byte %d: %r, expected %r" % (
                    at, text[at:at + 60], err[at:at + 60])
            elif out:
                problem = "stdout %r" % out[:100]
            report(what, problem)

        for what, args, _ in ANSWERED:
            status, out, err = run(travok, args, tmp)
            text = out.decode(errors="replace")
            problem = None
            if (status, err) != (0, b""):
                problem = "status %d, stderr %r" % (status, err[:100])
            elif args == ["--version"]:
                if re.fullmatch(r"travok \(travok\) \d+\.\d+\.\d+\n", text) is None:
                    problem = "version %r" % text
            else:
                # Every option of the usage text and the long ones.
                missing = [o for o in re.findall(r"^(-[a-z])", USAGE, re.M)
                           + ["--minimax", "--output", "--summary", "--help", "--version"]
                           if o not in text]
                if not text.startswith("Usage: travok") or missing:
                    problem = "help without %s: %r" % (missing, text[:100])
            report(what, problem)

        # Without it, the closest sets change the record lines and report.
        plain = run(travok, ["-f", example], tmp)
        closest = run(travok, ["--minimax", "-f", example], tmp)
        report("--minimax changes the conversion",
               None if closest[0] == 0 and closest[1] != plain[1] else "status %d, same lines"
               % closest[0])

        for what, args, plain in SAME_AS:
            got = run(travok, args + ["-f", example], tmp)
            expect = run(travok, plain + ["-f", example], tmp)
            problem = None
            if got != expect:
                problem = "differs from %s" % " ".join(plain or ["no options"])
            elif not expect[1]:
                problem = "no record converted"
            report(what, problem)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
