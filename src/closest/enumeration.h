// The enumeration of one sub-grid: the planes and lines of P(U) (problem.h,
// (1)), each line handed to the line search.
//
// The search enumerates P(U) ∩ Z^3 line by line: an outer and a middle
// coordinate over the ranges of P(U)'s projections (Fourier-Motzkin
// elimination of the inner coordinate, with its 16-bit box, gives the
// middle one's range exactly), and along each line the inner coordinate by
// descent: D is convex on every line (a maximum of |affine|), the span
// constraint cuts a line to an interval, so the least D over the line's
// integers is found by comparing neighbours. U is the best D found so far
// and only shrinks, so the ranges only shrink; ties (D = U) are kept.
// Every range is computed in double and widened by more than its rounding
// (bound_slack), so P(U) ∩ Z^3 is always visited whole.
#ifndef TRAVOK_CLOSEST_ENUMERATION_H
#define TRAVOK_CLOSEST_ENUMERATION_H

#include "closest/geometry.h"
#include "closest/line.h"

namespace travok::closest {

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

template <class Int> struct grid_search_t {
  search_t<Int> &S;
  const problem_t<Int> &P;
  grid_t grid;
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

  grid_search_t(search_t<Int> &s, grid_t grid_) : S(s), P(s.P), grid(grid_) {
    box[0] = {P.c_lo, P.c_hi};
    box[1] = {field_lo, field_hi};
    box[2] = {field_lo, field_hi};
    geo = &geometry_of(P.N, P.m, P.hm, P.hN, grid);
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
    double err = bound_slack * (cmag[x] + w + std::fabs(center[x]));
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
    return least - bound_slack * lam_c.mag(zo) / lam_norm;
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
    l.grid = grid;
    solve_line(S, l, r.lo, r.hi, clamp_round(y0, r.lo, r.hi));
    return !S.pinned;
  }
};

} // namespace travok::closest

#endif
