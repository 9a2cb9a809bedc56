// The pinned search: the least start deviation F0 and, once the best set
// reaches it, the walk over the values of the end's way in order of the
// secondary.
//
// r(0) = E(0) - C0 depends on c alone, so D >= F0, the least
// |E(0) - c 2^32| over the interface's c. When a set reaches F0 the
// optimum is F0 and all sets with D <= F0 tie: on a flat or nearly flat
// fragment that is a large two-dimensional region, which line enumeration
// would walk point by point. Then the secondary decides: with C0 fixed it
// depends on the end's way G(N) - C0 = N b + a N(N-1)/2 alone, so the
// pinned search takes the lattice values of the way in order of the
// secondary and, on the line of sets with that way, the interval where
// D <= F0, stopping at the first way whose line holds a set; |a| and the
// rest then choose on the line.
#ifndef TRAVOK_CLOSEST_PINNED_H
#define TRAVOK_CLOSEST_PINNED_H

#include "closest/line.h"

namespace travok::closest {

// The pinned search of one sub-grid and start value zc: the sets with
// D <= F0, by their end's way in order of the secondary.
template <class Int> void pinned_grid(search_t<Int> &S, int64_t zc, grid_t grid) {
  const problem_t<Int> &P = S.P;
  i128 C0 = start_value(zc);
  // The end's way, G(N) - C0 = N b + a N(N-1)/2 = Bq zb + Aq za: its
  // values are the multiples of way_unit = gcd(N 2^sb, (N/2) (N-1) 2^sa) =
  // (N/2) 2^min(sb+1, sa), N - 1 odd
  int k = std::min(grid.sb + 1, grid.sa);
  i128 Bq = static_cast<i128>(P.N) << grid.sb, Aq = static_cast<i128>(P.hN) << grid.sa;
  i128 way_unit = static_cast<i128>(P.N / 2) << k;
  i128 mB = static_cast<i128>(1) << (grid.sb + 1 - k), mA = static_cast<i128>(P.N - 1)
                                                            << (grid.sa - k);
  i128 inv = inverse_mod(mA, mB);
  // the secondary of the way j way_unit, times W for a record's last
  // fragment
  Int eNc = P.eN - mul128(P.W, C0);
  auto sec_of = [&](i128 j) {
    if (P.aim_exact)
      return abs(eNc - mul128(P.W, j * way_unit));
    return Int::of128(abs128(C0 + j * way_unit - P.target));
  };
  // Every set with D <= F0 has |r(N)| <= F0: its way within F0 of
  // E(N) - C0; and within what the fields can reach.
  double F0u = to_ld(S.F0) * P.Winv;
  double way_exact = P.u[2] - static_cast<double>(C0);
  double way_unit_d = static_cast<double>(way_unit);
  double err = bound_slack * (std::fabs(way_exact) + F0u) / way_unit_d + 1;
  i128 jlo = ceil_ld((way_exact - F0u) / way_unit_d - err),
       jhi = floor_ld((way_exact + F0u) / way_unit_d + err);
  i128 reach = (Bq + Aq) * 32768;
  jlo = std::max(jlo, ceil_div(-reach, way_unit));
  jhi = std::min(jhi, floor_div(reach, way_unit));
  if (jlo > jhi)
    return;
  double way_aim = P.aim_exact ? way_exact : static_cast<double>(P.target - C0);
  i128 j0 = std::clamp<i128>(clamp_round(way_aim / way_unit_d, -far, far), jlo, jhi);
  // The ways outward from the target, in order of the secondary;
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
    // the sets of the way j way_unit: za = za_r + t mB, zb = zb_r - t mA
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
    l.grid = grid;
    int64_t hi = static_cast<int64_t>(thi - tlo);
    // start where the residual is flattest: r(m) halfway between r(0) and
    // r(N)
    double step_a = pow2(grid.sa), step_b = pow2(grid.sb);
    double um0 = P.u[1] - static_cast<double>(C0) - P.m * step_b * static_cast<double>(l.base[1]) -
                 static_cast<double>(P.hm) * step_a * static_cast<double>(l.base[2]);
    double dum = -P.m * step_b * static_cast<double>(l.dir[1]) -
                 static_cast<double>(P.hm) * step_a * static_cast<double>(l.dir[2]);
    double u0 = P.u[0] - static_cast<double>(C0);
    double uN = way_exact - static_cast<double>(j) * way_unit_d;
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

} // namespace travok::closest

#endif
