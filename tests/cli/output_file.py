#!/usr/bin/env python3
"""travok --output and --summary: the record lines' file appears whole or not
at all, and the short report says what was converted and how well.

    output_file.py TRAVOK TRAVOK_CHECK EXAMPLE_FILE GEN_RAMPS

GEN_RAMPS: bench/gen_ramps.py, which writes a file whose record lines fill
a few hundred kilobytes. Ends with "N passed, M failed".
"""

import csv
import os
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import Suite, write_file  # noqa: E402  (beside this file)

HEADER = "Lower bound : -10\nUpper bound : 10\nw\n"
GOOD = HEADER + "[0,0.05,0,0,2000] rise\n[0.05,0.1,5,0,0] flat\n"
# The second record reaches 50 beyond the bounds of 10: refused.
REFUSED = HEADER + "[0,0.05,0,0,2000] rise\n[0,0.001,50,0,0] beyond\n"
# Text that is not a record after the first: the rest would be lost.
BROKEN = HEADER + "[0,0.05,0,0,2000] rise\n(0,0.001,0,0,0) odd\n[0,0.001,0,0,0] w\n"
OLD = "what was there before\n"


def run(cmd, cwd, limit_bytes=None):
    def limit():
        if limit_bytes is not None:
            # A file may grow to this size (ulimit -f); a write beyond
            # raises SIGXFSZ, which the programs take for what it is, a
            # full disk: the write fails with EFBIG.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       preexec_fn=limit)
    return p.returncode, p.stdout, p.stderr.decode()


def main():
    travok, check, example, gen_ramps = (os.path.abspath(a) for a in sys.argv[1:5])
    suite = Suite(width=600)
    expect = suite.expect

    with tempfile.TemporaryDirectory() as tmp:
        def write(name, text):
            return write_file(tmp, name, text)

        def leftovers():
            return [n for n in os.listdir(tmp) if n.startswith(".")]

        good, refused, broken = (write(n, t) for n, t in
                                 (("good.txt", GOOD), ("refused.txt", REFUSED),
                                  ("broken.txt", BROKEN)))
        out = os.path.join(tmp, "out.rec")
        big = os.path.join(tmp, "big.txt")
        subprocess.run([sys.executable, gen_ramps, "300", "-o", big], check=True,
                       stderr=subprocess.DEVNULL)

        # A whole conversion: the file holds what standard output would, and
        # standard error is the same trace.
        plain = run([travok, "-f", good], tmp)
        got = run([travok, "--output=" + out, "-f", good], tmp)
        with open(out, "rb") as f:
            expect("whole: the file holds the record lines", f.read() == plain[1], got)
        expect("whole: nothing on standard output, the same trace, status 0",
               got == (0, b"", plain[2]), got)
        mode = os.stat(out).st_mode & 0o777
        mask = os.umask(0)
        os.umask(mask)
        expect("whole: a new file's mode", mode == 0o666 & ~mask, oct(mode))
        got = run([travok, "--output", out, "-d", "-f", good], tmp)
        expect("whole: --output FILE, and the file replaced",
               got[0] == 0 and open(out, "rb").read() == run([travok, "-d", "-f", good], tmp)[1])

        # Anything that stops the conversion leaves the file as it was, or
        # absent, and no temporary file.
        stops = [("a refused record", refused, None), ("text that is not a record", broken, None),
                 ("a full disk", big, 64 * 1024), ("a missing input", "absent.txt", None)]
        for what, src, limit in stops:
            for existing in (False, True):
                if existing:
                    write("out.rec", OLD)
                elif os.path.exists(out):
                    os.unlink(out)
                status, stdout, err = run([travok, "--output=" + out, "-f", src], tmp, limit)
                label = "%s, %s" % (what, "existing file" if existing else "no file")
                kept = open(out).read() == OLD if existing else not os.path.exists(out)
                expect(label + ": the file as it was", kept, err)
                said = ("travok: cannot write %s: File too large\n" % out if limit is not None
                        else "travok: %s not written: the conversion did not finish\n" % out)
                expect(label + ": status 1, said", status == 1 and stdout == b"" and
                       err.endswith(said) and err.count(out) == 1, err)
                expect(label + ": no temporary file left", leftovers() == [], leftovers())

        # A directory that cannot take the file: nothing converted, said in
        # the one form of every write failure, with --summary in its block.
        nowhere = os.path.join(tmp, "no", "x.rec")
        status, _, err = run([travok, "--output=" + nowhere, "-f", good], tmp)
        expect("no such directory", status == 1 and err ==
               "travok: cannot write %s: No such file or directory\n" % nowhere, err)
        status, _, err = run([travok, "--summary", "--output=" + nowhere, "-f", good], tmp)
        expect("no such directory, --summary", status == 1 and err ==
               "travok: %s: 0 records, 0 fragments converted\noutcome: stopped: cannot write %s: "
               "No such file or directory; %s not written\n" % (good, nowhere, nowhere), err)
        status, _, err = run([travok, "--summary", "--output=" + out, "-f", big], tmp, 64 * 1024)
        expect("a full disk, --summary", status == 1 and err.endswith(
            "outcome: stopped: cannot write %s: File too large; %s not written\n" % (out, out)),
            err)
        # A link is followed: the file it leads to is replaced, the link stays.
        target = write("target.rec", OLD)
        link = os.path.join(tmp, "link.rec")
        os.symlink("target.rec", link)
        status, _, _ = run([travok, "--output=" + link, "-f", good], tmp)
        expect("through a link", status == 0 and os.path.islink(link) and
               open(target, "rb").read() == plain[1])
        # A link that leads nowhere yet: the file is made where it leads.
        os.symlink("made.rec", os.path.join(tmp, "dangling.rec"))
        status, _, _ = run([travok, "--output=" + os.path.join(tmp, "dangling.rec"), "-f", good],
                           tmp)
        expect("through a link to no file yet", status == 0 and
               open(os.path.join(tmp, "made.rec"), "rb").read() == plain[1] and
               os.path.islink(os.path.join(tmp, "dangling.rec")))
        # What is no regular file is not replaced by one, nor written part
        # by part: refused before anything is converted.
        fifo = os.path.join(tmp, "pipe")
        os.mkfifo(fifo)
        os.symlink("pipe", os.path.join(tmp, "to-pipe"))
        for what, target in (("a pipe", fifo), ("a link to a pipe", os.path.join(tmp, "to-pipe")),
                             ("a directory", tmp)):
            status, stdout, err = run([travok, "--output=" + target, "-f", good], tmp)
            expect(what + " refused", status == 1 and stdout == b"" and
                   err == "travok: cannot write %s: not a regular file (a file is written whole or not "
                   "at all; a pipe or a device takes standard output)\n" % target, err)
        expect("the pipe stays a pipe", stat.S_ISFIFO(os.lstat(fifo).st_mode))
        # The short options stay as they were: -o is an unknown option, --output
        # without its file a missing argument.
        expect("-o stays unknown", run([travok, "-o", out, "-f", good], tmp)[0] == 2)
        status, _, err = run([travok, "-f", good, "--output"], tmp)
        expect("--output without its file", status == 2 and
               "option '--output' requires an argument" in err, err)
        status, _, err = run([travok, "--output=", "-f", good], tmp)
        expect("--output with an empty name", status == 1 and err.startswith("wrong output file: \n"),
               err)

        # travok-check's files, each whole or not at all: a check that stops
        # (text that is not a record, record lines that end early) or a
        # write that fails (a full disk, for gnuplot too, which ends with
        # status 0 all the same) leaves none, an existing one as it was, and
        # no temporary file.
        good_lines = write("good.rec", run([travok, "-f", good], tmp)[1].decode())
        short_lines = write("short.rec", "".join(open(good_lines).readlines()[:-1]))
        for option, name, full_disk in [("--csv", "frag.csv", (big, 64 * 1024)),
                                        ("--steps", "steps.csv", (good, 64 * 1024)),
                                        ("--plot", "plot.png", (example, 20000)),
                                        ("--plot", "plot.svg", (example, 20000))]:
            target = os.path.join(tmp, name)
            stops = [("text that is not a record", [broken], None),
                     ("record lines that end early", ["--records", short_lines, good], None),
                     ("a full disk", [full_disk[0]], full_disk[1])]
            for what, args, limit in stops:
                for existing in (False, True):
                    if existing:
                        write(name, OLD)
                    elif os.path.exists(target):
                        os.unlink(target)
                    status, _, err = run([check, option + "=" + target, *args], tmp, limit)
                    label = "travok-check %s, %s, %s" % (option, what, "existing file" if existing
                                                         else "no file")
                    kept = open(target).read() == OLD if existing else not os.path.exists(target)
                    expect(label + ": the file as it was", kept, err)
                    said = ("travok-check: %s not written: the check did not finish\n" % target
                            if limit is None
                            else "travok-check: gnuplot could not draw %s\n" % target
                            if option == "--plot"
                            else "travok-check: cannot write %s: File too large\n" % target)
                    expect(label + ": status 1, said", status == 1 and err.endswith(said), err)
                    expect(label + ": no temporary file left", leftovers() == [], leftovers())
            # A check that goes through writes the file, also when what it
            # finds fails the check (a tolerance of 0) or when it reaches a
            # record that travok refuses.
            for args, want in (([good], 0), (["--tolerance", "0", good], 1), ([refused], 1)):
                write(name, OLD)
                status, _, err = run([check, option + "=" + target, *args], tmp)
                with open(target, "rb") as f:
                    head = f.read(8)
                expect("travok-check %s %s: written" % (option, " ".join(args[:-1])),
                       status == want and head != OLD.encode()[:8] and len(head) == 8
                       and leftovers() == [], err)

        # A run's files all or none: one that cannot be written (a full
        # disk for the step file, gnuplot missing for the plot) leaves the
        # others unwritten too, an existing one as it was.
        frag, steps_csv, plot = (os.path.join(tmp, n) for n in ("all.csv", "all-steps.csv",
                                                                 "all.svg"))
        empty = os.path.join(tmp, "empty")
        os.mkdir(empty)
        for what, args, limit, env in [
                ("the step file on a full disk", ["--csv=" + frag, "--steps=" + steps_csv],
                 64 * 1024, None),
                ("the plot without gnuplot", ["--csv=" + frag, "--steps=" + steps_csv,
                                              "--plot=" + plot], None, dict(os.environ, PATH=empty)),
                ("the plot in no directory", ["--csv=" + frag, "--plot=" + nowhere + ".svg"], None,
                 None)]:
            write("all.csv", OLD)
            for stale in (steps_csv, plot):
                if os.path.exists(stale):
                    os.unlink(stale)
            p = subprocess.run([check, *args, example], cwd=tmp, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env,
                               preexec_fn=lambda: limit is None or resource.setrlimit(
                                   resource.RLIMIT_FSIZE, (limit, limit)))
            expect("travok-check all or none, " + what, p.returncode == 1 and
                   open(frag).read() == OLD and not os.path.exists(steps_csv) and
                   not os.path.exists(plot) and leftovers() == [], p.stderr)

        # An interrupted run (SIGINT, SIGTERM, SIGHUP) removes its temporary
        # files and ends with the signal; an existing file stays as it was.
        # The polynomial file is a pipe, held open after its first record,
        # so that the signal comes while the files are open.
        fifo_in = os.path.join(tmp, "in.fifo")
        os.mkfifo(fifo_in)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for name, cmd in [("travok --output", [travok, "--output=" + out, "-f", fifo_in]),
                              ("travok-check", [check, "--csv=" + frag, "--steps=" + steps_csv,
                                                "--plot=" + plot, fifo_in])]:
                write("out.rec", OLD)
                write("all.csv", OLD)
                p = subprocess.Popen(cmd, cwd=tmp, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL,
                                     preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                                         (signal.SIGINT, signal.SIGHUP)])
                with open(fifo_in, "w") as w:
                    w.write(GOOD.split("[0.05")[0])
                    w.flush()
                    for _ in range(1000):
                        if leftovers() or p.poll() is not None:
                            break
                        time.sleep(0.01)
                    opened = leftovers() != []
                    p.send_signal(sig)
                    status = p.wait(timeout=60)
                expect("%s interrupted by %s" % (name, sig.name), opened and status == -sig and
                       leftovers() == [] and open(out).read() == OLD and
                       open(frag).read() == OLD, (opened, status, leftovers()))

        # --summary: nothing else on standard error. Its figures are the
        # largest deviation at any step, which the check's walk over every
        # step finds too, and its place on the file's time axis.
        for what, src, options in (("example", example, []), ("example, closest sets", example,
                                                               ["--minimax"]),
                                   ("example, 1 ms", example, ["-i", "1", "-z"])):
            status, stdout, err = run([travok, "--summary", *options, "-f", src], tmp)
            lines = err.splitlines()
            rows = os.path.join(tmp, "walk.csv")
            walk = run([check, "--exhaustive", "--csv", rows, *options, src],
                       tmp)[1].decode().splitlines()[-1]
            with open(rows) as f:
                frags = list(csv.DictReader(f))
            worst = max(frags, key=lambda r: float(r["max_abs_dev"]))
            dev = re.search(r"largest deviation (\S+) at line (\d+), t=(\S+);", walk)
            hand = re.search(r"largest hand-over (\S+);", walk).group(1)
            records = re.search(r"checked (\d+) records, (\d+) fragments", walk).groups()
            expect(what + ": the records", status == 0 and stdout == plain_of(travok, options, src,
                                                                                tmp) and
                   lines[0] == "travok: %s: %s records, %s fragments converted" % ((src,) + records),
                   err)
            m = re.fullmatch(r"largest deviation (\S+) \((\S+) ppm of the range 90.9\)\n  at line "
                             r"(\d+), fragment (\d+), t=(\S+) s", "\n".join(lines[1:3]))
            expect(what + ": the largest deviation", m and m.group(1) == dev.group(1) and
                   m.group(3) == dev.group(2) == worst["line"] and
                   m.group(4) == worst["fragment"] and
                   abs(float(m.group(5)) - float(worst["file_t_at_max"])) < 1e-6 and
                   abs(float(m.group(2)) - float(m.group(1)) / 90.9 * 1e6) < 1e-5, (lines, walk))
            expect(what + ": the hand-over, the timeline and the outcome", lines[3:] == [
                "largest hand-over " + hand, "timeline: as the file's: no gap, no overlap, "
                "every length whole milliseconds",
                "outcome: converted; record lines on standard output"], lines)
        # The generator plays records back to back, each for its length in
        # whole milliseconds: 0.1 s after the first record it starts the
        # second, which the file starts 0.1 s later (a gap), and plays its
        # 0.5 ms for 1 ms (a drift of +0.5 ms). It ends after 100 + 1 + 100
        # ms, at 0.201 s, 0.0995 s before the file's last t_max of 0.3005 s.
        # The summary says so as travok-check does, and the conversion still
        # went through.
        gapped = write("gapped.txt", HEADER + "[0,0.1,1,0,0] a\n[0.2,0.2005,1,0,0] b\n"
                                              "[0.2005,0.3005,1,0,0] c\n")
        timeline = ("timeline: 1 gap, 0 overlaps, 1 length not whole milliseconds (drift "
                    "+0.0005 s); the generator ends 0.0995 s before the file's last t_max")
        status, _, err = run([travok, "--summary", "-f", gapped], tmp)
        checked = run([check, gapped], tmp)[1].decode().splitlines()
        expect("summary of a timeline that is not the file's", status == 0 and
               err.splitlines()[-2:] == [timeline, "outcome: converted; record lines on standard "
                                         "output"] and timeline in checked, (err, checked))
        status, stdout, err = run([travok, "--summary", "--output=" + out, "-f", refused], tmp)
        expect("summary of a refusal", status == 1 and err.splitlines()[-1] ==
               "outcome: refused: line 5: Invalid polynome range (high): a value at a fragment "
               "end is beyond the largest magnitude, fragment 0, t=0, value 50; %s not written"
               % out, err)
        status, stdout, err = run([travok, "--summary", "-f", broken], tmp)
        expect("summary of input that stops", status == 1 and err.splitlines()[-1] ==
               "outcome: stopped: line 5: not a record: expected '[' to open a record: "
               "(0,0.001,0,0,0) odd", err)

    return suite.finish()


def plain_of(travok, options, src, tmp):
    return run([travok, *options, "-f", src], tmp)[1]


if __name__ == "__main__":
    sys.exit(main())
