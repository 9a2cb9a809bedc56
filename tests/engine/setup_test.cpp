// Engine set-up: result-code texts, accu_init's checks, the setters and the
// object's life cycle.
#include "engine_fixture.h"

#include <cmath>
#include <limits>

using namespace travok;

namespace {

// Checks what must hold before an engine object can produce fragments. Tables drive the result
// texts, the limit checks of accu_init and the four setters; the remaining tests follow one object
// through failed, first and repeated initialisation. The order matters throughout: accu_init
// resets the settings before it judges its arguments, and accu_poly refuses an object that was
// never initialised successfully. The last tests compare step periods and header constants with
// the engine's own figures.
const struct {
  unsigned rc;
  const char *text;
} strerror_cases[] = {
    {ACCU_RET_OK, "OK"},
    {ACCU_RET_WRONG_PARAM, "Inconsistent or invalid parameter"},
    {ACCU_RET_INVALID_INTERVALL, "Invalid time intervall"},
    {ACCU_RET_INVALID_POLY_RANGE_LOW, "Invalid polynome range (low)"},
    {ACCU_RET_INVALID_POLYNO, "Too much fragments, fatal"},
    {ACCU_RET_INVALID_STEP, "Invalid maximal step tag"},
    {ACCU_RET_MAX, "Unknown error"},
    {ACCU_RET_UNKNOWN_ERR, "Unknown error"},
    {0xFFFFFFFFu, "Unknown error"},
};

// Codes are stored as unsigned and cast at the call, so a row can hold a number outside the named
// codes, such as 0xFFFFFFFF, which must still yield a text.
TEST(Setup, StrerrorTexts) {
  for (const auto &c : strerror_cases)
    EXPECT_STREQ(accu_strerror(static_cast<accu_ret_e>(c.rc)), c.text) << c.rc;
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// The sign is unsigned so that rows can pass invalid values such as 2. For signed limits the edge
// is exact: half of DBL_MAX doubles to DBL_MAX, still finite, and is accepted, while 0.75 of it
// doubles to infinity and is refused.
const struct {
  double range;
  double value_max;
  unsigned sign;
  accu_ret_e rc;
} init_cases[] = {
    {10, 10, ACCU_SIGNED, ACCU_RET_OK}, // value_max may equal range
    {10, 5, ACCU_UNSIGNED, ACCU_RET_OK},
    {10, std::nextafter(10.0, 11.0), ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {1.0E-12, 1.0E-12, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {0, 0, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {-5, -5, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {10, 0, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {10, 10, 2, ACCU_RET_INVALID_SIGN},
    {0, 0, ACCU_SIGN_MAX, ACCU_RET_INVALID_SIGN}, // signedness is tested first
    // Limits that are not numbers would pass every later test unnoticed.
    {nan_, 10, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {10, nan_, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {inf, 10, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {inf, inf, ACCU_UNSIGNED, ACCU_RET_INVALID_RANGE_MAX},
    // A signed interface spans twice the range: beyond DBL_MAX / 2 that span
    // is infinite and every value would digitize to 0.
    {std::numeric_limits<double>::max(), 1, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {std::numeric_limits<double>::max(), 1, ACCU_UNSIGNED, ACCU_RET_OK},
    {0.75 * std::numeric_limits<double>::max(), 1, ACCU_SIGNED, ACCU_RET_INVALID_RANGE_MAX},
    {0.5 * std::numeric_limits<double>::max(), 1, ACCU_SIGNED, ACCU_RET_OK},
};

TEST(Setup, InitChecksInOrder) {
  static accu_data_t accu;
  for (const auto &c : init_cases) {
    // Needed for every row: a failing accu_init leaves done as it was, so a 1 from an earlier
    // successful row would otherwise survive and break the check of done below.
    std::memset(&accu, 0, sizeof accu);
    accu_ret_e rc = accu_init(&accu, c.range, c.value_max, static_cast<accu_sign_e>(c.sign));
    EXPECT_EQ(rc, c.rc) << c.range << " " << c.value_max << " " << c.sign;
    // The same test without an object.
    EXPECT_EQ(accu_limits_check(c.range, c.value_max, static_cast<accu_sign_e>(c.sign)), c.rc);
    // The mark is set even when the limits are refused; done is what tells a usable object from a
    // merely marked one.
    EXPECT_EQ(accu.magic, ACCU_MAGIC);
    EXPECT_EQ(accu.done, rc == ACCU_RET_OK ? 1 : 0);
  }
  EXPECT_EQ(accu_init(nullptr, 10, 10, ACCU_SIGNED), ACCU_RET_NULL_ACCU);
}

TEST(Setup, FailedInitMarksButPolyRefuses) {
  static accu_data_t accu;
  std::memset(&accu, 0, sizeof accu);
  EXPECT_EQ(accu_init(&accu, 10, 10, static_cast<accu_sign_e>(7)), ACCU_RET_INVALID_SIGN);
  EXPECT_EQ(accu.magic, ACCU_MAGIC);
  // These defaults are in place although the sign was refused, so the settings are written before
  // the arguments are tested.
  EXPECT_EQ(accu.prec, ACCU_PREC_ROUND);
  EXPECT_EQ(accu.corr, ACCU_CORR_AANDB);
  EXPECT_EQ(accu.maxstep, ACCU_STEP_16000);
  EXPECT_EQ(accu.minstep, ACCU_STEP_1000);
  accu_poly_t *poly = nullptr;
  // Stays -1 if accu_poly refuses the object without writing its outputs.
  int n = -1;
  EXPECT_EQ(accu_poly(&accu, 0, 0.016, 0, 0, 0, &poly, &n), ACCU_RET_INVALID_ACCU);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(accu_poly(nullptr, 0, 0.016, 0, 0, 0, &poly, &n), ACCU_RET_NULL_ACCU);
}

// Each setter tests its value first, then the object.
const struct {
  const char *name;
  // Lambdas without captures convert to this plain pointer type. They take an unsigned and cast
  // it, which gives setters with different enum parameters one signature and lets the table pass
  // values outside the enums.
  accu_ret_e (*set)(accu_data_t *, unsigned);
  unsigned good;
  // The MIN and MAX markers are themselves invalid for prec and corr. For the step setters, the
  // tags shorter than 1 ms are refused although they name real steps.
  unsigned bad[3];
  accu_ret_e bad_rc;
} setter_cases[] = {
    {"prec",
     [](accu_data_t *a, unsigned v) { return accu_prec_set(a, static_cast<accu_prec_type_e>(v)); },
     ACCU_PREC_ZERO,
     {ACCU_PREC_MIN, ACCU_PREC_MAX, 0xFFFFFFFFu},
     ACCU_RET_INVALID_PREC},
    {"corr",
     [](accu_data_t *a, unsigned v) { return accu_corr_set(a, static_cast<accu_corr_type_e>(v)); },
     ACCU_CORR_AORB,
     {ACCU_CORR_MIN, ACCU_CORR_MAX, 0xFFFFFFFFu},
     ACCU_RET_INVALID_CORR},
    {"maxstep",
     [](accu_data_t *a, unsigned v) { return accu_maxstep_set(a, static_cast<accu_step_e>(v)); },
     ACCU_STEP_32000,
     {ACCU_STEP_250, ACCU_STEP_500, 8},
     ACCU_RET_INVALID_STEP},
    {"minstep",
     [](accu_data_t *a, unsigned v) { return accu_minstep_set(a, static_cast<accu_step_e>(v)); },
     ACCU_STEP_4000,
     {ACCU_STEP_250, ACCU_STEP_500, 8},
     ACCU_RET_INVALID_STEP},
};

TEST(Setup, SettersTestValueThenObject) {
  for (const auto &c : setter_cases) {
    SCOPED_TRACE(c.name);
    accu_data_t *accu = fresh_engine();
    // Covers the bytes in front of the fragment array, where a refused setter could have changed a
    // setting. A field placed behind poly would not be watched.
    unsigned char before[offsetof(accu_data_t, poly)];
    std::memcpy(before, accu, sizeof before);
    for (unsigned bad : c.bad) {
      EXPECT_EQ(c.set(accu, bad), c.bad_rc) << bad;
      // Both arguments are wrong here, and getting the value's error rather than
      // ACCU_RET_NULL_ACCU proves which test comes first.
      EXPECT_EQ(c.set(nullptr, bad), c.bad_rc) << bad;
    }
    EXPECT_EQ(std::memcmp(before, accu, sizeof before), 0);
    EXPECT_EQ(c.set(nullptr, c.good), ACCU_RET_NULL_ACCU);
    // Has to follow the memcmp, because an accepted value changes the object.
    EXPECT_EQ(c.set(accu, c.good), ACCU_RET_OK);
  }
}

TEST(Setup, InitResetsSettings) {
  static accu_data_t accu;
  std::memset(&accu, 0, sizeof accu);
  // A setter before accu_init has no lasting effect.
  accu_prec_set(&accu, ACCU_PREC_ZERO);
  // Each of the four values set here differs from the default expected below, so a setting that
  // accu_init failed to reset would show.
  accu_corr_set(&accu, ACCU_CORR_NONE);
  accu_maxstep_set(&accu, ACCU_STEP_1000);
  accu_minstep_set(&accu, ACCU_STEP_2000);
  ASSERT_EQ(accu_init(&accu, 10, 10, ACCU_SIGNED), ACCU_RET_OK);
  EXPECT_EQ(accu.prec, ACCU_PREC_ROUND);
  EXPECT_EQ(accu.corr, ACCU_CORR_AANDB);
  EXPECT_EQ(accu.maxstep, ACCU_STEP_16000);
  EXPECT_EQ(accu.minstep, ACCU_STEP_1000);

  // A second init resets them again; a failing one keeps the limits and
  // leaves the object ready.
  accu_prec_set(&accu, ACCU_PREC_ZERO);
  EXPECT_EQ(accu_init(&accu, 0, 0, ACCU_UNSIGNED), ACCU_RET_INVALID_RANGE_MAX);
  EXPECT_EQ(accu.prec, ACCU_PREC_ROUND);
  // The failing call passed 0 and ACCU_UNSIGNED, so 10 and ACCU_SIGNED can only be the limits of
  // the earlier successful call.
  EXPECT_EQ(accu.range, 10);
  EXPECT_EQ(accu.sign_type, ACCU_SIGNED);
  EXPECT_EQ(accu.done, 1);
}

// The step period of every frequency tag, 1/f in whole nanoseconds.
TEST(Setup, StepPeriods) {
  const struct {
    accu_freq_e tag;
    double khz;
  } periods[] = {{ACCU_FREQ_KHZ_16, 16},     {ACCU_FREQ_KHZ_32, 32},    {ACCU_FREQ_KHZ_64, 64},
                 {ACCU_FREQ_KHZ_125, 125},   {ACCU_FREQ_KHZ_250, 250},  {ACCU_FREQ_KHZ_500, 500},
                 {ACCU_FREQ_KHZ_1000, 1000}, {ACCU_FREQ_KHZ_2000, 2000}};
  for (const auto &p : periods) {
    // The cast drops no fraction for these frequencies: 16 kHz gives 1e6 / 16 = 62500 ns, 64 kHz
    // gives 15625 and 2000 kHz gives 500.
    EXPECT_EQ(accu_step_ns(p.tag), static_cast<int64_t>(1e6 / p.khz)) << p.khz;
    EXPECT_EQ(accu_step_sec[p.tag], 1e-3 / p.khz) << p.khz;
  }
  // A tag number outside the table gives 0 instead of a period.
  EXPECT_EQ(accu_step_ns(static_cast<accu_freq_e>(8)), 0);
}

// The header's constants for code that does not link the engine (the
// design library) are the engine's own figures.
TEST(Setup, HeaderConstantsAreTheEngines) {
  // The loop relies on consecutive tag numbers and includes the 250 and 500 tags, which the
  // setters refuse but the macro must still convert correctly.
  for (int tag = ACCU_STEP_250; tag <= static_cast<int>(ACCU_STEP_32000); tag++)
    EXPECT_EQ(ACCU_STEPS_OF_TAG(tag), accu_steps_of(static_cast<accu_step_e>(tag))) << tag;
  EXPECT_EQ(ACCU_STEP_NS_KHZ_1000, accu_step_ns(ACCU_FREQ_KHZ_1000));
}

} // namespace
