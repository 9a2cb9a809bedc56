// Record lines held against travok's own sets: the lines travok writes pass
// under every setting they were made with, the bound of a line comes from
// the own sets that overlap it in time, one step of c is 2^32 units, and the
// verdict is exact.
#include "exact_walk.h"
#include "line_verdict.h"
#include "own_sets.h"
#include "ramp_check.h"
#include "record_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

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
  polyfile_init(pf.get(), fp, "ramps.txt", false);
  file_limits_t limits;
  EXPECT_EQ(polyfile_header(pf.get(), s, &limits), POLYFILE_OK);
  EXPECT_EQ(polyfile_skip_word(pf.get()), POLYFILE_OK);
  auto accu = std::make_unique<accu_data_t>();
  auto own = std::make_unique<own_sets_t>();
  std::string lines;
  poly_record_t rec;
  while (polyfile_next(pf.get(), &rec) == POLYFILE_OK) {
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
  own.at[0] = {0, 32000000, {}, 1.0, false};
  own.at[1] = {32000000, 48000000, {}, 3.0, false};
  own.at[2] = {48000000, 50000000, {}, 2.0, false};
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

// ---- The verdict decided exactly ---------------------------------------

accu_params_t set_of(int16_t a, int shift_a, int16_t b, int shift_b, int32_t c, int8_t tag,
                     int8_t frequency = ACCU_FREQ_KHZ_1000) {
  return accu_params_t{a, shift_a, b, shift_b, c, tag, frequency};
}

// The check's figures, closed form and walk, lie within figure_error_bound()
// of the exact largest deviation: sets from the start of the example ramp,
// a flat curve 2^20 steps of c up, a parabola a minute into its record
// whose terms are a thousand times its value, a curve of a subnormal
// curvature, sets of the slowest and the fastest frequency, one whose
// accumulator wraps.
TEST(Verdict, ChecksFiguresLieWithinTheirErrorBound) {
  const struct {
    const char *what;
    accu_sign_e sign;
    double range, A, B, C;
    int64_t K;
    accu_params_t p;
    int wraps;
  } cases[] = {
      {"the example's first fragment", ACCU_SIGNED, 90.9, 2000, 0, 0, 0,
       set_of(0x60C4, 14, 0x60C4, 13, 0, 7), 0},
      {"flat, 2^20 steps of c up", ACCU_SIGNED, 10.1, 0, 0, (1048576 + 0.25) * 20.2 / 4294967296.0,
       0, set_of(0, 0, 0, 0, 1048576, 7), 0},
      {"(t - 60)^2 + 5, a minute in", ACCU_SIGNED, 10.1, 1, -120, 3605, 60000000,
       set_of(0, 0, 0, 0, 1063004405, 2), 0},
      {"a subnormal curvature", ACCU_UNSIGNED, 10, 1e-310, 0, 3, 5,
       set_of(0, 0, 3, 0, 1288490189, 2), 0},
      {"16 kHz, from an odd step", ACCU_SIGNED, 10, -3, 7, 1, 333,
       set_of(-0x1000, 0, 0x2000, 20, 429496730, 0, ACCU_FREQ_KHZ_16), 0},
      {"2 MHz", ACCU_UNSIGNED, 10, 1e5, -2, 4, 12345,
       set_of(0x7FFF, 0, -0x4000, 5, 1717986918, 4, ACCU_FREQ_KHZ_2000), 0},
      {"an accumulator that wraps", ACCU_SIGNED, 10, 0, 0, 9.9, 0,
       set_of(0, 0, 0x4000, 34, 2126008811, 2), 1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    accu_curve_t curve{k.sign, k.range, k.range, k.A, k.B, k.C, k.K};
    mpq_class exact = walked_figure(k.p, curve);
    for (int flags : {0, ACCU_CHECK_EXHAUSTIVE}) {
      accu_check_t r;
      ASSERT_EQ(accu_check_fragment(&k.p, &curve, flags, &r), ACCU_RET_OK);
      EXPECT_EQ(r.wraps, k.wraps);
      double bound = figure_error_bound(k.p, curve, r.max_abs_dev);
      EXPECT_LE(abs(mpq_class(r.max_abs_dev) - exact), mpq_class(bound))
          << "figure " << r.max_abs_dev << ", exactly " << exact.get_d() << ", bound " << bound;
    }
  }
}

// Figures within their error bound decide nothing: the exact figures do. A
// flat curve (2^20 + 1/4) steps of c up, which travok without correction
// plays with a = b = 0 and c = 2^20, a quarter step (and a little) below
// it. A c one lower deviates by exactly a step of c more than travok's own
// set: not worse. With a = 2 and b = -1 the generator adds n (n - 2) units,
// one less at step 1: exactly one unit beyond, worse. Two lower, far
// beyond; one higher, 3/4 of a step, far within. However the figures of
// line and own set lie within their bounds, the verdict is the same.
TEST(Verdict, FiguresWithinTheirErrorBoundLeaveTheVerdictToTheExactFigures) {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  conversion_settings_t s = default_settings();
  set_correction(&s, CORRECTION_NONE);
  file_limits_t limits = derive_limits(-10, 10, s);
  ASSERT_EQ(limits.check, ACCU_RET_OK);
  double value = (1048576 + 0.25) * (2 * limits.range) / 4294967296.0;
  poly_record_t rec{4, 0, 0.032, 0, 0, value};
  auto accu = std::make_unique<accu_data_t>();
  auto own = std::make_unique<own_sets_t>();
  ASSERT_EQ(own_sets_of(accu.get(), limits, s, rec, 0, own.get()), ACCU_RET_OK);
  ASSERT_EQ(own->count, 1);
  const accu_params_t mine = own->at[0].params;
  ASSERT_EQ(mine.c, 1048576);
  ASSERT_EQ(mine.a | mine.b, 0);
  const double own_figure = own->at[0].figure;
  accu_curve_t curve{ACCU_SIGNED, limits.range, limits.value_max, 0, 0, value, 0};
  const double own_bound = figure_error_bound(mine, curve, own_figure);
  const struct {
    const char *what;
    int16_t a, b;
    int32_t c;
    bool worse;
  } lines[] = {
      {"c - 1: a step of c beyond", 0, 0, 1048575, false},
      {"c - 1, a = 2, b = -1: a step of c and a unit beyond", 2, -1, 1048575, true},
      {"c - 2", 0, 0, 1048574, true},
      {"c + 1", 0, 0, 1048577, false},
  };
  for (const auto &l : lines) {
    accu_params_t p = mine;
    p.a = l.a;
    p.b = l.b;
    p.c = l.c;
    accu_check_t r;
    ASSERT_EQ(accu_check_fragment(&p, &curve, 0, &r), ACCU_RET_OK);
    const double line_bound = figure_error_bound(p, curve, r.max_abs_dev);
    for (double line_off : {-0.9, 0.0, 0.9})
      for (double own_off : {-0.9, 0.0, 0.9}) {
        SCOPED_TRACE(testing::Message() << l.what << ", figures off by " << line_off << " and "
                                        << own_off << " of their bounds");
        accu_check_t off = r;
        off.max_abs_dev += line_off * line_bound;
        own->at[0].figure = own_figure + own_off * own_bound;
        EXPECT_EQ(line_beyond_own(p, curve, off, *own, 0, 32000000), l.worse);
      }
  }
}

} // namespace

// Where the figures leave it in doubt, the exact figures decide as a walk
// over every step in rationals does. Lines that travok's own sets for the
// records above become with one field moved by its last bit (c by a step,
// the mantissa of b or a by one), on either interface, held against the
// own sets with figures given exactly at the bound, so that the exact
// figures alone decide.
TEST(Verdict, ExactFiguresDecideAsAWalkOverEveryStep) {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  auto accu = std::make_unique<accu_data_t>();
  auto own = std::make_unique<own_sets_t>();
  auto pf = std::make_unique<polyfile_t>();
  const struct {
    int dc, db, da;
  } moves[] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  conversion_settings_t s = default_settings();
  set_longest_ms(&s, 8);
  file_limits_t limits;
  for (accu_sign_e sign : {ACCU_UNSIGNED, ACCU_SIGNED}) {
    set_signedness(&s, sign);
    std::string text = polynomials;
    FILE *fp = fmemopen(text.data(), text.size(), "r");
    polyfile_init(pf.get(), fp, "ramps.txt", false);
    ASSERT_EQ(polyfile_header(pf.get(), s, &limits), POLYFILE_OK);
    ASSERT_EQ(polyfile_skip_word(pf.get()), POLYFILE_OK);
    const double step = c_step(sign, limits.range);
    const mpq_class exact_step = exact_c_step(sign, limits.range);
    int worse = 0, tried = 0;
    poly_record_t rec;
    while (polyfile_next(pf.get(), &rec) == POLYFILE_OK) {
      ASSERT_EQ(own_sets_of(accu.get(), limits, s, rec, 0, own.get()), ACCU_RET_OK);
      for (int i = 0; i < own->count; i += 2) {
        const own_fragment_t &o = own->at[i];
        accu_curve_t curve{sign,  limits.range, limits.value_max, rec.A,
                           rec.B, rec.C,        o.start_ns / 1000};
        mpq_class own_exact = walked_figure(o.params, curve);
        for (const auto &m : moves) {
          SCOPED_TRACE(testing::Message()
                       << "sign " << sign << ", line " << rec.line << ", fragment " << i
                       << ", move " << m.dc << " " << m.db << " " << m.da);
          accu_params_t p = o.params;
          p.c += m.dc;
          p.b = static_cast<int16_t>(p.b + m.db);
          p.a = static_cast<int16_t>(p.a + m.da);
          accu_check_t r;
          ASSERT_EQ(accu_check_fragment(&p, &curve, 0, &r), ACCU_RET_OK);
          bool expected = walked_figure(p, curve) > own_exact + exact_step;
          accu_check_t at_bound = r;
          at_bound.max_abs_dev = o.figure + step;
          EXPECT_EQ(line_beyond_own(p, curve, at_bound, *own, o.start_ns, o.end_ns), expected);
          worse += expected;
          tried++;
        }
      }
    }
    fclose(fp);
    // both verdicts come up
    EXPECT_GT(worse, 0);
    EXPECT_LT(worse, tried);
  }
  const double step = c_step(ACCU_SIGNED, limits.range);
  const mpq_class exact_step = exact_c_step(ACCU_SIGNED, limits.range);
  // Sets whose accumulators wrap near the top of the span, held against
  // one of them: their exact figures walked step by step.
  accu_curve_t top{ACCU_SIGNED, limits.range, limits.value_max, 0, 0, 9.9, 0};
  accu_params_t wrapping = set_of(0, 0, 0x4000, 34, 2105400000, 2);
  accu_check_t wr;
  ASSERT_EQ(accu_check_fragment(&wrapping, &top, 0, &wr), ACCU_RET_OK);
  ASSERT_EQ(wr.wraps, 1);
  own->count = 1;
  own->at[0] = own_fragment_t{0, 1000000, wrapping, wr.max_abs_dev, true};
  mpq_class own_wrapped = walked_figure(wrapping, top);
  // (a c a step lower with a = -2 lies 412806 units beyond: worse by less
  // than a step of c)
  const struct {
    int dc, db;
    int16_t a;
  } wrapping_moves[] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {-1, 0, -2}};
  int worse = 0;
  for (const auto &m : wrapping_moves) {
    SCOPED_TRACE(testing::Message() << "wrapping, move " << m.dc << " " << m.db << " " << m.a);
    accu_params_t p = wrapping;
    p.c += m.dc;
    p.b = static_cast<int16_t>(p.b + m.db);
    p.a = m.a;
    accu_check_t r;
    ASSERT_EQ(accu_check_fragment(&p, &top, 0, &r), ACCU_RET_OK);
    ASSERT_EQ(r.wraps, 1);
    bool expected = walked_figure(p, top) > own_wrapped + exact_step;
    accu_check_t at_bound = r;
    at_bound.max_abs_dev = wr.max_abs_dev + step;
    EXPECT_EQ(line_beyond_own(p, top, at_bound, *own, 0, 1000000), expected);
    worse += expected;
  }
  EXPECT_GT(worse, 0);
  EXPECT_LT(worse, 5);
}
