// The closest parameter set of a fragment: the set on the generator's grid
// whose largest deviation from the exact curve, over every step of the
// fragment, is least (the problem and its notation: problem.h).
//
// The search of one fragment, from the bottom of its room up: the error
// bounds (bounds.h), numeric helpers (numeric.h) and wide integers
// (wide.h); the exact problem (problem.h); one set's figures and the order
// of candidates (figures.h); the line search (line.h); the part of the
// lower bounds a sub-grid's steps and shifts fix, kept per thread
// (geometry.h); the enumeration of a sub-grid (enumeration.h); the pinned
// search (pinned.h); and here the driver: a curve beyond the span refused,
// the default and the constant set as the first candidates, the sub-grids
// of the shifts that the range calculation names, then the pinned search
// once the best set reaches F0, and the chosen set's figures.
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
  double a_w = (16 * U / (N * N)) * (1 + bound_slack) + 1;
  double b_w = (8 * U / N + a_w / 2) * (1 + bound_slack) + 1;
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
  S.f0.err = figure_error * S.f0.dev + 1;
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
  // one way lie close together, so that the walk over the ways meets them
  // soon: the sets with D <= F0 have |a - 2 alpha| <= 16 F0 / N^2 by (1),
  // and on a line of one way, za steps by mB.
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
    double ends_err = bound_slack * (P.umag[0] + P.umag[2] + std::fabs(C0));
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
  Int xrmax, xrmin, xrN;
  exact_extremes(P, best, &xrmax, &xrmin, &xrN);
  res->dev_max = units_of(P, xrmax);
  res->dev_min = units_of(P, xrmin);
  best.xdev = xrmax < -xrmin ? -xrmin : xrmax;
  res->dev_abs = static_cast<double>(to_ld(best.xdev) * P.Winv * P.unit);
  return ACCU_RET_OK;
}

} // namespace

} // namespace closest

int _closest_limbs(const closest_input_t *in) {
  return closest::limbs_for(closest::scaling_of(*in).w_bits);
}

accu_ret_e _choose_closest_fragment(const closest_input_t *in, closest_result_t *out,
                                    int force_wide, closest_chain_t *chain) {
  // A chain carries the arithmetic its record took.
  int limbs;
  closest::scaling_t sc{};
  if (chain != nullptr && chain->limbs != 0 && chain->K == in->K + in->N) {
    limbs = chain->limbs;
  } else {
    sc = closest::scaling_of(*in);
    limbs = closest::limbs_for(sc.w_bits);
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
