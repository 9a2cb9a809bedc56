// The exact problem of one fragment: the record's curve in accumulator
// units as integers over one common denominator W, its rounded figures, and
// whether it leaves the accumulator's span.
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
// The grid: a = za 2^sa, b = zb 2^sb with 16-bit za, zb and shifts sa from
// La up to 48, sb from Lb up to 48 (La, Lb the first reduction's shifts;
// the search takes those that the range calculation names, see
// levels_for), c any 32-bit value of the interface; and the set the
// default correction writes. A set whose accumulator leaves its 64-bit span
// at some step is no candidate.
//
// Lower bounds. With m = N/2 the three steps 0, m, N give, for any set,
//
//     u = (r(0), r(m), r(N)) = u* + M z,   D >= |u|_max,               (1)
//
// z = (zc, zb, za), u* = (E(0), E(m), E(N)) and M's columns
// -2^32 (1, 1, 1), -2^sb (0, m, N), -2^sa (0, m(m-1)/2, N(N-1)/2). Every
// set with D <= U therefore lies in the parallelepiped P(U) = {z : |u|_max
// <= U}.
#ifndef TRAVOK_CLOSEST_PROBLEM_H
#define TRAVOK_CLOSEST_PROBLEM_H

#include "closest/closest.h"
#include "closest/numeric.h"
#include "closest/wide.h"

namespace travok::closest {

// The step frequency of each tag, 10^9 over the engine's periods in
// nanoseconds, as 2^f2 fo with fo odd: a step of n / f seconds puts fo^2
// into the curve's denominator.
struct freq_parts_t {
  int64_t fo;
  int f2;
};
struct freq_table_t {
  freq_parts_t of[8];
};
constexpr freq_table_t freq_parts = [] {
  freq_table_t t{};
  for (int i = 0; i < 8; i++) {
    int64_t hz = INT64_C(1000000000) / accu_step_nsec[i];
    int f2 = 0;
    while (hz % 2 == 0) {
      hz /= 2;
      f2++;
    }
    t.of[i] = {hz, f2};
  }
  return t;
}();
constexpr bool periods_divide_a_second() {
  for (int64_t ns : accu_step_nsec)
    if (INT64_C(1000000000) % ns != 0)
      return false;
  return true;
}
static_assert(periods_divide_a_second(), "every step frequency is a whole number of hertz");

// A sub-grid: a = za 2^sa, b = zb 2^sb.
struct grid_t {
  int sa, sb;
};

// x = m 2^e with m odd (or 0).
struct dyadic_t {
  int64_t m;
  int e;
};
inline dyadic_t split(double x) {
  if (x == 0)
    return {0, 0};
  int e;
  double f = std::frexp(x, &e);
  int64_t m = static_cast<int64_t>(std::ldexp(f, 53)); // exact: 53 bits
  e -= 53;
  int tz = __builtin_ctzll(static_cast<uint64_t>(m < 0 ? -m : m));
  return {m / (INT64_C(1) << tz), e + tz};
}
inline int bits_of(uint64_t x) {
  return x == 0 ? 0 : 64 - __builtin_clzll(x);
}

// The power of two s that makes the record's terms integers over
// W = 2 fo^2 Ms 2^s (span = Ms 2^es), and the bits W takes.
struct scaling_t {
  dyadic_t a, b, c, span;
  int64_t fo;
  int f2, s, w_bits;
};
inline scaling_t scaling_of(const closest_input_t &in) {
  scaling_t sc;
  sc.a = split(in.A);
  sc.b = split(in.B);
  sc.c = split(in.C);
  sc.span = split(in.sign == ACCU_SIGNED ? in.range + in.range : in.range);
  sc.fo = freq_parts.of[in.freq].fo;
  sc.f2 = freq_parts.of[in.freq].f2;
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

// The most bits W may take for L limbs (see figure_bits).
template <int L> constexpr int w_bits_max = 64 * L - figure_bits - 2;
// The arithmetic by the bits W takes: three limbs for ordinary
// coefficients (W within 95 bits: a 53-bit span, 5^12 of the frequency),
// four where a coefficient's exponent adds up to 64 more, thirty-six for
// every double (W of the tiniest, a subnormal beside a span near the
// largest double, takes some 2,060 bits).
constexpr int limbs_for(int w_bits) {
  return w_bits <= w_bits_max<3> ? 3 : (w_bits <= w_bits_max<4> ? 4 : 36);
}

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
void build(const closest_input_t &in, const scaling_t &sc, closest_chain_t *chain,
           problem_t<Int> *P) {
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
  P->err0 = figure_error * (std::fabs(P->al) * Nl * Nl + std::fabs(P->be) * Nl + std::fabs(P->ga));
  double span = is_signed ? static_cast<double>(in.range) * 2 : in.range;
  P->unit = span * 0x1p-64;
}

// The filter of beyond_span: true where the rounded terms keep the curve
// inside the span at every step. For n in 0..N they put E(n) between ga
// plus the negative terms at N and ga plus the positive ones, within err0
// (figure_error). The span's ends in double (2^63 or 2^64 for the top, one
// above the exact end) lie well within the 2^32 beyond them that the exact
// test allows.
template <class Int> bool inside_by_rounding(const problem_t<Int> &P) {
  double Nl = P.N, tN = P.be * Nl, tN2 = P.al * Nl * Nl;
  double top = P.ga + std::max(0.0, tN) + std::max(0.0, tN2) + P.err0;
  double bottom = P.ga + std::min(0.0, tN) + std::min(0.0, tN2) - P.err0;
  return top <= static_cast<double>(P.hi) && bottom >= static_cast<double>(P.lo);
}

// Whether the exact curve leaves the accumulator's span at some step by
// more than one step of c (2^32 units): -1 below, 1 above, 0 not. Such a
// curve is beyond what the generator can play, every set near it wraps, and
// the sets that do not lie far from it in every direction. The step where
// it lies farthest beyond (the first of equals) and its value there go to
// `res`.
template <class Int> int beyond_span(const problem_t<Int> &P, closest_result_t *res) {
  if (inside_by_rounding(P))
    return 0;
  Int top = mul128(P.W, P.hi + (static_cast<i128>(1) << 32));
  Int bottom = mul128(P.W, P.lo - (static_cast<i128>(1) << 32));
  int side = 0;
  Int farthest = Int::zero();
  auto consider = [&](const Int &v, int64_t n) {
    int s = top < v ? 1 : (v < bottom ? -1 : 0);
    if (s == 0)
      return;
    Int excess = s > 0 ? v - top : bottom - v;
    if (side != 0 && !(farthest < excess))
      return;
    side = s;
    farthest = excess;
    res->beyond_step = n;
    res->beyond_value = static_cast<double>(to_ld(v) * P.Winv * P.unit);
  };
  // the ends and the curve's extreme between them, where its increment
  // changes sign, in the order of the steps
  consider(P.e0, 0);
  Int d0 = P.e2 + P.e1, dN = P.e2 * (2 * P.N - 1) + P.e1;
  if (d0.sign() * dN.sign() < 0) {
    long double x = (-to_ld(P.e1) / to_ld(P.e2) - 1) / 2;
    int64_t v = clamp_ceil(static_cast<double>(x), 1, P.N - 1);
    for (int64_t n = std::max<int64_t>(1, v - 1); n <= std::min<int64_t>(P.N - 1, v + 1); n++)
      consider((P.e2 * n + P.e1) * n + P.e0, n);
  }
  consider(P.eN, P.N);
  return side;
}

} // namespace travok::closest

#endif
