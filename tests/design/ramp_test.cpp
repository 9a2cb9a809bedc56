// Ramps against figures worked out by hand, and against the test's own
// exhaustive search of the millisecond grid for a faster ramp.
//
// On the grid a rest-to-rest ramp over D with phases of n1, n2, n3 ms has
// the peak rate u = 1000 D / tau, tau = n1/2 + n2 + n3/2 ms, and the
// accelerations u / (n1 ms) and u / (n3 ms). The cases:
//
// rate limit reached, on the grid: D = 100, r = 20, a = 50: r^2/a = 8 < D,
//   so T1 = r/a = 0.4 s and T2 = D/r - r/a = 4.6 s, all whole ms.
// rate limit reached, rounded: D = 100, r = 30, a = 70: T1 = 0.428571 s,
//   T2 = 2.904762 s, 3761.9 ms in all. With N = 3762 the rate needs
//   tau >= 3333.33, so m = n1 = n3 <= 3762 - 3333.33 -> 428, and then
//   m tau = 428 * 3334 = 1426952 < 1e6 D / a = 1428571: too little. N = 3763
//   allows m = 429, tau = 3334: 429 * 3334 = 1430286 >= 1428571. So
//   429 / 2905 / 429 ms, u = 1e5 / 3334 A/s.
// triangle: D = 100, r = 100, a = 50: r^2/a = 200 > D, T1 = sqrt(D/a) =
//   1.41421 s. N = 2828 needs m = 1414 with tau = 1414: 1414^2 = 1999396 <
//   2e6. N = 2829: m = 1414 (S even), tau = 1415: 2000810 >= 2e6; n2 = 1.
// slower stop: D = 100, a = 50, d = 25: u = sqrt(2 D a d / (a + d)) =
//   57.735 < r = 100, T1 = 1.1547 s, T3 = 2.3094 s, 3464.1 ms. N = 3464
//   cannot: the best tau = sqrt(3e6) = 1732.05 ms needs S = 3463.9 while
//   ceil(2e6 / tau) + ceil(4e6 / tau) = 1155 + 2310 > S. N = 3465, S = 3465,
//   tau = 1732.5: 1155 + 2309 = 3464 <= 3465, the spare ms to the longer
//   parabola as 2e6 : 4e6: 1155 / 0 / 2310.
// downwards, landing after rounding: D = 23, r = 9, a = 17: r^2/a = 4.76 < D,
//   T1 = 0.529412 s, T2 = 23/9 - 9/17 = 2.026144 s, 3084.97 ms. N = 3085: the
//   rate caps m at 3085 - 2555.56 -> 529, and 529 * 2556 = 1352124 < 1e6 *
//   23 / 17 = 1352941. N = 3086: m = 530, tau = 2556, 1354680 >= 1352941:
//   530 / 2026 / 530, u = 23000 / 2556. Its last piece as first computed
//   ends a few units in the last place off 6, and is moved onto it.
// a load of 0.5 H alone within 10 V is a rate limit of 20 A/s: the first
//   case again.
// deceleration at its limit on the grid: D = 100, r = 20, a = 50, d = 25:
//   T1 = r/a = 0.4 s, T3 = r/d = 0.8 s, T2 = D/r - r/(2a) - r/(2d) = 4.4 s,
//   all whole ms, the deceleration 20 / 0.8 = 25 exactly its limit. The same
//   in decimals no double holds: D = 30, r = 3, a = 0.5, d = 0.3: T1 = 6 s,
//   T3 = 10 s, T2 = 10 - 3 - 5 = 2 s.
// the segment's own acceleration alone, 10 under [limits] 50, slows it
//   down too: D = 100, r = 20: T1 = T3 = 2 s, T2 = 5 - 2 = 3 s.
// landing where the planned last piece misses its target by a unit in the
//   last place: 19 -> 4 at 77: (N - m) m >= 1e6 * 15 / 77 = 194805.2 first
//   at N = 883 (m = 441: 442 * 441 = 194922; 441^2 = 194481 for N = 882):
//   441 / 1 / 441, u = 15000 / 442. And -95 -> 16 at 42: 1e6 * 111 / 42 =
//   2642857.1, N = 3252 with m = 1626 (1626^2 = 2643876; 1626 * 1625 =
//   2642250 for N = 3251): 1626 / 0 / 1626, u = 111000 / 1626.
// onto the bounds: 0 -> 200 = upper, r = 20, a = 50: T1 = 0.4 s, T2 = 10 -
//   0.4 = 9.6 s. 2 -> 0 = lower on [0, 10] at 10: 1e6 * 2 / 10 = 2e5, N =
//   895 with m = 447 (448 * 447 = 200256; 447^2 = 199809 for N = 894):
//   447 / 1 / 447, u = 2000 / 448.
#include "design_fixture.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

struct ramp_case_t {
  const char *name;
  double from, to;
  double rate, acceleration, deceleration; // 0: none
  double resistance, inductance, voltage;  // voltage 0: no load
  int64_t n1, n2, n3;                      // ms; n1 < 0: found by the search below only
  double peak_rate;
  double lower = -200, upper = 200;
  // [limits] acceleration when the segment gives its own (`acceleration`
  // then the segment's); 0: `acceleration` is [limits]'.
  double limits_acceleration = 0;
};

const ramp_case_t ramp_cases[] = {
    {"rate_limit_on_grid", 0, 100, 20, 50, 0, 0, 0, 0, 400, 4600, 400, 20.0},
    {"rate_limit_rounded", 0, 100, 30, 70, 0, 0, 0, 0, 429, 2905, 429, 1e5 / 3334},
    {"triangle", 0, 100, 100, 50, 0, 0, 0, 0, 1414, 1, 1414, 1e5 / 1415},
    {"triangle_slower_stop", 0, 100, 100, 50, 25, 0, 0, 0, 1155, 0, 2310, 1e5 / 1732.5},
    {"downwards", 100, 0, 20, 50, 0, 0, 0, 0, 400, 4600, 400, 20.0},
    {"lands_after_rounding", 29, 6, 9, 17, 0, 0, 0, 0, 530, 2026, 530, 23000.0 / 2556},
    {"load_inductance_alone", 0, 100, 100, 50, 0, 0, 0.5, 10, 400, 4600, 400, 20.0},
    {"load_slows_it", 0, 100, 100, 50, 0, 0.05, 0.8, 50, -1, 0, 0, 0},
    {"deceleration_at_its_limit", 0, 100, 20, 50, 25, 0, 0, 0, 400, 4400, 800, 20.0},
    {"deceleration_at_its_limit_decimal", 0, 30, 3, 0.5, 0.3, 0, 0, 0, 6000, 2000, 10000, 3.0},
    {"segment_acceleration_alone", 0, 100, 20, 10, 0, 0, 0, 0, 2000, 3000, 2000, 20.0, -200, 200,
     50},
    {"lands_where_the_plan_misses", 19, 4, 0, 77, 0, 0, 0, 0, 441, 1, 441, 15000.0 / 442},
    {"lands_where_the_plan_misses_long", -95, 16, 0, 42, 0, 0, 0, 0, 1626, 0, 1626,
     111000.0 / 1626},
    {"onto_the_upper_bound", 0, 200, 20, 50, 0, 0, 0, 0, 400, 9600, 400, 20.0},
    {"onto_the_lower_bound", 2, 0, 0, 10, 0, 0, 0, 0, 447, 1, 447, 2000.0 / 448, 0, 10},
};

// A number as TOML reads it back to the same double.
std::string text_of(double v) {
  char t[32];
  snprintf(t, sizeof t, "%.17g", v);
  std::string s = t;
  return s.find_first_of(".e") == std::string::npos ? s + ".0" : s;
}

std::string description_of(const ramp_case_t &c) {
  std::string t = "bounds = [" + text_of(c.lower) + ", " + text_of(c.upper) +
                  "]\nstart = " + text_of(c.from) + "\n";
  t += "[limits]\nacceleration = " +
       text_of(c.limits_acceleration > 0 ? c.limits_acceleration : c.acceleration) + "\n";
  if (c.rate > 0)
    t += "rate = " + std::to_string(c.rate) + "\n";
  if (c.voltage > 0)
    t += "[load]\nresistance = " + std::to_string(c.resistance) +
         "\ninductance = " + std::to_string(c.inductance) +
         "\nvoltage = " + std::to_string(c.voltage) + "\n";
  t += "[[segment]]\nkind = \"ramp\"\nto = " + text_of(c.to) + "\n";
  if (c.limits_acceleration > 0)
    t += "acceleration = " + text_of(c.acceleration) + "\n";
  if (c.deceleration > 0)
    t += "deceleration = " + text_of(c.deceleration) + "\n";
  return t;
}

// The largest |R v + L v'| of a three-phase ramp from `from` over +D with
// phases n1, n2, n3 ms, exact but for long double's rounding: each phase's
// voltage is quadratic in t, so its ends and vertex.
long double peak_voltage(const ramp_case_t &c, int64_t n1, int64_t n2, int64_t n3) {
  long double D = std::fabs(c.to - c.from), s = c.to > c.from ? 1 : -1;
  long double tau = (n1 / 2.0L + n2 + n3 / 2.0L) / 1000.0L;
  long double u = D / tau, a1 = u / (n1 / 1000.0L), a3 = u / (n3 / 1000.0L);
  long double R = c.resistance, L = c.inductance, peak = 0, v = c.from;
  struct phase_t {
    long double T, r0, acc;
  } phases[3] = {{n1 / 1000.0L, 0, a1}, {n2 / 1000.0L, u, 0}, {n3 / 1000.0L, u, -a3}};
  for (const phase_t &ph : phases) {
    auto volt = [&](long double t) {
      return R * (v + s * (ph.r0 * t + ph.acc * t * t / 2)) + L * s * (ph.r0 + ph.acc * t);
    };
    peak = std::max({peak, std::fabs(volt(0)), std::fabs(volt(ph.T))});
    if (R * ph.acc != 0) {
      long double tv = -(R * ph.r0 + L * ph.acc) / (R * ph.acc);
      if (tv > 0 && tv < ph.T)
        peak = std::max(peak, std::fabs(volt(tv)));
    }
    v += s * (ph.r0 * ph.T + ph.acc * ph.T * ph.T / 2);
  }
  return peak;
}

// Whether some ramp of N ms in all meets every limit of the case: every
// split into parabolas (equal ones where acceleration = deceleration) and a
// linear phase, tried. Rate and accelerations in exact integer arithmetic
// (the cases' figures are tenths, all scaled by 10): with tau2 = 2 tau ms,
// u = 2000 D / tau2 <= r and u / (n1 ms) = 2e6 D / (tau2 n1) <= a.
bool some_ramp_of(const ramp_case_t &c, int64_t N) {
  auto tenths = [](double v) { return static_cast<int64_t>(std::llround(v * 10)); };
  int64_t D = tenths(std::fabs(c.to - c.from));
  int64_t r = tenths(c.rate), a = tenths(c.acceleration);
  int64_t d = c.deceleration > 0 ? tenths(c.deceleration) : a;
  for (int64_t n1 = 1; n1 < N; n1++)
    for (int64_t n3 = 1; n1 + n3 <= N; n3++) {
      if (a == d && n3 != n1)
        continue;
      int64_t tau2 = 2 * N - n1 - n3;
      if (r > 0 && r * tau2 < 2000 * D)
        continue;
      if (a * tau2 * n1 < 2000000 * D || d * tau2 * n3 < 2000000 * D)
        continue;
      if (c.voltage > 0 && peak_voltage(c, n1, N - n1 - n3, n3) > c.voltage * (1 + 1e-12L))
        continue;
      return true;
    }
  return false;
}

class RampCase : public ::testing::TestWithParam<ramp_case_t> {};

TEST_P(RampCase, FewestMillisecondsWithinEveryLimitLandingOnTarget) {
  const ramp_case_t &c = GetParam();
  design_result_t r = design_of(description_of(c));
  ASSERT_TRUE(r.ok()) << r.error.message;
  ASSERT_GE(r.pieces.size(), 2u);
  const design_piece_t &first = r.pieces.front(), &last = r.pieces.back();
  // The phases: the pieces that speed it up, hold the rate and slow it
  // down, however many records each is written in.
  const double s = c.to > c.from ? 1 : -1;
  int64_t n1 = 0, n2 = 0, n3 = 0;
  for (const design_piece_t &p : r.pieces)
    (p.a * s > 0 ? n1 : p.a == 0 ? n2 : n3) += p.k1 - p.k0;
  if (c.n1 >= 0) {
    EXPECT_EQ(n1, c.n1);
    EXPECT_EQ(n2, c.n2);
    EXPECT_EQ(n3, c.n3);
    EXPECT_NEAR(r.segments[0].peak_rate, c.peak_rate, 1e-12 * c.peak_rate);
  }
  // The least total: no ramp one millisecond shorter meets the limits.
  EXPECT_FALSE(some_ramp_of(c, n1 + n2 + n3 - 1)) << "a faster ramp exists";
  if (c.voltage > 0 && c.n1 < 0) {
    ramp_case_t free = c;
    free.voltage = 0;
    design_result_t unloaded = design_of(description_of(free));
    ASSERT_TRUE(unloaded.ok());
    EXPECT_GT(r.duration, unloaded.duration) << "the load did not slow the ramp";
  }

  // Lands on the target: exactly in the curve's own evaluation, and within
  // rounding in the test's.
  double T = static_cast<double>(piece_seconds(last));
  EXPECT_EQ(design_value_at(last.c, last.b, last.a, T), c.to);
  EXPECT_NEAR(static_cast<double>(value_at(last, piece_seconds(last))), c.to, 1e-12);
  EXPECT_EQ(first.c, c.from);
  expect_contiguous(r, 1e-12L);

  // Never above a limit, by the test's own evaluation; at rest at both ends.
  for (const design_piece_t &p : r.pieces) {
    long double T_p = piece_seconds(p);
    for (long double t : {0.0L, T_p}) {
      if (c.rate > 0) {
        EXPECT_LE(std::fabs(rate_at(p, t)), c.rate);
      }
      if (c.voltage > 0) {
        EXPECT_LE(std::fabs(c.resistance * value_at(p, t) + c.inductance * rate_at(p, t)),
                  c.voltage * (1 + 1e-12L));
      }
    }
    bool stopping = p.a * s < 0 && c.deceleration > 0;
    EXPECT_LE(std::fabs(2.0 * p.a), stopping ? c.deceleration : c.acceleration);
    // Within the bounds as the curve evaluates itself, at the ends and the
    // vertex: a ramp onto a bound touches it and goes no farther.
    double T_d = static_cast<double>(T_p), tv = p.a != 0 ? -p.b / (2 * p.a) : 0;
    for (double t : {0.0, T_d, tv > 0 && tv < T_d ? tv : 0.0}) {
      EXPECT_LE(design_value_at(p.c, p.b, p.a, t), c.upper) << t;
      EXPECT_GE(design_value_at(p.c, p.b, p.a, t), c.lower) << t;
    }
  }
  EXPECT_EQ(first.b, 0.0);
  EXPECT_NEAR(static_cast<double>(rate_at(last, piece_seconds(last))), 0.0, 1e-9);
  if (c.voltage > 0) {
    EXPECT_LE(peak_voltage(c, n1, n2, n3), c.voltage * (1 + 1e-9L));
  }
}

INSTANTIATE_TEST_SUITE_P(Design, RampCase, ::testing::ValuesIn(ramp_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A ramp to where the curve stands takes no time and writes nothing.
TEST(Ramp, ToTheValueItStandsAtIsEmpty) {
  design_result_t r = design_of("bounds = [0.0, 10.0]\nstart = 5.0\n[limits]\nacceleration = "
                                "1.0\n[[segment]]\nkind = \"ramp\"\nto = 5.0\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_TRUE(r.pieces.empty());
  EXPECT_EQ(r.duration, 0.0);
}

} // namespace
