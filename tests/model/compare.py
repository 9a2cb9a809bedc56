#!/usr/bin/env python3
"""Byte-for-byte comparison of the travok binary with the Python model.

    python3 compare.py --travok PATH [--cases N] [--seed S] [--keep DIR]
                       [--engine-driver PATH] [--engine-cases N]

Generates random cases (gen_cases.py), runs the binary and the model on
each with the same argument list (argv[0] is PATH as given, for both),
and compares stdout, stderr and the exit status.  With --engine-driver
it also compares the model's --engine-dump mode with that driver on
random engine settings.  Ends with "N passed, M failed"; exit status 0
only when nothing failed.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_cases  # noqa: E402
import travok_model as model  # noqa: E402


def first_diff(a, b):
    """(line number, line of a, line of b) of the first differing line."""
    la = a.split(b'\n')
    lb = b.split(b'\n')
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b'<missing>'
        y = lb[i] if i < len(lb) else b'<missing>'
        if x != y:
            return i + 1, x, y
    return None


def report(label, args, real, mine):
    """Prints the mismatch of one case; real/mine are (status, out, err)."""
    print('MISMATCH %s: args %s' % (label, ' '.join(repr(a) for a in args)))
    if real[0] != mine[0]:
        print('  exit status: binary %s, model %s' % (real[0], mine[0]))
    for k, name in ((1, 'stdout'), (2, 'stderr')):
        if real[k] != mine[k]:
            n, x, y = first_diff(real[k], mine[k])
            print('  %s line %d:\n    binary: %r\n    model:  %r'
                  % (name, n, x, y))


def run_binary(argv, argv0, cwd):
    try:
        p = subprocess.run(argv, executable=argv0, cwd=cwd,
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return 'timeout', b'', b''
    except OSError as ex:
        return 'cannot run: %s' % ex, b'', b''


def run_model_in(cwd, args):
    old = os.getcwd()
    os.chdir(cwd)
    try:
        status, out = model.run(args)
    finally:
        os.chdir(old)
    return status, bytes(out.out), bytes(out.err)


def snapshot(path, root):
    """A private copy of an executable, so that a rebuild during the run
    does not disturb it; it is still started with argv[0] = path."""
    copy = os.path.join(root, '.exe_' + os.path.basename(path))
    shutil.copy2(path, copy)
    return copy


def tally(counts, name, args, real, mine):
    """Counts a case as passed or failed; reports a failure."""
    if real == mine:
        counts[0] += 1
    else:
        counts[1] += 1
        report(name, args, real, mine)


def compare_cli(binary, n, seed, root):
    exe = snapshot(binary, root)
    r = random.Random(seed)
    counts = [0, 0]
    for i in range(n):
        files, args = gen_cases.gen_case(r)
        d = os.path.join(root, 'case_%04d' % i)
        gen_cases.write_case(d, files, args)
        real = run_binary([binary] + args, exe, d)
        mine = run_model_in(d, ['--argv0', binary] + args)
        tally(counts, 'case_%04d' % i, args, real, mine)
    return counts[0], counts[1]


def compare_engine(driver, n, seed, root):
    exe = snapshot(driver, root)
    r = random.Random(seed + 7919)
    counts = [0, 0]
    for i in range(n):
        args = gen_cases.gen_engine_case(r)
        real = run_binary([driver] + args, exe, None)
        status, out = model.run(['--engine-dump'] + args)
        tally(counts, 'engine_%04d' % i, args, real, (status, bytes(out.out), bytes(out.err)))
    return counts[0], counts[1]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--travok', required=True)
    ap.add_argument('--cases', type=int, default=200)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--keep', help='directory to keep the cases in')
    ap.add_argument('--engine-driver')
    ap.add_argument('--engine-cases', type=int)
    a = ap.parse_args()
    if a.keep:
        root = a.keep
        os.makedirs(root, exist_ok=True)
    else:
        root = tempfile.mkdtemp(prefix='travok_cmp_')
    try:
        passed, failed = compare_cli(a.travok, a.cases, a.seed, root)
        if a.engine_driver:
            n = a.engine_cases if a.engine_cases is not None else a.cases
            p2, f2 = compare_engine(a.engine_driver, n, a.seed, root)
            passed += p2
            failed += f2
    finally:
        if not a.keep:
            shutil.rmtree(root, ignore_errors=True)
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
