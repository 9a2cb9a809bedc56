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
#include "closest/enumeration.h"
#include "closest/pinned.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace travok {

namespace closest {

namespace {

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
template <class Int> int beyond_span(const problem_t<Int> &P, closest_result_t *res) {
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
accu_ret_e choose(const closest_input_t &in, const scaling_t &sc, closest_result_t *res,
                  closest_chain_t *chain) {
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
  eval_t<Int> &best = S.best;
  res->a = best.a;
  res->b = best.b;
  res->c = static_cast<int32_t>(static_cast<uint32_t>(best.c));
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
  exact_extremes(P, best, &xrmax, &xrmin, &xrN);
  res->dev_max = units(xrmax);
  res->dev_min = units(xrmin);
  best.xdev = xrmax < -xrmin ? -xrmin : xrmax;
  res->dev_abs = static_cast<double>(to_ld(best.xdev) * P.Winv * P.unit);
  return ACCU_RET_OK;
}

} // namespace

} // namespace closest

int _closest_limbs(const closest_input_t *in) {
  int bits = closest::scaling_of(*in).w_bits;
  return bits <= closest::w_bits_max<3> ? 3 : (bits <= closest::w_bits_max<4> ? 4 : 36);
}

accu_ret_e _choose_closest_fragment(const closest_input_t *in, closest_result_t *out,
                                    int force_wide, closest_chain_t *chain) {
  // The arithmetic by the bits W takes: three limbs for ordinary
  // coefficients (W within 95 bits: a 53-bit span, 5^12 of the frequency),
  // four where a coefficient's exponent adds up to 64 more, thirty-six for
  // every double. A chain carries the arithmetic its record took.
  int limbs;
  closest::scaling_t sc{};
  if (chain != nullptr && chain->limbs != 0 && chain->K == in->K + in->N) {
    limbs = chain->limbs;
  } else {
    sc = closest::scaling_of(*in);
    limbs =
        sc.w_bits <= closest::w_bits_max<3> ? 3 : (sc.w_bits <= closest::w_bits_max<4> ? 4 : 36);
  }
  if (force_wide)
    limbs = 36;
  switch (limbs) {
  case 3:
    return closest::choose<wide<3>>(*in, sc, out, chain);
  case 4:
    return closest::choose<wide<4>>(*in, sc, out, chain);
  default:
    return closest::choose<wide<36>>(*in, sc, out, chain);
  }
}

} // namespace travok
