#!/usr/bin/env python3
"""travok-design end to end: the built programs on the examples.

    cli.py TRAVOK_DESIGN TRAVOK TRAVOK_CHECK SOURCE_DIR

- The magnet cycle's description designs, converts and checks in one
  command; travok converts the file it wrote to the same record lines, and
  travok-check passes both the file and those lines; its records are the
  ones tests/design/magnet_reference.py works out by hand, number for number.
- The README's example designs and checks too, and draws its plot.
- The README's example gives the record counts the README documents, in all
  and of its s-curve.
- --interval=L cuts no record longer than 2047 fragments of L ms; a check
  that fails ends with status 1.
- The plot, read as gnuplot drew it (SVG): the panels' frames start and end
  at one x, every limit lies inside its frame, the record starts are
  marked, thinned to 30 px apart where denser; --from/--to restrict the
  plot's axis and the CSV's rows (records overlapping the window), and are
  refused (status 2) when they are no window.
- A refused description writes nothing: an existing output stays as it was;
  its message names the line of the key that decides it.
- A run's files are written all or none: one that cannot be written (no
  directory, no gnuplot, a file-size limit, a picture cut short), a check
  that fails or an interruption leaves none, and no temporary file.
- The plot as PNG, SVG or PDF, its title the description's name as written.
- Usage errors end with status 2, input errors with 1.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def records(text):
    """(t_min, t_max, C, B, A) of each record line of a polynomial file."""
    out = []
    for line in text.splitlines()[3:]:
        m = re.match(r"\[([^\]]*)\]", line)
        if m:
            out.append(tuple(float(x) for x in m.group(1).split(",")))
    return out


def svg_frames(svg):
    """(left, top, right, bottom) of each panel's frame, in drawing order."""
    out = []
    for m in re.finditer(r"d='M([\d.]+),([\d.]+) L\1,([\d.]+) L([\d.]+),\3 L\4,\2 L\1,\2 Z", svg):
        frame = (float(m.group(1)), float(m.group(2)), float(m.group(4)), float(m.group(3)))
        if frame not in out:
            out.append(frame)
    return out


def svg_lines(svg, rgb, pattern):
    """The paths drawn in colour rgb (gnuplot's 'rgb(r, g, b)' text), as lists
    of (x, y) points."""
    paths = []
    for m in re.finditer(r"<path stroke='rgb\(\s*%d,\s*%d,\s*%d\)'%s\s+d='([^']*)'" % (rgb + (pattern,)),
                         svg):
        paths.append([(float(x), float(y)) for x, y in re.findall(r"([\d.]+),([\d.]+)", m.group(1))])
    return paths


def svg_ticks(svg):
    """The x positions and texts of the tick labels under the frames."""
    return [(float(x), text.strip()) for x, text in re.findall(
        r'translate\(([\d.]+),[\d.]+\)" stroke="none" fill="black" font-family="sans" '
        r'font-size="10.00"  text-anchor="middle">\s*<text><tspan font-family="sans" >([^<]*)<', svg)]


def check_plot(svg, starts, start, end, what):
    """The frames aligned, the limits inside them, the record starts (times)
    marked inside (start, end) and thinned to 30 px apart where denser."""
    frames = svg_frames(svg)
    check(len(frames) >= 3 and len({(f[0], f[2]) for f in frames}) == 1,
          "%s: the frames do not line up: %s" % (what, frames))
    if not frames:
        return
    for left, top, right, bottom in frames:
        # (A titled line's path starts with its sample in the key.)
        limits = [inner[0][1] for inner in
                  ([(x, y) for x, y in path if left <= x <= right and top <= y <= bottom]
                   for path in svg_lines(svg, (208, 64, 42), " stroke-dasharray='[^']*'"))
                  if inner]
        check(len(limits) == 2 and all(top + 0.5 < y < bottom - 0.5 for y in limits),
              "%s: limits at %s, the frame from %g to %g" % (what, limits, top, bottom))
    left, _, right, _ = frames[0]
    px = (right - left) / (end - start)
    marks = svg_lines(svg, (232, 200, 144), "")
    xs = sorted(x for x, _ in (marks[0] if marks else []))[::2]
    inside = [left + (t - start) * px for t in starts if start < t < end]
    check(all(b - a >= 30 - 0.02 for a, b in zip(xs, xs[1:])), "%s: marks closer than 30 px"
          % what)
    check(all(min(abs(x - s) for s in inside) < 0.02 for x in xs),
          "%s: a mark where no record starts" % what)
    check(all(min([abs(x - s) for x in xs] or [1e9]) < 30 for s in inside),
          "%s: a record start farther than 30 px from every mark" % what)
    return xs


def main():
    design, travok, travok_check, src = sys.argv[1:5]
    tmp = tempfile.mkdtemp()
    try:
        magnet = os.path.join(src, "examples", "magnet_ramp.toml")
        poly, rec = os.path.join(tmp, "magnet.txt"), os.path.join(tmp, "magnet.rec")
        csv, report = os.path.join(tmp, "magnet.csv"), os.path.join(tmp, "magnet.report")
        r = run([design, magnet, "-o", poly, "--convert=" + rec, "--csv=" + csv,
                 "--report=" + report])
        check(r.returncode == 0, "magnet: status %d, %s" % (r.returncode, r.stderr))
        check(re.search(r"checked 57 records, 38768 fragments: .*; ok$", r.stdout.strip()),
              "magnet: the check's summary: %r" % r.stdout)
        check(r.stderr == "", "magnet: nothing on stderr with --report: %r" % r.stderr)
        text = open(poly).read()
        # travok itself converts the file to the very lines --convert wrote.
        t = run([travok, "-f", poly])
        check(t.returncode == 0, "travok on the design: %d" % t.returncode)
        check(t.stdout == open(rec).read(), "travok's record lines differ from --convert's")
        for args in ([poly], ["--records", rec, poly]):
            c = run([travok_check] + args)
            check(c.returncode == 0 and c.stdout.rstrip().endswith("; ok"),
                  "travok-check %s: %d %s" % (args, c.returncode, c.stdout[-200:]))
        script = run([sys.executable, os.path.join(src, "tests", "design", "magnet_reference.py")])
        ours, theirs = records(text), records(script.stdout)
        check(len(ours) == len(theirs) == 57, "magnet: %d records, the script %d"
              % (len(ours), len(theirs)))
        for k, (a, b) in enumerate(zip(ours, theirs)):
            if any(abs(x - y) > 1e-9 * max(1.0, abs(y)) for x, y in zip(a, b)):
                check(False, "magnet record %d: %s, the script %s" % (k, a, b))
                break
        check(text.splitlines()[:2] == ["Lower bound : -100", "Upper bound : 100"],
              "magnet: the header")
        rows = open(csv).read().splitlines()
        check(len(rows) == 58 and rows[0].startswith("t_min,t_max,C,B,A,word"),
              "magnet: %d csv rows" % len(rows))
        rep = open(report).read()
        check("Total: 1240 s, 57 records" in rep, "magnet: the report's total: %s"
              % rep[-300:])
        # Without -o the same file on standard output.
        s = run([design, "-q", magnet])
        check(s.returncode == 0 and s.stdout == text and s.stderr == "",
              "the file on stdout differs from -o's")

        # The README's example: designed, converted, checked, drawn.
        example = os.path.join(src, "examples", "ramp_design.toml")
        out = os.path.join(tmp, "ramp.txt")
        args = [design, "-q", example, "-o", out, "--convert=" + os.path.join(tmp, "ramp.rec"),
                "--interval=8", "--check-tolerance=1e-3"]
        if shutil.which("gnuplot"):
            args.append("--plot=" + os.path.join(tmp, "ramp.svg"))
        r = run(args)
        check(r.returncode == 0 and r.stdout.rstrip().endswith("; ok"),
              "example: %d %s %s" % (r.returncode, r.stdout, r.stderr))
        if shutil.which("gnuplot"):
            svg = open(os.path.join(tmp, "ramp.svg")).read()
            check("<svg" in svg and "voltage" in svg, "example: the plot")
            recs = records(open(out).read())
            marks = check_plot(svg, [rec[0] for rec in recs[1:]], 0, recs[-1][1], "example")
            # The ramp's and the table's joins stand apart: each marked.
            check(marks is not None and len(marks) < len(recs) - 1, "example: no mark thinned")

        # A window of the magnet cycle: the records overlapping [120, 200]
        # (those ending at 120 and starting at 200 too) in the CSV; the plot's
        # axis from 120 to 200 with the starts inside it marked; the file and
        # the report whole.
        magnet_recs = records(text)
        wcsv, wsvg = os.path.join(tmp, "w.csv"), os.path.join(tmp, "w.svg")
        args = [design, magnet, "--from=120", "--to=200", "--csv=" + wcsv]
        if shutil.which("gnuplot"):
            args.append("--plot=" + wsvg)
        r = run(args)
        check(r.returncode == 0 and r.stdout == text and "Total: 1240 s, 57 records" in r.stderr,
              "window: status %d, the file or the report not whole" % r.returncode)
        rows = [line.split(",") for line in open(wcsv).read().splitlines()]
        check(rows[0][:6] == ["t_min", "t_max", "C", "B", "A", "word"] and
              [(float(x[0]), float(x[1])) for x in rows[1:]] ==
              [rec[:2] for rec in magnet_recs if rec[1] >= 120 and rec[0] <= 200],
              "window: the CSV's rows %s" % [x[:2] for x in rows[1:]])
        if shutil.which("gnuplot"):
            svg = open(wsvg).read()
            ticks = svg_ticks(svg)
            frames = svg_frames(svg)
            check(frames and ("120" in [t for x, t in ticks if abs(x - frames[0][0]) < 0.01]) and
                  ("200" in [t for x, t in ticks if abs(x - frames[0][2]) < 0.01]),
                  "window: the axis is not from 120 to 200: %s" % ticks[:12])
            marks = check_plot(svg, [rec[0] for rec in magnet_recs[1:]], 120, 200, "window")
            check(marks is not None and len(marks) == len(
                [rec for rec in magnet_recs[1:] if 120 < rec[0] < 200]), "window: marks %s" % marks)
        # A window that holds no record: the CSV's header, an empty axis.
        args = [design, "-q", magnet, "--from=2000", "--to=3000", "--csv=" + wcsv]
        if shutil.which("gnuplot"):
            args.append("--plot=" + wsvg)
        r = run(args)
        check(r.returncode == 0 and open(wcsv).read().count("\n") == 1,
              "empty window: status %d, %r" % (r.returncode, open(wcsv).read()[-200:]))
        if shutil.which("gnuplot"):
            ticks = svg_ticks(open(wsvg).read())
            check(ticks and ticks[0][1] == "2000", "empty window: the axis %s" % ticks[:3])
        # The counts the README documents for the example: the records of
        # its command's check, and the s-curve's pieces in its report.
        readme = open(os.path.join(src, "README.md")).read()
        documented = int(re.search(r"ramp\.rec: checked (\d+) records", readme).group(1))
        row = re.search(r"^ *\d+ (s-curve-\d+) +s-curve +\S+ +\S+ +\S+ +\S+ +(\d+) ", readme,
                        re.M)
        # (Its command converts: the design is made for travok's defaults.)
        made = os.path.join(tmp, "documented.txt")
        r = run([design, "-q", example, "-o", made,
                 "--convert=" + os.path.join(tmp, "documented.rec")])
        words = [line.split()[-1] for line in open(made).read().splitlines()[3:]]
        check(len(words) == documented, "example: %d records, the README %d"
              % (len(words), documented))
        check(row and sum(w.startswith(row.group(1) + ".") for w in words) == int(row.group(2)),
              "example: the s-curve's pieces differ from the README's")
        # The s-curve's count as its construction gives it: 100 -> 20 A in
        # 3.5 s, k = 12 * 80 / 3.5^3 = 22.39 A/s^3; a piece of h = 32 ms (the
        # longest, a fragment) is off the s-curve by at most k h^3 / (72
        # sqrt 3) = 5.9e-6 A between its ends, within 1e-5: an opening and a
        # closing pair of 32 ms (two pieces each) and 3500 - 64 ms between in
        # pieces of 32 or 31 ms, ceil(3436 / 32) = 108 of them.
        h = 32
        k = 12 * 80 / 3.5 ** 3
        check(k * (h / 1000) ** 3 / (72 * 3 ** 0.5) < 1e-5, "example: h = 32 ms is not within")
        # (Designed for no converter: made for one, the s-curve's pieces
        # are shorter, within the tolerance less the conversion's allowance.)
        r = run([design, "-q", example])
        plain = [line.split()[-1] for line in r.stdout.splitlines()[3:]]
        check(sum(w.startswith("s-curve-6.") for w in plain) == 2 + -(-(3500 - 2 * h) // h) + 2,
              "example: the s-curve's count is not the construction's 112")
        check("the s-curve in 112 pieces" in readme, "the README's count of the plain s-curve")

        # A 20 s plateau with 1 ms fragments: records of 2047 ms and the
        # rest, which travok converts and the check passes.
        flat = os.path.join(tmp, "flat.toml")
        with open(flat, "w") as f:
            f.write('bounds = [-1.0, 1.0]\n[[segment]]\nkind = "plateau"\nduration = 20.0\n')
        r = run([design, "-q", flat, "-o", os.path.join(tmp, "flat.txt"),
                 "--convert=" + os.path.join(tmp, "flat.rec"), "--interval=1"])
        ends = [rec[1] for rec in records(open(os.path.join(tmp, "flat.txt")).read())]
        check(r.returncode == 0 and ends == [min(2047 * k, 20000) / 1000 for k in range(1, 11)],
              "--interval=1: status %d, records ending at %s" % (r.returncode, ends))
        # A check that fails: the example's deviation (8e-6) is beyond 1e-9.
        r = run([design, "-q", example, "-o", os.path.join(tmp, "strict.txt"),
                 "--convert=" + os.path.join(tmp, "strict.rec"), "--check-tolerance=1e-9"])
        check(r.returncode == 1 and not r.stdout.rstrip().endswith("; ok"),
              "a failed check: status %d, %r" % (r.returncode, r.stdout[-200:]))

        # Refused: the error names the place; the existing file is kept and
        # no other file is left behind.
        bad = os.path.join(tmp, "bad.toml")
        with open(bad, "w") as f:
            f.write('bounds = [0.0, 10.0]\n[limits]\nacceleration = 1.0\n'
                    '[[segment]]\nkind = "ramp"\nto = 12.0\n')
        with open(out, "w") as f:
            f.write("old\n")
        before = sorted(os.listdir(tmp))
        r = run([design, bad, "-o", out, "--csv=" + os.path.join(tmp, "bad.csv")])
        check(r.returncode == 1, "refused: status %d" % r.returncode)
        check(re.match(r"travok-design: .*bad\.toml:6: segment 1 \(ramp-1, ramp\): the target itself, "
                       r"'to' = 12 unit, is beyond the upper bound 10 unit\n$", r.stderr),
              "refused: %r" % r.stderr)
        check(open(out).read() == "old\n", "refused: the existing file changed")
        check(sorted(os.listdir(tmp)) == before, "refused: files left: %s"
              % (set(os.listdir(tmp)) - set(before)))

        # "-" is standard input, named <stdin>: the same file, converted and
        # checked; the report and a refusal name it.
        with open(magnet) as f:
            r = run([design, "-", "-o", poly, "--convert=" + rec], stdin=f)
        check(r.returncode == 0 and r.stdout.rstrip().endswith("; ok") and
              open(poly).read() == text and r.stderr.startswith("<stdin>: 29 segments, 57 "
                                                                "records"),
              "from stdin: %d %r %r" % (r.returncode, r.stdout, r.stderr[:200]))
        with open(bad) as f:
            r = run([design, "-", "-o", out], stdin=f)
        # (Line 6: the ramp's 'to'.)
        check(r.returncode == 1 and r.stderr.startswith("travok-design: <stdin>:6: segment 1 "
                                                        "(ramp-1, ramp): the target itself"),
              "refused from stdin: %d %r" % (r.returncode, r.stderr))
        # A run's files all or none. Each case starts from an existing
        # polynomial file and no other: afterwards the file is as it was,
        # and nothing else is there, no temporary file either.
        work = os.path.join(tmp, "all")
        os.mkdir(work)
        empty = os.path.join(tmp, "empty")
        os.mkdir(empty)
        target = os.path.join(work, "b.txt")
        others = ["--csv=" + os.path.join(work, "b.csv"), "--report=" + os.path.join(work, "b.rep")]
        fake = os.path.join(tmp, "fake")
        os.mkdir(fake)
        with open(os.path.join(fake, "gnuplot"), "w") as f:
            # A gnuplot that reads its script and hangs on, its pid noted.
            f.write("#!/bin/sh\necho $$ > %s/gnuplot.pid\ncat > /dev/null\nexec sleep 60\n"
                    % tmp)
        os.chmod(os.path.join(fake, "gnuplot"), 0o755)

        def limited(size):
            return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

        cases = [
            ("a plot in no directory", ["--plot=" + os.path.join(tmp, "no", "x.png")], {}),
            ("a plot without gnuplot", ["--plot=" + os.path.join(work, "b.png")],
             {"env": dict(os.environ, PATH=empty)}),
            ("records in no directory", ["--convert=" + os.path.join(tmp, "no", "b.rec")], {}),
            ("a check that fails", ["--convert=" + os.path.join(work, "b.rec"),
                                    "--check-tolerance=1e-9"], {}),
            ("a file-size limit", [], {"preexec_fn": limited(8 * 1024)}),
            # The file and the report fit, the picture (85 KB) does not:
            # gnuplot ends with 0 all the same, the picture cut short.
            ("a picture cut short", ["--plot=" + os.path.join(work, "b.png")],
             {"preexec_fn": limited(48 * 1024)}),
        ]

        def clean():
            for n in os.listdir(work):
                os.unlink(os.path.join(work, n))
            with open(target, "w") as f:
                f.write("old\n")

        for what, extra, how in cases:
            clean()
            texts = others if what != "a picture cut short" else others[1:]
            r = run([design, example, "-q", "-o", target, *texts, *extra], **how)
            check(r.returncode == 1 and r.stderr.startswith("travok-design: ") and
                  r.stdout == "" or what == "a check that fails", "%s: %d %r" % (what, r.returncode,
                                                                                r.stderr))
            check(open(target).read() == "old\n" and os.listdir(work) == ["b.txt"],
                  "%s: written: %s" % (what, os.listdir(work)))
        check("File too large" in run([design, example, "-q", "-o", target], preexec_fn=limited(
            8 * 1024)).stderr, "a file-size limit: not named")
        # Interrupted while gnuplot draws: every temporary file removed, the
        # run ended by the signal.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            clean()
            pid_file = os.path.join(tmp, "gnuplot.pid")
            if os.path.exists(pid_file):
                os.unlink(pid_file)
            p = subprocess.Popen([design, example, "-q", "-o", target, *others,
                                  "--plot=" + os.path.join(work, "b.png")],
                                 env=dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"]),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                                     (signal.SIGINT, signal.SIGHUP)])
            for _ in range(1000):
                if os.path.exists(pid_file) or p.poll() is not None:
                    break
                time.sleep(0.01)
            drawing = sorted(os.listdir(work))
            p.send_signal(sig)
            status = p.wait(timeout=60)
            try:
                with open(pid_file) as f:
                    os.kill(int(f.read()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
            check(len(drawing) == 5 and status == -sig and os.listdir(work) == ["b.txt"] and
                  open(target).read() == "old\n", "interrupted by %s: %s, %d, then %s"
                  % (sig.name, drawing, status, os.listdir(work)))

        # The plot as PDF too; the description's name in the title as
        # written, a quote and a backslash included.
        if shutil.which("gnuplot"):
            odd = os.path.join(tmp, "it's a \\ ramp.toml")
            shutil.copy(example, odd)
            for name in ("b.pdf", "b.svg"):
                picture = os.path.join(work, name)
                r = run([design, odd, "-q", "--plot=" + picture])
                with open(picture, "rb") as f:
                    data = f.read()
                check(r.returncode == 0, "plot %s: %d %s" % (name, r.returncode, r.stderr))
                if name.endswith(".pdf"):
                    check(data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF"),
                          "plot PDF: %r" % data[:16])
                else:
                    titles = [t.replace("&apos;", "'") for t in
                              re.findall(r"<text>([^<]*)</text>", data.decode())]
                    check(odd in titles, "the title as written: %s" % titles[:3])

        # Usage errors (2) and input errors (1).
        for args, status in [
            (["--bogus", magnet], 2),
            ([magnet, "--convert=x.rec"], 2),
            ([magnet, "-o", out, "--truncate"], 2),
            ([magnet, "--plot=x.jpg"], 2),
            ([magnet, "-o", out, "--convert=r", "--interval=5"], 2),
            ([magnet, "--csv=" + wcsv, "--from=x"], 2),
            ([magnet, "--csv=" + wcsv, "--from=-1"], 2),
            ([magnet, "--csv=" + wcsv, "--to=inf"], 2),
            ([magnet, "--csv=" + wcsv, "--to=nan"], 2),
            ([magnet, "--csv=" + wcsv, "--from=5", "--to=5"], 2),
            ([magnet, "--csv=" + wcsv, "--from=1240"], 2),
            ([magnet, "--from=10"], 2),
            ([], 2),
            ([magnet, magnet], 2),
            ([os.path.join(tmp, "missing.toml")], 1),
            ([magnet, "-o", os.path.join(tmp, "no", "such", "dir.txt")], 1),
        ]:
            r = run([design] + args)
            check(r.returncode == status, "%s: status %d, not %d" % (args, r.returncode, status))
            check(r.stderr.startswith("travok-design: "), "%s: %r" % (args, r.stderr))
        v = run([design, "--version"])
        version = run([travok, "--version"]).stdout.split()[-1]
        check(v.returncode == 0 and v.stdout == "travok-design (travok) %s\n" % version,
              "--version: %r" % v.stdout)
        h = run([design, "--help"])
        check(h.returncode == 0 and h.stdout.startswith("Usage: travok-design"), "--help")
    finally:
        shutil.rmtree(tmp)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
