// Ramps against figures worked out by hand, and against the test's own
// exhaustive search of the millisecond grid, in exact rational arithmetic,
// for a faster ramp.
//
// On the grid a ramp from rate r0 to rate r1 over D with phases of n1, n2,
// n3 ms has the linear phase's rate u = (D - r0 t1/2 - r1 t3/2) / tau,
// tau = t1/2 + t2 + t3/2, and the parabolas' accelerations (u - r0) / t1
// and (r1 - u) / t3 (t = n / 1000 s). The cases worked by hand (rest to
// rest, no load, so that a ramp of N ms gives one of N + 1 by a longer
// linear phase: the least N is the one whose N - 1 has no split):
//
// rate limit reached, on the grid: D = 100, r = 20, a = 50: r^2/a = 8 < D,
//   so T1 = r/a = 0.4 s and T2 = D/r - r/a = 4.6 s, all whole ms.
// rate limit reached, rounded: D = 100, r = 30, a = 70: T1 = 0.428571 s,
//   T2 = 2.904762 s, 3761.9 ms in all. With tau2 = 2 tau ms = 2N - n1 - n3,
//   the rate needs tau2 >= 6666.67 and each parabola n tau2 >= 2e6 D / a =
//   2857142.9. N = 3762: S = n1 + n3 <= 857, and tau2 = 6667 or more needs
//   n >= 428.55 each, S >= 858: none. N = 3763: S <= 859; S = 859, tau2 =
//   6667: n1 = 429 (429 * 6667 = 2860143) and n3 = 430: 429 / 2904 / 430,
//   u = 1e5 / 3333.5 (the longest parabolas, then the shorter first).
// triangle: D = 100, r = 100, a = 50. N = 2828: n1 tau2 >= 4e6 and n3 tau2
//   >= 4e6 with tau2 = 5656 - S: the best, n1 = n3 = 1414, gives 1414 *
//   2828 = 3998792: none. N = 2829: S = 2829, tau2 = 2829: 1414 * 2829 =
//   4000206: 1414 / 0 / 1415, u = 2e5 / 2829.
// slower stop: D = 100, a = 50, d = 25: u = sqrt(2 D a d / (a + d)) =
//   57.735 < r = 100, T1 = 1.1547 s, T3 = 2.3094 s, 3464.1 ms. N = 3464
//   cannot: the best tau = sqrt(3e6) = 1732.05 ms needs S = 3463.9 while
//   ceil(2e6 / tau) + ceil(4e6 / tau) = 1155 + 2310 > S. N = 3465, S = 3465,
//   tau = 1732.5: 1155 / 0 / 2310.
// downwards, landing after rounding: D = 23, r = 9, a = 17: r^2/a = 4.76 < D,
//   T1 = 0.529412 s, T2 = 2.026144 s, 3084.97 ms. N = 3085: the rate caps S
//   at 2 * 3085 - 5111.1 -> 1058, and 529 * 5112 = 2704248 < 2e6 * 23 / 17 =
//   2705882. N = 3086: S = 1060, tau2 = 5112: 530 * 5112 = 2709360 >=
//   2705882: 530 / 2026 / 530, u = 46000 / 5112. Its last piece as first
//   computed ends a few units in the last place off 6, and is moved onto it.
// a load of 0.5 H alone within 10 V is a rate limit of 20 A/s: the first
//   case again.
// deceleration at its limit on the grid: D = 100, r = 20, a = 50, d = 25:
//   T1 = r/a = 0.4 s, T3 = r/d = 0.8 s, T2 = D/r - r/(2a) - r/(2d) = 4.4 s,
//   all whole ms, the deceleration 20 / 0.8 = 25 exactly its limit: N =
//   5600, and the rate caps S = n1 + n3 at 2 (N - 5000) = 1200, which
//   n1 >= 400 and n3 >= 800 take whole. The same in decimals no double
//   holds: D = 30, r = 3, a = 0.5, d = 0.3: T1 = 6 s, T3 = 10 s, T2 = 10 -
//   3 - 5 = 2 s.
// the segment's own acceleration alone, 10 under [limits] 50, slows it
//   down too: D = 100, r = 20: T1 = T3 = 2 s, T2 = 5 - 2 = 3 s.
// landing where the planned last piece misses its target by a unit in the
//   last place (each n3 taken with the least n1 its parabola allows, the
//   longest parabolas first): 19 -> 4 at 77: tau n >= 1e6 * 15 / 77 = 194805.2 for both
//   parabolas. N = 882: the best, n1 = n3 = 441, tau = 441, is 194481:
//   none. N = 883: S = 883 (tau = 441.5) needs n >= 441.2 each, 884 in
//   all: none; S = 882, tau = 442: 441 * 442 = 194922: 441 / 1 / 441,
//   u = 15000 / 442. And -95 -> 16 at 42: 1e6 * 111 / 42 = 2642857.1;
//   N = 3251 has none (S = 3251: n >= 1625.9 each; S <= 3250: 1625 * 1626
//   = 2642250); N = 3252: n3 = 1626 takes n1 = 1625 (tau = 1626.5:
//   1625 * 1626.5 = 2643062.5; 1624 * 1627 is short), S = 3251; n3 = 1627
//   has no n1 (1625 * 1626 is short, 1626 leaves no room), n3 = 1625 only
//   S = 3250: 1625 / 1 / 1626, u = 111000 / 1626.5.
// down to nearly 0, where the last piece as planned starts too far from the
//   target for its sum's rounding to reach 0.001: 100 -> 0.001 at 50,
//   tau n >= 1e6 * 99.999 / 50 = 1999980. N = 2828: 1414^2 = 1999396 and
//   1413 * 1414.5 are short. N = 2829: n3 = 1414 takes n1 = 1413 (tau =
//   1415.5), S = 2827; n3 = 1415 takes n1 = 1414 (tau = 1414.5: 2000103),
//   S = 2829; n3 = 1416 leaves n1 <= 1413, short: 1414 / 0 / 1415,
//   u = 99999 / 1414.5.
// onto the bounds: 0 -> 200 = upper, r = 20, a = 50: T1 = 0.4 s, T2 = 10 -
//   0.4 = 9.6 s. 2 -> 0 = lower on [0, 10] at 10: tau n >= 2e5. N = 894:
//   S = 894 needs n >= 447.4 each, S = 893 or less the best 447 * 447:
//   none. N = 895: S = 895, tau = 447.5 takes n >= 446.9, so 447 / 0 / 448
//   (the longest parabolas, then the shorter first), u = 4000 / 895.
//
// The cases with a load or a rate at either end are searched exhaustively:
// every split of every total below the designed one, each judged exactly.
#include "design_fixture.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

struct ramp_case_t {
  const char *name;
  double from, to;
  double rate, acceleration, deceleration;   // 0: none (deceleration: the acceleration)
  double resistance, inductance, vmin, vmax; // vmax 0: no load; vmin 0 and vmax: symmetric
  bool asymmetric;                           // the voltage given as [vmin, vmax]
  int64_t n1, n2, n3;                        // ms; n1 < 0: found by the search below only
  double peak_rate;
  double lower = -200, upper = 200;
  // [limits] acceleration when the segment gives its own (`acceleration`
  // then the segment's); 0: `acceleration` is [limits]'.
  double limits_acceleration = 0;
};

const ramp_case_t hand_cases[] = {
    {"rate_limit_on_grid", 0, 100, 20, 50, 0, 0, 0, 0, 0, false, 400, 4600, 400, 20.0},
    {"rate_limit_rounded", 0, 100, 30, 70, 0, 0, 0, 0, 0, false, 429, 2904, 430, 1e5 / 3333.5},
    {"triangle", 0, 100, 100, 50, 0, 0, 0, 0, 0, false, 1414, 0, 1415, 2e5 / 2829},
    {"triangle_slower_stop", 0, 100, 100, 50, 25, 0, 0, 0, 0, false, 1155, 0, 2310, 1e5 / 1732.5},
    {"downwards", 100, 0, 20, 50, 0, 0, 0, 0, 0, false, 400, 4600, 400, 20.0},
    {"lands_after_rounding", 29, 6, 9, 17, 0, 0, 0, 0, 0, false, 530, 2026, 530, 46000.0 / 5112},
    {"load_inductance_alone", 0, 100, 100, 50, 0, 0, 0.5, 0, 10, false, 400, 4600, 400, 20.0},
    {"deceleration_at_its_limit", 0, 100, 20, 50, 25, 0, 0, 0, 0, false, 400, 4400, 800, 20.0},
    {"deceleration_at_its_limit_decimal", 0, 30, 3, 0.5, 0.3, 0, 0, 0, 0, false, 6000, 2000, 10000,
     3.0},
    {"segment_acceleration_alone", 0, 100, 20, 10, 0, 0, 0, 0, 0, false, 2000, 3000, 2000, 20.0,
     -200, 200, 50},
    {"lands_where_the_plan_misses", 19, 4, 0, 77, 0, 0, 0, 0, 0, false, 441, 1, 441, 15000.0 / 442},
    {"lands_where_the_plan_misses_long", -95, 16, 0, 42, 0, 0, 0, 0, 0, false, 1625, 1, 1626,
     111000.0 / 1626.5},
    {"down_to_nearly_0", 100, 0.001, 0, 50, 0, 0, 0, 0, 0, false, 1414, 0, 1415, 99999.0 / 1414.5},
    {"onto_the_upper_bound", 0, 200, 20, 50, 0, 0, 0, 0, 0, false, 400, 9600, 400, 20.0},
    {"onto_the_lower_bound", 2, 0, 0, 10, 0, 0, 0, 0, 0, false, 447, 0, 448, 4000.0 / 895, 0, 10},
};

// A number as TOML reads it back to the same double.
std::string num_text(double v) {
  char t[32];
  snprintf(t, sizeof t, "%.17g", v);
  std::string s = t;
  return s.find_first_of(".e") == std::string::npos ? s + ".0" : s;
}

std::string description_of(const ramp_case_t &c) {
  std::string t = "bounds = [" + num_text(c.lower) + ", " + num_text(c.upper) +
                  "]\nstart = " + num_text(c.from) + "\n";
  t += "[limits]\nacceleration = " +
       num_text(c.limits_acceleration > 0 ? c.limits_acceleration : c.acceleration) + "\n";
  if (c.rate > 0)
    t += "rate = " + num_text(c.rate) + "\n";
  if (c.vmax > 0) {
    t += "[load]\nresistance = " + num_text(c.resistance) +
         "\ninductance = " + num_text(c.inductance) + "\nvoltage = ";
    t += c.asymmetric ? "[" + num_text(c.vmin) + ", " + num_text(c.vmax) + "]\n"
                      : num_text(c.vmax) + "\n";
  }
  t += "[[segment]]\nkind = \"ramp\"\nto = " + num_text(c.to) + "\n";
  if (c.limits_acceleration > 0)
    t += "acceleration = " + num_text(c.acceleration) + "\n";
  if (c.deceleration > 0)
    t += "deceleration = " + num_text(c.deceleration) + "\n";
  return t;
}

// ---- The test's own exact model of a ramp ----------------------------------

mpq_class q(double v) {
  return mpq_class(v);
}

// |x| <= limit exactly; an infinite limit is none.
bool at_most(const mpq_class &x, double limit) {
  return std::isinf(limit) || abs(x) <= q(limit);
}

struct model_t {
  mpq_class from, to, r0, r1;
  double rate, acc, dec; // rate: infinite for none
  mpq_class lower, upper;
  bool load;
  mpq_class R, L, vmin, vmax;
};

model_t model_of(const ramp_case_t &c, double r0, double r1, double lower = -200,
                 double upper = 200) {
  model_t m;
  m.from = q(c.from);
  m.to = q(c.to);
  m.r0 = q(r0);
  m.r1 = q(r1);
  m.rate = c.rate > 0 ? c.rate : std::numeric_limits<double>::infinity();
  m.acc = c.acceleration;
  m.dec = c.deceleration > 0 ? c.deceleration : c.acceleration;
  m.lower = q(lower);
  m.upper = q(upper);
  m.load = c.vmax > 0;
  m.R = q(c.resistance);
  m.L = q(c.inductance);
  m.vmax = q(c.vmax);
  m.vmin = c.asymmetric ? q(c.vmin) : q(-c.vmax);
  return m;
}

// The limit of a parabola from rate p to rate r with acceleration a: the
// acceleration limit while |rate| grows, the deceleration while it falls,
// the tighter where the rate passes 0.
double limit_of(const model_t &m, const mpq_class &p, const mpq_class &r, const mpq_class &a) {
  int sp = sgn(p), sr = sgn(r), sa = sgn(a);
  if (sa == 0)
    return std::numeric_limits<double>::infinity();
  if (sp != 0 && sr != 0 && sp != sr)
    return std::min(m.acc, m.dec);
  int moving = sp != 0 ? sp : sr;
  return moving == sa ? m.acc : m.dec;
}

// x0 + x1 t + x2 t^2 within [lo, hi] over [0, T], exactly.
bool quadratic_within(const mpq_class &x0, const mpq_class &x1, const mpq_class &x2,
                      const mpq_class &T, const mpq_class &lo, const mpq_class &hi) {
  auto at = [&](const mpq_class &t) -> mpq_class { return x0 + (x1 + x2 * t) * t; };
  std::vector<mpq_class> ts{0, T};
  if (sgn(x2) != 0) {
    mpq_class tv = -x1 / (2 * x2);
    if (sgn(tv) > 0 && tv < T)
      ts.push_back(tv);
  }
  for (const mpq_class &t : ts) {
    mpq_class v = at(t);
    if (v < lo || v > hi)
      return false;
  }
  return true;
}

// Whether the split n1, n2, n3 meets every limit, in exact arithmetic; a
// quick look in long double first throws out what is beyond by far.
bool split_feasible(const model_t &m, int64_t n1, int64_t n2, int64_t n3) {
  {
    long double t1 = n1 / 1000.0L, t2 = n2 / 1000.0L, t3 = n3 / 1000.0L;
    long double D = m.to.get_d() - m.from.get_d(), r0 = m.r0.get_d(), r1 = m.r1.get_d();
    long double u = (D - r0 * t1 / 2 - r1 * t3 / 2) / (t1 / 2 + t2 + t3 / 2);
    long double slack = 1 + 1e-6L;
    if (std::fabs(u) > m.rate * slack)
      return false;
    long double most = std::max(m.acc, m.dec) * slack;
    long double a1 = (u - r0) / t1, a3 = (r1 - u) / t3;
    if (std::fabs(a1) > most || std::fabs(a3) > most)
      return false;
    if (m.load) {
      // The voltage at the phases' ends (a necessary condition), with room.
      long double R = m.R.get_d(), L = m.L.get_d(), v = m.from.get_d();
      long double lo = m.vmin.get_d(), hi = m.vmax.get_d();
      long double room = 1e-6L * std::max(std::fabs(lo), std::fabs(hi));
      struct {
        long double T, r, a;
      } ph[3] = {{t1, r0, a1}, {t2, u, 0}, {t3, u, a3}};
      for (auto &p : ph) {
        for (long double t : {0.0L, p.T}) {
          long double V = R * (v + p.r * t + p.a * t * t / 2) + L * (p.r + p.a * t);
          if (V < lo - room || V > hi + room)
            return false;
        }
        v += p.r * p.T + p.a * p.T * p.T / 2;
      }
    }
  }
  mpq_class t1(n1, 1000), t2(n2, 1000), t3(n3, 1000);
  t1.canonicalize();
  t2.canonicalize();
  t3.canonicalize();
  mpq_class tau = t1 / 2 + t2 + t3 / 2;
  mpq_class u = (m.to - m.from - m.r0 * t1 / 2 - m.r1 * t3 / 2) / tau;
  if (!at_most(u, m.rate))
    return false;
  mpq_class a1 = (u - m.r0) / t1, a3 = (m.r1 - u) / t3;
  if (!at_most(a1, limit_of(m, m.r0, u, a1)) || !at_most(a3, limit_of(m, u, m.r1, a3)))
    return false;
  struct phase_t {
    mpq_class T, r, a;
  } phases[3] = {{t1, m.r0, a1}, {t2, u, 0}, {t3, u, a3}};
  mpq_class v = m.from;
  for (const phase_t &p : phases) {
    mpq_class half = p.a / 2;
    if (!quadratic_within(v, p.r, half, p.T, m.lower, m.upper))
      return false;
    if (m.load && !quadratic_within(m.R * v + m.L * p.r, m.R * p.r + m.L * p.a, m.R * half, p.T,
                                    m.vmin, m.vmax))
      return false;
    v += (p.r + half * p.T) * p.T;
  }
  return true;
}

// The least total below `limit` with a feasible split, or 0: every split
// of every total tried.
int64_t least_feasible_below(const model_t &m, int64_t limit) {
  for (int64_t N = 2; N < limit; N++)
    for (int64_t n1 = 1; n1 < N; n1++)
      for (int64_t n3 = 1; n1 + n3 <= N; n3++)
        if (split_feasible(m, n1, N - n1 - n3, n3))
          return N;
  return 0;
}

// Whether the rate and the first parabola's acceleration of a split are
// within their limits, exactly.
bool start_within(const model_t &m, int64_t n1, int64_t n2, int64_t n3) {
  mpq_class t1(n1, 1000), t2(n2, 1000), t3(n3, 1000);
  t1.canonicalize();
  t2.canonicalize();
  t3.canonicalize();
  mpq_class u = (m.to - m.from - m.r0 * t1 / 2 - m.r1 * t3 / 2) / (t1 / 2 + t2 + t3 / 2);
  mpq_class a1 = (u - m.r0) / t1;
  return at_most(u, m.rate) && at_most(a1, limit_of(m, m.r0, u, a1));
}

// Whether some split of N is feasible: every split tried, but for a ramp
// from rest to rest without a load, where the search is reduced exactly.
// With n1 fixed, a longer stop shortens tau = N - (n1 + n3) / 2 ms, so |u|
// and |a1| = |u| / t1 only grow with n3: the n3 that keep them within are
// 1 to some U (found by halving). The stop's acceleration u / t3 falls as
// t3 tau grows, which it does for every n3 up to N - n1 / 2, beyond U:
// within that prefix the split with n3 = U is feasible if any is.
bool some_split_of(const model_t &m, int64_t N) {
  if (sgn(m.r0) == 0 && sgn(m.r1) == 0 && !m.load) {
    for (int64_t n1 = 1; n1 < N; n1++) {
      if (!start_within(m, n1, N - n1 - 1, 1))
        continue;
      int64_t lo = 1, hi = N - n1; // start_within at lo
      while (lo < hi) {
        int64_t mid = hi - (hi - lo) / 2;
        if (start_within(m, n1, N - n1 - mid, mid))
          lo = mid;
        else
          hi = mid - 1;
      }
      if (split_feasible(m, n1, N - n1 - lo, lo))
        return true;
    }
    return false;
  }
  for (int64_t n1 = 1; n1 < N; n1++)
    for (int64_t n3 = 1; n1 + n3 <= N; n3++)
      if (split_feasible(m, n1, N - n1 - n3, n3))
        return true;
  return false;
}

// Every written piece within the limits, by the test's own exact
// evaluation of its doubles.
void expect_pieces_within(const model_t &m, const std::vector<design_piece_t> &pieces) {
  for (const design_piece_t &p : pieces) {
    mpq_class T(p.k1 - p.k0, 1000);
    T.canonicalize();
    mpq_class c = q(p.c), b = q(p.b), a = q(p.a);
    EXPECT_TRUE(quadratic_within(c, b, a, T, m.lower, m.upper)) << "value, piece at " << p.k0;
    mpq_class end_rate = b + 2 * a * T;
    EXPECT_TRUE(at_most(b, m.rate) && at_most(end_rate, m.rate)) << "rate, piece at " << p.k0;
    EXPECT_LE(std::fabs(2 * p.a), limit_of(m, b, end_rate, a)) << "acceleration at " << p.k0;
    if (m.load) {
      EXPECT_TRUE(
          quadratic_within(m.R * c + m.L * b, m.R * b + 2 * m.L * a, m.R * a, T, m.vmin, m.vmax))
          << "voltage, piece at " << p.k0;
    }
  }
}

struct phases_t {
  int64_t n1, n2, n3;
};

// The phases of a ramp written as one, two or three records each.
phases_t phases_of(const design_result_t &r, int segment) {
  std::vector<int64_t> ms;
  double last_a = NAN;
  for (const design_piece_t &p : r.pieces) {
    if (p.segment != segment)
      continue;
    if (!ms.empty() && p.a == last_a)
      ms.back() += p.k1 - p.k0;
    else
      ms.push_back(p.k1 - p.k0);
    last_a = p.a;
  }
  if (ms.size() == 2)
    return {ms[0], 0, ms[1]};
  if (ms.size() == 3)
    return {ms[0], ms[1], ms[2]};
  ADD_FAILURE() << ms.size() << " phases";
  return {0, 0, 0};
}

class HandRamp : public ::testing::TestWithParam<ramp_case_t> {};

TEST_P(HandRamp, FewestMillisecondsWithinEveryLimitLandingOnTarget) {
  const ramp_case_t &c = GetParam();
  design_result_t r = design_of(description_of(c));
  ASSERT_TRUE(r.ok()) << r.error.message;
  ASSERT_GE(r.pieces.size(), 2u);
  // The phases: the pieces that speed it up, hold the rate and slow it
  // down, however many records or pieces each is written in.
  const double s = c.to > c.from ? 1 : -1;
  phases_t ph{0, 0, 0};
  for (const design_piece_t &p : r.pieces)
    (p.a * s > 0 ? ph.n1 : p.a == 0 ? ph.n2 : ph.n3) += p.k1 - p.k0;
  EXPECT_EQ(ph.n1, c.n1);
  EXPECT_EQ(ph.n2, c.n2);
  EXPECT_EQ(ph.n3, c.n3);
  EXPECT_NEAR(r.segments[0].peak_rate, c.peak_rate, 1e-12 * c.peak_rate);
  // The least total: none of one millisecond less (and so none shorter).
  model_t m = model_of(c, 0, 0, c.lower, c.upper);
  EXPECT_FALSE(some_split_of(m, ph.n1 + ph.n2 + ph.n3 - 1)) << "a faster ramp exists";

  // Lands on the target as evaluated; at rest at both ends.
  const design_piece_t &first = r.pieces.front(), &last = r.pieces.back();
  double T = static_cast<double>(piece_seconds(last));
  EXPECT_EQ(design_value_at(last.c, last.b, last.a, T), c.to);
  EXPECT_EQ(first.c, c.from);
  EXPECT_EQ(first.b, 0.0);
  EXPECT_NEAR(static_cast<double>(rate_at(last, piece_seconds(last))), 0.0, 1e-9);
  expect_contiguous(r, 1e-12L);
  expect_pieces_within(m, r.pieces);
  // Within the bounds as the curve evaluates itself too, at the ends and
  // the vertex: a ramp onto a bound touches it and goes no farther.
  for (const design_piece_t &p : r.pieces) {
    double T_d = static_cast<double>(piece_seconds(p)), tv = p.a != 0 ? -p.b / (2 * p.a) : 0;
    for (double t : {0.0, T_d, tv > 0 && tv < T_d ? tv : 0.0}) {
      EXPECT_LE(design_value_at(p.c, p.b, p.a, t), c.upper) << t;
      EXPECT_GE(design_value_at(p.c, p.b, p.a, t), c.lower) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Design, HandRamp, ::testing::ValuesIn(hand_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Ramps whose phases differ, searched exhaustively ------------------------

// The description's ramp segment is the last one; segments before it set the
// rate it takes over.
struct searched_case_t {
  const char *name;
  ramp_case_t ramp;
  const char *before; // segments before the ramp ("" for none)
  const char *keys;   // more keys of the ramp segment
  double end_rate;    // of the ramp
  bool phases_differ; // n1 != n3 expected
  bool load_bound;    // longer than without the load
};

// Times a thousandth of the load-bound ramp below (10 -> 190 A, 3.6 A/s,
// 0.36 A/s^2, 0.05 ohm, 2.5 H, 15 V; 74.4 s): rate and inductance scaled
// by 500, acceleration by 500^2, so that R v + L v' is the same curve in
// 1/500 of the time.
const searched_case_t searched_cases[] = {
    {"load_bound_up",
     {"", 10, 190, 1800, 90000, 0, 0.05, 0.005, 0, 15, false, -1, 0, 0, 0},
     "",
     "",
     0,
     true,
     true},
    // Down on a converter that gives at most 5 V of the reverse voltage: the
    // stop near 10 A has R v - L |v'| >= -5, so it slows early.
    {"one_sided_voltage_down",
     {"", 190, 10, 1800, 90000, 0, 0.05, 0.005, -5, 60, true, -1, 0, 0, 0},
     "",
     "",
     0,
     true,
     true},
    // The README's 0 -> 100 A ramp (100 A/s, 50 A/s^2, 0.05 ohm, 0.8 H,
    // 50 V) in a twentieth of the time.
    {"readme_ramp_scaled",
     {"", 0, 100, 2000, 20000, 0, 0.05, 0.04, 0, 50, false, -1, 0, 0, 0},
     "",
     "",
     0,
     false,
     true},
    {"gentler_stop",
     {"", 0, 50, 900, 60000, 20000, 0, 0, 0, 0, false, -1, 0, 0, 0},
     "",
     "",
     0,
     true,
     false},
    // Taking over the 300 A/s of a polynomial, to 40 A: it goes on faster.
    {"take_over",
     {"", 0, 40, 1000, 50000, 0, 0, 0, 0, 0, false, -1, 0, 0, 0},
     "[[segment]]\nkind = \"polynomial\"\nduration = 0.02\ncoefficients = [0.0, 300.0, 0.0]\n",
     "take_over = true\n",
     0,
     true,
     false},
    // Taking over faster than the ramp may end: it slows first.
    {"take_over_slowing",
     {"", 0, 8, 1000, 50000, 0, 0, 0, 0, 0, false, -1, 0, 0, 0},
     "[[segment]]\nkind = \"polynomial\"\nduration = 0.01\ncoefficients = [0.0, 800.0, 0.0]\n",
     "take_over = true\n",
     0,
     true,
     false},
    // Ending at 200 A/s, as the polynomial after it goes on.
    {"end_rate",
     {"", 0, 30, 1000, 50000, 0, 0, 0, 0, 0, false, -1, 0, 0, 0},
     "",
     "end_rate = 200.0\n",
     200,
     true,
     false},
};

class SearchedRamp : public ::testing::TestWithParam<searched_case_t> {};

TEST_P(SearchedRamp, NoSplitOfAnyShorterTotalMeetsTheLimits) {
  const searched_case_t &sc = GetParam();
  const ramp_case_t &c = sc.ramp;
  std::string toml = description_of(c);
  size_t at = toml.find("[[segment]]");
  std::string before = sc.before;
  if (!before.empty())
    toml = toml.substr(0, at) + before + toml.substr(at);
  toml += sc.keys;
  if (sc.end_rate != 0)
    toml += "[[segment]]\nkind = \"polynomial\"\nduration = 0.01\ncoefficients = [" +
            num_text(sc.end_rate) + ", 0.0]\n";
  // With something before it the ramp starts from where that ends.
  design_description_t d;
  design_result_t r = design_of(toml, &d);
  ASSERT_TRUE(r.ok()) << r.error.message;
  int ramp = before.empty() ? 0 : 1;
  double from = c.from, r0 = 0;
  for (const design_piece_t &p : r.pieces)
    if (p.segment == ramp) {
      from = p.c;
      r0 = p.b;
      break;
    }
  ramp_case_t own = c;
  own.from = from;
  model_t m = model_of(own, r0, sc.end_rate);
  phases_t ph = phases_of(r, ramp);
  int64_t N = ph.n1 + ph.n2 + ph.n3;
  EXPECT_EQ(least_feasible_below(m, N), 0) << "a faster ramp exists than " << N << " ms";
  EXPECT_TRUE(split_feasible(m, ph.n1, ph.n2, ph.n3) || some_split_of(m, N))
      << "the designed total has no exact split";
  if (sc.phases_differ) {
    EXPECT_NE(ph.n1, ph.n3);
  }
  std::vector<design_piece_t> own_pieces;
  for (const design_piece_t &p : r.pieces)
    if (p.segment == ramp)
      own_pieces.push_back(p);
  ASSERT_FALSE(own_pieces.empty());
  expect_pieces_within(m, own_pieces);
  const design_segment_report_t &rep = r.segments[static_cast<size_t>(ramp)];
  if (sc.load_bound) {
    EXPECT_NE(rep.limited_by.find("voltage"), std::string::npos) << rep.limited_by;
    EXPECT_GT(N, std::llround(rep.unloaded * 1000)) << "the load did not lengthen it";
  }
  // The rate continuous where the ramp takes over and where it hands on.
  for (size_t i = 1; i < r.pieces.size(); i++)
    EXPECT_NEAR(design_rate_at(r.pieces[i - 1].b, r.pieces[i - 1].a,
                               static_cast<double>(piece_seconds(r.pieces[i - 1]))),
                r.pieces[i].b, 1e-9)
        << "rate jump at " << r.pieces[i].k0 << " ms";
  // And it lands on its target.
  const design_piece_t &last = own_pieces.back();
  EXPECT_EQ(design_value_at(last.c, last.b, last.a, static_cast<double>(piece_seconds(last))),
            c.to);
}

INSTANTIATE_TEST_SUITE_P(Design, SearchedRamp, ::testing::ValuesIn(searched_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The ramp found by an independent exact check: 10 -> 190 A, 3.6 A/s, 0.36
// A/s^2, 0.05 ohm, 2.5 H, 15 V, in phases of 10000 + 25574 + 38875 ms
// (74,449 ms) within every limit: the designer's is no longer, its stop
// gentler than its start, and every piece within the limits exactly.
TEST(Ramp, LoadBoundRampIsAtLeastAsFastAsTheKnownOne) {
  ramp_case_t c{"", 10, 190, 3.6, 0.36, 0, 0.05, 2.5, 0, 15, false, -1, 0, 0, 0};
  design_result_t r = design_of(description_of(c));
  ASSERT_TRUE(r.ok()) << r.error.message;
  phases_t ph = phases_of(r, 0);
  EXPECT_LE(ph.n1 + ph.n2 + ph.n3, 74449);
  EXPECT_GT(ph.n3, ph.n1);
  model_t m = model_of(c, 0, 0);
  ASSERT_TRUE(split_feasible(m, 10000, 25574, 38875)) << "the known ramp, as the test judges it";
  expect_pieces_within(m, r.pieces);
  EXPECT_EQ(r.segments[0].unloaded, 60.0);
  EXPECT_NE(r.segments[0].limited_by.find("voltage"), std::string::npos);
}

// A ramp onto the lower bound, the most common ramp of a converter that
// gives no negative current: it lands on 0 exactly, in exact arithmetic,
// and never dips below it.
TEST(Ramp, OntoTheBoundLandsExactlyOnIt) {
  design_result_t r = design_of("bounds = [0.0, 10.0]\nstart = 2.0\n[limits]\nacceleration = "
                                "10.0\n[[segment]]\nkind = \"ramp\"\nto = 0.0\n[[segment]]\n"
                                "kind = \"plateau\"\nduration = 0.1\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  ramp_case_t c{"", 2, 0, 0, 10, 0, 0, 0, 0, 0, false, -1, 0, 0, 0};
  model_t m = model_of(c, 0, 0, 0, 10);
  std::vector<design_piece_t> ramp;
  for (const design_piece_t &p : r.pieces)
    if (p.segment == 0)
      ramp.push_back(p);
  expect_pieces_within(m, ramp);
  const design_piece_t &last = ramp.back();
  mpq_class T(last.k1 - last.k0, 1000);
  T.canonicalize();
  EXPECT_EQ(q(last.c) + (q(last.b) + q(last.a) * T) * T, 0) << "the end, exactly";
  EXPECT_EQ(r.pieces.back().c, 0.0) << "the plateau after it";
}

// Curves onto a bound that the rounding had refused: an s-curve (the same
// common move done smoothly) ends on the bound as evaluated, a few units in
// the last place of 0 beyond it exactly; and a ramp too short for the
// 125 ms record that lands exactly found no last piece ending on it in
// rationals. Each is now accepted, its last piece ending on the bound as
// evaluated and every piece within the bounds in exact arithmetic (ends and
// vertex, in rationals here).
struct onto_bound_t {
  const char *name;
  double lower, upper, start, tolerance;
  const char *limits, *segment;
};
const onto_bound_t onto_bound_cases[] = {
    {"s_curve_down_to_0", 0, 10, 5, 1e-3, "rate = 100.0\nacceleration = 1000.0\n",
     "kind = \"s-curve\"\nto = 0.0\nduration = 0.25\n"},
    {"s_curve_down_to_0_tight", 0, 10, 5, 1e-5, "rate = 100.0\nacceleration = 1000.0\n",
     "kind = \"s-curve\"\nto = 0.0\nduration = 0.7\n"},
    {"s_curve_down_to_0_unlimited", 0, 10, 3, 1e-4, "",
     "kind = \"s-curve\"\nto = 0.0\nduration = 0.25\n"},
    {"s_curve_down_to_a_negative_bound", -5, 10, 7, 1e-3, "",
     "kind = \"s-curve\"\nto = -5.0\nduration = 0.3\n"},
    {"s_curve_up_to_the_upper_bound", 0, 7.5, 1, 1e-4, "",
     "kind = \"s-curve\"\nto = 7.5\nduration = 0.3\n"},
    // 84 ms in all, two pieces of 42 ms.
    {"short_ramp_up_to_the_upper_bound", 0, 7.5, 6.182627479184123, 1e-3,
     "rate = 75.0\nacceleration = 750.0\n", "kind = \"ramp\"\nto = 7.5\n"},
};

class OntoABound : public ::testing::TestWithParam<onto_bound_t> {};

TEST_P(OntoABound, LandsOnItAndStaysWithinExactly) {
  const onto_bound_t &c = GetParam();
  char text[512];
  std::snprintf(text, sizeof text,
                "bounds = [%.17g, %.17g]\nstart = %.17g\ntolerance = %.17g\n[limits]\n%s"
                "[[segment]]\n%s[[segment]]\nkind = \"plateau\"\nduration = 0.01\n",
                c.lower, c.upper, c.start, c.tolerance, c.limits, c.segment);
  design_result_t r = design_of(text);
  ASSERT_TRUE(r.ok()) << r.error.message;
  const double to = r.pieces.back().c;
  EXPECT_TRUE(to == c.lower || to == c.upper) << "the plateau after it stands at " << to;
  const mpq_class lo = q(c.lower), hi = q(c.upper);
  for (const design_piece_t &p : r.pieces) {
    mpq_class T(p.k1 - p.k0, 1000);
    T.canonicalize();
    const mpq_class C = q(p.c), B = q(p.b), A = q(p.a);
    std::vector<mpq_class> ts{0, T};
    if (p.a != 0) {
      mpq_class tv = -B / (2 * A);
      if (tv > 0 && tv < T)
        ts.push_back(tv);
    }
    for (const mpq_class &t : ts) {
      mpq_class v = C + (B + A * t) * t;
      EXPECT_TRUE(v >= lo && v <= hi)
          << "piece at " << p.k0 << " ms: " << v.get_d() << " at t=" << t.get_d();
    }
    if (p.segment == 0 && &p + 1 == &r.pieces.back()) {
      EXPECT_EQ(design_value_at(p.c, p.b, p.a, static_cast<double>(piece_seconds(p))), to)
          << "the curve's last piece ends on the bound as evaluated";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Design, OntoABound, ::testing::ValuesIn(onto_bound_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A ramp that takes over from a sine: the rate continuous there; and one
// with an end rate into a polynomial at that rate.
TEST(Ramp, TakesOverFromASineAndHandsOnAtItsEndRate) {
  design_result_t r = design_of(
      "bounds = [-20.0, 20.0]\ntolerance = 1e-4\n[limits]\nrate = 100.0\nacceleration = "
      "5000.0\n[[segment]]\nkind = \"sine\"\namplitude = 1.0\nperiod = 0.1\ncycles = 1\n"
      "[[segment]]\nkind = \"ramp\"\nto = 5.0\ntake_over = true\nend_rate = 20.0\n"
      "[[segment]]\nkind = \"polynomial\"\nduration = 0.05\ncoefficients = [20.0, 0.0]\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  size_t first_ramp = 0;
  while (r.pieces[first_ramp].segment != 1)
    first_ramp++;
  const design_piece_t &sine_end = r.pieces[first_ramp - 1];
  EXPECT_EQ(r.pieces[first_ramp].b,
            design_rate_at(sine_end.b, sine_end.a, static_cast<double>(piece_seconds(sine_end))));
  EXPECT_GT(r.pieces[first_ramp].b, 50.0) << "a sine's full slope taken over";
  size_t poly = first_ramp;
  while (r.pieces[poly].segment != 2)
    poly++;
  const design_piece_t &ramp_end = r.pieces[poly - 1];
  EXPECT_NEAR(design_rate_at(ramp_end.b, ramp_end.a, static_cast<double>(piece_seconds(ramp_end))),
              20.0, 1e-9);
  EXPECT_EQ(r.pieces[poly].c, 5.0);
  // No rate jump named at either join.
  for (const design_note_t &n : r.notes)
    EXPECT_NE(n.segment, 1) << "a jump where the ramp takes over";
  for (const design_note_t &n : r.notes)
    EXPECT_NE(n.segment, 2) << "a jump where the ramp hands on";
}

// A ramp down on a converter that cannot reverse its voltage, [0, 60] V:
// 190 -> 10 A through 0.05 ohm and 2.5 H within 3.6 A/s and 0.36 A/s^2. The
// current can fall no faster than R v + L v' = 0 lets it, the exponential of
// tau = L / R = 50 s. The fastest such ramp, worked out without the grid:
// accelerate at 0.36 A/s^2 until R v + L v' = 0, i.e. 0.009 t^2 + 0.9 t =
// 9.5 (t1 = 9.628 s, at v1 = 190 - 0.18 t1^2); follow v1 exp(-t / tau) down
// to where stopping at 0.36 A/s^2 from v / tau takes what is left, v^2 /
// 1800 = v - 10; stop in (v / tau) / 0.36 s. The written ramp keeps the
// voltage at or above 0 on every piece exactly, follows the exponential
// within the tolerance, and takes no less and little more than that.
TEST(Ramp, OneQuadrantRampDownRidesTheExponential) {
  const char *toml = "unit = \"A\"\nbounds = [0.0, 200.0]\nstart = 190.0\ntolerance = 1e-3\n"
                     "[limits]\nrate = 3.6\nacceleration = 0.36\n[load]\nresistance = 0.05\n"
                     "inductance = 2.5\nvoltage = [0.0, 60.0]\n[[segment]]\nkind = \"ramp\"\n"
                     "to = 10.0\n";
  design_result_t r = design_of(toml);
  ASSERT_TRUE(r.ok()) << r.error.message;
  ramp_case_t c{"", 190, 10, 3.6, 0.36, 0, 0.05, 2.5, 0, 60, true, -1, 0, 0, 0};
  model_t m = model_of(c, 0, 0, 0, 200);
  expect_pieces_within(m, r.pieces);

  long double t1 = (-0.9L + std::sqrt(0.81L + 4 * 0.009L * 9.5L)) / (2 * 0.009L);
  long double v1 = 190 - 0.18L * t1 * t1;
  long double ve = (1800 - std::sqrt(1800.0L * 1800 - 4 * 18000.0L)) / 2;
  long double ideal = t1 + 50 * std::log(v1 / ve) + (ve / 50) / 0.36L;
  EXPECT_GE(r.duration, static_cast<double>(ideal) - 1e-3);
  EXPECT_LE(r.duration, static_cast<double>(ideal) + 0.1);

  // The exponential phase: the pieces after the first that slow the fall
  // gently (|2a| far below the limit the stop takes), against
  // v(t) = v0 exp(-t / 50 s) from its first.
  size_t first = 1;
  ASSERT_LT(first, r.pieces.size());
  const design_piece_t &p0 = r.pieces[first];
  long double e0 = p0.c;
  size_t laid = 0;
  long double worst = 0;
  for (size_t i = first; i < r.pieces.size(); i++) {
    const design_piece_t &p = r.pieces[i];
    if (!(p.a > 0 && 2 * p.a < 0.2))
      break;
    laid++;
    for (int64_t j = 0; j <= (p.k1 - p.k0) * 10; j++) {
      long double t = j / 1e4L, since = (p.k0 - p0.k0) / 1000.0L + t;
      worst = std::max(worst, std::fabs(value_at(p, t) - e0 * std::exp(-since / 50)));
    }
  }
  EXPECT_GT(laid, 10u);
  EXPECT_LE(worst, 1e-3L);
  EXPECT_EQ(r.pieces.back().k1, std::llround(r.duration * 1000));
  EXPECT_NE(r.segments[0].limited_by.find("voltage"), std::string::npos);
}

} // namespace
