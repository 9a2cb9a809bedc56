// Fragment evaluation: values at the fragment ends, local coefficients and
// the range tests.
#include "engine_fixture.h"

#include <limits>

using namespace travok;

namespace {

// Lays out `msec` in fragments and evaluates them.
int evaluate(accu_data_t *accu, int msec, double A, double B, double C,
             std::vector<std::string> *lines = nullptr) {
  accu->A = A;
  accu->B = B;
  accu->C = C;
  int rc = -1;
  stderr_lines(
      [&] { _msec2polyfracs(msec, accu->maxstep, accu->minstep, accu->poly, &accu->poly_no); });
  auto out = stderr_lines([&] { rc = _poly_values(accu); });
  if (lines != nullptr)
    *lines = out;
  return rc;
}

TEST(Evaluation, ThreeFragmentsOfAParabola) {
  accu_data_t *accu = fresh_engine();
  std::vector<std::string> lines;
  ASSERT_EQ(evaluate(accu, 48, 1000, 0.5, -2, &lines), ACCU_RET_OK);
  const double value0[] = {-2, -1.736, -0.96};
  const double value1[] = {-1.736, -0.96, 0.3280000000000003};
  const double B[] = {0.5, 32.5, 64.5};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(accu->poly[i].value0, value0[i]);
    EXPECT_EQ(accu->poly[i].value1, value1[i]);
    EXPECT_EQ(accu->poly[i].B, B[i]);
    EXPECT_EQ(accu->poly[i].A, 1000);
    EXPECT_EQ(accu->poly[i].C, value0[i]);
  }
  const std::vector<std::string> expected = {"poly(t=0)=-2",         "poly(t=0.016)=-1.736",
                                             "poly(t=0.016)=-1.736", "poly(t=0.032)=-0.96",
                                             "poly(t=0.032)=-0.96",  "poly(t=0.048)=0.328"};
  EXPECT_EQ(lines, expected);
}

// A repeated boundary line is copied from the line buffer only while it is
// still there: once the buffer was written out, its place holds other text.
TEST(Evaluation, RepeatedLineAfterTheBufferWasWrittenOut) {
  static std::string written;
  static char buffer[ACCU_DIAG_HOLD_MIN];
  written.clear();
  accu_diag_hold(
      [](void *, const char *text, size_t len, int) {
        written.append(text, len);
        return len;
      },
      nullptr, buffer, sizeof buffer);
  poly_f(1, 2, 3, 0.5); // 4.25, at the start of the buffer
  accu_diag_flush();
  accu_diag_write("0123456789ABCDEFG", 17); // as long as the line, where it stood
  poly_f(1, 2, 3, 0.5);
  poly_f(1, 2, 3, 0.5); // this one is copied
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  EXPECT_EQ(written, "poly(t=0.5)=4.25\n0123456789ABCDEFGpoly(t=0.5)=4.25\npoly(t=0.5)=4.25\n");
}

TEST(Evaluation, UnsignedRefusesNegativeValuesAtTheFirstFragment) {
  engine_settings s;
  s.sign = ACCU_UNSIGNED;
  accu_data_t *accu = fresh_engine(s);
  accu->poly[1].value0 = 42; // untouched by a failure in fragment 0
  std::vector<std::string> lines;
  EXPECT_EQ(evaluate(accu, 48, 1000, 0.5, -2, &lines), ACCU_RET_INVALID_POLY_RANGE_LOW);
  EXPECT_EQ(lines, (std::vector<std::string>{"poly(t=0)=-2", "poly(t=0.016)=-1.736"}));
  EXPECT_EQ(accu->poly[0].B, 0.5);
  EXPECT_EQ(accu->poly[1].value0, 42);
}

// One fragment of 16 ms unless `msec` says otherwise.
const struct {
  const char *what;
  accu_sign_e sign;
  double value_max;
  double A, B, C;
  int rc;
  int msec = 16;
} range_cases[] = {
    {"beyond value_max", ACCU_SIGNED, 1.5, 1000, 0.5, -2, ACCU_RET_INVALID_POLY_RANGE_HIGH},
    {"magnitude equal to value_max", ACCU_SIGNED, 2, 0, 0, -2, ACCU_RET_OK},
    // 2, 4 and 6 at the three fragments' ends: only the last one is beyond.
    {"only the last end beyond value_max", ACCU_SIGNED, 5, 0, 125, 0,
     ACCU_RET_INVALID_POLY_RANGE_HIGH, 48},
    {"unsigned: only the last end negative", ACCU_UNSIGNED, 10, 0, -125, 5,
     ACCU_RET_INVALID_POLY_RANGE_LOW, 48},
    {"unsigned exactly zero", ACCU_UNSIGNED, 10, 0, 0, 0.0, ACCU_RET_OK},
    {"unsigned negative zero", ACCU_UNSIGNED, 10, 0, 0, -0.0, ACCU_RET_OK},
    // Down to about -8 between the ends, which are at 0: only ends are tested.
    {"dip between the ends", ACCU_SIGNED, 1, 125000, -2000, 0, ACCU_RET_OK},
    {"unsigned: low before high", ACCU_UNSIGNED, 1, 0, 0, -5, ACCU_RET_INVALID_POLY_RANGE_LOW},
    {"infinite value", ACCU_SIGNED, 10, 0, 0, std::numeric_limits<double>::infinity(),
     ACCU_RET_INVALID_POLY_RANGE_HIGH},
    // Terms that are opposite infinities give no number at all.
    {"not a number", ACCU_SIGNED, 10, std::numeric_limits<double>::infinity(),
     -std::numeric_limits<double>::infinity(), 0, ACCU_RET_WRONG_PARAM},
    {"NaN coefficient", ACCU_UNSIGNED, 10, 0, 0, std::numeric_limits<double>::quiet_NaN(),
     ACCU_RET_WRONG_PARAM},
};

TEST(Evaluation, RangeTests) {
  for (const auto &c : range_cases) {
    SCOPED_TRACE(c.what);
    engine_settings s;
    s.sign = c.sign;
    s.value_max = c.value_max;
    accu_data_t *accu = fresh_engine(s);
    EXPECT_EQ(evaluate(accu, c.msec, c.A, c.B, c.C), c.rc);
  }
}

TEST(Evaluation, LinearPolynomialKeepsItsSlope) {
  accu_data_t *accu = fresh_engine();
  ASSERT_EQ(evaluate(accu, 75, 0, 3.5, 1.25), ACCU_RET_OK);
  for (int i = 0; i < accu->poly_no; i++) {
    EXPECT_EQ(accu->poly[i].B, 3.5);
    EXPECT_EQ(accu->poly[i].value1, 3.5 * accu->poly[i].t1 + 1.25);
  }
}

} // namespace
