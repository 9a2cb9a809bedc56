// What the generator plays at every step: the closed form against the walk
// over every step, the replay against an accumulator added up here, the
// engine's refusal of fragments whose accumulator wraps, and known figures.
#include "engine_fixture.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

using travok::i128;

// Fragments made by the engine: every step tag, both signednesses, both
// reductions, correction on and off, curves whose vertex lies inside a
// fragment and outside.
const poly_kind_t made[] = {
    {"parabola, 16 ms", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_16000, 0.016, 1000,
     0.5, -2},
    {"every step tag once", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000, 0.063,
     -900, 60, -2},
    {"vertex inside, truncated, uncorrected", ACCU_SIGNED, ACCU_PREC_ZERO, ACCU_CORR_NONE,
     ACCU_STEP_32000, 0.064, -4000, 250, 1},
    {"round-off to rest", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_8000, 0.83,
     -7.438138421246789, 12.347309779336671, -2},
    {"linear", ACCU_SIGNED, ACCU_PREC_ZERO, ACCU_CORR_AANDB, ACCU_STEP_4000, 0.03, 0, -61.7, 1.5},
    {"flat", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_NONE, ACCU_STEP_2000, 0.011, 0, 0, 8.2},
    {"unsigned rise", ACCU_UNSIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000, 0.9, 3.45,
     0, 0.1},
    {"unsigned dip inside, 1 ms", ACCU_UNSIGNED, ACCU_PREC_ZERO, ACCU_CORR_AANDB, ACCU_STEP_1000,
     0.005, 200000, -1000, 2},
    {"unsigned line, uncorrected", ACCU_UNSIGNED, ACCU_PREC_ROUND, ACCU_CORR_NONE, ACCU_STEP_16000,
     0.3, 0, 20, 1},
};

// Closed form and walk give the same figures; where two steps tie to the
// last bits of long double, either may be named.
void expect_same(const accu_check_t &closed, const accu_check_t &walked) {
  EXPECT_EQ(closed.steps, walked.steps);
  EXPECT_EQ(closed.max_abs_dev, walked.max_abs_dev);
  EXPECT_EQ(closed.max_step, walked.max_step);
  EXPECT_EQ(closed.min_dev, walked.min_dev);
  EXPECT_EQ(closed.max_dev, walked.max_dev);
  EXPECT_EQ(closed.end_dev, walked.end_dev);
  EXPECT_EQ(closed.start_generated, walked.start_generated);
  EXPECT_EQ(closed.end_generated, walked.end_generated);
  EXPECT_EQ(closed.min_generated, walked.min_generated);
  EXPECT_EQ(closed.max_generated, walked.max_generated);
  EXPECT_EQ(closed.min_exact, walked.min_exact);
  EXPECT_EQ(closed.max_exact, walked.max_exact);
  EXPECT_EQ(closed.wraps, walked.wraps);
  EXPECT_EQ(closed.wrap_step, walked.wrap_step);
  EXPECT_EQ(closed.excursion, walked.excursion);
  EXPECT_EQ(closed.excursion_step, walked.excursion_step);
}

// The replay's values, step by step, against an accumulator added up here
// in 128 bits and the figures of the check.
void expect_replay_agrees(const accu_params_t &p, const accu_curve_t &c, const accu_check_t &r) {
  int N = r.steps;
  std::vector<double> t(N + 1), exact(N + 1), generated(N + 1), deviation(N + 1);
  ASSERT_EQ(
      accu_replay(&p, &c, 0, N + 1, t.data(), exact.data(), generated.data(), deviation.data()),
      ACCU_RET_OK);
  long double unit =
      (c.sign_type == ACCU_SIGNED ? 2.0L * c.range : 1.0L * c.range) / 18446744073709551616.0L;
  int64_t a = travok::_convert_fg(p.a, p.shift_a);
  int64_t b = travok::_convert_fg(p.b, p.shift_b);
  i128 s = travok::_start_value(p.c, c.sign_type);
  i128 inc = b;
  double worst = -1;
  int worst_step = -1;
  for (int n = 0; n <= N; n++) {
    if (n > 0) {
      s += inc;
      inc += a;
    }
    uint64_t bits = static_cast<uint64_t>(s);
    long double g = c.sign_type == ACCU_SIGNED ? static_cast<int64_t>(bits) * unit : bits * unit;
    if (generated[n] != static_cast<double>(g)) {
      ADD_FAILURE() << "generated value at step " << n;
      return;
    }
    double tn = (c.start_step + n) * 1e-6;
    ASSERT_NEAR(t[n], tn, 1e-15);
    ASSERT_NEAR(exact[n], (c.A * tn + c.B) * tn + c.C, 1e-12 * (1 + std::fabs(exact[n])));
    double m = std::fabs(deviation[n]);
    if (m > worst) {
      worst = m;
      worst_step = n;
    }
  }
  EXPECT_EQ(worst, r.max_abs_dev);
  EXPECT_EQ(worst_step, r.max_step);
  EXPECT_EQ(deviation[N], r.end_dev);
  EXPECT_EQ(generated[0], r.start_generated);
  EXPECT_EQ(generated[N], r.end_generated);
}

TEST(Check, ClosedFormAndWalkAgreeOnEngineFragments) {
  for (const auto &m : made) {
    SCOPED_TRACE(m.what);
    engine_settings s;
    s.sign = m.sign;
    s.prec = m.prec;
    s.corr = m.corr;
    s.maxstep = m.maxstep;
    accu_data_t *accu = fresh_engine(s);
    accu_poly_t *frag = nullptr;
    int n = 0;
    ASSERT_EQ(accu_poly(accu, 0, m.t_max, m.A, m.B, m.C, &frag, &n), ACCU_RET_OK);
    int64_t start = 0;
    for (int i = 0; i < n; i++) {
      SCOPED_TRACE(testing::Message() << "fragment " << i);
      accu_params_t p;
      ASSERT_EQ(accu_params_of(&frag[i], &p), ACCU_RET_OK);
      accu_curve_t c;
      ASSERT_EQ(accu_curve_of(accu, i, &c), ACCU_RET_OK);
      // The object's interface and polynomial, from the steps of the
      // fragments before.
      EXPECT_EQ(c.start_step, start);
      EXPECT_EQ(c.sign_type, accu->sign_type);
      EXPECT_EQ(c.range, accu->range);
      EXPECT_EQ(c.value_max, accu->value_max);
      EXPECT_EQ(c.A, m.A);
      EXPECT_EQ(c.B, m.B);
      EXPECT_EQ(c.C, m.C);
      accu_check_t closed, walked;
      ASSERT_EQ(accu_check_fragment(&p, &c, 0, &closed), ACCU_RET_OK);
      ASSERT_EQ(accu_check_fragment(&p, &c, ACCU_CHECK_EXHAUSTIVE, &walked), ACCU_RET_OK);
      expect_same(closed, walked);
      EXPECT_EQ(closed.wraps, 0); // the engine refuses those
      expect_replay_agrees(p, c, closed);
      start += closed.steps;
    }
  }
}

// Parameter sets built by hand at the edges of the accumulator's span: the
// closed form must find exactly where it is left, as the walk does.
accu_params_t params(int16_t a, int shift_a, int16_t b, int shift_b, int32_t c, int8_t tag) {
  return accu_params_t{a, shift_a, b, shift_b, c, tag, ACCU_FREQ_KHZ_1000};
}

// A fragment record holding a parameter set and nothing else, as the
// engine's span test reads one.
accu_poly_t fragment_of(const accu_params_t &p) {
  accu_poly_t f{};
  f.a = p.a;
  f.shift_a = p.shift_a;
  f.b = p.b;
  f.shift_b = p.shift_b;
  f.c = p.c;
  f.stepnumber = p.stepnumber;
  f.frequency = p.frequency;
  return f;
}

// 1000 steps each. S(n) = c*2^32 + n*b + a*n*(n-1)/2 must stay in
// [-2^63, 2^63 - 1] (signed) or [0, 2^64 - 1] (unsigned); wrap_step is the
// first step where it lies farthest beyond.
constexpr int16_t top_b = 0x4000; // << 18: 2^32, one upper half
const struct {
  const char *what;
  accu_sign_e sign;
  accu_params_t p;
  int wraps;
  int wrap_step;
  accu_ret_e engine; // what the engine's test of the fragment says
} edges[] = {
    {"flat at the bottom edge", ACCU_SIGNED, params(0, 0, 0, 0, INT32_MIN, 2), 0, -1, ACCU_RET_OK},
    // n*(1000 - n) above -2^63: back at the edge at step 1000.
    {"from the bottom edge and back to it", ACCU_SIGNED, params(-2, 0, 999, 0, INT32_MIN, 2), 0, -1,
     ACCU_RET_OK},
    {"one unit below the bottom", ACCU_SIGNED, params(0, 0, -1, 0, INT32_MIN, 2), 1, 1000,
     ACCU_RET_INVALID_POLY_RANGE_HIGH},
    // 2^63 - 2^32 + 2^32 at steps 1 and 2, then down again.
    {"one unit above the top", ACCU_SIGNED, params(-top_b, 18, top_b, 18, INT32_MAX, 2), 1, 1,
     ACCU_RET_INVALID_POLY_RANGE_HIGH},
    {"2^17 below the top and back", ACCU_SIGNED, params(-0x7FFF, 17, 0x7FFF, 17, INT32_MAX, 2), 0,
     -1, ACCU_RET_OK},
    {"unsigned flat at 0", ACCU_UNSIGNED, params(0, 0, 0, 0, 0, 2), 0, -1, ACCU_RET_OK},
    {"unsigned one unit below 0", ACCU_UNSIGNED, params(0, 0, -1, 0, 0, 2), 1, 1000,
     ACCU_RET_INVALID_POLY_RANGE_LOW},
    {"unsigned one unit above the top", ACCU_UNSIGNED, params(-top_b, 18, top_b, 18, -1, 2), 1, 1,
     ACCU_RET_INVALID_POLY_RANGE_HIGH},
    {"unsigned 2^17 below the top and back", ACCU_UNSIGNED, params(-0x7FFF, 17, 0x7FFF, 17, -1, 2),
     0, -1, ACCU_RET_OK},
};

TEST(Check, EdgesOfTheSpan) {
  for (const auto &e : edges) {
    SCOPED_TRACE(e.what);
    accu_curve_t c{e.sign, 10, 10, 0, 0, 1, 0};
    accu_check_t closed, walked;
    ASSERT_EQ(accu_check_fragment(&e.p, &c, 0, &closed), ACCU_RET_OK);
    ASSERT_EQ(accu_check_fragment(&e.p, &c, ACCU_CHECK_EXHAUSTIVE, &walked), ACCU_RET_OK);
    expect_same(closed, walked);
    EXPECT_EQ(closed.wraps, e.wraps);
    EXPECT_EQ(closed.wrap_step, e.wrap_step);
    expect_replay_agrees(e.p, c, closed);

    // The engine's own test of a digitized fragment says the same.
    accu_poly_t frag = fragment_of(e.p);
    EXPECT_EQ(travok::_span_exit(&frag, e.sign), e.engine);
  }
}

// Sets one step from the edges of the accumulator's span, where the 64-bit
// fast path of the engine's span test decides: its verdict must be the one of
// every step added up here in 128 bits. 1000 steps of 0x4189 << 8 come to
// 55295 units below 2^32, one step more beyond it; 1000 steps of
// 0x418A << 8 beyond it, 999 steps below. A start value one upper half from
// an edge leaves 2^32 - 1 units (top) or 2^32 units (bottom) to it.
struct span_case_t {
  const char *what;
  accu_sign_e sign;
  accu_params_t p;
  bool leaves;
};
const span_case_t near_edges[] = {
    {"unsigned from exactly 0, rising", ACCU_UNSIGNED, params(0, 0, 1, 0, 0, 2), false},
    {"unsigned from exactly 0, curving up", ACCU_UNSIGNED, params(1, 0, 0, 0, 0, 2), false},
    {"signed to 55295 units below the top", ACCU_SIGNED, params(0, 0, 0x4189, 8, INT32_MAX, 2),
     false},
    {"signed to 200705 units beyond the top", ACCU_SIGNED, params(0, 0, 0x418A, 8, INT32_MAX, 2),
     true},
    {"signed to 55296 units above the bottom", ACCU_SIGNED,
     params(0, 0, -0x4189, 8, INT32_MIN + 1, 2), false},
    {"signed to 200704 units beyond the bottom", ACCU_SIGNED,
     params(0, 0, -0x418A, 8, INT32_MIN + 1, 2), true},
    {"unsigned to 55295 units below the top", ACCU_UNSIGNED, params(0, 0, 0x4189, 8, -1, 2), false},
    {"unsigned to 200705 units beyond the top", ACCU_UNSIGNED, params(0, 0, 0x418A, 8, -1, 2),
     true},
    {"unsigned to 55296 units above 0", ACCU_UNSIGNED, params(0, 0, -0x4189, 8, 1, 2), false},
    {"unsigned to 200704 units below 0", ACCU_UNSIGNED, params(0, 0, -0x418A, 8, 1, 2), true},
    // Right at the edges with a != 0, where a travel off by a N would
    // cross them. 1000 steps travel 1000 b + 499500 a = 500 (2b + 999a);
    // with a = +-2^20 and 2b + 999a = -2^30 that is -125 steps of c: from
    // c = 125 (unsigned) or -2^31 + 125 (signed) exactly to the bottom edge,
    // falling all the way (b = -2023 2^19 or -25 2^19).
    {"unsigned to exactly 0, a > 0", ACCU_UNSIGNED, params(0x4000, 6, -2023, 19, 125, 2), false},
    {"unsigned to exactly 0, a < 0", ACCU_UNSIGNED, params(-0x4000, 6, -25, 19, 125, 2), false},
    {"signed to exactly -2^63, a > 0", ACCU_SIGNED,
     params(0x4000, 6, -2023, 19, INT32_MIN + 125, 2), false},
    {"signed to exactly -2^63, a < 0", ACCU_SIGNED, params(-0x4000, 6, -25, 19, INT32_MIN + 125, 2),
     false},
    // 250 steps travel 125 (2b + 249a), odd for an odd a: with a = -2493 and
    // b = 27792 2^16 that is 106 2^32 - 1, from 105 steps of c below the
    // top's upper half exactly to the top, rising all the way.
    {"signed to exactly 2^63 - 1 in 250 steps, a < 0", ACCU_SIGNED,
     params(-2493, 0, 27792, 16, INT32_MAX - 105, 0), false},
    {"unsigned to exactly 2^64 - 1 in 250 steps, a < 0", ACCU_UNSIGNED,
     params(-2493, 0, 27792, 16, -106, 0), false},
    // An odd travel cannot come with a > 0; 1000 steps of a = 2^20 and
    // b = 20722 2^14 from 200 steps of c below the top end 15466495 units
    // below it, within a N = 2^30.
    {"signed to 15466495 units below the top, a > 0", ACCU_SIGNED,
     params(0x4000, 6, 20722, 14, INT32_MAX - 200, 2), false},
    {"unsigned to 15466495 units below the top, a > 0", ACCU_UNSIGNED,
     params(0x4000, 6, 20722, 14, -201, 2), false},
};

TEST(Check, SpanTestAgreesWithEveryStepNearTheEdges) {
  for (const auto &e : near_edges) {
    SCOPED_TRACE(e.what);
    int64_t a = travok::_convert_fg(e.p.a, e.p.shift_a);
    int64_t b = travok::_convert_fg(e.p.b, e.p.shift_b);
    i128 s = travok::_start_value(e.p.c, e.sign), inc = b;
    i128 low = e.sign == ACCU_SIGNED ? -(i128{1} << 63) : 0;
    i128 high = e.sign == ACCU_SIGNED ? (i128{1} << 63) - 1 : (i128{1} << 64) - 1;
    bool below = false, above = false;
    for (int n = 1; n <= accu_steps_of(static_cast<accu_step_e>(e.p.stepnumber)); n++) {
      s += inc;
      inc += a;
      below = below || s < low;
      above = above || s > high;
    }
    accu_ret_e expect = below && e.sign == ACCU_UNSIGNED ? ACCU_RET_INVALID_POLY_RANGE_LOW
                        : below || above                 ? ACCU_RET_INVALID_POLY_RANGE_HIGH
                                                         : ACCU_RET_OK;
    accu_poly_t frag = fragment_of(e.p);
    EXPECT_EQ(expect != ACCU_RET_OK, e.leaves);
    EXPECT_EQ(travok::_span_exit(&frag, e.sign), expect);
    accu_curve_t c{e.sign, 10, 10, 0, 0, 0, 0};
    accu_check_t r;
    ASSERT_EQ(accu_check_fragment(&e.p, &c, 0, &r), ACCU_RET_OK);
    EXPECT_EQ(r.wraps, expect == ACCU_RET_OK ? 0 : 1);
  }
}

// The accumulator's vertex between two steps, near the last increment, at
// the end, beyond it and in the middle: S(n) = n*b + a*n*(n-1)/2 has its
// vertex at 1/2 - b/a. With a = -2 and b = 2m it lies at m + 1/2, where
// steps m and m + 1 tie (the first is named); with a = -10 and b = 10m + 2
// at m + 0.7, where step m + 1 is the extreme. The closed form's candidate
// steps must hold the extremes the walk finds, with or without a curve.
TEST(Check, ClosedFormAtTheVertexAndTheLastSteps) {
  const struct {
    const char *what;
    int16_t a, b;
    int shift;
    accu_sign_e sign;
  } vertices[] = {
      {"vertex at N - 1.5", -2, 1996, 40, ACCU_SIGNED},
      {"vertex at N - 0.5", -2, 1998, 40, ACCU_SIGNED},
      {"vertex at N + 0.5", -2, 2000, 40, ACCU_SIGNED},
      {"vertex at N - 1.3", -10, 9982, 36, ACCU_SIGNED},
      {"vertex at N - 0.3", -10, 9992, 36, ACCU_SIGNED},
      {"vertex at 500.5", -2, 1000, 40, ACCU_SIGNED},
      {"vertex at 500.7", -10, 5002, 36, ACCU_SIGNED},
      {"vertex at 0.5", -2, 0, 40, ACCU_SIGNED},
      {"unsigned, vertex at N - 0.5", -2, 1998, 40, ACCU_UNSIGNED},
      {"unsigned, vertex at N - 1.3", -10, 9982, 36, ACCU_UNSIGNED},
  };
  for (const auto &v : vertices) {
    for (double C : {0.0, 0.7}) {
      SCOPED_TRACE(testing::Message() << v.what << ", C=" << C);
      accu_params_t p = params(v.a, v.shift, v.b, v.shift, 0, 2);
      accu_curve_t c{v.sign, 10, 10, 0, 0, C, 0};
      accu_check_t closed, walked;
      ASSERT_EQ(accu_check_fragment(&p, &c, 0, &closed), ACCU_RET_OK);
      ASSERT_EQ(accu_check_fragment(&p, &c, ACCU_CHECK_EXHAUSTIVE, &walked), ACCU_RET_OK);
      EXPECT_EQ(walked.wraps, 0);
      expect_same(closed, walked);
      expect_replay_agrees(p, c, closed);
    }
  }
}

// The curve's own vertex halfway between two steps: q 10^6 t^2 - q (2v + 1)
// t + C has its vertex at (v + 1/2) us exactly, v = K + m, where steps m
// and m + 1 of the fragment tie in exact arithmetic. In long double either
// may come out farther, and the vertex a little to either side of the
// half: the closed form must take both steps and name the one the walk
// names. q > 0 dips to -5.15 there, q < 0 peaks at +5.15, beyond
// value_max 5 either way: an excursion at step m or m + 1. The generator
// rises by b = 2^49 a step, which moves the deviation's vertex 305 / |q|
// steps away from the curve's, so that only the curve's vertex brings
// steps m and m + 1 in.
TEST(Check, ClosedFormAtTheCurvesVertexHalfwayBetweenSteps) {
  const struct {
    int64_t K;
    int m;
    int q;
  } vertices[] = {{0, 1, 1},       {0, 500, 1},      {7, 998, 1},   {31000, 250, 1},
                  {31000, 499, 7}, {31000, 500, 13}, {65535, 1, 7}, {65535, 250, 3},
                  {65535, 998, 7}, {1048579, 333, 3}};
  for (const auto &v : vertices)
    for (int q : {v.q, -v.q}) {
      SCOPED_TRACE(testing::Message() << "K " << v.K << ", m " << v.m << ", q " << q);
      double A = q * 1e6, B = -q * (2.0 * static_cast<double>(v.K + v.m) + 1);
      double t = (static_cast<double>(v.K + v.m) + 0.5) * 1e-6;
      accu_params_t p = params(0, 0, 0x4000, 35, 0, 2);
      accu_curve_t c{ACCU_SIGNED, 10, 5, A, B, (q > 0 ? -5.15 : 5.15) + A * t * t, v.K};
      accu_check_t closed, walked;
      ASSERT_EQ(accu_check_fragment(&p, &c, 0, &closed), ACCU_RET_OK);
      ASSERT_EQ(accu_check_fragment(&p, &c, ACCU_CHECK_EXHAUSTIVE, &walked), ACCU_RET_OK);
      EXPECT_EQ(closed.excursion, 1);
      EXPECT_TRUE(closed.excursion_step == v.m || closed.excursion_step == v.m + 1)
          << closed.excursion_step;
      expect_same(closed, walked);
    }
}

// Where the curve lies exactly at the edge of the permitted span it is no
// excursion; a little beyond, it is. On an unsigned interface the lower
// edge is 0, not -value_max. The edge is value_max 2^-50 beyond the span
// (5 units of 2^-50 at value_max 5): exactly there no excursion, one unit
// of 2^-50 further an excursion. A curve the engine evaluates to exactly 5
// at a fragment end, 7260.75 t^2 - 202.99572727272721 t - 0.125 at 44 ms
// (the fragments of 32, 8 and 4 ms, the last from step 40000), is
// 5 + 3.19 2^-50 there exactly (in rationals): no excursion.
TEST(Check, ExcursionThreshold) {
  const struct {
    const char *what;
    accu_sign_e sign;
    double A, B, C;
    int64_t K;
    int8_t tag;
    int excursion;
  } curves[] = {
      {"at +value_max", ACCU_SIGNED, 0, 0, 5.0, 0, 2, 0},
      {"at -value_max", ACCU_SIGNED, 0, 0, -5.0, 0, 2, 0},
      {"a little above +value_max", ACCU_SIGNED, 0, 0, 5.0 * (1 + 0x1p-40), 0, 2, 1},
      {"a little below -value_max", ACCU_SIGNED, 0, 0, -5.0 * (1 + 0x1p-40), 0, 2, 1},
      {"unsigned at 0", ACCU_UNSIGNED, 0, 0, 0.0, 0, 2, 0},
      {"unsigned at value_max", ACCU_UNSIGNED, 0, 0, 5.0, 0, 2, 0},
      {"unsigned a little below 0", ACCU_UNSIGNED, 0, 0, -1e-9, 0, 2, 1},
      {"unsigned at -value_max", ACCU_UNSIGNED, 0, 0, -5.0, 0, 2, 1},
      {"5 2^-50 above +value_max", ACCU_SIGNED, 0, 0, 0x1.4000000000005p+2, 0, 2, 0},
      {"6 2^-50 above +value_max", ACCU_SIGNED, 0, 0, 0x1.4000000000006p+2, 0, 2, 1},
      {"5 2^-50 below -value_max", ACCU_SIGNED, 0, 0, -0x1.4000000000005p+2, 0, 2, 0},
      {"6 2^-50 below -value_max", ACCU_SIGNED, 0, 0, -0x1.4000000000006p+2, 0, 2, 1},
      {"unsigned 5 2^-50 below 0", ACCU_UNSIGNED, 0, 0, -0x1.4p-48, 0, 2, 0},
      {"unsigned 6 2^-50 below 0", ACCU_UNSIGNED, 0, 0, -0x1.8p-48, 0, 2, 1},
      {"5 exactly in double, 5 + 3.19 2^-50 exactly", ACCU_SIGNED, 0x1.c5ccp+12,
       -0x1.95fdcff710328p+7, -0x1p-3, 40000, 4, 0},
  };
  for (const auto &k : curves) {
    SCOPED_TRACE(k.what);
    accu_params_t p = params(0, 0, 0, 0, 0, k.tag);
    accu_curve_t c{k.sign, 10, 5, k.A, k.B, k.C, k.K};
    accu_check_t closed, walked;
    ASSERT_EQ(accu_check_fragment(&p, &c, 0, &closed), ACCU_RET_OK);
    ASSERT_EQ(accu_check_fragment(&p, &c, ACCU_CHECK_EXHAUSTIVE, &walked), ACCU_RET_OK);
    EXPECT_EQ(closed.excursion, k.excursion);
    EXPECT_EQ(walked.excursion, k.excursion);
  }
  // The engine's own value of the last row's curve at its end.
  engine_settings s;
  s.value_max = 5;
  s.maxstep = ACCU_STEP_32000;
  accu_data_t *accu = fresh_engine(s);
  const auto &k = curves[std::size(curves) - 1];
  accu_poly_t *frag = nullptr;
  int n = 0;
  ASSERT_EQ(accu_poly(accu, 0, 0.044, k.A, k.B, k.C, &frag, &n), ACCU_RET_OK);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(frag[2].value1, 5.0);
  accu_curve_t c;
  ASSERT_EQ(accu_curve_of(accu, 2, &c), ACCU_RET_OK);
  EXPECT_EQ(c.start_step, k.K);
}

// The parameter set and curve of a fragment: what they check, and a null
// object answered as the older functions answer it.
TEST(Check, ParamsAndCurveOfAFragment) {
  accu_data_t *accu = fresh_engine();
  accu_poly_t *frag = nullptr;
  int n = 0;
  ASSERT_EQ(accu_poly(accu, 0, 0.02, 0, 1, 0, &frag, &n), ACCU_RET_OK); // 16 + 4 ms
  accu_params_t p{};
  accu_curve_t c{};
  EXPECT_EQ(accu_params_of(nullptr, &p), ACCU_RET_NULL_ACCU);
  EXPECT_EQ(accu_params_of(&frag[0], nullptr), ACCU_RET_WRONG_PARAM);
  accu_poly_t bad = frag[0];
  bad.shift_b = 49;
  EXPECT_EQ(accu_params_of(&bad, &p), ACCU_RET_WRONG_PARAM);
  bad = frag[0];
  bad.frequency = 8;
  EXPECT_EQ(accu_params_of(&bad, &p), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_curve_of(nullptr, 0, &c), ACCU_RET_NULL_ACCU);
  EXPECT_EQ(accu_curve_of(accu, 0, nullptr), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_curve_of(accu, -1, &c), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_curve_of(accu, n, &c), ACCU_RET_WRONG_PARAM);
  ASSERT_EQ(accu_curve_of(accu, 1, &c), ACCU_RET_OK);
  EXPECT_EQ(c.start_step, 16000);
  static accu_data_t cleared;
  std::memset(&cleared, 0, sizeof cleared);
  EXPECT_EQ(accu_curve_of(&cleared, 0, &c), ACCU_RET_INVALID_ACCU);
}

} // namespace
