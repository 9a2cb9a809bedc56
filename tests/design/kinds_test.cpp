// The kinds other than ramps: the approximated ones within the tolerance at
// every generator step, by the test's own evaluation of each function; the
// table, the polynomial and the plateau exactly as described.
#include "design_fixture.h"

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
};

constexpr long double pi = std::numbers::pi_v<long double>;

const approx_case_t approx_cases[] = {
    {"sine", "kind = \"sine\"\namplitude = 1.0\nperiod = 1.0\ncycles = 2\n", 100, 1e-5,
     [](long double t) { return 100 + std::sin(2 * pi * t); }, false},
    // 2 A at 10 Hz: single pieces of 1 ms are needed.
    {"sine_at_the_grid", "kind = \"sine\"\namplitude = 2.0\nperiod = 0.1\ncycles = 3\n", 0, 1e-5,
     [](long double t) { return 2 * std::sin(2 * pi * t / 0.1L); }, false},
    {"s_curve", "kind = \"s-curve\"\nto = 20.0\nduration = 3.5\n", 100, 1e-5,
     [](long double t) {
       long double s = t / 3.5L;
       return 100 + (20 - 100) * (3 * s * s - 2 * s * s * s);
     },
     true},
    {"s_curve_tight", "kind = \"s-curve\"\nto = 1.0\nduration = 0.25\n", 0, 1e-7,
     [](long double t) {
       long double s = t / 0.25L;
       return 3 * s * s - 2 * s * s * s;
     },
     true},
    {"exponential", "kind = \"exponential\"\nto = 0.0\ntau = 0.8\nduration = 4.0\n", 20, 1e-5,
     [](long double t) { return 20 * std::exp(-t / 0.8L); }, false},
    {"exponential_fast", "kind = \"exponential\"\nto = 5.0\ntau = 0.01\nduration = 0.1\n", -5, 1e-4,
     [](long double t) { return 5 - 10 * std::exp(-t / 0.01L); }, false},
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

} // namespace
