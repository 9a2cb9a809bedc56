// End-value correction of a and b: the shares of the deviation and the
// corrected parameter sets.
#include "engine_fixture.h"

using namespace travok;

namespace {

const struct {
  const char *what;
  double A, B, C;
  uint16_t a0, b0; // first reduction
  int shift_a, shift_b;
  int64_t deviation1dd;
  uint16_t a, b; // after correction
  int64_t deviation1cd;
} correction_cases[] = {
    // b's share moves b from 0x6B97 to 0x6BA6; a's share is rounded away.
    {"shares by ratio", 1000, 0.5, -2, 0x6DF3, 0x6B97, 16, 24, 4113484680960, 0x6DF3, 0x6BA6,
     86952840960},
    // Both shares lie just above half a step: both round up and overshoot.
    {"overshoot stands", 10, 39.75, -2, 0x465E, 0x42B0, 10, 31, 17209647577600, 0x465F, 0x42B1,
     -17281154598400},
    // a's ratio exceeds 32 bits; both shares vanish in the reduction.
    {"huge ratio", 0.01, 300, -2, 0x480E, 0x7DD4, 0, 33, 35010411024768, 0x480E, 0x7DD4,
     35010411024768},
};

TEST(Correction, CorrectedParameterSets) {
  for (const auto &c : correction_cases) {
    SCOPED_TRACE(c.what);
    engine_settings s;
    s.corr = ACCU_CORR_NONE;
    accu_data_t *accu = fresh_engine(s);
    accu_poly_t *poly = nullptr;
    int n = 0;
    stderr_lines([&] { ASSERT_EQ(accu_poly(accu, 0, 0.016, c.A, c.B, c.C, &poly, &n), 0); });
    EXPECT_EQ(static_cast<uint16_t>(poly[0].a), c.a0);
    EXPECT_EQ(static_cast<uint16_t>(poly[0].b), c.b0);
    EXPECT_EQ(poly[0].deviation1dd, c.deviation1dd);

    accu_corr_set(accu, ACCU_CORR_AANDB);
    stderr_lines([&] { ASSERT_EQ(accu_poly(accu, 0, 0.016, c.A, c.B, c.C, &poly, &n), 0); });
    EXPECT_EQ(static_cast<uint16_t>(poly[0].a), c.a);
    EXPECT_EQ(poly[0].shift_a, c.shift_a);
    EXPECT_EQ(static_cast<uint16_t>(poly[0].b), c.b);
    EXPECT_EQ(poly[0].shift_b, c.shift_b);
    EXPECT_EQ(poly[0].deviation1dd, c.deviation1dd);
    EXPECT_EQ(poly[0].deviation1cd, c.deviation1cd);
  }
}

TEST(Correction, WorkedFragmentInDetail) {
  accu_data_t *accu = fresh_engine();
  accu_poly_t *poly = nullptr;
  int n = 0;
  stderr_lines([&] { ASSERT_EQ(accu_poly(accu, 0, 0.016, 1000, 0.5, -2, &poly, &n), 0); });
  const accu_poly_t &f = poly[0];
  EXPECT_EQ(f.bcd, 462351953080);
  EXPECT_EQ(f.bcdd, INT64_C(0x0000006BA6000000));
  EXPECT_EQ(f.acd, 1844672956);
  EXPECT_EQ(f.acdd, INT64_C(0x000000006DF30000));
  EXPECT_EQ(f.valuecdd, static_cast<int64_t>(UINT64_C(0xE9C7799276400000)));
  EXPECT_EQ(f.valuecddf, -1.7360000942744591);
  EXPECT_EQ(f.deviationcf, 9.42744591281297e-08);
  EXPECT_EQ(f.valuecd, 0); // never written
}

const struct {
  int64_t delta;
  int N;
  int64_t a, b;
  int64_t share_b, share_a;
} share_cases[] = {
    {4113484680960, 16000, 1844641792, 462094860288, 257092792, 31164},
    {0, 16000, 1844641792, 462094860288, 0, 0},
    // Only a coefficient above 1 takes a share.
    {1000000, 1000, 1, 1, 0, 0},
    {1000000, 1000, -5000, 0, 0, 0},
    {1000000, 1000, 0, -5000, 0, 0},
    {1000000, 1000, -5000, 5000, 1000000 / (1000 + 499500), 0},
    // Denominators beyond 64 bits give the exact quotient, 0; the other
    // share sees a ratio of 0.
    {INT64_MAX, 32000, INT64_MAX, 2, 0, 18014961477},
    {INT64_MIN, 32000, 2, INT64_MAX, -288230376151711, 0},
};

TEST(Correction, Shares) {
  for (const auto &c : share_cases) {
    SCOPED_TRACE(testing::Message() << c.delta << " " << c.a << " " << c.b);
    EXPECT_EQ(_delta_b(c.delta, c.N, c.a, c.b), c.share_b);
    EXPECT_EQ(_delta_a(c.delta, c.N, c.a, c.b), c.share_a);
  }
}

} // namespace
