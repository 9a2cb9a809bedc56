// The kinds other than ramps: the approximated ones within the tolerance at
// every generator step, by the test's own evaluation of each function; the
// table, the polynomial and the plateau exactly as described.
#include "design_fixture.h"
#include "design_internal.h"

#include <cmath>
#include <numbers>

namespace {

struct approx_case_t {
  const char *name;
  const char *segment; // the [[segment]] table's keys
  double start, tolerance;
  // The function, t from the segment's start, in long double.
  long double (*f)(long double t);
  bool rate_continuous; // the s-curve keeps the rate continuous inside
  bool rest_at_ends;    // starts and ends at rest (a window)
};

constexpr long double pi = std::numbers::pi_v<long double>;

const approx_case_t approx_cases[] = {
    {"sine", "kind = \"sine\"\namplitude = 1.0\nperiod = 1.0\ncycles = 2\n", 100, 1e-5,
     [](long double t) { return 100 + std::sin(2 * pi * t); }, false, false},
    // 2 A at 10 Hz: single pieces of 1 ms are needed.
    {"sine_at_the_grid", "kind = \"sine\"\namplitude = 2.0\nperiod = 0.1\ncycles = 3\n", 0, 1e-5,
     [](long double t) { return 2 * std::sin(2 * pi * t / 0.1L); }, false, false},
    {"s_curve", "kind = \"s-curve\"\nto = 20.0\nduration = 3.5\n", 100, 1e-5,
     [](long double t) {
       long double s = t / 3.5L;
       return 100 + (20 - 100) * (3 * s * s - 2 * s * s * s);
     },
     true, true},
    {"s_curve_tight", "kind = \"s-curve\"\nto = 1.0\nduration = 0.25\n", 0, 1e-7,
     [](long double t) {
       long double s = t / 0.25L;
       return 3 * s * s - 2 * s * s * s;
     },
     true, true},
    {"exponential", "kind = \"exponential\"\nto = 0.0\ntau = 0.8\nduration = 4.0\n", 20, 1e-5,
     [](long double t) { return 20 * std::exp(-t / 0.8L); }, false, false},
    {"exponential_fast", "kind = \"exponential\"\nto = 5.0\ntau = 0.01\nduration = 0.1\n", -5, 1e-4,
     [](long double t) { return 5 - 10 * std::exp(-t / 0.01L); }, false, false},
    // 10 -> 0 with tau = 1 ms: the function's own curvature at the start
    // leaves a piece through it at its middle and end 0.053 off; pieces
    // fitted for the least largest error come within 0.05.
    {"exponential_of_a_millisecond",
     "kind = \"exponential\"\nasymptote = 0.0\ntau = 0.001\nduration = 0.006\n", 10, 0.05,
     [](long double t) { return 10 * std::exp(-t / 0.001L); }, false, false},
    // The README's sine within 1.989e-9: a piece of 1 ms through the sine at
    // its middle and end is 1.98905e-9 off where the third derivative peaks
    // (at both ends); ending a little off the sine there, the pieces after
    // it take up the rest.
    {"sine_at_its_tightest", "kind = \"sine\"\namplitude = 1.0\nperiod = 1.0\ncycles = 2\n", 100,
     1.989e-9, [](long double t) { return 100 + std::sin(2 * pi * t); }, false, false},
    // Windowed: sin^2 rising over the first period and falling over the
    // last; from rest to rest.
    {"sine_windowed", "kind = \"sine\"\namplitude = 1.0\nperiod = 0.1\ncycles = 3\nwindow = true\n",
     0, 1e-5,
     [](long double t) {
       long double w = 1;
       if (t < 0.1L)
         w = std::pow(std::sin(pi * t / 0.2L), 2);
       else if (t > 0.2L)
         w = std::pow(std::sin(pi * (0.3L - t) / 0.2L), 2);
       return w * std::sin(2 * pi * t / 0.1L);
     },
     false, true},
    // A single cycle under sin^2(pi t / period) as a whole.
    {"cosine_windowed_one_cycle",
     "kind = \"cosine\"\namplitude = 0.5\nperiod = 0.2\ncycles = 1\nwindow = true\n", 3, 1e-5,
     [](long double t) {
       return 3 + 0.5L * std::pow(std::sin(pi * t / 0.2L), 2) * (1 - std::cos(2 * pi * t / 0.2L));
     },
     false, true},
    {"cosine", "kind = \"cosine\"\namplitude = -2.0\nperiod = 0.5\ncycles = 2\n", 1, 1e-5,
     [](long double t) { return 1 - 2 * (1 - std::cos(2 * pi * t / 0.5L)); }, false, true},
};

class ApproxCase : public ::testing::TestWithParam<approx_case_t> {};

TEST_P(ApproxCase, EveryStepWithinToleranceOnTheGrid) {
  const approx_case_t &c = GetParam();
  char head[128];
  snprintf(head, sizeof head, "bounds = [-200.0, 200.0]\nstart = %.17g\ntolerance = %.17g\n",
           c.start, c.tolerance);
  std::string toml = std::string(head) + "[[segment]]\n" + c.segment;
  design_result_t r = design_of(toml);
  ASSERT_TRUE(r.ok()) << r.error.message;
  ASSERT_FALSE(r.pieces.empty());
  EXPECT_EQ(r.pieces.front().k0, 0);
  EXPECT_EQ(r.pieces.front().c, c.start);
  expect_contiguous(r, 1e-12L);
  long double worst = 0;
  for (size_t i = 0; i < r.pieces.size(); i++) {
    const design_piece_t &p = r.pieces[i];
    int64_t ms = p.k1 - p.k0;
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 32) << "a piece longer than a generator fragment";
    // Every 1 us step of the piece, from its own start.
    for (int64_t j = 0; j <= ms * 1000; j++) {
      long double t = static_cast<long double>(j) / 1e6L;
      long double exact = c.f(static_cast<long double>(p.k0 * 1000 + j) / 1e6L);
      worst = std::max(worst, std::fabs(exact - value_at(p, t)));
    }
    if (c.rest_at_ends && i == 0) {
      EXPECT_EQ(p.b, 0.0) << "not from rest";
    }
    if (c.rest_at_ends && i + 1 == r.pieces.size()) {
      EXPECT_NEAR(static_cast<double>(rate_at(p, piece_seconds(p))), 0.0, 1e-9) << "not to rest";
    }
    if (c.rate_continuous && i > 0) {
      EXPECT_NEAR(static_cast<double>(rate_at(r.pieces[i - 1], piece_seconds(r.pieces[i - 1]))),
                  p.b, 1e-9)
          << "the rate steps at piece " << i;
    }
  }
  EXPECT_LE(worst, c.tolerance);
  // The largest error reported is the one over every step.
  EXPECT_NEAR(r.max_error, static_cast<double>(worst), c.tolerance * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Design, ApproxCase, ::testing::ValuesIn(approx_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A table: linear between its points, meeting each one; the rate jumps at
// every corner and the report names each.
TEST(Kinds, TableMeetsEveryPointAndNamesItsCorners) {
  design_result_t r = design_of("bounds = [0.0, 200.0]\nstart = 100.0\n[[segment]]\nkind = "
                                "\"table\"\npoints = [[0.0, 100.0], [0.25, 110.0], [0.5, 100.0], "
                                "[1.5, 100.0]]\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  ASSERT_EQ(r.pieces.size(), 3u);
  const int64_t ends[] = {250, 500, 1500};
  const double values[] = {110, 100, 100}, slopes[] = {40, -40, 0};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(r.pieces[i].k1, ends[i]);
    EXPECT_EQ(r.pieces[i].a, 0.0);
    EXPECT_NEAR(r.pieces[i].b, slopes[i], 1e-12);
    EXPECT_NEAR(static_cast<double>(value_at(r.pieces[i], piece_seconds(r.pieces[i]))), values[i],
                1e-12);
  }
  // From rest to 40, 40 to -40, -40 to 0; 0 to rest is none.
  ASSERT_EQ(r.notes.size(), 3u);
  const double times[] = {0, 0.25, 0.5}, before[] = {0, 40, -40}, after[] = {40, -40, 0};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(r.notes[i].time, times[i]);
    EXPECT_NEAR(r.notes[i].rate_before, before[i], 1e-12);
    EXPECT_NEAR(r.notes[i].rate_after, after[i], 1e-12);
  }
}

// A polynomial from its segment's start, C defaulting to the value reached;
// a plateau holds it; a sine ending at full slope before a plateau is a
// named rate jump.
TEST(Kinds, PolynomialPlateauAndTheJumpAfterASine) {
  design_result_t r =
      design_of("bounds = [-10.0, 10.0]\nstart = 1.0\ntolerance = 1e-6\n"
                "[[segment]]\nkind = \"polynomial\"\nduration = 0.2\ncoefficients = [0.5, 2.5]\n"
                "[[segment]]\nkind = \"plateau\"\nduration = 0.1\nname = \"hold\"\n"
                "[[segment]]\nkind = \"sine\"\namplitude = 0.5\nperiod = 0.2\ncycles = 1\n"
                "[[segment]]\nkind = \"plateau\"\nduration = 0.1\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  const design_piece_t &poly = r.pieces[0];
  EXPECT_EQ(poly.k1, 200);
  EXPECT_EQ(poly.c, 1.0);
  EXPECT_EQ(poly.b, 0.5);
  EXPECT_EQ(poly.a, 2.5);
  // 1 + 0.5 * 0.2 + 2.5 * 0.04 = 1.2, held; the rate 0.5 + 5 * 0.2 = 1.5 stops there.
  const design_piece_t &hold = r.pieces[1];
  EXPECT_NEAR(hold.c, 1.2, 1e-15);
  EXPECT_EQ(hold.b, 0.0);
  EXPECT_EQ(r.records[1].word, "hold.0");
  EXPECT_EQ(r.records[0].word, "polynomial-1.0");
  // The jumps: 0 -> 0.5 at the start, 1.5 -> 0 at the plateau, 0 -> the
  // sine's 0.5 * 2 pi / 0.2 = 5 pi, and 5 pi -> 0 where it ends.
  ASSERT_EQ(r.notes.size(), 4u);
  EXPECT_NEAR(r.notes[1].rate_before, 1.5, 1e-12);
  // (A single piece's slope at its ends is the function's only within about
  // the third derivative times T^2 / 12: 0.5 (10 pi)^3 / 12 = 1300 A/s per s^2,
  // 0.02 A/s for a piece of 4 ms.)
  EXPECT_NEAR(r.notes[2].rate_after, 5 * std::numbers::pi, 0.05);
  EXPECT_NEAR(r.notes[3].rate_before, 5 * std::numbers::pi, 0.05);
  EXPECT_EQ(r.notes[3].time, 0.5);
  EXPECT_EQ(r.notes[3].segment, 3);
}

// A table with parabolic corners: straight lines between the points, each
// interior corner a parabola of 2h ms, h the least whole ms with |s1 - s0| /
// (2h) within the acceleration limit, tangent to both lines. Slopes 50, 0,
// -90, 40 A/s at 5000 A/s^2: h = 5, 9, 13 ms, each corner passing its point
// |s1 - s0| h / 4 = 0.0625, 0.2025, 0.4225 A inside.
TEST(Kinds, TableWithParabolicCornersKeepsTheRateWithinTheAcceleration) {
  design_result_t r = design_of(
      "unit = \"A\"\nbounds = [-20.0, 20.0]\n[limits]\nacceleration = 5000.0\n[[segment]]\nkind = "
      "\"table\"\ncorners = \"parabolic\"\npoints = [[0.0, 0.0], [0.1, 5.0], [0.2, 5.0], [0.3, "
      "-4.0], [0.4, 0.0]]\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  const int64_t ends[] = {95, 105, 191, 209, 287, 313, 400};
  ASSERT_EQ(r.pieces.size(), 7u);
  for (size_t i = 0; i < 7; i++)
    EXPECT_EQ(r.pieces[i].k1, ends[i]) << "piece " << i;
  // The rate continuous at every join inside the table, each corner's
  // acceleration within the limit, the lines' slopes as drawn.
  for (size_t i = 1; i < 7; i++)
    EXPECT_NEAR(static_cast<double>(rate_at(r.pieces[i - 1], piece_seconds(r.pieces[i - 1]))),
                r.pieces[i].b, 1e-9)
        << "rate jump at piece " << i;
  const double slopes[] = {50, 0, -90, 40};
  for (size_t i = 0; i < 4; i++)
    EXPECT_NEAR(r.pieces[2 * i].b, slopes[i], 1e-9);
  for (const design_piece_t &p : r.pieces)
    EXPECT_LE(std::fabs(2 * p.a), 5000.0);
  // Exact quadratics: no approximation; the corner cut reported, the corner
  // at 0.1 s passing 5 - 50 * 0.005 / 4 A.
  EXPECT_EQ(r.segments[0].max_error, 0.0);
  EXPECT_NEAR(r.segments[0].corner_cut, 0.4225, 1e-12);
  EXPECT_NEAR(static_cast<double>(value_at(r.pieces[1], 0.005L)), 5 - 0.0625, 1e-12);
  // The first and last points met.
  EXPECT_EQ(r.pieces[0].c, 0.0);
  EXPECT_NEAR(static_cast<double>(value_at(r.pieces[6], piece_seconds(r.pieces[6]))), 0.0, 1e-12);
}

// A square wave and steps: edges that are the fastest ramps at the limits,
// rest to rest, then the level held. 2 A within 100 A/s and 5000 A/s^2 is
// a triangle of 20 + 20 ms (100 A/s reached exactly at its middle), so each
// half period of 100 ms is 40 ms of edge and 60 ms held. The steps, each
// held 50 ms after its edge: 0 -> 1 A needs n1 tau2 >= 2e6 D / a = 400 for
// each parabola (tau2 = 2N - n1 - n3 ms): N = 28 gives at best 14 * 28 =
// 392, N = 29 gives 14 * 29 = 406, so 29 ms; 1 -> 3 A is the 40 ms
// triangle; 3 -> -2 A reaches the rate: 20 + 30 + 20 ms.
TEST(Kinds, SquareAndStepsEdgesAtTheLimits) {
  design_result_t r = design_of(
      "bounds = [-5.0, 5.0]\n[limits]\nrate = 100.0\nacceleration = 5000.0\n[[segment]]\nkind = "
      "\"square\"\namplitude = 2.0\nperiod = 0.2\ncycles = 2\n[[segment]]\nkind = "
      "\"steps\"\nlevels = [1.0, 3.0, -2.0]\nduration = 0.05\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  // Where each level is held, by the pieces with no slope.
  std::vector<std::pair<int64_t, double>> holds;
  for (const design_piece_t &p : r.pieces)
    if (p.b == 0 && p.a == 0 && p.k0 > 0)
      holds.push_back({p.k0, p.c});
  const std::pair<int64_t, double> expected[] = {{40, 2.0},       {140, 0.0},      {240, 2.0},
                                                 {340, 0.0},      {400 + 29, 1.0}, {479 + 40, 3.0},
                                                 {569 + 70, -2.0}};
  ASSERT_EQ(holds.size(), 7u);
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(holds[i].first, expected[i].first) << "hold " << i;
    EXPECT_NEAR(holds[i].second, expected[i].second, 1e-12) << "hold " << i;
  }
  EXPECT_EQ(r.pieces.back().k1, 639 + 50);
  for (const design_piece_t &p : r.pieces) {
    EXPECT_LE(std::fabs(p.b), 100.0);
    EXPECT_LE(std::fabs(static_cast<double>(rate_at(p, piece_seconds(p)))), 100.0);
  }
  EXPECT_TRUE(r.notes.empty()) << "a rate jump: the edges are rest to rest";
}

// An s-curve without a duration: the shortest on the grid that keeps every
// limit. It is no shorter than the bound of its peaks (1.5 D / T within the
// rate, 6 D / T^2 within the acceleration), and one millisecond less, given
// as its duration, breaks a limit.
TEST(Kinds, SCurveWithoutDurationIsTheShortestWithinTheLimits) {
  const char *head = "bounds = [-20.0, 20.0]\ntolerance = 1e-4\n[limits]\nrate = "
                     "100.0\nacceleration = 3000.0\n[[segment]]\nkind = \"s-curve\"\nto = 10.0\n";
  design_result_t r = design_of(head);
  ASSERT_TRUE(r.ok()) << r.error.message;
  int64_t ms = r.pieces.back().k1;
  double bound = std::fmax(1.5 * 10 / 100.0, std::sqrt(6 * 10 / 3000.0));
  EXPECT_GE(ms, static_cast<int64_t>(std::ceil(bound * 1000 - 1e-9)));
  char shorter[64];
  snprintf(shorter, sizeof shorter, "duration = %.3f\n", (ms - 1) / 1000.0);
  design_result_t less = design_of(std::string(head) + shorter);
  EXPECT_FALSE(less.ok()) << ms - 1 << " ms is within the limits too";
  EXPECT_TRUE(less.error.kind == DESIGN_ERR_LIMIT_RATE ||
              less.error.kind == DESIGN_ERR_LIMIT_ACCELERATION)
      << less.error.message;
}

// The s-curve's pieces, continuous in value and rate: no design of any
// quadratics has fewer than T / l pieces, where a quadratic over l follows
// the s-curve's cubic (third derivative k = 12 D / T^3) no closer than
// |k| l^3 / 192 (the Chebyshev error of a cubic), nor pieces above 32 ms;
// and a chain keeping the rate that has pieces of h with the error
// |k| h^3 / (72 sqrt 3) (at its steady rate offset), opened and closed by a
// pair of h, has T / h + 2: the count lies between.
struct s_curve_count_t {
  const char *name;
  double D, T, tolerance;
};

class SCurveCount : public ::testing::TestWithParam<s_curve_count_t> {};

TEST_P(SCurveCount, BetweenTheLeastOfAnyAndTheRateKeepingChain) {
  const s_curve_count_t &c = GetParam();
  char toml[256];
  snprintf(toml, sizeof toml,
           "bounds = [-200.0, 200.0]\ntolerance = %.17g\n[[segment]]\nkind = \"s-curve\"\nto = "
           "%.17g\nduration = %.17g\n",
           c.tolerance, c.D, c.T);
  design_result_t r = design_of(toml);
  ASSERT_TRUE(r.ok()) << r.error.message;
  double k = 12 * std::fabs(c.D) / (c.T * c.T * c.T);
  double l = std::fmin(0.032, std::cbrt(192 * c.tolerance / k));
  double h = std::fmin(32, std::floor(1000 * std::cbrt(72 * std::sqrt(3.0) * c.tolerance / k)));
  size_t least = static_cast<size_t>(std::ceil(c.T / l - 1e-9));
  size_t chain = static_cast<size_t>(std::ceil((c.T * 1000 - 2 * h) / h)) + 4;
  EXPECT_GE(r.pieces.size(), least);
  EXPECT_LE(r.pieces.size(), chain);
}

const s_curve_count_t s_curve_counts[] = {
    // The README's: 100 -> 20 A in 3.5 s within 1e-5: pieces of 32 ms.
    {"long", -80, 3.5, 1e-5},
    // 10 A in 0.5 s within 8.5e-8: pieces of 2 ms, 252 in all (where pairs
    // of 1 ms each are 500).
    {"short_and_tight", 10, 0.5, 8.5e-8},
    {"middling", 1, 0.25, 1e-7},
    // A tolerance far beyond any piece's error: the longest pieces, 32 ms
    // (the estimate of h, some 1e19 ms, held within them first).
    {"tolerance_far_above_its_reach", -80, 3.5, 1e50},
};

INSTANTIATE_TEST_SUITE_P(Design, SCurveCount, ::testing::ValuesIn(s_curve_counts),
                         [](const auto &info) { return std::string(info.param.name); });

// A segment's own tolerance overrides the description's: the exponential
// of a millisecond is out of reach of 1e-9 but within its own 0.05.
TEST(Kinds, SegmentToleranceOverridesTheDescriptions) {
  const char *head = "bounds = [-1.0, 11.0]\nstart = 10.0\ntolerance = 1e-9\n[[segment]]\nkind = "
                     "\"exponential\"\nto = 0.0\ntau = 0.001\nduration = 0.006\n";
  EXPECT_EQ(design_of(head).error.kind, DESIGN_ERR_TOLERANCE);
  design_result_t r = design_of(std::string(head) + "tolerance = 0.05\n");
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_LE(r.max_error, 0.05);
  EXPECT_GT(r.max_error, 0.01) << "held to something tighter than its own";
}

// A design for a converter is made again in rounds that cut a segment's
// records shorter or move its landing, keeping what the rounds before
// designed: each round's pieces are those of a design made afresh.
TEST(Kinds, ApproximatedSegmentsKeptAcrossRoundsAreThoseDesignedAfresh) {
  design_description_t d;
  ASSERT_TRUE(design_parse("bounds = [-2.0, 12.0]\ntolerance = 1e-5\n"
                           "[[segment]]\nkind = \"sine\"\namplitude = 1.0\nperiod = 0.1\n"
                           "cycles = 1\n[[segment]]\nkind = \"s-curve\"\nto = 10.0\n"
                           "duration = 0.1\n",
                           "test.toml", &d)
                  .ok());
  design_detail::conversion_budget_t budget;
  budget.present = true;
  budget.c_step = 12.0 / 4294967296.0; // range 6, signed
  budget.rho = 0x1p-15;
  design_detail::design_cache_t cache;
  ASSERT_TRUE(design_detail::design_core(d, budget, &cache).ok());
  struct change_t {
    const char *what;
    int64_t sine_record_ms;
    double s_curve_to;
  };
  for (const change_t &c : {change_t{"the sine's records cut to 1 ms", 1, 10.0},
                            change_t{"the s-curve's landing moved", 0, 10.0 - 1e-3},
                            change_t{"both", 2, 10.0 - 2e-3}}) {
    design_description_t round = d;
    round.segments[0].record_ms = c.sine_record_ms;
    round.segments[1].to = c.s_curve_to;
    design_result_t kept = design_detail::design_core(round, budget, &cache);
    design_result_t afresh = design_detail::design_core(round, budget);
    ASSERT_TRUE(kept.ok() && afresh.ok()) << c.what;
    ASSERT_EQ(kept.pieces.size(), afresh.pieces.size()) << c.what;
    for (size_t i = 0; i < kept.pieces.size(); i++) {
      const design_piece_t &x = kept.pieces[i], &y = afresh.pieces[i];
      EXPECT_TRUE(x.k0 == y.k0 && x.k1 == y.k1 && x.c == y.c && x.b == y.b && x.a == y.a)
          << c.what << ", piece " << i;
    }
  }
}

} // namespace
