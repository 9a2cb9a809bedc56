// Polynomial digitizing: the fixed-point parameter set of every fragment,
// the end value it reaches, its diagnostic lines, and refused polynomials.
#include "engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace travok;

namespace {

struct digitized {
  accu_ret_e rc;
  accu_poly_t *poly;
  int n;
  std::vector<std::string> lines;
};

digitized digitize(accu_data_t *accu, double tmin, double tmax, double A, double B, double C) {
  digitized d{ACCU_RET_OK, nullptr, -1, {}};
  d.lines = stderr_lines([&] { d.rc = accu_poly(accu, tmin, tmax, A, B, C, &d.poly, &d.n); });
  return d;
}

TEST(Digitize, SignedParabolaBitForBit) {
  accu_data_t *accu = fresh_engine(); // signed, range 10, rounding, correction, 16 ms
  digitized d = digitize(accu, 0, 0.016, 1000, 0.5, -2);
  ASSERT_EQ(d.rc, ACCU_RET_OK);
  ASSERT_EQ(d.n, 1);
  EXPECT_EQ(d.poly, &accu->poly[0]);
  const accu_poly_t &f = accu->poly[0];
  EXPECT_EQ(f.stepnumber, ACCU_STEP_16000);
  EXPECT_EQ(f.c, -429496730); // 0xE6666666
  EXPECT_EQ(f.value1d, static_cast<int64_t>(UINT64_C(0xE9C779A6B50B0F00)));
  EXPECT_EQ(f.valuedd, static_cast<int64_t>(UINT64_C(0xE9C775E8F6400000)));
  EXPECT_EQ(f.deviation1dd, 4113484680960);
  EXPECT_EQ(f.valuedf, -1.736);
  EXPECT_EQ(f.valueddf, -1.7360044598490276);
  EXPECT_EQ(f.deviationf, 4.459849027638185e-06);
  // The record carries the corrected b.
  EXPECT_EQ(static_cast<uint16_t>(f.a), 0x6DF3);
  EXPECT_EQ(f.shift_a, 16);
  EXPECT_EQ(static_cast<uint16_t>(f.b), 0x6BA6);
  EXPECT_EQ(f.shift_b, 24);
  const std::vector<std::string> expected = {
      "count=0, rest=16",
      "step=6,count=1,rest=0",
      "_set_poly: entry: poly_no=0, count=1,t=0",
      "_set_poly: loop: poly_no=0,count=1,i=0",
      "_set_poly: exit: poly_no=1,t=0.016",
      "poly(t=0)=-2",
      "poly(t=0.016)=-1.736",
      "scaled: ad=000000006DF37F67,bd=0000006B96C42AA6,cd=E666666666666600",
      "add=000000006DF30000,bdd=0000006B97000000",
      "value1d=E9C779A6B50B0F00,valuedd=E9C775E8F6400000",
  };
  EXPECT_EQ(d.lines, expected);
}

TEST(Digitize, WithoutCorrectionKeepsFirstReductionAndOldFields) {
  for (accu_corr_type_e corr : {ACCU_CORR_NONE, ACCU_CORR_AORB}) {
    engine_settings s;
    s.corr = corr;
    accu_data_t *accu = fresh_engine(s);
    accu->poly[0].deviation1cd = 77; // left from an earlier polynomial
    digitized d = digitize(accu, 0, 0.016, 1000, 0.5, -2);
    ASSERT_EQ(d.rc, ACCU_RET_OK);
    EXPECT_EQ(static_cast<uint16_t>(accu->poly[0].b), 0x6B97);
    EXPECT_EQ(accu->poly[0].shift_b, 24);
    EXPECT_EQ(accu->poly[0].deviation1cd, 77);
    EXPECT_EQ(accu->poly[0].acd, 0);
  }
}

TEST(Digitize, StartValuesSignedAndUnsigned) {
  accu_data_t *accu = fresh_engine();
  digitized d = digitize(accu, 0, 0.016, 0, 0, 2);
  ASSERT_EQ(d.rc, ACCU_RET_OK);
  EXPECT_EQ(d.lines[7], "scaled: ad=0000000000000000,bd=0000000000000000,cd=1999999999999A00");
  EXPECT_EQ(accu->poly[0].c, 0x19999999);

  engine_settings s;
  s.sign = ACCU_UNSIGNED;
  accu = fresh_engine(s);
  d = digitize(accu, 0, 0.016, 0, 0, 2);
  ASSERT_EQ(d.rc, ACCU_RET_OK);
  // Twice as many units: the unsigned unit is half the size.
  EXPECT_EQ(d.lines[7], "add=0000000000000000,ad=0000000000000000");
  EXPECT_EQ(d.lines[8], "bdd=0000000000000000,bd=0000000000000000");
  EXPECT_EQ(d.lines[9], "cdd=3333333300000000,cd=3333333333333400");
  EXPECT_EQ(accu->poly[0].c, 0x33333333);
  EXPECT_EQ(d.lines.size(), 11u);

  accu = fresh_engine();
  digitize(accu, 0, 0.001, 0, 0, 0);
  EXPECT_EQ(accu->poly[0].c, 0);
}

// A value of exactly the top of the range lies one unit beyond the 64-bit
// span; it becomes the largest value the generator can hold.
TEST(Digitize, TopOfRangeSaturates) {
  accu_data_t *accu = fresh_engine();
  ASSERT_EQ(digitize(accu, 0, 0.001, 0, 0, 10).rc, ACCU_RET_OK);
  EXPECT_EQ(accu->poly[0].value1d, INT64_MAX);
  EXPECT_EQ(accu->poly[0].c, INT32_MAX);
  ASSERT_EQ(digitize(accu, 0, 0.001, 0, 0, -10).rc, ACCU_RET_OK);
  EXPECT_EQ(accu->poly[0].value1d, INT64_MIN);

  engine_settings s;
  s.sign = ACCU_UNSIGNED;
  accu = fresh_engine(s);
  ASSERT_EQ(digitize(accu, 0, 0.001, 0, 0, 10).rc, ACCU_RET_OK);
  EXPECT_EQ(accu->poly[0].uvalue1d, UINT64_MAX);
  EXPECT_EQ(static_cast<uint32_t>(accu->poly[0].c), UINT32_MAX);
}

// Step coefficients the generator cannot hold refuse the polynomial, before
// the fragment's first reduction; an accumulator that leaves its span
// between the ends refuses it after the fragment's lines.
const struct {
  const char *what;
  accu_prec_type_e prec;
  double A, B, C;
  accu_ret_e rc;
  const char *last_line; // how the fragment's last line starts
} coefficient_cases[] = {
    // Ends at 0 and about 0, but a curvature of 100 times the 64-bit span.
    {"second difference beyond the span", ACCU_PREC_ROUND, 1e15, -1e12, 0,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, "poly(t="},
    // A first increment of just under half the span rounds up to 2^63.
    {"rounding carries to 2^63", ACCU_PREC_ROUND, -1e10, 10009960, -5,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, "scaled:"},
    // Truncated, the increment fits (0x7FFF << 48), but the curve rises to
    // 2500 in the middle of the fragment: the accumulator wraps.
    {"truncation stays below 2^63", ACCU_PREC_ZERO, -1e10, 10009960, -5,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, "value1d="},
};

TEST(Digitize, CoefficientsBeyondTheGenerator) {
  for (const auto &c : coefficient_cases) {
    SCOPED_TRACE(c.what);
    engine_settings s;
    s.prec = c.prec;
    s.corr = ACCU_CORR_NONE;
    accu_data_t *accu = fresh_engine(s);
    digitized d = digitize(accu, 0, 0.001, c.A, c.B, c.C);
    EXPECT_EQ(d.rc, c.rc);
    EXPECT_EQ(d.n, -1); // out-parameters untouched
    EXPECT_TRUE(d.lines.back().starts_with(c.last_line)) << d.lines.back();
    if (c.prec == ACCU_PREC_ZERO) {
      EXPECT_EQ(static_cast<uint16_t>(accu->poly[0].b), 0x7FFF);
      EXPECT_EQ(accu->poly[0].shift_b, 48);
    }
  }
}

TEST(Digitize, TamperedSignednessIsRefusedAtTheFirstFragment) {
  accu_data_t *accu = fresh_engine();
  accu->sign_type = static_cast<accu_sign_e>(5);
  digitized d = digitize(accu, 0, 0.016, 0, 0, 1);
  EXPECT_EQ(d.rc, ACCU_RET_INVALID_SIGN);
  EXPECT_EQ(d.lines.back(), "poly(t=0.016)=1");
}

const struct {
  int64_t a, b, c;
  int n;
  int64_t expect;
} accumulator_cases[] = {
    {0, 0, 12345, 16000, 12345},
    {0, 7, 100, 1000, 100 + 7000},
    {2, 0, 0, 32000, INT64_C(32000) * 31999},
    {3, -5, 1, 4, 1 + 4 * -5 + 3 * 6},
    // Wraps like the 64-bit register.
    {0, INT64_MAX, 0, 2, -2},
};

TEST(Digitize, AccumulatorClosedForm) {
  for (const auto &c : accumulator_cases) {
    EXPECT_EQ(poly_d(c.a, c.b, c.c, c.n), c.expect);
    EXPECT_EQ(poly_ud(c.a, c.b, static_cast<uint64_t>(c.c), c.n), static_cast<uint64_t>(c.expect));
  }
}

// The first increment is A*h^2 + B*h evaluated as ((A*h)*h) + (B*h), left
// to right: the engine's documented order. For this polynomial the other
// groupings round to another 64-bit increment, so the line shows which
// order was taken.
TEST(Digitize, FirstIncrementInTheDocumentedOrder) {
  const double A = -1079534.5, B = 10843.35, h = 1e-06;
  auto scaled = [](double bf) {
    return static_cast<int64_t>(18446744073709551616.0 * (bf / 20.0));
  };
  const int64_t documented = scaled((A * h) * h + B * h);
  ASSERT_NE(documented, scaled(A * (h * h) + B * h));
  ASSERT_NE(documented, scaled((A * h + B) * h));
  char expect[40];
  snprintf(expect, sizeof expect, ",bd=%016lX,", static_cast<unsigned long>(documented));
  engine_settings s;
  s.corr = ACCU_CORR_NONE;
  accu_data_t *accu = fresh_engine(s);
  digitized d = digitize(accu, 0, 0.001, A, B, -9.5);
  ASSERT_EQ(d.rc, ACCU_RET_OK);
  auto scaled_line = std::find_if(d.lines.begin(), d.lines.end(),
                                  [](const std::string &l) { return l.starts_with("scaled:"); });
  ASSERT_NE(scaled_line, d.lines.end());
  EXPECT_NE(scaled_line->find(expect), std::string::npos) << *scaled_line << " lacks " << expect;
}

// Why and where accu_poly() refused: one row per reason. Values at the
// ends are the documented (B*t + C) + (A*t)*t at the end's time; an
// accumulator beyond its span lies near the curve's vertex, where the curve
// is 11, -11 or -2.5.
double at(double A, double B, double C, double t) {
  return (B * t + C) + (A * t) * t;
}
constexpr double inf = std::numeric_limits<double>::infinity();
const struct {
  const char *what;
  accu_sign_e sign;
  double value_max;
  double t_max, A, B, C;
  accu_ret_e code;
  accu_refusal_e reason;
  int fragment;
  double t, value, value_within;
} refusals[] = {
    {"accepted", ACCU_SIGNED, 10, 0.016, 1000, 0.5, -2, ACCU_RET_OK, ACCU_REFUSAL_NONE, -1, 0, 0,
     0},
    {"interval backwards", ACCU_SIGNED, 10, -0.5, 0, 0, 0, ACCU_RET_INVALID_INTERVALL,
     ACCU_REFUSAL_INTERVAL, -1, 0, 0, 0},
    {"more than 2047 fragments", ACCU_SIGNED, 10, 70, 0, 0, 0, ACCU_RET_INVALID_POLYNO,
     ACCU_REFUSAL_FRAGMENTS, -1, 0, 0, 0},
    {"not a number at the start", ACCU_SIGNED, 10, 0.048, inf, -inf, 0, ACCU_RET_WRONG_PARAM,
     ACCU_REFUSAL_NOT_A_NUMBER, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0},
    // 5, 1 and -1 at the ends of fragments of 32 and 16 ms.
    {"below 0 at the last end", ACCU_UNSIGNED, 10, 0.048, 0, -125, 5,
     ACCU_RET_INVALID_POLY_RANGE_LOW, ACCU_REFUSAL_BELOW_ZERO, 1, 0.048, at(0, -125, 5, 0.048), 0},
    // -2 and -1 at the ends of one fragment of 16 ms: the start is named.
    {"below 0 at both ends", ACCU_UNSIGNED, 10, 0.016, 0, 62.5, -2, ACCU_RET_INVALID_POLY_RANGE_LOW,
     ACCU_REFUSAL_BELOW_ZERO, 0, 0, -2, 0},
    // 0, 4 and 6: beyond 5 at the last end.
    {"beyond value_max at the last end", ACCU_SIGNED, 5, 0.048, 0, 125, 0,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_REFUSAL_BEYOND_MAX, 1, 0.048, at(0, 125, 0, 0.048), 0},
    {"beyond -value_max at the start", ACCU_SIGNED, 5, 0.016, 0, 0, -6,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_REFUSAL_BEYOND_MAX, 0, 0, -6, 0},
    // A second difference 2*A*h^2 = 2000 per step, beyond the span of 20.
    {"second difference beyond the generator", ACCU_SIGNED, 10, 0.001, 1e15, -1e12, 0,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_REFUSAL_COEFFICIENT, 0, 0, 2000, 0},
    // A first increment of 9.99985 per step reduces to 32767 << 48; the
    // correction makes it 0x7FFFFB0000000000 (the model's arithmetic), which
    // rounds to 2^63, shift 49: named by the corrected b, (2^63 - 5 2^40)
    // units of 20 / 2^64, 10 - 100 2^-24.
    {"first increment beyond the generator after the correction", ACCU_SIGNED, 10, 0.001,
     -10009857269.378754, 10009857.269378753, 0, ACCU_RET_INVALID_POLY_RANGE_HIGH,
     ACCU_REFUSAL_COEFFICIENT, 0, 0, 10 - 100 * 0x1p-24, 0},
    {"accumulator above its span", ACCU_SIGNED, 10.1, 0.032, -42968.75, 1375, 0,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_REFUSAL_SPAN_ABOVE, 0, 0.016, 11, 1e-3},
    {"accumulator below its span, signed", ACCU_SIGNED, 10.1, 0.032, 42968.75, -1375, 0,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_REFUSAL_SPAN_BELOW, 0, 0.016, -11, 1e-3},
    {"accumulator below 0, unsigned", ACCU_UNSIGNED, 10, 0.032, 9765.625, -312.5, 0,
     ACCU_RET_INVALID_POLY_RANGE_LOW, ACCU_REFUSAL_SPAN_BELOW, 0, 0.016, -2.5, 1e-3},
};

TEST(Digitize, RefusalReasons) {
  for (const auto &r : refusals) {
    SCOPED_TRACE(r.what);
    engine_settings s;
    s.sign = r.sign;
    s.range = r.value_max > 10 ? r.value_max : 10;
    s.value_max = r.value_max;
    s.maxstep = ACCU_STEP_32000;
    accu_data_t *accu = fresh_engine(s);
    accu->refusal.reason = ACCU_REFUSAL_SIGN; // what an earlier call left
    digitized d = digitize(accu, 0, r.t_max, r.A, r.B, r.C);
    EXPECT_EQ(d.rc, r.code);
    accu_refusal_t why;
    ASSERT_EQ(accu_refusal_of(accu, &why), ACCU_RET_OK);
    EXPECT_EQ(why.code, r.code);
    EXPECT_EQ(why.reason, r.reason) << accu_refusal_text(why.reason);
    EXPECT_EQ(why.fragment, r.fragment);
    // Spans: the step where the accumulator lies farthest beyond, next to
    // the vertex.
    EXPECT_NEAR(why.t, r.t, r.value_within > 0 ? 2e-6 : 0.0);
    if (std::isnan(r.value))
      EXPECT_TRUE(std::isnan(why.value));
    else if (r.value_within > 0)
      EXPECT_NEAR(why.value, r.value, r.value_within);
    else
      EXPECT_EQ(why.value, r.value);
  }
}

TEST(Digitize, RefusalsOfTheObjectAndItsSettings) {
  static accu_data_t accu;
  std::memset(&accu, 0, sizeof accu);
  accu_poly_t *frag = nullptr;
  int n = 0;
  accu_refusal_t why;
  // Before any accu_poly(): accepted, no fragment named.
  ASSERT_EQ(accu_refusal_of(&accu, &why), ACCU_RET_OK);
  EXPECT_EQ(why.reason, ACCU_REFUSAL_NONE);
  EXPECT_EQ(why.fragment, -1);
  EXPECT_EQ(accu_poly(&accu, 0, 0.016, 0, 0, 0, &frag, &n), ACCU_RET_INVALID_ACCU);
  ASSERT_EQ(accu_refusal_of(&accu, &why), ACCU_RET_OK);
  EXPECT_EQ(why.reason, ACCU_REFUSAL_NOT_READY);

  engine_settings s;
  s.maxstep = ACCU_STEP_4000;
  accu_data_t *ready = fresh_engine(s);
  ASSERT_EQ(accu_minstep_set(ready, ACCU_STEP_8000), ACCU_RET_OK);
  stderr_lines(
      [&] { EXPECT_EQ(accu_poly(ready, 0, 0.016, 0, 0, 0, &frag, &n), ACCU_RET_INVALID_STEP); });
  ASSERT_EQ(accu_refusal_of(ready, &why), ACCU_RET_OK);
  EXPECT_EQ(why.reason, ACCU_REFUSAL_STEP_TAG);

  ready = fresh_engine();
  ready->sign_type = static_cast<accu_sign_e>(5);
  stderr_lines(
      [&] { EXPECT_EQ(accu_poly(ready, 0, 0.016, 0, 0, 1, &frag, &n), ACCU_RET_INVALID_SIGN); });
  ASSERT_EQ(accu_refusal_of(ready, &why), ACCU_RET_OK);
  EXPECT_EQ(why.reason, ACCU_REFUSAL_SIGN);
  EXPECT_EQ(why.fragment, -1);

  EXPECT_EQ(accu_refusal_of(nullptr, &why), ACCU_RET_NULL_ACCU);
  EXPECT_EQ(accu_refusal_of(ready, nullptr), ACCU_RET_WRONG_PARAM);
  EXPECT_STREQ(accu_refusal_text(ACCU_REFUSAL_SPAN_ABOVE), "the accumulator leaves its span above");
  EXPECT_STREQ(accu_refusal_text(ACCU_REFUSAL_MAX), "unknown reason");
}

} // namespace
