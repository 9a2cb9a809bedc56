#!/usr/bin/env python3
"""Exact brute force of the closest parameter sets (the minimax choice).

For one fragment of a polynomial the generator plays, at steps n = 0..N,

    G(n) = c*2^32 + n*b + a*n*(n-1)/2          (accumulator units)

with a = a_field << shift_a, b = b_field << shift_b and c read with the
interface's signedness; the exact curve is

    E(n) = value((K + n) / f) * 2^64 / span

with value(t) = A*t^2 + B*t + C taken exactly from the record's doubles,
K the fragment's first step within the record, f the step frequency and
span = 2*range (signed) or range (unsigned).  The closest set minimises

    D = max over n of |E(n) - G(n)|

over the grid: a = m 2^s with a 16-bit m and a shift s from La (the
shift of the first reduction of a) up to 48, b likewise, c any 32-bit
value, plus the set the correction setting writes; no set whose
accumulator leaves its span at some step.  A fragment whose exact curve
itself leaves the span by more than 2^32 units is refused.  Among sets of equal D the one
whose end deviation E(N) - G(N) lies closest to the next fragment's start
deviation (0 for a record's last fragment) wins, then the smaller |a|,
|b|, then the smaller a, b, c.  Fragments are chosen from the last to the
first.

Everything here is exact rational arithmetic (integers over one common
denominator W), and the search is exhaustive over a box that provably holds
every set at least as good as a known one.  With U the D of any set, every
set with D <= U has |r(0)|, |r(N/2)|, |r(N)| <= U for r = E - G, and since
r is a parabola in n

    r(0) - 2 r(N/2) + r(N)   = (alpha - a/2) N^2 / 2
    4 r(N/2) - r(N) - 3 r(0) = (beta - b + a/2) N

(alpha, beta the n^2 and n coefficients of E), so

    |a - 2 alpha| <= 16 U / N^2   and   |b - beta - a/2| <= 8 U / N.

For each (a, b) the best c lies next to the middle of the residual's range:
D(c) is V-shaped in c, so only the one or two values of c nearest to the
middle that keep the accumulator in its span can be best.  A set whose key
reaches the key's lower bound (D = the least |r(0)| any c gives, no jump,
a = b = 0) needs no search.
"""

import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import travok_model as tm  # noqa: E402

FREQ_HZ = (16000, 32000, 64000, 125000, 250000, 500000, 1000000, 2000000)
TWO32 = 1 << 32


class BoxTooLarge(Exception):
    """The proven box holds more sets than the caller lets the search take."""


def _ceil(q):
    return -((-q.numerator) // q.denominator)


def _floor(q):
    return q.numerator // q.denominator


class Fragment:
    """One fragment's exact curve, as integers over W:
    E(n) W = e2 n^2 + e1 n + e0."""

    def __init__(self, A, B, C, K, N, freq, rng, signed, target):
        span = Fraction(rng) * 2 if signed else Fraction(rng)
        f = FREQ_HZ[freq]
        unit = Fraction(1 << 64) / span
        A, B, C = Fraction(A), Fraction(B), Fraction(C)
        self.alpha = A / (f * f) * unit
        self.beta = (2 * A * K / (f * f) + B / f) * unit
        self.gamma = (A * K * K / (f * f) + B * K / f + C) * unit
        W = 2
        for q in (self.alpha, self.beta, self.gamma):
            W = W * q.denominator // _gcd(W, q.denominator)
        self.W = W
        self.e2 = int(self.alpha * W)
        self.e1 = int(self.beta * W)
        self.e0 = int(self.gamma * W)
        self.N = N
        self.lo = -(1 << 63) if signed else 0
        self.hi = (1 << 63) - 1 if signed else (1 << 64) - 1
        self.c_lo = -(1 << 31) if signed else 0
        self.c_hi = (1 << 31) - 1 if signed else (1 << 32) - 1
        self.target = target     # the next fragment's c*2^32, or None

    def exact_w(self, n):
        return (self.e2 * n + self.e1) * n + self.e0


def _gcd(x, y):
    while y:
        x, y = y, x % y
    return x


def _steps(k2, k1, N):
    """The steps where k2 n^2 + k1 n + k0 takes its extremes over 0..N:
    the ends and the two whole steps around the vertex."""
    steps = {0, N}
    if k2 != 0:
        v = (-k1) // (2 * k2)
        steps |= {n for n in (v, v + 1) if 0 < n < N}
    return steps


def _extremes(k2, k1, k0, N):
    vals = [(k2 * n + k1) * n + k0 for n in _steps(k2, k1, N)]
    return min(vals), max(vals)


def _key(fr, a, b, c, rmin, rmax):
    """The order of sets: (D W, secondary, |a|, |b|, a, b, c)."""
    W, N = fr.W, fr.N
    GN = c * TWO32 + N * b + a * (N * (N - 1) // 2)
    if fr.target is None:
        sec = abs(fr.exact_w(N) - GN * W)
    else:
        sec = abs(GN - fr.target) * W
    return (max(rmax, -rmin), sec, abs(a), abs(b), a, b, c)


def key_of(fr, a, b, c):
    """The key of one set, or None when its accumulator leaves the span."""
    W, N = fr.W, fr.N
    gmin2, gmax2 = _extremes(a, 2 * b - a, 0, N)     # twice b n + a n(n-1)/2
    C0 = c * TWO32
    if 2 * C0 + gmin2 < 2 * fr.lo or 2 * C0 + gmax2 > 2 * fr.hi:
        return None
    ha = a * (W // 2)
    rmin, rmax = _extremes(fr.e2 - ha, fr.e1 - b * W + ha, fr.e0 - C0 * W, N)
    return _key(fr, a, b, c, rmin, rmax)


def figures_of(fr, a, b, c):
    """The greatest and the least exact - generated over the steps 0..N, in
    accumulator units rounded toward 0."""
    ha = a * (fr.W // 2)
    rmin, rmax = _extremes(fr.e2 - ha, fr.e1 - b * fr.W + ha, fr.e0 - c * TWO32 * fr.W, fr.N)
    return (int(Fraction(rmax, fr.W)), int(Fraction(rmin, fr.W)))


def best_for(fr, a, b):
    """The keys of the one or two best c for a and b."""
    W, N = fr.W, fr.N
    ha = a * (W // 2)
    rmin, rmax = _extremes(fr.e2 - ha, fr.e1 - b * W + ha, fr.e0, N)
    gmin2, gmax2 = _extremes(a, 2 * b - a, 0, N)
    c_min = max(fr.c_lo, -((gmin2 - 2 * fr.lo) // (2 * TWO32)))
    c_max = min(fr.c_hi, (2 * fr.hi - gmax2) // (2 * TWO32))
    if c_min > c_max:
        return []
    # D(c) W = max(rmax - c 2^32 W, c 2^32 W - rmin), least at the middle
    cf = (rmax + rmin) // (2 * W * TWO32)
    out = []
    for c in {min(max(cf, c_min), c_max), min(max(cf + 1, c_min), c_max)}:
        C0W = c * TWO32 * W
        out.append(_key(fr, a, b, c, rmin - C0W, rmax - C0W))
    return out


def grid_values(L, lo, hi):
    """The values m 2^s, 16-bit m, shifts s from L to 48, within [lo, hi]."""
    vals = set()
    for s in range(L, 49):
        step = 1 << s
        m_lo = max(-32768, -((-lo) // step))
        m_hi = min(32767, hi // step)
        vals.update(m * step for m in range(m_lo, m_hi + 1))
        if -32768 * step <= lo and hi <= 32767 * step:
            break       # higher shifts add nothing within [lo, hi]
    return sorted(vals)


def least_r0(fr):
    """The least |r(0)| W any c of the interface gives."""
    c = fr.e0 // (fr.W * TWO32)
    return min(abs(fr.e0 - min(max(cc, fr.c_lo), fr.c_hi) * TWO32 * fr.W) for cc in (c, c + 1))


def solve(fr, La, Lb, default, limit=None, seed=None):
    """The least key over the grid and the default set (a, b, c), and the
    number of (a, b) pairs searched. A seed set (another choice's) only
    makes the box smaller: it is a set like any other, and the box holds
    every set at least as good as it."""
    keys = [k for k in (key_of(fr, *default),) if k is not None]
    if seed is not None:
        k = key_of(fr, *seed)
        if k is not None and _on_grid(seed, La, Lb):
            keys.append(k)
    # seeds: the exact fit's a, b rounded to the grid, each with its best c
    for a in _near(La, 2 * fr.alpha):
        for b in _near(Lb, fr.beta + Fraction(a, 2)):
            keys += best_for(fr, a, b)
    best = min(keys)
    if best[1:6] == (0, 0, 0, 0, 0) and best[0] == least_r0(fr):
        return best, 0          # the key's lower bound: nothing can come before
    N = fr.N
    pairs = 0
    U = Fraction(best[0], fr.W)
    a_vals = grid_values(La, _ceil(2 * fr.alpha - 16 * U / (N * N)),
                         _floor(2 * fr.alpha + 16 * U / (N * N)))
    if limit is not None:
        # the box's size before the search: b spans 16 U / N for each a
        b_count = 2 * (int(16 * U / N / (1 << Lb)) + 1)
        if len(a_vals) * b_count > limit:
            raise BoxTooLarge()
    for a in a_vals:
        U = Fraction(best[0], fr.W)
        if abs(a - 2 * fr.alpha) > 16 * U / (N * N):
            continue
        mid = fr.beta + Fraction(a, 2)
        bs = grid_values(Lb, _ceil(mid - 8 * U / N), _floor(mid + 8 * U / N))
        pairs += len(bs)
        if limit is not None and pairs > limit:
            raise BoxTooLarge()
        for b in bs:
            for k in best_for(fr, a, b):
                if k < best:
                    best = k
    return best, pairs


def _on_grid(s, La, Lb):
    """Whether a set's a and b are values of the grid."""
    def on(v, L):
        return any(v % (1 << s_) == 0 and -32768 <= v >> s_ <= 32767 for s_ in range(L, 49))
    return on(s[0], La) and on(s[1], Lb)


def _near(L, x):
    """The grid values next to x."""
    vals = set()
    for s in range(L, 49):
        m = _floor(Fraction(x) / (1 << s))
        vals.update(mm << s for mm in (m, m + 1) if -32768 <= mm <= 32767)
        if -32768 <= m <= 32767:
            break
    return vals


# ---------------------------------------------------------------------------
# A record through the model engine, then its closest sets.
# ---------------------------------------------------------------------------

class _Quiet:
    def e(self, s):
        pass

    def o(self, s):
        pass


def _first_shifts(rng, signed, prec, p):
    """The shifts of a fragment's first reductions of a and b."""
    h = p.step_sec
    af = ((p.A + p.A) * h) * h
    bf = (p.A * h) * h + p.B * h
    rangef = rng + rng if signed else rng
    _, _, sa = tm.Engine.cut_precision16(tm.Engine._coef64(tm.SCALE_D * (af / rangef)), prec)
    _, _, sb = tm.Engine.cut_precision16(tm.Engine._coef64(tm.SCALE_D * (bf / rangef)), prec)
    return sa, sb


def closest_record(sign, rng, vmax, prec, corr, maxstep, minstep, tmin, tmax,
                   A, B, C, limit=None, others=None, last=None):
    """(rc, [(chosen (a, b, c), default (a, b, c), Fragment)] in fragment
    order).  The arguments are the engine driver's.  With `others`, another
    choice's sets: a fragment whose box exceeds `limit` pairs, or that is not
    among the `last` fragments, gets None for its chosen set, and the
    fragment before it aims at others' c."""
    signed = sign == 'SIGNED'
    eng = tm.Engine(_Quiet())
    accu = tm.AccuData()
    if eng.accu_init(accu, rng, vmax, tm.ACCU_SIGNED if signed else tm.ACCU_UNSIGNED):
        return tm.ACCU_RET_INVALID_ACCU, []     # what accu_poly answers then
    eng.accu_prec_set(accu, {'ZERO': 1, 'ROUND': 2}[prec])
    eng.accu_corr_set(accu, {'AORB': 1, 'AANDB': 2, 'NONE': 3}[corr])
    tags = {1000: 2, 2000: 3, 4000: 4, 8000: 5, 16000: 6, 32000: 7}
    eng.accu_maxstep_set(accu, tags[maxstep])
    eng.accu_minstep_set(accu, tags[minstep])
    # the default refuses a wrapping set; the choice tests its own
    eng._span_exit = lambda p, unsigned: tm.ACCU_RET_OK
    rc, _ = eng.accu_poly(accu, tmin, tmax, A, B, C)
    if rc:
        return rc, []
    n = accu.poly_no
    K, k = [], 0
    for i in range(n):
        K.append(k)
        k += tm.ACCU_STEP[accu.poly[i].stepnumber]
    out = [None] * n
    target = None
    for i in reversed(range(n)):
        p = accu.poly[i]
        N = tm.ACCU_STEP[p.stepnumber]
        fr = Fragment(A, B, C, K[i], N, p.frequency, rng, signed, target)
        # a curve beyond the span by more than 2^32 units at some step is
        # refused: every set near it wraps
        ext = [fr.exact_w(n) for n in _steps(fr.e2, fr.e1, N)]
        if max(ext) > (fr.hi + TWO32) * fr.W:
            return tm.ACCU_RET_INVALID_POLY_RANGE_HIGH, []
        if min(ext) < (fr.lo - TWO32) * fr.W:
            return (tm.ACCU_RET_INVALID_POLY_RANGE_HIGH if signed
                    else tm.ACCU_RET_INVALID_POLY_RANGE_LOW), []
        La, Lb = _first_shifts(rng, signed, accu.prec, p)
        d = (tm.Engine._convert_fg(p.a, p.shift_a), tm.Engine._convert_fg(p.b, p.shift_b),
             p.c if signed else p.c & 0xFFFFFFFF)
        try:
            if last is not None and i < n - last:
                raise BoxTooLarge()
            key, _ = solve(fr, La, Lb, d, limit, others[i] if others else None)
            chosen = (key[4], key[5], key[6])
        except BoxTooLarge:
            if others is None:
                raise
            chosen = None
        out[i] = (chosen, d, fr)
        target = (chosen if chosen is not None else others[i])[2] * TWO32
    return 0, out


def number(text):
    """A driver argument: a decimal or a hexadecimal float."""
    try:
        return float(text)
    except ValueError:
        return float.fromhex(text)


def main(argv):
    """minimax_model.py SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP TMIN
    TMAX A B C: per fragment "a b c | a b c", the closest and the default
    set, as engine_driver --minimax prints them; or "rc=N"."""
    sign, rng, vmax, prec, corr, maxstep, minstep, tmin, tmax, A, B, C = argv
    rc, out = closest_record(sign, number(rng), number(vmax), prec, corr, int(maxstep),
                             int(minstep), number(tmin), number(tmax), number(A),
                             number(B), number(C))
    if rc:
        print("rc=%d" % rc)
        return
    for chosen, d, _ in out:
        print("%d %d %d | %d %d %d" % (chosen + d))


if __name__ == "__main__":
    main(sys.argv[1:])
