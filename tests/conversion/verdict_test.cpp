// Record lines held against travok's own sets: the lines travok writes pass
// under every setting they were made with, the bound of a line comes from
// the own sets that overlap it in time, and one step of c is 2^32 units.
#include "own_sets.h"
#include "ramp_check.h"
#include "record_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Curved, linear and flat records at and above 0 at every fragment end, so
// that both signednesses and every fragment length take them.
const char polynomials[] = "Lower bound : -10\n"
                           "Upper bound : 10\n"
                           "ramps\n"
                           "[0,0.048,2,0.5,1000] parabola\n"
                           "[0.048,0.051,0.5,100,0] linear\n"
                           "[0.051,0.053,3,0,0] flat\n"
                           "[0.053,0.09,7,-100,-500] fall\n";

struct setting_t {
  accu_sign_e sign;
  accu_prec_type_e rounding;
  correction_e correction;
  long ms;
};

// travok's record lines for the file under `s`, made by the engine.
std::string own_lines(const conversion_settings_t &s) {
  std::string text = polynomials;
  FILE *fp = fmemopen(text.data(), text.size(), "r");
  auto pf = std::make_unique<polyfile_t>();
  std::pair<file_limits_t, std::vector<poly_record_t>> file;
  polyfile_sink_t sink{&file,
                       [](void *context, const file_limits_t &limits) {
                         static_cast<decltype(file) *>(context)->first = limits;
                         return true;
                       },
                       [](void *context, const poly_record_t &rec) {
                         static_cast<decltype(file) *>(context)->second.push_back(rec);
                         return true;
                       }};
  EXPECT_EQ(polyfile_read(pf.get(), fp, "ramps.txt", s, sink), POLYFILE_END);
  const file_limits_t &limits = file.first;
  auto accu = std::make_unique<accu_data_t>();
  auto own = std::make_unique<own_sets_t>();
  std::string lines;
  for (const poly_record_t &rec : file.second) {
    EXPECT_EQ(own_sets_of(accu.get(), limits, s, rec, 0, own.get()), ACCU_RET_OK);
    EXPECT_FALSE(own->refused) << "line " << rec.line;
    for (int i = 0; i < own->count; i++) {
      const accu_params_t &p = own->at[i].params;
      char line[RECORD_LINE_MAX];
      snprintf(line, sizeof line, hex_format, static_cast<unsigned short>(p.a), p.shift_a,
               static_cast<unsigned short>(p.b), p.shift_b, static_cast<unsigned>(p.c),
               p.stepnumber, p.frequency);
      lines += line;
    }
  }
  fclose(fp);
  return lines;
}

TEST(Verdict, TravoksOwnLinesPassUnderEverySetting) {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  for (accu_sign_e sign : {ACCU_SIGNED, ACCU_UNSIGNED})
    for (accu_prec_type_e rounding : {ACCU_PREC_ROUND, ACCU_PREC_ZERO})
      for (correction_e correction : {CORRECTION_END, CORRECTION_NONE, CORRECTION_MINIMAX})
        for (long ms : {32, 16, 4, 1}) {
          conversion_settings_t s = default_settings();
          set_signedness(&s, sign);
          set_rounding(&s, rounding);
          set_correction(&s, correction);
          set_longest_ms(&s, ms);
          std::string lines = own_lines(s), text = polynomials;
          FILE *fp = fmemopen(text.data(), text.size(), "r");
          FILE *lf = fmemopen(lines.data(), lines.size(), "r");
          checker_t checker;
          checker_init(&checker, {}, -1, 0);
          int rc = check_record_lines(fp, "ramps.txt", lf, "lines", s, &checker);
          checker_finish(&checker);
          fclose(fp);
          fclose(lf);
          SCOPED_TRACE(testing::Message() << "sign " << sign << ", rounding " << rounding
                                          << ", correction " << correction << ", " << ms << " ms");
          EXPECT_EQ(rc, 0);
          EXPECT_TRUE(checker.held);
          EXPECT_EQ(checker.worse, 0);
          EXPECT_EQ(checker.status, CHECK_OK);
          EXPECT_EQ(checker.records, 4);
        }
}

TEST(Verdict, ALineIsHeldAgainstTheOwnSetsThatOverlapIt) {
  own_sets_t own;
  own.count = 3;
  own.at[0] = {0, 32000000, {}, 1.0};
  own.at[1] = {32000000, 48000000, {}, 3.0};
  own.at[2] = {48000000, 50000000, {}, 2.0};
  const struct {
    int64_t start, end;
    double figure;
  } lines[] = {
      {0, 16000000, 1.0},        // inside the first
      {16000000, 40000000, 3.0}, // across the first two
      {32000000, 48000000, 3.0}, // touching the first and the last: no overlap
      {48000000, 50000000, 2.0}, {0, 50000000, 3.0},
  };
  for (const auto &l : lines)
    EXPECT_EQ(own_figure_over(own, l.start, l.end), l.figure) << l.start << " to " << l.end;
}

TEST(Verdict, AStepOfCIsTwoToThe32Units) {
  // Signed: units of 2 * range / 2^64; unsigned: range / 2^64.
  EXPECT_EQ(accumulator_unit(ACCU_SIGNED, 10.0), 20.0 / 18446744073709551616.0);
  EXPECT_EQ(accumulator_unit(ACCU_UNSIGNED, 10.0), 10.0 / 18446744073709551616.0);
  EXPECT_EQ(c_step(ACCU_SIGNED, 10.0), 20.0 / 4294967296.0);
  EXPECT_EQ(c_step(ACCU_UNSIGNED, 10.0), 10.0 / 4294967296.0);
}

} // namespace
