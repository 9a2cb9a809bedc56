#!/usr/bin/env python3
"""Bad input: travok names what is wrong, ends with the right status, and
keeps the output of every good record before the bad one.

    bad_input.py TRAVOK [--no-memory]

Each case is a polynomial file (a good record first, where one fits), the
status expected, the last line expected on stderr and the number of record
lines expected on stdout. Ends with "N passed, M failed".
"""

import os
import subprocess
import sys
import tempfile

# GNU time, which reports the peak memory the kernel accounted.
TIME = "/usr/bin/time"

HEADER = "Lower bound : -10\nUpper bound : 10\nwords\n"
GOOD = "[0,0.016,-2,0.5,1000] good\n"
GOOD_LINE = "0X6DF3  16 0X6BA6  24 0XE6666666 6 6\n"
END5 = "invalid input in line 5 or end of input"


def refused(what):
    return "invalid polynome in line 5: " + what


def record(pos, value):
    """The good record with one of its five numbers replaced."""
    fields = ["0", "0.016", "-2", "0.5", "1000"]
    fields[pos] = value
    return "[" + ",".join(fields) + "] bad\n"


INTERVAL = refused("Invalid time intervall")
HIGH = refused("Invalid polynome range (high)")
NAN = refused("Inconsistent or invalid parameter")

# (name, file bytes, status, last stderr line, record lines on stdout[,
#  options besides -r 10 -m 10 -i 32])
CASES = [
    ("empty file", b"", 1,
     "invalid header in line 1 of {path}: expected two words, a colon and a number", 0),
    ("bytes that are not text", bytes(range(256)) * 4, 1,
     "invalid header in line 1 of {path}: expected two words, a colon and a number", 0),
    ("header of the wrong form", b"Lower bound: -10\nUpper bound : 10\nx\n", 1,
     "invalid header in line 1 of {path}: expected two words, a colon and a number", 0),
    ("header only", HEADER.encode(), 0, "invalid input in line 3 or end of input", 0),
    ("header word of a megabyte",
     ("Lower bound : -10\nUpper bound : 10\n" + "w" * (1 << 20) + "\n" + GOOD).encode(), 0,
     "invalid input in line 4 or end of input", 1),
    ("record word of a megabyte",
     (HEADER + GOOD.replace("good", "g" * (1 << 20)) + GOOD).encode(), 0, END5, 2),
    ("blank before a comma", (HEADER + GOOD + "[0 ,0.016,-2,0.5,1000] x\n").encode(), 1,
     "invalid input in line 4 or end of input", 1),
    ("text after the records", (HEADER + GOOD + "end\n").encode(), 1,
     "invalid input in line 4 or end of input", 1),
    ("t_max below t_min", (HEADER + GOOD + "[1,0.5,0,0,0] x\n").encode(), 1, INTERVAL, 1),
    ("negative t_min", (HEADER + GOOD + "[-1,0.5,0,0,0] x\n").encode(), 1, INTERVAL, 1),
    ("2047 fragments of 32 ms", (HEADER + GOOD + "[0,65.504,1,0,0] x\n").encode(), 0, END5,
     1 + 2047),
    ("a millisecond more", (HEADER + GOOD + "[0,65.505,1,0,0] x\n").encode(), 1,
     refused("Too much fragments, fatal"), 1),
    # Both ends at 0, but 11 halfway: beyond the range of 10 inside the
    # fragment, where the accumulator passes +2^63 and wraps around.
    ("accumulator above its span inside a fragment",
     (HEADER + GOOD + "[0,0.032,0,1375,-42968.75] top-inside\n").encode(), 1, HIGH, 1),
    # Unsigned, from 0 down and back to 0: below 0 from the first step.
    ("unsigned accumulator below 0 inside a fragment",
     (HEADER + "[0,0.032,0,-312.5,9765.625] dip\n").encode(), 1,
     "invalid polynome in line 4: Invalid polynome range (low)", 0, ["-t", "UNSIGNED"]),
]

# Extreme numbers in every position of the second record.
EXPECT = {  # position -> {value: last line}
    0: {"1e400": INTERVAL, "inf": INTERVAL, "nan": INTERVAL, "-0": None},
    1: {"1e400": INTERVAL, "inf": INTERVAL, "nan": INTERVAL, "-0": INTERVAL},
    2: {"1e400": HIGH, "inf": HIGH, "nan": NAN, "-0": None},
    # inf * 0 at the start of the interval is not a number.
    3: {"1e400": NAN, "inf": NAN, "nan": NAN, "-0": None},
    4: {"1e400": NAN, "inf": NAN, "nan": NAN, "-0": None},
}
for pos, values in EXPECT.items():
    for value, last in values.items():
        name = "%s at position %d" % (value, pos + 1)
        data = (HEADER + GOOD + record(pos, value)).encode()
        if last is None:
            CASES.append((name, data, 0, END5, 2))
        else:
            CASES.append((name, data, 1, last, 1))


def run(travok, path, options=()):
    return subprocess.run([travok, "-r", "10", "-m", "10", "-i", "32", *options, "-f", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def check_case(travok, tmp, name, data, status, last, records, options=()):
    path = os.path.join(tmp, "case.txt")
    with open(path, "wb") as f:
        f.write(data)
    p = run(travok, path, options)
    out = p.stdout.decode()
    err = p.stderr.decode(errors="replace").splitlines()
    problems = []
    if p.returncode != status:
        problems.append("status %d, expected %d" % (p.returncode, status))
    if not err or err[-1] != last.format(path=path):
        problems.append("last stderr line %r" % (err[-1] if err else None))
    if out.count("\n") != records:
        problems.append("%d record lines, expected %d" % (out.count("\n"), records))
    if records and not out.startswith(GOOD_LINE):
        problems.append("the good record's line is not intact: %r" % out[:60])
    return problems


def peak_kib(cmd, tmp):
    """Runs cmd with its output discarded; its peak resident memory in KiB,
    as the kernel accounts it for the finished child (GNU time's %M, from
    wait4's ru_maxrss), which no sampling can miss. GNU time starts it with
    a fork of its own small image, not of this interpreter, whose pages
    would count as the child's."""
    if not os.access(TIME, os.X_OK):
        sys.exit("%s not found: apt-get install time" % TIME)
    report = os.path.join(tmp, "peak.txt")
    status = subprocess.run([TIME, "-f", "%M", "-o", report, *cmd], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    with open(report) as f:
        return status, int(f.read().split()[-1])


def check_memory(travok, tmp):
    """Peak memory does not grow with the number of records: a million
    one-millisecond records take no more than a hundred thousand."""
    peaks = []
    for n in (100000, 1000000):
        path = os.path.join(tmp, "many.txt")
        with open(path, "w") as f:
            f.write(HEADER)
            for _ in range(n // 1000):
                f.write("[0,0.001,1,0,0] r\n" * 1000)
        status, peak = peak_kib([travok, "-r", "10", "-m", "10", "-f", path], tmp)
        if status != 0:
            return ["%d records: status %d" % (n, status)]
        peaks.append(peak)
    print("peak memory: %d KiB for 100000 records, %d KiB for 1000000" % tuple(peaks))
    if peaks[1] - peaks[0] > 1024:
        return ["peak memory grew from %d KiB to %d KiB" % (peaks[0], peaks[1])]
    return []


def main():
    travok = sys.argv[1]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, data, status, last, records, *options in CASES:
            problems = check_case(travok, tmp, name, data, status, last, records, *options)
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
        # An instrumented build's memory follows its sanitizer's bookkeeping.
        problems = check_memory(travok, tmp) if "--no-memory" not in sys.argv else []
        if problems:
            failed += 1
            print("FAIL memory: %s" % "; ".join(problems))
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
