// One set's figures: rounded, with a bound on their error, and exact once
// a comparison needs them; the order of candidates.
#ifndef TRAVOK_CLOSEST_FIGURES_H
#define TRAVOK_CLOSEST_FIGURES_H

#include "closest/problem.h"

#include <limits>

namespace travok::closest {

// A set's figures: in double with a bound on their error, and exact
// once asked for.
template <class Int> struct eval_t {
  int64_t a, b, c;
  i128 violation;             // how far the accumulator leaves its span; 0: it stays
  double rmax, rmin, rN, dev; // greatest, least and end residual, D
  double err;                 // bounds |exact - rounded| of each of them
  i128 sec;                   // |G(N) - target| (not for a record's last fragment)
  bool at0;                   // D is certainly |r(0)|, which depends on c alone
  int64_t c_alt;              // another c with the same |r(0)| (or c)
  int64_t v_lo, v_hi;         // the steps that hold the inner extreme (v_lo > v_hi: none)
  bool exact;                 // the exact figures below are there
  Int xrN, xdev;              // times W
};

inline uint64_t magnitude(int64_t x) {
  return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}
inline i128 start_value(int64_t c) {
  return static_cast<i128>(c) * (static_cast<i128>(1) << 32);
}

template <class Int>
void evaluate(const problem_t<Int> &P, int64_t a, int64_t b, int64_t c, eval_t<Int> *e) {
  e->a = a;
  e->b = b;
  e->c = c;
  e->c_alt = c;
  e->exact = false;
  int N = P.N;
  i128 C0 = start_value(c);
  // The accumulator stays in its span if its whole possible way does; else
  // its extremes decide.
  i128 reach = static_cast<i128>(magnitude(b)) * N + static_cast<i128>(magnitude(a)) * P.hN;
  e->violation = 0;
  if (C0 - reach < P.lo || C0 + reach > P.hi) {
    acc_extremes_t ext = _accumulator_extremes(a, b, C0, N);
    e->violation = std::max<i128>(0, std::max(ext.max - P.hi, P.lo - ext.min));
    if (e->violation > 0)
      return;
  }
  // a, b and C0 have at most 32 significant bits: exact in double
  double la = static_cast<double>(a), lb = static_cast<double>(b),
         lc = static_cast<double>(c) * two32, Nl = N;
  double k2 = P.al - la / 2, k1 = P.be - lb + la / 2, k0 = P.ga - lc;
  auto r = [&](double n) { return (k2 * n + k1) * n + k0; };
  double rN = r(Nl);
  double rmax = std::max(k0, rN), rmin = std::min(k0, rN);
  double inner = std::fabs(rN); // the largest |r| but at step 0
  // Each rounded coefficient is off by at most 2^-51 of its terms (a few
  // roundings of 2^-53), the evaluation adds about as much: this bound is
  // sixteen times that (figure_error).
  double err =
      P.err0 + figure_error * (std::fabs(la) * Nl * Nl + std::fabs(lb) * Nl + std::fabs(lc));
  // Between the ends the residual has one extreme where its increment
  // k2 (2n + 1) + k1 changes sign, within a step of the root x. Where the
  // rounding could move x by a step (a curvature at rounding level), the
  // wrong step costs at most |k2| N^2 more.
  e->v_lo = 1;
  e->v_hi = 0;
  if (k2 != 0) {
    double d0 = k2 + k1, dN = k2 * (2 * Nl - 1) + k1;
    double derr = figure_error * ((std::fabs(P.al) + std::fabs(la)) * 2 * Nl + std::fabs(P.be) +
                                  std::fabs(lb) + std::fabs(la));
    if (d0 * dN < 0 || std::fabs(d0) <= derr || std::fabs(dN) <= derr) {
      double x = (-k1 / k2 - 1) / 2;
      int64_t v = clamp_ceil(x, 0, N);
      e->v_lo = std::max<int64_t>(v - 1, 0);
      e->v_hi = std::min<int64_t>(v + 1, N);
      for (int64_t n = e->v_lo; n <= e->v_hi; n++) {
        double rv = r(static_cast<double>(n));
        rmax = std::max(rmax, rv);
        rmin = std::min(rmin, rv);
        if (n > 0)
          inner = std::max(inner, std::fabs(rv));
      }
      if (std::fabs(k2) * curvature_doubt < figure_error * (std::fabs(P.al) + std::fabs(la))) {
        err += std::fabs(k2) * Nl * Nl;
        inner = INFINITY;
        e->v_lo = 0; // the extreme's step is uncertain: search it exactly
        e->v_hi = -1;
      }
    }
  }
  e->rmax = rmax;
  e->rmin = rmin;
  e->rN = rN;
  e->dev = std::max(rmax, -rmin);
  e->err = err;
  e->at0 = std::fabs(k0) - 2 * err > inner;
  if (!P.aim_exact)
    e->sec = abs128(C0 + static_cast<i128>(b) * N + static_cast<i128>(a) * P.hN - P.target);
}

// The accumulator's exact value at step n, unwrapped.
inline i128 generated_at(int64_t a, int64_t b, i128 C0, int64_t n) {
  return C0 + static_cast<i128>(b) * n + static_cast<i128>(a) * (n * (n - 1) / 2);
}

// The exact figures in 128-bit arithmetic, the filter before the wide
// arithmetic: false (declined) where the inner extreme's step is uncertain,
// which the wide arithmetic searches, or where the figures may not fit
// (narrow_limit); else the figures of exact_extremes.
template <class Int>
bool exact_extremes_narrow(const problem_t<Int> &P, const eval_t<Int> &e, Int *xrmax, Int *xrmin,
                           Int *xrN) {
  if (e.v_lo > e.v_hi && e.v_lo == 0)
    return false;
  long double bound = (static_cast<long double>(e.dev) + e.err) * P.Wl;
  if (!(bound < narrow_limit))
    return false;
  auto low = [](const Int &x) {
    return static_cast<u128>(x.w[0]) | static_cast<u128>(x.w[1]) << 64;
  };
  int N = P.N;
  u128 W = low(P.W);
  i128 C0 = start_value(e.c);
  u128 r0 = low(P.e0) - W * static_cast<u128>(C0);
  u128 rN = low(P.eN) - W * static_cast<u128>(generated_at(e.a, e.b, C0, N));
  i128 rmax = std::max(static_cast<i128>(r0), static_cast<i128>(rN));
  i128 rmin = std::min(static_cast<i128>(r0), static_cast<i128>(rN));
  int64_t first = std::max<int64_t>(e.v_lo, 1), last = std::min<int64_t>(e.v_hi, N - 1);
  if (first <= last) {
    // as in the wide arithmetic: k2 n^2 + k1 n + k0, and the increment
    u128 ahW = low(P.hW) * static_cast<u128>(e.a);
    u128 k2 = low(P.e2) - ahW;
    u128 k1 = low(P.e1) - W * static_cast<u128>(e.b) + ahW;
    u128 n0 = static_cast<u128>(first);
    u128 rv = (k2 * n0 + k1) * n0 + r0;
    u128 step = k2 * (2 * n0 + 1) + k1, k2x2 = k2 + k2;
    for (int64_t n = first;; n++) {
      i128 v = static_cast<i128>(rv);
      rmax = std::max(rmax, v);
      rmin = std::min(rmin, v);
      if (n == last)
        break;
      rv += step;
      step += k2x2;
    }
  }
  *xrmax = Int::of128(rmax);
  *xrmin = Int::of128(rmin);
  *xrN = Int::of128(static_cast<i128>(rN));
  return true;
}

// The exact figures, times W: r(n) W = E(n) W - G(n) W at the ends and at
// the steps around the inner extreme that the rounded figures found (or,
// where they could not tell, at the first step whose increment changes
// sign, searched exactly). Between the ends the residual's own
// coefficients serve, r(n) W = k2 n^2 + k1 n + k0, and from one step to the
// next its increment k2 (2n + 1) + k1, which grows by 2 k2: the same
// integers modulo 2^(64 L) as E(n) W - G(n) W term by term, and as exact,
// since every r(n) W fits (figure_bits) however the products wrap on the
// way.
template <class Int>
void exact_extremes(const problem_t<Int> &P, const eval_t<Int> &ev, Int *xrmax, Int *xrmin,
                    Int *xrN) {
  const eval_t<Int> *e = &ev;
  if (exact_extremes_narrow(P, ev, xrmax, xrmin, xrN))
    return;
  int N = P.N;
  i128 C0 = start_value(e->c);
  Int r0 = P.e0 - mul128(P.W, C0);
  Int rN = P.eN - mul128(P.W, generated_at(e->a, e->b, C0, N));
  Int rmax = r0 < rN ? rN : r0;
  Int rmin = r0 < rN ? r0 : rN;
  auto fold = [&](const Int &rv) {
    if (rmax < rv)
      rmax = rv;
    if (rv < rmin)
      rmin = rv;
  };
  if (e->v_lo <= e->v_hi || e->v_lo == 0) {
    Int ahW = P.hW * e->a;
    Int k2 = P.e2 - ahW;
    Int k1 = P.e1 - P.W * e->b + ahW;
    // k0 = r(0) W
    if (e->v_lo <= e->v_hi) {
      int64_t first = std::max<int64_t>(e->v_lo, 1), last = std::min<int64_t>(e->v_hi, N - 1);
      if (first <= last) {
        Int rv = (k2 * first + k1) * first + r0;
        Int step = k2 * (2 * first + 1) + k1, k2x2 = k2 + k2;
        for (int64_t n = first;; n++) {
          fold(rv);
          if (n == last)
            break;
          rv = rv + step;
          step = step + k2x2;
        }
      }
    } else {
      int s0 = (k2 + k1).sign();
      if (!k2.is_zero() && s0 != 0 && s0 * (k2 * (2 * N - 1) + k1).sign() < 0) {
        auto step_sign = [&](int64_t n) { return (k2 * (2 * n + 1) + k1).sign(); };
        double x = (-to_ld(k1) / to_ld(k2) - 1) / 2;
        int64_t v = clamp_ceil(x, 1, N - 1);
        while (v > 1 && step_sign(v - 1) != s0)
          v--;
        while (step_sign(v) == s0)
          v++;
        fold((k2 * v + k1) * v + r0);
      }
    }
  }
  *xrmax = rmax;
  *xrmin = rmin;
  *xrN = rN;
}

template <class Int> void make_exact(const problem_t<Int> &P, eval_t<Int> *e) {
  if (e->exact)
    return;
  Int rmax, rmin;
  exact_extremes(P, *e, &rmax, &rmin, &e->xrN);
  e->xdev = rmax < -rmin ? -rmin : rmax;
  e->exact = true;
}

// Two rounded figures fx and fy, each within its error bound of the exact
// one: -1 or 1 where that decides which is less, 0 where it does not.
inline int compare_rounded(double fx, double ex, double fy, double ey) {
  if (fx + ex < fy - ey)
    return -1;
  if (fx - ex > fy + ey)
    return 1;
  return 0;
}

// -1, 0 or 1 as x's D is below, equal to or above y's, exactly: the
// rounded figures where they decide, else the exact ones.
template <class Int> int compare_dev(const problem_t<Int> &P, eval_t<Int> &x, eval_t<Int> &y) {
  if (int d = compare_rounded(x.dev, x.err, y.dev, y.err))
    return d;
  // Sets whose D is their start deviation: the same c, the same D.
  if (x.at0 && y.at0 && (x.c == y.c || x.c == y.c_alt || x.c_alt == y.c))
    return 0;
  make_exact(P, &x);
  make_exact(P, &y);
  return compare(x.xdev, y.xdev);
}

// The same for the secondary; the jump to the next fragment's start is an
// integer, compared at once.
template <class Int> int compare_sec(const problem_t<Int> &P, eval_t<Int> &x, eval_t<Int> &y) {
  if (!P.aim_exact)
    return x.sec < y.sec ? -1 : (x.sec > y.sec ? 1 : 0);
  if (int d = compare_rounded(std::fabs(x.rN), x.err, std::fabs(y.rN), y.err))
    return d;
  make_exact(P, &x);
  make_exact(P, &y);
  return compare(abs(x.xrN), abs(y.xrN));
}

// The whole units of a quotient |x| >= 0 from its rounded value, the filter
// before the exact products: false (declined) where the fraction lies
// within quotient_margin of an integer or |x| beyond quotient_reach.
inline bool truncated_units(long double ax, int64_t *units) {
  if (!(std::numeric_limits<long double>::digits >= 64 && ax < quotient_reach))
    return false;
  // The truncation goes through double (x86 converts a long double with a
  // change of rounding mode): within one of the integer below |x|, and the
  // fraction, a difference of nearby long doubles, is exact.
  int64_t t = static_cast<int64_t>(static_cast<double>(ax));
  long double fr = ax - static_cast<long double>(t);
  if (fr < 0) {
    t--;
    fr += 1;
  } else if (fr >= 1) {
    t++;
    fr -= 1;
  }
  if (!(fr > quotient_margin && fr < 1 - quotient_margin))
    return false;
  *units = t;
  return true;
}

// A figure v (times W) in units, rounded toward 0 and kept within 64 bits:
// the quotient estimated, then set right by the exact products.
template <class Int> int64_t units_of(const problem_t<Int> &P, const Int &v) {
  long double x = to_ld(v) * P.Winv;
  if (!(x < 0x1p62L && x > -0x1p62L))
    return x > 0 ? INT64_MAX : INT64_MIN;
  long double ax = x < 0 ? -x : x;
  int64_t t;
  if (truncated_units(ax, &t))
    return x < 0 ? -t : t;
  Int m = abs(v);
  int64_t q = static_cast<int64_t>(ax);
  while (q > 0 && m < P.W * q)
    q--;
  while (!(m < P.W * (q + 1)))
    q++;
  return v.negative() ? -q : q;
}

// The order of candidates, the key (D, secondary, |a|, |b|, a, b, c): the
// secondary is |G(N) - c' 2^32|, the jump to the next fragment's start
// value c' (its start deviation minus this end deviation), or |r(N)| for a
// record's last fragment.
template <class Int> bool key_less(const problem_t<Int> &P, eval_t<Int> &x, eval_t<Int> &y) {
  if (int d = compare_dev(P, x, y))
    return d < 0;
  if (int s = compare_sec(P, x, y))
    return s < 0;
  if (magnitude(x.a) != magnitude(y.a))
    return magnitude(x.a) < magnitude(y.a);
  if (magnitude(x.b) != magnitude(y.b))
    return magnitude(x.b) < magnitude(y.b);
  if (x.a != y.a)
    return x.a < y.a;
  if (x.b != y.b)
    return x.b < y.b;
  return x.c < y.c;
}

// Along a line: staying in the span first, then D.
template <class Int> bool line_less(const problem_t<Int> &P, eval_t<Int> &x, eval_t<Int> &y) {
  if (x.violation != y.violation)
    return x.violation < y.violation;
  return x.violation == 0 && compare_dev(P, x, y) < 0;
}

} // namespace travok::closest

#endif
