// The search's state, and the best sets on one line of the grid: descent
// to the least D, and the ends of a run of sets of equal D.
#ifndef TRAVOK_CLOSEST_LINE_H
#define TRAVOK_CLOSEST_LINE_H

#include "closest/figures.h"

namespace travok::closest {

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
    if (best.dev - best.err > to_ld(F0) * P.Winv * (1 + bound_slack) + 1)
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
  int64_t left = std::min(prev, nxt), right = std::max(prev, nxt);
  while (left < right) {
    int64_t mid = left + (right - left) / 2;
    if (less(mid + 1, mid))
      left = mid + 1;
    else
      right = mid;
  }
  return left;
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
inline int64_t extend_from_guess(int64_t y, int dir, int64_t lo, int64_t hi, int64_t guess,
                                 Pred &&pred) {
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
  // the integers next to the root, and the one beyond where it lies within
  // root_margin of an integer
  double root = -crit[k][0] / crit[k][1];
  int64_t r = clamp_round(root, lo, hi);
  if (flat(r)) {
    double fl = std::floor(root);
    int64_t first = clamp_round(fl - (root - fl < root_margin ? 1 : 0), lo, hi);
    int64_t last = clamp_round(fl + 1 + (fl + 1 - root < root_margin ? 1 : 0), lo, hi);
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

} // namespace travok::closest

#endif
