#!/usr/bin/env python3
"""Random but realistic travok inputs, seeded and reproducible.

    python3 gen_cases.py --out DIR [--cases N] [--seed S]

writes DIR/case_NNNN/ with the polynomial file and args.json (the
argument list after the program name, run from inside the case
directory).  compare.py imports gen_case() and gen_engine_case().
"""

import argparse
import json
import os
import random

SIGNED_NAMES = ['SIGNED', 'sig', 'Sig', 'signed', 'SIGxyz']
UNSIGNED_NAMES = ['UNSIGNED', 'uns', 'unsure', 'Unsigned', 'UNS']
BAD_SIGN = ['si', 'foo', 'u', '']
GOOD_INTERVALS = ['1', '2', '4', '8', '16', '32', '4ms', ' 8', '+16', '032']
BAD_INTERVALS = ['3', '0', '64', '-4', 'x', '', '1000']
WORDS = ['w', 'ramp', 'flat', 'p1', 'x', 'segment_7', '#']


def fmt_num(r, x):
    k = r.random()
    if k < 0.45:
        return repr(x)
    if k < 0.65:
        return '%.6g' % x
    if k < 0.85:
        return '%.17g' % x
    if k < 0.95:
        return '%e' % x
    return '%.12E' % x


def _shape(r, V, unsigned, T):
    """Coefficients (A, B, C) of a curve on [0, T] that stays in the span,
    and whether C must be written exactly."""
    lo = 0.0 if unsigned else -0.95 * V
    hi = 0.95 * V

    def pick():
        return r.uniform(lo, hi)

    k = r.random()
    if k < 0.2:                                   # flat top
        return 0.0, 0.0, pick(), False
    if k < 0.5:                                   # ramp
        v0, v1 = pick(), pick()
        return 0.0, (v1 - v0) / T, v0, False
    if k < 0.85:                                  # parabola, vertex value vv
        tv = r.uniform(-0.2 * T, 1.2 * T)         # at tv, ends inside
        vv, ve = pick(), pick()
        d = max(abs(tv), abs(T - tv))
        A = (ve - vv) / (d * d)
        return A, -2.0 * A * tv, A * tv * tv + vv, False
    if k < 0.92:                                  # tiny coefficients
        return r.uniform(-1e-6, 1e-6), r.uniform(-1e-9, 1e-9), \
            abs(pick()) * 1e-9, False
    # value at a fragment boundary exactly at the limit
    return 0.0, 0.0, (V if r.random() < 0.5 else (0.0 if unsigned else -V)), \
        True


def _spike(r, rng, unsigned):
    """One 1 ms fragment whose first step nearly spans the 64-bit range
    and whose parabola comes back to its start value at the end: the
    step coefficient b sits at the top of the signed 64-bit span."""
    half = 0.5 if unsigned else 1.0
    x = r.choice([0.99997, 0.99999, 0.9999999, 1.0, 0.9999]) * half
    B = x * rng / (1e-6 * (1.0 - 1e-3))
    return 0.0, 0.001, -B / 0.001, B, (0.2 if unsigned else -0.3) * rng


def _record(r, V, unsigned, si, short, rng):
    """One record's text."""
    k = r.random()
    if k < 0.4:
        ms = r.randint(1, 40)
    elif k < 0.8:
        ms = r.randint(40, 400)
    elif k < 0.95:
        ms = r.randint(400, 900 if short else 3000)
        if short and r.random() < 0.15:
            ms = r.randint(2040, 4200)     # near the 2047-fragment limit
    elif k < 0.99:
        ms = r.choice([0.5, 1.5, 12.3, 75.5, 2.4999])     # odd lengths
    else:
        ms = r.choice([0.4, 0.0])                         # too short
    T = ms / 1000.0
    tmin = r.choice([0.0, 0.0, 0.0, round(r.uniform(0, 5), 3), 1.0,
                     -1e-13])
    if r.random() < 0.01:
        tmin = -0.001                                     # below zero
    tmax = tmin + T
    A, B, C, exact = _shape(r, V, unsigned, max(T, 1e-3))
    if r.random() < 0.025:         # leaves the span
        f = r.choice([1.5, 3.0, -2.0])
        A, B, C = A * f + 1.0, B * f, C * f + V * 0.5
    if r.random() < 0.01:
        C = float('nan')           # refused as an invalid parameter
    if r.random() < 0.015:
        tmin, tmax, A, B, C = _spike(r, rng, unsigned)
        exact = False
    if si:                         # microsecond-based units
        tmin, tmax, B, A = tmin * 1e6, tmax * 1e6, B / 1e6, A / 1e12
    nums = [fmt_num(r, x) for x in (tmin, tmax, C, B, A)]
    if exact:
        nums[2] = repr(C)
    sep = r.choice([',', ',', ',', ', ', ',\t'])
    if r.random() < 0.01:
        sep = ' ,'                 # blank before a comma: not a record
    return '[' + sep.join(nums) + ']'


def gen_case(r):
    """Returns (files: {name: bytes}, args: [str])."""
    # header
    U = r.choice([10.0, 10.0, 5.0, 1.0, 100.0, 0.25, 1000.0, 20.0, 10.5])
    unsigned = False
    args = []
    flags = []
    # options
    k = r.random()
    if k < 0.3:
        unsigned = True
        args += ['-t', r.choice(UNSIGNED_NAMES)]
    elif k < 0.45:
        args += ['-t', r.choice(SIGNED_NAMES)]
    elif k < 0.47:
        args += ['-t', r.choice(BAD_SIGN)]
    interval = 32
    k = r.random()
    if k < 0.5:
        iv = r.choice(GOOD_INTERVALS)
        interval = int(iv.strip().rstrip('ms').lstrip('+'))
        args += (['-i' + iv] if r.random() < 0.3 else ['-i', iv])
    elif k < 0.53:
        args += ['-i', r.choice(BAD_INTERVALS)]
    si = r.random() < 0.15
    for flag, p in (('s', 0.0), ('z', 0.3), ('n', 0.2), ('d', 0.3)):
        if (flag == 's' and si) or (flag != 's' and r.random() < p):
            flags.append(flag)
    r.shuffle(flags)
    if flags:
        if r.random() < 0.4:
            args.append('-' + ''.join(flags))
        else:
            args += ['-' + f for f in flags]
    maxv = abs(U) + abs(U) / 101.0
    rng = abs(U) + abs(U) / 100.0
    k = r.random()
    if k < 0.1:
        rng = r.choice([U * 1.02, 2 * U, U * 1.5, U * 1.5, U])
        args += ['-r', fmt_num(r, rng)]
    elif k < 0.12:
        args += ['-r', r.choice(['abc', '-1', '0', '1e-13', 'inf', 'nan'])]
        rng = abs(U) + abs(U) / 100.0
    k = r.random()
    if k < 0.1:
        maxv = r.choice([U, U * 0.5, rng])
        args += ['-m', fmt_num(r, maxv)]
    elif k < 0.12:
        args += ['-m', r.choice(['x', '-5', '0', str(2 * rng), '0x1p3'])]
    V = min(maxv, rng)
    nonsi = r.random() < 0.05
    name = 'poly.nonsi.txt' if nonsi else r.choice(['poly.txt', 'p', 'in.dat'])
    si = si or nonsi
    if r.random() < 0.03:
        name = 'missing.txt'
    elif r.random() < 0.97:
        args += ['-f', name]
    # rare command-line oddities
    k = r.random()
    if k < 0.02:
        args.insert(r.randint(0, len(args)), r.choice(['-h', '-a', '-q',
                                                       '-:', '--x']))
    elif k < 0.04:
        args.append(r.choice(['file', '-', '--', '-i']))
    elif k < 0.05:
        args.insert(0, 'poly.txt')
    # file text
    lines = []
    lo = 0.0 if unsigned else -U
    kh = r.random()
    if kh < 0.02:
        lines.append('Lower bound: %s' % fmt_num(r, lo))    # colon attached
    else:
        lines.append('Lower bound : %s' % fmt_num(r, lo))
    if kh > 0.98:
        lines.append('Upper bound %s' % fmt_num(r, U))      # no colon
    elif 0.02 <= kh < 0.04:
        lines.append('Upper bound : %s' % r.choice(['0', '-50', 'inf', 'nan']))
    else:
        lines.append(r.choice(['Upper bound : ', 'max value :  ',
                               'Upper\tbound\t:\t']) + fmt_num(r, U))
    if r.random() < 0.97:
        lines.append(r.choice(['polynomes', 't[s]', 'data']))
    short = interval in (1, 2)
    nrec = r.choice([0, 1, 1, 2, 3, 3, 4, 5, 6, 8])
    recs = []
    for i in range(nrec):
        rec = _record(r, V, unsigned, si, short, rng)
        last = i == nrec - 1
        if r.random() < (0.3 if last else 0.015):
            recs.append(rec)                      # no trailing word
        else:
            recs.append(rec + ' ' + r.choice(WORDS))
    lines += recs
    kt = r.random()
    if kt < 0.05:
        lines.append(r.choice(['END', '[1,2,3]', 'garbage here', '[1,2,3,4,5',
                               '[0,0.001,1e,0,0] w']))
    text = '\n'.join(lines)
    kt = r.random()
    if kt < 0.6:
        text += '\n'
    elif kt < 0.7:
        text += '\n\n  \n'
    files = {name: text.encode()} if name != 'missing.txt' else {}
    if name == 'missing.txt' and r.random() < 0.5:
        files = {}
        args += ['-f', 'nowhere/none.txt']
    return files, args


def gen_engine_case(r):
    """Arguments of the engine driver: SIGN RANGE VALUE_MAX PREC CORR
    MAXSTEP MINSTEP TMIN TMAX A B C."""
    steps = [1000, 2000, 4000, 8000, 16000, 32000]
    sign = r.choice(['SIGNED', 'UNSIGNED'])
    unsigned = sign == 'UNSIGNED'
    rng = r.choice([10.0, 1.0, 100.0, 0.001, 1e6, 7.5, 2.0 ** 20])
    k = r.random()
    if k < 0.6:
        vmax = rng
    elif k < 0.9:
        vmax = rng * r.uniform(0.1, 1.0)
    else:
        vmax = r.choice([rng * 1.01, 0.0, 1e-12, -1.0])
    prec = r.choice(['ZERO', 'ROUND', 'ROUND'])
    corr = r.choice(['AANDB', 'AANDB', 'AORB', 'NONE'])
    maxstep = r.choice(steps)
    minstep = 1000 if r.random() < 0.8 else r.choice(steps)
    k = r.random()
    T = r.choice([0.001, 0.002, 0.016, 0.075, 0.1, 0.5, 1.0,
                  r.uniform(0.0004, 0.3)])
    tmin = r.choice([0.0, 0.0, 1.0, 0.25])
    tmax = tmin + T
    V = min(abs(vmax), rng) if vmax > 0 else rng
    if k < 0.75:
        A, B, C, _ = _shape(r, V, unsigned, T)
    elif k < 0.9:
        # one-fragment spike: the first step nearly spans the range, the
        # parabola returns to its start at the fragment end
        half = 0.5 if unsigned else 1.0
        x = r.choice([0.99999, 0.999995, 0.9999999, 1.0, 1.00001,
                      0.99997]) * half
        T = 0.001
        tmin, tmax = 0.0, 0.001
        B = x * rng / (1e-6 * (1.0 - 1e-3))
        A = -B / T
        C = (0.2 * rng) if unsigned else r.uniform(-0.5, 0.5) * rng
    elif k < 0.95:
        A, B, C = (r.uniform(-1e12, 1e12), r.uniform(-1e9, 1e9),
                   r.uniform(-rng, rng))
    else:
        A, B, C = r.choice([(float('nan'), 0.0, 0.0), (0.0, 0.0, float('inf')),
                            (1e300, 1e300, 0.0), (0.0, 0.0, -0.0)])
        if r.random() < 0.3:
            tmax = float('nan')

    def f(x):
        return x.hex() if (r.random() < 0.2 and x == x and
                           abs(x) != float('inf')) else repr(x)
    return [sign, f(rng), f(vmax), prec, corr, str(maxstep), str(minstep),
            f(tmin), f(tmax), f(A), f(B), f(C)]


def write_case(d, files, args):
    """A case folder: its files and its arguments in args.json."""
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), 'wb') as fh:
            fh.write(data)
    with open(os.path.join(d, 'args.json'), 'w') as fh:
        json.dump(args, fh)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--out', required=True)
    ap.add_argument('--cases', type=int, default=50)
    ap.add_argument('--seed', type=int, default=1)
    a = ap.parse_args()
    r = random.Random(a.seed)
    for i in range(a.cases):
        files, args = gen_case(r)
        write_case(os.path.join(a.out, 'case_%04d' % i), files, args)
    print('wrote %d cases to %s' % (a.cases, a.out))


if __name__ == '__main__':
    main()
