// The closest parameter set of a fragment: the set on the generator's grid
// whose largest deviation from the exact curve, over every step of the
// fragment, is least.
//
// Notation. A fragment has N steps (N even) and starts K steps after the
// record's interval. In accumulator units the exact curve is
//
//     E(n) = value((K + n) / f) * 2^64 / span,     n = 0 .. N,
//
// with value(t) = A t^2 + B t + C from the record's doubles, taken exactly,
// f the step frequency and span = 2 range (signed) or range (unsigned). The
// generator plays G(n) = C0 + n b + a n (n - 1) / 2 with C0 = c 2^32. The
// residual r(n) = E(n) - G(n) is a parabola in n; the set's figure is
//
//     D = max over n = 0..N of |r(n)|,
//
// its end deviation r(N). Over one common denominator W (even) every
// figure is an integer: E(n) W = e2 n^2 + e1 n + e0, and
//
//     r(n) W = k2 n^2 + k1 n + k0,   k2 = e2 - a W/2,
//                                    k1 = e1 - b W + a W/2,
//                                    k0 = e0 - C0 W.
//
// The grid: a = za 2^sa, b = zb 2^sb with 16-bit za, zb and sa in
// {La, La + 1}, sb in {Lb, Lb + 1} (La, Lb the first reduction's shifts,
// neither beyond 48), c any 32-bit value of the interface; and the set the
// default correction writes. A set whose accumulator leaves its 64-bit span
// at some step is no candidate. The order among candidates is the key
// (D, secondary, |a|, |b|, a, b, c): the secondary is |G(N) - c' 2^32|, the
// jump to the next fragment's start value c' (its start deviation minus
// this end deviation), or |r(N)| for a record's last fragment.
//
// Lower bounds. With m = N/2 the three steps 0, m, N give, for any set,
//
//     u = (r(0), r(m), r(N)) = u* + M z,   D >= |u|_max,               (1)
//
// z = (zc, zb, za), u* = (E(0), E(m), E(N)) and M's columns
// -2^32 (1, 1, 1), -2^sb (0, m, N), -2^sa (0, m(m-1)/2, N(N-1)/2). Every
// set with D <= U therefore lies in the parallelepiped P(U) = {z : |u|_max
// <= U}. The search enumerates P(U) ∩ Z^3 line by line: an outer and a
// middle coordinate over the ranges of P(U)'s projections (Fourier-Motzkin
// elimination of the inner coordinate, with its 16-bit box, gives the
// middle one's range exactly), and along each line the inner coordinate by
// descent: D is convex on every line (a maximum of |affine|), the span
// constraint cuts a line to an interval, so the least D over the line's
// integers is found by comparing neighbours. U is the best D found so far
// and only shrinks, so the ranges only shrink; ties (D = U) are kept.
//
// Exactness. Bounds are computed in double and widened by more than
// their rounding error, so P(U) ∩ Z^3 is always visited whole. A set's
// figures are first computed in double with a bound on their error;
// two sets whose figures are closer than that bound are compared once more
// in exact integer arithmetic. Every decision is therefore the one exact
// rational arithmetic would take: the result is the exact optimum.
//
// Pinned deviation. r(0) = E(0) - C0 depends on c alone, so D >= F0, the
// least |E(0) - c 2^32| over the interface's c. When a set reaches F0 the
// optimum is F0 and all sets with D <= F0 tie: on a flat or nearly flat
// fragment that is a large two-dimensional region, which line enumeration
// would walk point by point. Then the secondary decides: with C0 fixed it
// depends on g = N b + a N(N-1)/2 alone, so the pinned search takes the
// lattice values of g in order of the secondary and, on the line of sets
// with that g, the interval where D <= F0, stopping at the first g whose
// line holds a set; |a| and the rest then choose on the line.
#include "accu_internal.h"
#include "wide.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace travok {

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr int64_t field_lo = -32768, field_hi = 32767;
constexpr double two32 = 0x1p32;

// ---- Helpers ---------------------------------------------------------------

// 2^k for 0 <= k <= 62, exact.
double pow2(int k) {
  return static_cast<double>(INT64_C(1) << k);
}

i128 floor_div(i128 x, i128 y) { // y > 0
  i128 q = x / y;
  return (x % y != 0 && x < 0) ? q - 1 : q;
}
i128 ceil_div(i128 x, i128 y) { // y > 0
  i128 q = x / y;
  return (x % y != 0 && x > 0) ? q + 1 : q;
}
i128 abs128(i128 x) {
  return x < 0 ? -x : x;
}
// x^-1 modulo m = 2^k (k <= 63), for odd x: Newton's iteration doubles the
// correct low bits each time (x is its own inverse modulo 8).
i128 inverse_mod(i128 x, i128 m) {
  uint64_t ux = static_cast<uint64_t>(x), inv = ux;
  for (int i = 0; i < 5; i++)
    inv *= 2 - ux * inv;
  return static_cast<i128>(inv & (static_cast<uint64_t>(m) - 1));
}

// Long double to integer conversions go through double: x86's direct
// conversion of a double switches the rounding mode and stalls, the
// double one is a single instruction. Where |x| < 2^53 the double is within
// half an ulp of x, so floor and ceil move by at most one; every bound is
// widened by more than that, and beyond 2^53 every bound is cut to a 16- or
// 32-bit box anyway.
int64_t floor_d(double d) { // |d| < 2^62
  int64_t t = static_cast<int64_t>(d);
  return static_cast<double>(t) > d ? t - 1 : t;
}
int64_t ceil_d(double d) { // |d| < 2^62
  int64_t t = static_cast<int64_t>(d);
  return static_cast<double>(t) < d ? t + 1 : t;
}

// A double rounded to an integer within [lo, hi]; a NaN counts as lo.
int64_t clamp_round(double x, int64_t lo, int64_t hi) {
  if (!(x >= static_cast<double>(lo)))
    return lo;
  if (x >= static_cast<double>(hi))
    return hi;
  return std::clamp(floor_d(static_cast<double>(x) + 0.5), lo, hi);
}
// The least integer not below x (or next to it), within [lo, hi].
int64_t clamp_ceil(double x, int64_t lo, int64_t hi) {
  if (!(x >= static_cast<double>(lo)))
    return lo;
  if (x >= static_cast<double>(hi))
    return hi;
  return std::clamp(ceil_d(static_cast<double>(x)), lo, hi);
}

// Integer bounds from double ones, within one of floor and ceil and
// kept within +-2^62 (beyond every coordinate the search takes): the
// callers widen by more.
constexpr int64_t far = INT64_C(1) << 62;
int64_t floor_ld(double x) {
  if (!(x > -0x1p62))
    return -far;
  return x >= 0x1p62 ? far : floor_d(static_cast<double>(x));
}
int64_t ceil_ld(double x) {
  if (!(x > -0x1p62))
    return -far;
  return x >= 0x1p62 ? far : ceil_d(static_cast<double>(x));
}

// A bound is a handful of double operations, each off by at most 2^-53 of
// its operands. Widening it by 2^-44 of the magnitudes involved covers that
// with room to spare; floor and ceil of a double are exact.
constexpr double slack = 0x1p-44;

struct range_t {
  int64_t lo, hi; // lo > hi: empty
};
range_t intersect(range_t x, range_t y) {
  return {std::max(x.lo, y.lo), std::min(x.hi, y.hi)};
}
// The x with |c + v x| <= U, widened, given w = 1/v (v != 0, rounded);
// mag: the magnitude of the terms that make c.
range_t slab_w(double c, double w, double U, double mag) {
  double lo = (-U - c) * w, hi = (U - c) * w;
  if (lo > hi)
    std::swap(lo, hi);
  double err = slack * ((mag + std::fabs(c) + U) * std::fabs(w) + std::fabs(lo) + std::fabs(hi));
  return {ceil_ld(lo - err), floor_ld(hi + err)};
}
// Whether |c| <= U may hold, widened.
bool within(double c, double U, double mag) {
  return std::fabs(c) <= U + slack * (mag + std::fabs(c) + U);
}

// ---- The problem of one fragment -------------------------------------------

// The frequency of each tag as 2^f2 * fo, fo odd.
struct freq_parts_t {
  int64_t fo;
  int f2;
};
constexpr freq_parts_t freq_parts[8] = {{125, 7},   {125, 8},   {125, 9},   {15625, 3},
                                        {15625, 4}, {15625, 5}, {15625, 6}, {15625, 7}};

// x = m 2^e with m odd (or 0).
struct dyadic_t {
  int64_t m;
  int e;
};
dyadic_t split(double x) {
  if (x == 0)
    return {0, 0};
  int e;
  double f = std::frexp(x, &e);
  int64_t m = static_cast<int64_t>(std::ldexp(f, 53)); // exact: 53 bits
  e -= 53;
  int tz = __builtin_ctzll(static_cast<uint64_t>(m < 0 ? -m : m));
  return {m / (INT64_C(1) << tz), e + tz};
}
int bits_of(uint64_t x) {
  return x == 0 ? 0 : 64 - __builtin_clzll(x);
}

// The power of two s that makes the record's terms integers over
// W = 2 fo^2 Ms 2^s (span = Ms 2^es), and the bits W takes.
struct scaling_t {
  dyadic_t a, b, c, span;
  int64_t fo;
  int f2, s, w_bits;
};
scaling_t scaling_of(const mm_input_t &in) {
  scaling_t sc;
  sc.a = split(in.A);
  sc.b = split(in.B);
  sc.c = split(in.C);
  sc.span = split(in.sign == ACCU_SIGNED ? in.range + in.range : in.range);
  sc.fo = freq_parts[in.freq].fo;
  sc.f2 = freq_parts[in.freq].f2;
  // E(n) W = (A m^2 + B f m + C f^2) 2^T with T = 65 + s - 2 f2 - es.
  int t0 = 65 - 2 * sc.f2 - sc.span.e;
  int need = 0;
  if (sc.a.m != 0)
    need = std::max(need, -(sc.a.e + t0));
  if (sc.b.m != 0)
    need = std::max(need, -(sc.b.e + sc.f2 + t0));
  if (sc.c.m != 0)
    need = std::max(need, -(sc.c.e + 2 * sc.f2 + t0));
  sc.s = need;
  sc.w_bits = 1 + bits_of(static_cast<uint64_t>(sc.fo * sc.fo)) +
              bits_of(static_cast<uint64_t>(sc.span.m)) + sc.s;
  return sc;
}

// Every figure of a set times W stays below W 2^95 in magnitude: |a n^2 / 2|
// and |alpha n^2| below 2^93 (the step coefficients fit 64 bits), the rest
// far below. So L limbs serve while W has at most 64 L - 97 bits.
template <int L> constexpr int w_bits_max = 64 * L - 97;

template <class Int> struct problem_t {
  Int W, hW, e2, e1, e0, eN; // E(n) W = e2 n^2 + e1 n + e0; eN = E(N) W
  int N, m;
  int64_t hm, hN; // m (m - 1) / 2, N (N - 1) / 2
  i128 lo, hi;    // the accumulator's span
  int64_t c_lo, c_hi;
  bool aim_exact; // a record's last fragment: the end deviation aims at 0
  i128 target;    // else the next fragment's start value
  int La, Lb;
  // In units, rounded: E(n) = al n^2 + be n + ga; u = E(0), E(m), E(N).
  // W itself in long double: with the tiniest coefficients it has over a
  // thousand bits, beyond a double's range; the quotients below are not.
  long double Wl, Winv; // and its reciprocal
  double al, be, ga, u[3];
  double umag[3]; // the magnitude of u's terms: the scale of its rounding
  double err0;    // bounds their part of a residual's rounding error
  double unit;    // the polynomial's unit per accumulator unit
};

template <class Int> Int power_term(int64_t m, int64_t factor, int e) {
  if (m == 0)
    return Int::zero();
  return shl(Int::of(m) * factor, e);
}

template <int L> void load(wide<L> *x, const uint64_t *limbs) {
  for (int i = 0; i < L; i++)
    x->w[i] = limbs[i];
}
template <int L> void store(const wide<L> &x, uint64_t *limbs) {
  for (int i = 0; i < L; i++)
    limbs[i] = x.w[i];
}
template <class Int> constexpr int limbs_of = sizeof(Int) / sizeof(uint64_t);

template <class Int>
void build(const mm_input_t &in, const scaling_t &sc, mm_chain_t *chain, problem_t<Int> *P) {
  if (chain != nullptr && chain->limbs == limbs_of<Int> && chain->K == in.K + in.N) {
    // the fragment after this one starts at step N of this one: E(n) =
    // E'(n - N), so e1 = e1' - 2 e2 N and e0 = e0' - e1' N + e2 N^2, and
    // E(N) = E'(0)
    Int e1n, e0n;
    load(&P->e2, chain->w[0]);
    load(&e1n, chain->w[1]);
    load(&e0n, chain->w[2]);
    load(&P->W, chain->w[3]);
    load(&P->hW, chain->w[4]);
    P->Wl = chain->Wl;
    P->Winv = chain->Winv;
    int64_t N = in.N;
    P->e1 = e1n - P->e2 * (2 * N);
    P->e0 = e0n - e1n * N + P->e2 * (N * N);
    P->eN = e0n;
  } else {
    int T = 65 + sc.s - 2 * sc.f2 - sc.span.e;
    Int w2 = power_term<Int>(sc.a.m, 1, sc.a.e + T);
    Int w1 = power_term<Int>(sc.b.m, sc.fo, sc.b.e + sc.f2 + T);
    Int w0 = power_term<Int>(sc.c.m, sc.fo * sc.fo, sc.c.e + 2 * sc.f2 + T);
    // the value at step K + n, expanded in n: the products may wrap on the
    // way, the sums are exact because the results fit
    P->e2 = w2;
    P->e1 = w2 * (2 * in.K) + w1;
    P->e0 = w2 * (in.K * in.K) + w1 * in.K + w0;
    P->W = shl(Int::of(sc.span.m) * (2 * sc.fo * sc.fo), sc.s);
    P->hW = shl(Int::of(sc.span.m) * (sc.fo * sc.fo), sc.s);
    P->Wl = to_ld(P->W);
    P->Winv = 1 / P->Wl;
    P->eN = (P->e2 * in.N + P->e1) * in.N + P->e0;
  }
  if (chain != nullptr) {
    chain->limbs = limbs_of<Int>;
    chain->K = in.K;
    store(P->e2, chain->w[0]);
    store(P->e1, chain->w[1]);
    store(P->e0, chain->w[2]);
    store(P->W, chain->w[3]);
    store(P->hW, chain->w[4]);
    chain->Wl = P->Wl;
    chain->Winv = P->Winv;
  }
  P->N = in.N;
  P->m = in.N / 2;
  P->hm = static_cast<int64_t>(P->m) * (P->m - 1) / 2;
  P->hN = static_cast<int64_t>(in.N) * (in.N - 1) / 2;
  bool is_signed = in.sign == ACCU_SIGNED;
  P->lo = _span_low(in.sign);
  P->hi = _span_high(in.sign);
  P->c_lo = is_signed ? INT32_MIN : 0;
  P->c_hi = is_signed ? INT32_MAX : UINT32_MAX;
  P->aim_exact = in.aim_exact;
  P->target = _start_value(in.c_next, in.sign);
  P->La = in.La;
  P->Lb = in.Lb;
  P->al = to_ld(P->e2) * P->Winv;
  P->be = to_ld(P->e1) * P->Winv;
  P->ga = to_ld(P->e0) * P->Winv;
  const int64_t steps[3] = {0, P->m, in.N};
  for (int k = 0; k < 3; k++) {
    double n = static_cast<double>(steps[k]);
    P->u[k] = (P->al * n + P->be) * n + P->ga;
    P->umag[k] = (std::fabs(P->al) * n + std::fabs(P->be)) * n + std::fabs(P->ga);
  }
  double Nl = in.N;
  P->err0 = 0x1p-46 * (std::fabs(P->al) * Nl * Nl + std::fabs(P->be) * Nl + std::fabs(P->ga));
  double span = is_signed ? static_cast<double>(in.range) * 2 : in.range;
  P->unit = span * 0x1p-64;
}

// ---- One set -----------------------------------------------------------------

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

uint64_t magnitude(int64_t x) {
  return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}
i128 start_value(int64_t c) {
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
    acc_extremes_t g = _accumulator_extremes(a, b, C0, N);
    e->violation = std::max<i128>(0, std::max(g.max - P.hi, P.lo - g.min));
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
  // eight times that.
  double err = P.err0 + 0x1p-46 * (std::fabs(la) * Nl * Nl + std::fabs(lb) * Nl + std::fabs(lc));
  // Between the ends the residual has one extreme where its increment
  // k2 (2n + 1) + k1 changes sign, within a step of the root x. Where the
  // rounding could move x by a step (a curvature at rounding level), the
  // wrong step costs at most |k2| N^2 more.
  e->v_lo = 1;
  e->v_hi = 0;
  if (k2 != 0) {
    double d0 = k2 + k1, dN = k2 * (2 * Nl - 1) + k1;
    double derr = 0x1p-46 * ((std::fabs(P.al) + std::fabs(la)) * 2 * Nl + std::fabs(P.be) +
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
      if (std::fabs(k2) * 0x1p-20 < 0x1p-46 * (std::fabs(P.al) + std::fabs(la))) {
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
i128 generated_at(int64_t a, int64_t b, i128 C0, int64_t n) {
  return C0 + static_cast<i128>(b) * n + static_cast<i128>(a) * (n * (n - 1) / 2);
}

// The exact figures, times W: r(n) W = E(n) W - G(n) W at the ends and at
// the steps around the inner extreme that the rounded figures found (or,
// where they could not tell, at the first step whose increment changes
// sign, searched exactly). Between the ends the residual's own
// coefficients serve, r(n) W = k2 n^2 + k1 n + k0, and from one step to the
// next its increment k2 (2n + 1) + k1, which grows by 2 k2: the same
// integers modulo 2^(64 L) as E(n) W - G(n) W term by term, and as exact,
// since every r(n) W fits (below W 2^95, see w_bits_max) however the
// products wrap on the way.
// The same figures in 128-bit arithmetic where they fit: the low 128 bits
// of every term, wrapping as the wide ones do, give each r(n) W exactly once
// |r(n) W| < 2^127. At every step taken here (the ends and v_lo..v_hi) the
// rounded figures bound |r(n)| by dev + err; W in long double is within
// 2^-62 of itself and the product rounds once more, so a product below
// 2^124 leaves ample room. Where the inner extreme's step is uncertain, the
// wide arithmetic searches it.
template <class Int>
bool exact_extremes_narrow(const problem_t<Int> &P, const eval_t<Int> &e, Int *xrmax, Int *xrmin,
                           Int *xrN) {
  if (e.v_lo > e.v_hi && e.v_lo == 0)
    return false;
  long double bound = (static_cast<long double>(e.dev) + e.err) * P.Wl;
  if (!(bound < 0x1p124L))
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

// -1, 0 or 1 as x's D is below, equal to or above y's, exactly.
template <class Int> int compare_dev(const problem_t<Int> &P, eval_t<Int> &x, eval_t<Int> &y) {
  if (x.dev + x.err < y.dev - y.err)
    return -1;
  if (x.dev - x.err > y.dev + y.err)
    return 1;
  // Sets whose D is their start deviation: the same c, the same D.
  if (x.at0 && y.at0 && (x.c == y.c || x.c == y.c_alt || x.c_alt == y.c))
    return 0;
  make_exact(P, &x);
  make_exact(P, &y);
  return compare(x.xdev, y.xdev);
}

// The same for the secondary.
template <class Int> int compare_sec(const problem_t<Int> &P, eval_t<Int> &x, eval_t<Int> &y) {
  if (!P.aim_exact)
    return x.sec < y.sec ? -1 : (x.sec > y.sec ? 1 : 0);
  double ex = std::fabs(x.rN), ey = std::fabs(y.rN);
  if (ex + x.err < ey - y.err)
    return -1;
  if (ex - x.err > ey + y.err)
    return 1;
  make_exact(P, &x);
  make_exact(P, &y);
  return compare(abs(x.xrN), abs(y.xrN));
}

// The order of candidates: (D, secondary, |a|, |b|, a, b, c).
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

// ---- The search ----------------------------------------------------------------

// A sub-grid: a = za 2^sa, b = zb 2^sb.
struct grid_t {
  int sa, sb;
};

// A line of sets: the coordinates (zc, zb, za) at parameter y are
// base + y dir.
struct line_t {
  int64_t base[3];
  int64_t dir[3];
  grid_t grid;
};

template <class Int> struct search_t {
  const problem_t<Int> &P;
  bool have = false;
  eval_t<Int> best;
  eval_t<Int> f0;         // a set at F0 (its figures name the bound)
  Int F0;                 // the least |r(0)| any c gives, times W
  int64_t z0[2] = {0, 0}; // the c that give it
  int nz0 = 0;
  bool pin_walk = false; // the pinned search serves this fragment
  bool pinned = false;   // the best set reaches F0 and the pinned search takes over

  explicit search_t(const problem_t<Int> &p) : P(p) {}

  void offer(eval_t<Int> &e) {
    if (e.violation != 0)
      return;
    if (!have || key_less(P, e, best)) {
      best = e;
      have = true;
      if (pin_walk && !pinned && reaches_f0())
        pinned = true;
    }
  }

  bool reaches_f0() {
    if (best.dev - best.err > to_ld(F0) * P.Winv * (1 + slack) + 1)
      return false;
    make_exact(P, &best);
    return best.xdev == F0;
  }

  void at(const line_t &l, int64_t y, eval_t<Int> *e) const {
    int64_t z[3];
    for (int i = 0; i < 3; i++)
      z[i] = l.base[i] + y * l.dir[i];
    evaluate(P, z[2] * (INT64_C(1) << l.grid.sa), z[1] * (INT64_C(1) << l.grid.sb), z[0], e);
  }

  // A set's D from the rounded figures alone, without the span and without
  // a bound on its error: only a guess where to look, which the exact
  // comparisons then confirm or refute.
  double rough_dev(const line_t &l, int64_t y) const {
    int64_t z[3];
    for (int i = 0; i < 3; i++)
      z[i] = l.base[i] + y * l.dir[i];
    double la = static_cast<double>(z[2] * (INT64_C(1) << l.grid.sa)),
           lb = static_cast<double>(z[1] * (INT64_C(1) << l.grid.sb)),
           lc = static_cast<double>(z[0]) * two32, Nl = P.N;
    double k2 = P.al - la / 2, k1 = P.be - lb + la / 2, k0 = P.ga - lc;
    auto r = [&](double n) { return (k2 * n + k1) * n + k0; };
    double d = std::max(std::fabs(k0), std::fabs(r(Nl)));
    if (k2 != 0) {
      double x = (-k1 / k2 - 1) / 2;
      if (x > 0 && x < Nl) {
        double v = std::floor(x);
        d = std::max(d, std::max(std::fabs(r(v)), std::fabs(r(v + 1))));
      }
    }
    return d;
  }

  // An upper bound of the best D, in units.
  double U() const {
    return best.dev + best.err + 1;
  }
};

// The last few evaluations on a line, by parameter; the least recently
// used goes first, so the two a comparison holds stay.
template <class Int> struct line_cache_t {
  search_t<Int> &S;
  const line_t &l;
  int64_t y[4];
  unsigned used[4];
  eval_t<Int> e[4];
  int n = 0;
  unsigned clock = 0;
  line_cache_t(search_t<Int> &s, const line_t &line) : S(s), l(line) {}
  eval_t<Int> &operator()(int64_t at) {
    for (int i = 0; i < n; i++)
      if (y[i] == at) {
        used[i] = ++clock;
        return e[i];
      }
    int slot = 0;
    if (n < 4) {
      slot = n++;
    } else {
      for (int i = 1; i < 4; i++)
        if (used[i] < used[slot])
          slot = i;
    }
    y[slot] = at;
    used[slot] = ++clock;
    S.at(l, at, &e[slot]);
    return e[slot];
  }
};

// The least of f over lo..hi from a start near it. f is unimodal and flat
// only at its least value (a convex D, after an interval where the
// accumulator would leave its span and the violation falls toward it), so
// neighbours show the way down: gallop that way, then halve the interval
// that holds the least value.
template <class Int> int64_t descend(int64_t lo, int64_t hi, int64_t x, line_cache_t<Int> &f) {
  const problem_t<Int> &P = f.S.P;
  auto less = [&](int64_t p, int64_t q) {
    eval_t<Int> &ep = f(p);
    return line_less(P, ep, f(q));
  };
  int dir;
  if (x < hi && less(x + 1, x))
    dir = 1;
  else if (x > lo && less(x - 1, x))
    dir = -1;
  else
    return x;
  // f(prev) > f(cur): gallop on until f no longer falls at nxt, or the bound
  // is reached; the least value then lies between prev and nxt
  int64_t prev = x, cur = x + dir, nxt, step = 1;
  for (;;) {
    nxt = dir > 0 ? std::min(hi, cur + 2 * step) : std::max(lo, cur - 2 * step);
    if (nxt == cur || !less(nxt, cur))
      break;
    prev = cur;
    cur = nxt;
    step *= 2;
  }
  // the first y there from which f no longer falls (f beyond the bound
  // counts as not falling)
  int64_t a = std::min(prev, nxt), b = std::max(prev, nxt);
  while (a < b) {
    int64_t mid = a + (b - a) / 2;
    if (less(mid + 1, mid))
      a = mid + 1;
    else
      b = mid;
  }
  return a;
}

// The last parameter from good toward bad where pred holds, pred holding
// at good and not at bad, and on an interval.
template <class Pred> int64_t bisect(int64_t good, int64_t bad, int dir, Pred &pred) {
  while ((bad - good) * dir > 1) {
    int64_t mid = good + (bad - good) / 2;
    if (pred(mid))
      good = mid;
    else
      bad = mid;
  }
  return good;
}

// From y, the last parameter toward dir (within lo..hi) where pred holds;
// pred holds at y and on an interval around it.
template <class Pred> int64_t extend(int64_t y, int dir, int64_t lo, int64_t hi, Pred &&pred) {
  int64_t good = y, bad, step = 1;
  for (;;) {
    int64_t probe = dir > 0 ? std::min(hi, good + step) : std::max(lo, good - step);
    if (probe == good)
      return good;
    if (!pred(probe)) {
      bad = probe;
      break;
    }
    good = probe;
    step *= 2;
  }
  return bisect(good, bad, dir, pred);
}

// The same end, probing a guess first: where pred holds at the guess and
// not one step beyond it, that is the end; where it fails at the guess, the
// end lies between y and the guess; else the walk goes on from beyond the
// guess. pred holds on an interval, so the end is the same whatever the
// guess, which only saves probes when it is near.
template <class Pred>
int64_t extend_from_guess(int64_t y, int dir, int64_t lo, int64_t hi, int64_t guess, Pred &&pred) {
  guess = std::clamp(guess, lo, hi);
  if ((guess - y) * dir <= 0)
    return extend(y, dir, lo, hi, pred);
  if (pred(guess)) {
    int64_t next = guess + dir;
    if (next < lo || next > hi || !pred(next))
      return guess;
    return extend(next, dir, lo, hi, pred);
  }
  return bisect(y, guess, dir, pred);
}

// The best sets on one line, over lo..hi, from a start near its least D.
template <class Int>
void solve_line(search_t<Int> &S, const line_t &l, int64_t lo, int64_t hi, int64_t start) {
  if (lo > hi)
    return;
  const problem_t<Int> &P = S.P;
  line_cache_t<Int> f(S, l);
  int64_t y = descend<Int>(lo, hi, std::clamp(start, lo, hi), f);
  eval_t<Int> e = f(y);
  if (e.violation != 0 || (S.have && compare_dev(P, e, S.best) > 0))
    return;
  auto flat = [&](int64_t at) {
    eval_t<Int> &x = f(at);
    return x.violation == 0 && compare_dev(P, x, e) == 0;
  };
  bool left = y > lo && flat(y - 1), right = y < hi && flat(y + 1);
  if (!left && !right) {
    S.offer(e);
    return;
  }
  // A run of sets with the same least D, an interval around y: the
  // secondary, then |a|, then |b| choose, each |v0 + v1 y|. The first of
  // them that the line changes decides: its least over the run lies next to
  // its root where the run reaches it, else at the run's end toward it. Two
  // points can tie on it (a root halfway between them); the key orders them.
  auto end_value = [&](const int64_t *z) {
    return static_cast<double>(z[0]) * two32 + static_cast<double>(z[1]) * pow2(l.grid.sb) * P.N +
           static_cast<double>(z[2]) * pow2(l.grid.sa) * P.hN;
  };
  double aim = P.aim_exact ? P.u[2] : static_cast<double>(P.target);
  const double crit[3][2] = {{end_value(l.base) - aim, end_value(l.dir)},
                             {static_cast<double>(l.base[2]), static_cast<double>(l.dir[2])},
                             {static_cast<double>(l.base[1]), static_cast<double>(l.dir[1])}};
  int k = 0;
  while (k < 2 && crit[k][1] == 0)
    k++;
  // the integers next to the root; the root's rounding (its terms are good
  // to 2^-50, its step is at least one unit) moves it by far less than
  // 2^-20, but where it lies that close to an integer the one beyond counts
  double root = -crit[k][0] / crit[k][1];
  int64_t r = clamp_round(root, lo, hi);
  if (flat(r)) {
    double fl = std::floor(root);
    int64_t first = clamp_round(fl - (root - fl < 0x1p-20 ? 1 : 0), lo, hi);
    int64_t last = clamp_round(fl + 1 + (fl + 1 - root < 0x1p-20 ? 1 : 0), lo, hi);
    for (int64_t c = first; c <= last; c++)
      if (flat(c)) {
        eval_t<Int> ec = f(c);
        S.offer(ec);
      }
    return;
  }
  // the run lies on y's side of r: its end toward r, short of r, which the
  // run does not reach. The rounded D, halving the way from y to r, names a
  // guess, which the exact comparisons confirm or refute.
  int dir = r < y ? -1 : 1;
  int64_t good = y, bad = r;
  double level = e.dev + e.err;
  while ((bad - good) * dir > 1) {
    int64_t mid = good + (bad - good) / 2;
    if (S.rough_dev(l, mid) <= level)
      good = mid;
    else
      bad = mid;
  }
  int64_t end = dir > 0 ? extend_from_guess(y, 1, lo, r - 1, good, flat)
                        : extend_from_guess(y, -1, r + 1, hi, good, flat);
  eval_t<Int> ee = f(end);
  S.offer(ee);
}

// ---- The line enumeration of one sub-grid ----------------------------------------

// Affine in the outer coordinate: v0 + v1 zo, with the magnitude of its
// terms.
struct affine_t {
  double v0, v1, mag0;
  double at(int64_t zo) const {
    return v0 + v1 * static_cast<double>(zo);
  }
  double mag(int64_t zo) const {
    return mag0 + std::fabs(v1 * static_cast<double>(zo));
  }
};

// The part of (1) for a sub-grid that depends on its steps and shifts
// alone: M, its inverse (nine divisions) and, per choice of axes, the
// Fourier-Motzkin pairs and the reciprocals the planes use. A record's
// fragments mostly share steps and shifts, so each thread keeps the last
// few. Each figure is the same operations on the same operands as when it
// was taken anew, so every bound built from them is the same double.
struct geometry_t {
  int N, sa, sb;    // N = 0: empty (a thread's are zero to begin with)
  double M[3][3];   // (1) for the sub-grid, in units: exact (30-bit entries)
  double inv[3][3]; // M^-1, by cofactors
  double width[3];  // |row x of M^-1|_1
  struct axes_t {
    bool done;
    int npairs;
    struct {
      int k, l;
      double lam, mu, D, R, wD, nv1; // nv1: the pair's n, its outer coefficient
    } pairs[3];
    double w_mid[3], w_in[3], lam[3], lam_norm, lam_cv1;
    int piv;
  } axes[3][2]; // by the inner axis, and whether the outer is (in + 2) % 3

  const axes_t &axes_of(int in, int out, int mid) {
    axes_t &a = axes[in][out == (in + 1) % 3 ? 0 : 1];
    if (a.done)
      return a;
    a.npairs = 0;
    for (int k = 0; k < 3; k++)
      for (int l = k + 1; l < 3; l++) {
        double lam = M[l][in], mu = M[k][in];
        if (lam == 0 || mu == 0)
          continue;
        auto &p = a.pairs[a.npairs++];
        p.k = k;
        p.l = l;
        p.lam = lam;
        p.mu = mu;
        p.nv1 = lam * M[k][out] - mu * M[l][out];
        p.D = lam * M[k][mid] - mu * M[l][mid];
        p.R = std::fabs(lam) + std::fabs(mu);
        p.wD = p.D != 0 ? 1 / p.D : 0;
      }
    for (int k = 0; k < 3; k++) {
      a.w_mid[k] = M[k][mid] != 0 ? 1 / M[k][mid] : 0;
      a.w_in[k] = M[k][in] != 0 ? 1 / M[k][in] : 0;
    }
    // lam, orthogonal to the middle and inner columns: in a plane lam . u
    // = lam . c(zo) whatever x and y; each 2x2 minor of 30-bit entries is
    // exact
    for (int k = 0; k < 3; k++) {
      int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      a.lam[k] = M[k1][mid] * M[k2][in] - M[k2][mid] * M[k1][in];
    }
    a.lam_norm = std::fabs(a.lam[0]) + std::fabs(a.lam[1]) + std::fabs(a.lam[2]);
    a.lam_cv1 = a.lam[0] * M[0][out] + a.lam[1] * M[1][out] + a.lam[2] * M[2][out];
    // the two rows whose minor (the third lam) is largest solve for x
    a.piv = 0;
    for (int k = 1; k < 3; k++)
      if (std::fabs(a.lam[k]) > std::fabs(a.lam[a.piv]))
        a.piv = k;
    a.done = true;
    return a;
  }
};

thread_local geometry_t geometry_kept[4];
thread_local unsigned geometry_next;

geometry_t &geometry_of(int N, int m, int64_t hm, int64_t hN, grid_t g) {
  for (geometry_t &x : geometry_kept)
    if (x.N == N && x.sa == g.sa && x.sb == g.sb)
      return x;
  geometry_t &G = geometry_kept[geometry_next++ % 4];
  G.N = N;
  G.sa = g.sa;
  G.sb = g.sb;
  double b = pow2(g.sb), a = pow2(g.sa);
  double(&M)[3][3] = G.M;
  for (int k = 0; k < 3; k++)
    M[k][0] = -two32;
  M[0][1] = 0;
  M[0][2] = 0;
  M[1][1] = -b * m;
  M[1][2] = -a * static_cast<double>(hm);
  M[2][1] = -b * N;
  M[2][2] = -a * static_cast<double>(hN);
  // M^-1 by cofactors; each cofactor of 30-bit entries is exact
  double cof[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cof[i][j] = M[i1][j1] * M[i2][j2] - M[i1][j2] * M[i2][j1];
    }
  double det = M[0][0] * cof[0][0] + M[0][1] * cof[0][1] + M[0][2] * cof[0][2];
  for (int x = 0; x < 3; x++) {
    G.width[x] = 0;
    for (int k = 0; k < 3; k++) {
      G.inv[k][x] = cof[k][x] / det;
      G.width[x] += std::fabs(G.inv[k][x]);
    }
  }
  for (auto &row : G.axes)
    for (auto &a : row)
      a.done = false;
  return G;
}

template <class Int> struct grid_search_t {
  search_t<Int> &S;
  const problem_t<Int> &P;
  grid_t g;
  double M[3][3]; // (1) for the sub-grid, in units: exact (30-bit entries)
  int out = 0, mid = 1, in = 2;
  range_t box[3];
  // the projection of P(U) on each axis: center +- U * width
  double center[3], width[3], cmag[3];
  // per plane: the rows' offsets c_k(zo) = u*_k + M_k,out zo
  affine_t row[3];
  // Fourier-Motzkin pairs eliminating the inner axis: lam u_k - mu u_l =
  // n(zo) + D x, |.| <= R U
  struct pair_t {
    affine_t n;
    double D, R, wD; // wD = 1 / D
  } pairs[3];
  double w_mid[3], w_in[3]; // 1 / M_k,mid, 1 / M_k,in (0 where those are 0)
  int npairs = 0;
  // for the least bound in a plane: lam, |lam|_1, lam . c(zo), the pivot
  double lam[3], lam_norm = 0;
  affine_t lam_c;
  int piv = 0;
  geometry_t *geo; // this sub-grid's part of (1) that the curve leaves alone

  grid_search_t(search_t<Int> &s, grid_t grid) : S(s), P(s.P), g(grid) {
    box[0] = {P.c_lo, P.c_hi};
    box[1] = {field_lo, field_hi};
    box[2] = {field_lo, field_hi};
    geo = &geometry_of(P.N, P.m, P.hm, P.hN, g);
    for (int k = 0; k < 3; k++)
      for (int j = 0; j < 3; j++)
        M[k][j] = geo->M[k][j];
    for (int x = 0; x < 3; x++) {
      center[x] = cmag[x] = 0;
      width[x] = geo->width[x];
      for (int k = 0; k < 3; k++) {
        double inv = geo->inv[k][x];
        center[x] -= inv * P.u[k];
        cmag[x] += std::fabs(inv) * P.umag[k];
      }
    }
  }

  range_t project_all(int x, double U) const {
    double w = U * width[x];
    double err = slack * (cmag[x] + w + std::fabs(center[x]));
    return intersect(box[x], {ceil_ld(center[x] - w - err), floor_ld(center[x] + w + err)});
  }

  // The inner axis the widest (a descent crosses it), the outer the
  // narrowest (fewest planes); then the planes' data.
  void choose_axes(double U) {
    double w[3];
    for (int i = 0; i < 3; i++) {
      range_t r = project_all(i, U);
      w[i] = r.lo > r.hi ? -1 : static_cast<double>(r.hi - r.lo);
    }
    in = 0;
    for (int i = 1; i < 3; i++)
      if (w[i] > w[in])
        in = i;
    out = (in + 1) % 3;
    mid = (in + 2) % 3;
    if (w[mid] < w[out])
      std::swap(out, mid);
    for (int k = 0; k < 3; k++)
      row[k] = {P.u[k], M[k][out], P.umag[k]};
    const geometry_t::axes_t &ax = geo->axes_of(in, out, mid);
    npairs = ax.npairs;
    for (int i = 0; i < npairs; i++) {
      const auto &q = ax.pairs[i];
      pair_t &p = pairs[i];
      p.n = {q.lam * row[q.k].v0 - q.mu * row[q.l].v0, q.nv1,
             std::fabs(q.lam) * row[q.k].mag0 + std::fabs(q.mu) * row[q.l].mag0};
      p.D = q.D;
      p.R = q.R;
      p.wD = q.wD;
    }
    for (int k = 0; k < 3; k++) {
      w_mid[k] = ax.w_mid[k];
      w_in[k] = ax.w_in[k];
      lam[k] = ax.lam[k];
    }
    lam_norm = ax.lam_norm;
    lam_c = {lam[0] * row[0].v0 + lam[1] * row[1].v0 + lam[2] * row[2].v0, ax.lam_cv1,
             std::fabs(lam[0]) * row[0].mag0 + std::fabs(lam[1]) * row[1].mag0 +
                 std::fabs(lam[2]) * row[2].mag0};
    piv = ax.piv;
  }

  // Where in the plane at zo the bound (1) is least: the least max |u_k|
  // under lam . u = lam . c is |lam . c| / |lam|_1, at u_k = t sign(lam_k)
  // sign(lam . c); x from two of the rows.
  double plane_center(int64_t zo, double *least) const {
    double lc = lam_c.at(zo);
    double t = lam_norm > 0 ? std::fabs(lc) / lam_norm : INFINITY;
    *least = t;
    if (lam[piv] == 0)
      return 0;
    double sg = lc < 0 ? -1 : 1;
    int k1 = (piv + 1) % 3, k2 = (piv + 2) % 3;
    auto rhs = [&](int k) {
      double u = lam[k] == 0 ? 0 : (lam[k] < 0 ? -sg : sg) * t;
      return u - row[k].at(zo);
    };
    // M_k,mid x + M_k,in y = rhs_k for k1, k2; the minor is lam[piv]
    return (rhs(k1) * M[k2][in] - rhs(k2) * M[k1][in]) / lam[piv];
  }

  // The middle axis' range over P(U) in the plane at zo: Fourier-Motzkin
  // elimination of the inner axis, over its box too.
  range_t mid_range(int64_t zo, double U) const {
    range_t r = box[mid];
    double ym = (static_cast<double>(box[in].lo) + box[in].hi) / 2;
    double yr = (static_cast<double>(box[in].hi) - box[in].lo) / 2;
    for (int k = 0; k < 3 && r.lo <= r.hi; k++) {
      double c = row[k].at(zo), mg = row[k].mag(zo);
      if (M[k][in] == 0) {
        if (M[k][mid] == 0) {
          if (!within(c, U, mg))
            r = {1, 0};
        } else {
          r = intersect(r, slab_w(c, w_mid[k], U, mg));
        }
      } else if (M[k][mid] != 0) {
        // some y in the box: |c + M_mid x + M_in ym| <= U + |M_in| yr
        r = intersect(r, slab_w(c + M[k][in] * ym, w_mid[k], U + std::fabs(M[k][in]) * yr,
                                mg + std::fabs(M[k][in] * ym)));
      }
    }
    for (int i = 0; i < npairs && r.lo <= r.hi; i++) {
      const pair_t &p = pairs[i];
      double n = p.n.at(zo), mg = p.n.mag(zo);
      if (p.D == 0) {
        if (!within(n, p.R * U, mg))
          r = {1, 0};
      } else {
        r = intersect(r, slab_w(n, p.wD, p.R * U, mg));
      }
    }
    return r;
  }

  // The inner axis' range on the line at (zo, zm), and where along it the
  // bound (1) is least.
  range_t inner_range(int64_t zo, int64_t zm, double U, double *start) const {
    range_t r = box[in];
    double c[3], v[3];
    for (int k = 0; k < 3 && r.lo <= r.hi; k++) {
      double t = M[k][mid] * static_cast<double>(zm);
      c[k] = row[k].at(zo) + t;
      v[k] = M[k][in];
      double mg = row[k].mag(zo) + std::fabs(t);
      if (v[k] == 0) {
        if (!within(c[k], U, mg))
          return {1, 0};
      } else {
        r = intersect(r, slab_w(c[k], w_in[k], U, mg));
      }
    }
    if (r.lo > r.hi)
      return r;
    // start where the bound is least: the least max |c_k + v_k y| lies
    // where two of the rows meet with opposite signs, or where one is 0
    double best_y = 0, best = INFINITY;
    auto consider = [&](double y) {
      double mx = 0;
      for (int k = 0; k < 3; k++)
        mx = std::max(mx, std::fabs(c[k] + v[k] * y));
      if (mx < best) {
        best = mx;
        best_y = y;
      }
    };
    for (int k = 0; k < 3; k++) {
      if (v[k] == 0)
        continue;
      consider(-c[k] * w_in[k]);
      for (int j = k + 1; j < 3; j++)
        if (v[j] != 0 && v[k] != -v[j])
          consider(-(c[k] + c[j]) / (v[k] + v[j]));
    }
    *start = best_y;
    return r;
  }

  // Visits the integers of a range from `start` outward, nearest first. The
  // range (asked again each time: it shrinks as U falls) need not hold the
  // start any more; each side ends where it passes the range's end.
  // `visit` may end the walk by returning false.
  template <class Range, class Visit>
  static bool zigzag(int64_t start, Range &&range, Visit &&visit) {
    int64_t up = start, down = start - 1;
    bool up_open = true, down_open = true;
    while (up_open || down_open) {
      if (up_open) {
        range_t r = range();
        up = std::max(up, r.lo);
        if (up > r.hi)
          up_open = false;
        else if (!visit(up++))
          return false;
      }
      if (down_open) {
        range_t r = range();
        down = std::min(down, r.hi);
        if (down < r.lo)
          down_open = false;
        else if (!visit(down--))
          return false;
      }
    }
    return true;
  }

  // A lower bound of D over the plane at zo, its rounding taken off.
  double plane_bound(int64_t zo) const {
    double least;
    plane_center(zo, &least);
    return least - slack * lam_c.mag(zo) / lam_norm;
  }

  // Enumerates P(U) of this sub-grid; false once the pinned search takes
  // over. The planes go outward from the one of least bound, which is
  // convex in zo (the least of a convex function over the other two
  // coordinates): on each side they end where the bound passes U.
  bool run() {
    choose_axes(S.U());
    range_t ro = project_all(out, S.U());
    if (ro.lo > ro.hi)
      return true;
    // the least bound: on the line of planes, a convex function's least
    int64_t lo = ro.lo, hi = ro.hi;
    while (hi - lo > 2) {
      int64_t m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (plane_bound(m1) <= plane_bound(m2))
        hi = m2;
      else
        lo = m1;
    }
    int64_t start = lo;
    for (int64_t zo = lo + 1; zo <= hi; zo++)
      if (plane_bound(zo) < plane_bound(start))
        start = zo;
    auto range = [&] {
      range_t r = project_all(out, S.U());
      return r;
    };
    int64_t up = start, down = start - 1;
    bool up_open = true, down_open = true;
    while (up_open || down_open) {
      if (up_open) {
        range_t r = range();
        if (up > r.hi || plane_bound(up) > S.U())
          up_open = false;
        else if (up >= r.lo && !plane(up++))
          return false;
        else if (up < r.lo)
          up = r.lo;
      }
      if (down_open) {
        range_t r = range();
        if (down < r.lo || plane_bound(down) > S.U())
          down_open = false;
        else if (down <= r.hi && !plane(down--))
          return false;
        else if (down > r.hi)
          down = r.hi;
      }
    }
    return true;
  }

  bool plane(int64_t zo) {
    double U = S.U();
    range_t rm = mid_range(zo, U);
    if (rm.lo > rm.hi)
      return true;
    double least;
    int64_t start = clamp_round(plane_center(zo, &least), rm.lo, rm.hi);
    // the range again only when U has fallen
    auto range = [&] {
      if (S.U() != U) {
        U = S.U();
        rm = mid_range(zo, U);
      }
      return rm;
    };
    return zigzag(start, range, [&](int64_t zm) { return line(zo, zm); });
  }

  bool line(int64_t zo, int64_t zm) {
    double y0;
    range_t r = inner_range(zo, zm, S.U(), &y0);
    if (r.lo > r.hi)
      return true;
    line_t l;
    for (int i = 0; i < 3; i++)
      l.dir[i] = 0;
    l.base[out] = zo;
    l.base[mid] = zm;
    l.base[in] = 0;
    l.dir[in] = 1;
    l.grid = g;
    solve_line(S, l, r.lo, r.hi, clamp_round(y0, r.lo, r.hi));
    return !S.pinned;
  }
};

// ---- The pinned search -----------------------------------------------------------

template <class Int> void pinned_grid(search_t<Int> &S, int64_t zc, grid_t g) {
  const problem_t<Int> &P = S.P;
  i128 C0 = start_value(zc);
  // g = N b + a N(N-1)/2 = Bq zb + Aq za; its values are the multiples of
  // G = gcd(N 2^sb, (N/2) (N-1) 2^sa) = (N/2) 2^min(sb+1, sa), N - 1 odd
  int k = std::min(g.sb + 1, g.sa);
  i128 Bq = static_cast<i128>(P.N) << g.sb, Aq = static_cast<i128>(P.hN) << g.sa;
  i128 G = static_cast<i128>(P.N / 2) << k;
  i128 mB = static_cast<i128>(1) << (g.sb + 1 - k), mA = static_cast<i128>(P.N - 1) << (g.sa - k);
  i128 inv = inverse_mod(mA, mB);
  // the secondary of the value j G of g, times W for a record's last
  // fragment
  Int eNc = P.eN - mul128(P.W, C0);
  auto sec_of = [&](i128 j) {
    if (P.aim_exact)
      return abs(eNc - mul128(P.W, j * G));
    return Int::of128(abs128(C0 + j * G - P.target));
  };
  // Every set with D <= F0 has |r(N)| <= F0: g within F0 of E(N) - C0; and
  // g within what the fields can reach.
  double F0u = to_ld(S.F0) * P.Winv;
  double gN = P.u[2] - static_cast<double>(C0);
  double Gl = static_cast<double>(G);
  double err = slack * (std::fabs(gN) + F0u) / Gl + 1;
  i128 jlo = ceil_ld((gN - F0u) / Gl - err), jhi = floor_ld((gN + F0u) / Gl + err);
  i128 reach = (Bq + Aq) * 32768;
  jlo = std::max(jlo, ceil_div(-reach, G));
  jhi = std::min(jhi, floor_div(reach, G));
  if (jlo > jhi)
    return;
  double gt = P.aim_exact ? gN : static_cast<double>(P.target - C0);
  i128 j0 = std::clamp<i128>(clamp_round(gt / Gl, -far, far), jlo, jhi);
  // The values of g outward from the target, in order of the secondary;
  // the first that has a set with D <= F0 decides, with any of equal
  // secondary.
  i128 down = j0, up = j0 + 1;
  bool found = false;
  Int found_sec;
  for (;;) {
    bool can_down = down >= jlo, can_up = up <= jhi;
    if (!can_down && !can_up)
      return;
    i128 j = (can_down && (!can_up || sec_of(down) <= sec_of(up))) ? down-- : up++;
    Int sj = sec_of(j);
    if (found && found_sec < sj)
      return;
    // the sets with g = j G: za = za_r + t mB, zb = zb_r - t mA
    // mB is a power of two: the residues are masks, the division a shift
    i128 za_r = static_cast<i128>((static_cast<uint64_t>(j) * static_cast<uint64_t>(inv)) &
                                  (static_cast<uint64_t>(mB) - 1));
    i128 zb_r = (j - mA * za_r) / mB;
    i128 tlo = std::max(ceil_div(field_lo - za_r, mB), ceil_div(zb_r - field_hi, mA));
    i128 thi = std::min(floor_div(field_hi - za_r, mB), floor_div(zb_r - field_lo, mA));
    if (tlo > thi)
      continue;
    line_t l;
    l.base[0] = zc;
    l.base[1] = static_cast<int64_t>(zb_r - tlo * mA);
    l.base[2] = static_cast<int64_t>(za_r + tlo * mB);
    l.dir[0] = 0;
    l.dir[1] = static_cast<int64_t>(-mA);
    l.dir[2] = static_cast<int64_t>(mB);
    l.grid = g;
    int64_t hi = static_cast<int64_t>(thi - tlo);
    // start where the residual is flattest: r(m) halfway between r(0) and
    // r(N)
    double sa = pow2(g.sa), sb = pow2(g.sb);
    double um0 = P.u[1] - static_cast<double>(C0) - P.m * sb * static_cast<double>(l.base[1]) -
                 static_cast<double>(P.hm) * sa * static_cast<double>(l.base[2]);
    double dum = -P.m * sb * static_cast<double>(l.dir[1]) -
                 static_cast<double>(P.hm) * sa * static_cast<double>(l.dir[2]);
    double u0 = P.u[0] - static_cast<double>(C0);
    double uN = gN - static_cast<double>(j) * Gl;
    int64_t start = dum != 0 ? clamp_round(((u0 + uN) / 2 - um0) / dum, 0, hi) : 0;
    line_cache_t<Int> f(S, l);
    int64_t y = descend<Int>(0, hi, start, f);
    eval_t<Int> e = f(y);
    if (e.violation != 0 || compare_dev(P, e, S.f0) > 0)
      continue;
    // the sets with D = F0 on this line: an interval around y; |a| chooses
    // next to za = 0
    auto ok = [&](int64_t at) {
      eval_t<Int> &x = f(at);
      return x.violation == 0 && compare_dev(P, x, S.f0) <= 0;
    };
    double ya = -static_cast<double>(l.base[2]) / static_cast<double>(l.dir[2]);
    int64_t yf = clamp_round(std::floor(ya), 0, hi);
    int64_t cand[2] = {yf, std::min(yf + 1, hi)};
    if (!ok(cand[0]) || !ok(cand[1])) {
      int64_t p = extend(y, -1, 0, hi, ok), q = extend(y, 1, 0, hi, ok);
      cand[0] = std::clamp(cand[0], p, q);
      cand[1] = std::clamp(cand[1], p, q);
    }
    for (int64_t c : cand) {
      eval_t<Int> ec = f(c);
      S.offer(ec);
    }
    found = true;
    found_sec = sj;
  }
}

// The shifts worth a search. The grid holds every value a 16-bit field can
// stand for at the first reduction's shift or above: at shift s the
// multiples of 2^s up to 32767 2^s. A shift above the first adds values
// only beyond the range of the one below it, so the shifts go up from the
// first reduction's until they reach the sets with D <= U, which by (1)
// have |a - 2 alpha| <= 16 U / N^2 and |b - beta - a/2| <= 8 U / N.
struct levels_t {
  int a_top, b_top;
};
template <class Int> levels_t levels_for(const problem_t<Int> &P, double U) {
  double N = P.N;
  double a_w = (16 * U / (N * N)) * (1 + slack) + 1;
  double b_w = (8 * U / N + a_w / 2) * (1 + slack) + 1;
  double a_far = std::fabs(2 * P.al) + a_w, b_far = std::fabs(P.be + P.al) + b_w;
  levels_t l{P.La, P.Lb};
  while (l.a_top < ACCU_MAX_SHIFT && a_far > 32767 * pow2(l.a_top))
    l.a_top++;
  while (l.b_top < ACCU_MAX_SHIFT && b_far > 32767 * pow2(l.b_top))
    l.b_top++;
  return l;
}

// The c that make |r(0)| least, and that least value.
template <class Int> void pin_bound(search_t<Int> &S) {
  const problem_t<Int> &P = S.P;
  int64_t c = clamp_round(std::floor(P.ga / two32), P.c_lo, P.c_hi);
  // r(0) W = e0 - c 2^32 W: one product, then a step of c moves it by
  // 2^32 W, the same integers modulo 2^(64 L)
  Int step = shl(P.W, 32);
  Int x = P.e0 - mul128(P.W, start_value(c));
  Int y = x;
  // the exact floor, as far as the interface allows
  while (c > P.c_lo && x.negative()) {
    c--;
    x = x + step;
  }
  while (c < P.c_hi && !(y = x - step).negative()) {
    c++;
    x = y;
  }
  int64_t c2 = std::min(c + 1, P.c_hi);
  // y is r(0) W at c + 1 wherever c + 1 is in the interface
  Int v0 = abs(x), v1 = c2 == c ? v0 : abs(y);
  S.nz0 = 0;
  if (v0 <= v1)
    S.z0[S.nz0++] = c;
  if (v1 <= v0 && c2 != c)
    S.z0[S.nz0++] = c2;
  S.F0 = v0 <= v1 ? v0 : v1;
}

// The search proper: the line enumeration of the grids, and the pinned
// search once the best set reaches F0.
template <class Int> void search_grids(search_t<Int> &S) {
  const problem_t<Int> &P = S.P;
  // The pinned search compares D with F0 itself: f0 stands for it, a set
  // whose D is its start deviation, with either c that gives F0.
  S.f0.violation = 0;
  S.f0.exact = true;
  S.f0.xdev = S.F0;
  S.f0.dev = to_ld(S.F0) * P.Winv;
  S.f0.err = 0x1p-46 * S.f0.dev + 1;
  S.f0.at0 = true;
  S.f0.c = S.z0[0];
  S.f0.c_alt = S.z0[S.nz0 - 1];
  if (!S.pinned) {
    // the first reduction's shifts, then the higher ones where the sets as
    // good as the best found so far reach beyond them
    grid_search_t<Int>(S, grid_t{P.La, P.Lb}).run();
    levels_t l = levels_for(P, S.U());
    for (int sa = P.La; sa <= l.a_top && !S.pinned; sa++)
      for (int sb = P.Lb; sb <= l.b_top && !S.pinned; sb++)
        if (sa != P.La || sb != P.Lb)
          grid_search_t<Int>(S, grid_t{sa, sb}).run();
  }
  if (S.pinned) {
    levels_t l = levels_for(P, S.f0.dev);
    for (int i = 0; i < S.nz0; i++)
      for (int sa = P.La; sa <= l.a_top; sa++)
        for (int sb = P.Lb; sb <= l.b_top; sb++)
          pinned_grid(S, S.z0[i], grid_t{sa, sb});
  }
}

// Whether the exact curve leaves the accumulator's span at some step by
// more than one step of c (2^32 units): -1 below, 1 above, 0 not. Such a
// curve is beyond what the generator can play, every set near it wraps, and
// the sets that do not lie far from it in every direction.
template <class Int> int beyond_span(const problem_t<Int> &P, mm_result_t *res) {
  // Most curves lie well inside the span: for n in 0..N the rounded terms
  // put E(n) between ga plus the negative terms at N and ga plus the
  // positive ones. al, be and ga are the exact quotients within 2^-52 of
  // themselves (to_ld's and the reciprocal's errors, below 2^-61, and the
  // rounding to double), so E(n) is within 2^-52 of |al| N^2 + |be| N + |ga|
  // of them, and the few roundings of the sums below add 2^-51 of it: err0
  // is 2^-46 of it. The span's ends in double (2^63 or 2^64 for the top,
  // one above the exact end) lie well within the 2^32 beyond them that the
  // exact test allows. Where this cannot tell, the exact test decides.
  {
    double Nl = P.N, tN = P.be * Nl, tN2 = P.al * Nl * Nl;
    double top = P.ga + std::max(0.0, tN) + std::max(0.0, tN2) + P.err0;
    double bottom = P.ga + std::min(0.0, tN) + std::min(0.0, tN2) - P.err0;
    if (top <= static_cast<double>(P.hi) && bottom >= static_cast<double>(P.lo))
      return 0;
  }
  Int top = mul128(P.W, P.hi + (static_cast<i128>(1) << 32));
  Int bottom = mul128(P.W, P.lo - (static_cast<i128>(1) << 32));
  auto check = [&](const Int &v, int64_t n) {
    int side = top < v ? 1 : (v < bottom ? -1 : 0);
    if (side != 0) {
      res->beyond_step = n;
      res->beyond_value = static_cast<double>(to_ld(v) * P.Winv * P.unit);
    }
    return side;
  };
  int r = check(P.e0, 0);
  if (r == 0)
    r = check(P.eN, P.N);
  // the curve's extreme between the ends: where its increment changes sign
  Int d0 = P.e2 + P.e1, dN = P.e2 * (2 * P.N - 1) + P.e1;
  if (r == 0 && d0.sign() * dN.sign() < 0) {
    long double x = (-to_ld(P.e1) / to_ld(P.e2) - 1) / 2;
    int64_t v = clamp_ceil(static_cast<double>(x), 1, P.N - 1);
    for (int64_t n = std::max<int64_t>(1, v - 1); n <= std::min<int64_t>(P.N - 1, v + 1) && r == 0;
         n++)
      r = check((P.e2 * n + P.e1) * n + P.e0, n);
  }
  return r;
}

template <class Int>
accu_ret_e choose(const mm_input_t &in, const scaling_t &sc, mm_result_t *res, mm_chain_t *chain) {
  problem_t<Int> P;
  build(in, sc, chain, &P);
  if (int side = beyond_span(P, res))
    return side < 0 && in.sign == ACCU_UNSIGNED ? ACCU_RET_INVALID_POLY_RANGE_LOW
                                                : ACCU_RET_INVALID_POLY_RANGE_HIGH;
  search_t<Int> S(P);
  pin_bound(S);
  // The pinned search serves once the best set reaches F0 where the sets of
  // one value of g lie close together, so that the walk over g meets them
  // soon: the sets with D <= F0 have |a - 2 alpha| <= 16 F0 / N^2 by (1),
  // and on a line of constant g, za steps by mB.
  double mB = pow2(P.Lb + 1 - std::min(P.Lb + 1, P.La));
  double F0u = std::fabs(P.ga - static_cast<double>(S.z0[0]) * two32); // F0, rounded
  double za_range = 32 * F0u / (static_cast<double>(P.N) * P.N * pow2(P.La));
  S.pin_walk = za_range >= 2 * mB;
  eval_t<Int> e;
  // A constant curve and a next fragment that starts at the same c: the
  // constant set is exact but for r(0), which no set avoids, has no jump,
  // no a, no b. Nothing comes before it.
  bool flat_on = P.e2.is_zero() && P.e1.is_zero() && S.nz0 == 1 && !P.aim_exact &&
                 start_value(S.z0[0]) == P.target;
  if (flat_on) {
    evaluate(P, 0, 0, S.z0[0], &e);
    S.offer(e);
  } else {
    int64_t c_def = in.sign == ACCU_SIGNED ? static_cast<int64_t>(in.c_def)
                                           : static_cast<int64_t>(static_cast<uint32_t>(in.c_def));
    evaluate(P, in.a_def, in.b_def, c_def, &e);
    S.offer(e);
    // The constant set (a = b = 0, which always stays in the span), unless
    // its ends alone put it behind the default set.
    double C0 = static_cast<double>(S.z0[0]) * two32;
    double ends = std::max(std::fabs(P.u[0] - C0), std::fabs(P.u[2] - C0));
    double ends_err = slack * (P.umag[0] + P.umag[2] + std::fabs(C0));
    if (!S.have || ends - ends_err <= S.U()) {
      evaluate(P, 0, 0, S.z0[0], &e);
      S.offer(e);
    }
    search_grids(S);
  }
  if (!S.have) // not reached: a = b = 0 always stays in the span
    return ACCU_RET_INVALID_POLY_RANGE_HIGH;
  eval_t<Int> &b = S.best;
  res->a = b.a;
  res->b = b.b;
  res->c = static_cast<int32_t>(static_cast<uint32_t>(b.c));
  // figures in units, rounded toward 0 (kept within 64 bits): the quotient
  // estimated, then set right by the exact products
  auto units = [&](const Int &v) -> int64_t {
    long double x = to_ld(v) * P.Winv;
    if (!(x < 0x1p62L && x > -0x1p62L))
      return x > 0 ? INT64_MAX : INT64_MIN;
    long double ax = x < 0 ? -x : x;
    // The quotient's error: to_ld keeps the top 128 bits and rounds them to
    // the 64-bit mantissa (each 2^-64 of the value), W's reciprocal is
    // rounded twice more and the product once: below 2^-61 of |x| in all,
    // so below 2^-21 units where |x| < 2^40. Then a fraction of |x| at least
    // 2^-20 from 0 and from 1 leaves the truncated quotient no doubt. The
    // truncation goes through double (x86 converts a long double with a
    // change of rounding mode): within one of the integer below |x|, and
    // the fraction, a difference of nearby long doubles, is exact.
    if (std::numeric_limits<long double>::digits >= 64 && ax < 0x1p40L) {
      int64_t t = static_cast<int64_t>(static_cast<double>(ax));
      long double fr = ax - static_cast<long double>(t);
      if (fr < 0) {
        t--;
        fr += 1;
      } else if (fr >= 1) {
        t++;
        fr -= 1;
      }
      if (fr > 0x1p-20L && fr < 1 - 0x1p-20L)
        return x < 0 ? -t : t;
    }
    Int m = abs(v);
    int64_t q = static_cast<int64_t>(ax);
    while (q > 0 && m < P.W * q)
      q--;
    while (!(m < P.W * (q + 1)))
      q++;
    return v.negative() ? -q : q;
  };
  Int xrmax, xrmin, xrN;
  exact_extremes(P, b, &xrmax, &xrmin, &xrN);
  res->dev_max = units(xrmax);
  res->dev_min = units(xrmin);
  b.xdev = xrmax < -xrmin ? -xrmin : xrmax;
  res->dev_abs = static_cast<double>(to_ld(b.xdev) * P.Winv * P.unit);
  return ACCU_RET_OK;
}

} // namespace

int _minimax_path(const mm_input_t *in) {
  int bits = scaling_of(*in).w_bits;
  return bits <= w_bits_max<3> ? 3 : (bits <= w_bits_max<4> ? 4 : 36);
}

accu_ret_e _minimax_choose(const mm_input_t *in, mm_result_t *out, int force_wide,
                           mm_chain_t *chain) {
  // The arithmetic by the bits W takes: three limbs for ordinary
  // coefficients (W within 95 bits: a 53-bit span, 5^12 of the frequency),
  // four where a coefficient's exponent adds up to 64 more, thirty-six for
  // every double. A chain carries the arithmetic its record took.
  int limbs;
  scaling_t sc{};
  if (chain != nullptr && chain->limbs != 0 && chain->K == in->K + in->N) {
    limbs = chain->limbs;
  } else {
    sc = scaling_of(*in);
    limbs = sc.w_bits <= w_bits_max<3> ? 3 : (sc.w_bits <= w_bits_max<4> ? 4 : 36);
  }
  if (force_wide)
    limbs = 36;
  switch (limbs) {
  case 3:
    return choose<wide<3>>(*in, sc, out, chain);
  case 4:
    return choose<wide<4>>(*in, sc, out, chain);
  default:
    return choose<wide<36>>(*in, sc, out, chain);
  }
}

} // namespace travok
