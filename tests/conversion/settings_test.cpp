// The conversion settings: the command lines' options read into settings or
// refused, and the typed setters that every front end goes through.
#include "options.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The settings as one comparable tuple.
struct seen_t {
  accu_sign_e sign;
  accu_prec_type_e rounding;
  accu_corr_type_e correction;
  accu_choice_e choice;
  accu_step_e longest;
  double value_max, range;
  bool si;
  bool operator==(const seen_t &) const = default;
};
seen_t seen(const conversion_settings_t &s) {
  return {s.sign, s.rounding, s.correction, s.choice, s.longest, s.value_max, s.range, s.si};
}
const seen_t defaults{
    ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_CHOICE_DEFAULT, ACCU_STEP_32000, -1.0, -1.0,
    false};

seen_t with(seen_t s, void (*change)(seen_t &)) {
  change(s);
  return s;
}

// An option letter and its argument (null: none), applied to the defaults:
// the settings it leaves, or a refusal that leaves them as they were.
const struct {
  const char *what;
  int option;
  const char *arg;
  bool taken;
  seen_t after;
} option_cases[] = {
    // The programs that read a file's units take -s themselves.
    {"-s is no conversion option", 's', nullptr, false, defaults},
    {"-z", 'z', nullptr, true, with(defaults, [](seen_t &s) { s.rounding = ACCU_PREC_ZERO; })},
    {"-n", 'n', nullptr, true, with(defaults, [](seen_t &s) { s.correction = ACCU_CORR_NONE; })},
    {"-i 1", 'i', "1", true, with(defaults, [](seen_t &s) { s.longest = ACCU_STEP_1000; })},
    {"-i 16", 'i', "16", true, with(defaults, [](seen_t &s) { s.longest = ACCU_STEP_16000; })},
    {"-i with text after the number", 'i', "4ms", true,
     with(defaults, [](seen_t &s) { s.longest = ACCU_STEP_4000; })},
    {"-i 3", 'i', "3", false, defaults},
    {"-i 64", 'i', "64", false, defaults},
    {"-i without a number", 'i', "x", false, defaults},
    {"-i in hexadecimal", 'i', "0x10", false, defaults},
    {"-i without an argument", 'i', nullptr, false, defaults},
    {"-t uns...", 't', "unsure", true, with(defaults, [](seen_t &s) { s.sign = ACCU_UNSIGNED; })},
    {"-t Sig", 't', "Sig", true, defaults},
    {"-t of two letters", 't', "si", false, defaults},
    {"-m 95", 'm', "95", true, with(defaults, [](seen_t &s) { s.value_max = 95; })},
    {"-m with text after the number", 'm', "100x", true,
     with(defaults, [](seen_t &s) { s.value_max = 100; })},
    {"-m -5", 'm', "-5", true, with(defaults, [](seen_t &s) { s.value_max = -5; })},
    {"-m not a number", 'm', "V12", false, defaults},
    {"-r 120", 'r', "120", true, with(defaults, [](seen_t &s) { s.range = 120; })},
    {"-r not a number", 'r', "abc", false, defaults},
    {"--minimax", CONVERSION_KEY_MINIMAX, nullptr, true,
     with(defaults, [](seen_t &s) { s.choice = ACCU_CHOICE_MINIMAX; })},
    {"a letter of no conversion option", 'f', "x.txt", false, defaults},
};

TEST(Options, LetterAndArgumentToSettings) {
  for (const auto &c : option_cases) {
    SCOPED_TRACE(c.what);
    conversion_options_t o;
    EXPECT_EQ(apply_conversion_option(&o, c.option, c.arg), c.taken);
    EXPECT_EQ(seen(o.settings), c.after);
  }
}

// -n and --minimax in either order: the closest sets stay end-corrected, and
// the pair is named as a conflict for the command line to refuse, with the
// reason the manuals give; either alone, or given twice, holds.
TEST(Options, NoCorrectionAndClosestSetsConflict) {
  const char *reason = "-n and --minimax cannot both hold: the closest sets have no end "
                       "correction to turn off";
  const struct {
    const char *what;
    std::vector<int> keys;
    const char *conflict;
  } cases[] = {
      {"-n --minimax", {'n', CONVERSION_KEY_MINIMAX}, reason},
      {"--minimax -n", {CONVERSION_KEY_MINIMAX, 'n'}, reason},
      {"--minimax -z -n --minimax",
       {CONVERSION_KEY_MINIMAX, 'z', 'n', CONVERSION_KEY_MINIMAX},
       reason},
      {"--minimax twice", {CONVERSION_KEY_MINIMAX, CONVERSION_KEY_MINIMAX}, nullptr},
      {"-n twice", {'n', 'n'}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    conversion_options_t o;
    for (int key : c.keys)
      ASSERT_TRUE(apply_conversion_option(&o, key, nullptr));
    const char *got = conversion_conflict(o);
    if (c.conflict == nullptr) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.conflict);
    EXPECT_EQ(o.settings.choice, ACCU_CHOICE_MINIMAX);
    EXPECT_EQ(o.settings.correction, ACCU_CORR_AANDB);
  }
}

// Each typed setter: a value it takes and what it makes of it, or one it
// refuses with the engine's own code, leaving the settings alone.
const struct {
  const char *what;
  accu_ret_e (*set)(conversion_settings_t *);
  accu_ret_e code;
  seen_t after;
} setter_cases[] = {
    {"rounding: truncate", [](conversion_settings_t *s) { return set_rounding(s, ACCU_PREC_ZERO); },
     ACCU_RET_OK, with(defaults, [](seen_t &s) { s.rounding = ACCU_PREC_ZERO; })},
    {"rounding: no reduction",
     [](conversion_settings_t *s) { return set_rounding(s, ACCU_PREC_MAX); }, ACCU_RET_INVALID_PREC,
     defaults},
    {"correction: none",
     [](conversion_settings_t *s) { return set_correction(s, CORRECTION_NONE); }, ACCU_RET_OK,
     with(defaults, [](seen_t &s) { s.correction = ACCU_CORR_NONE; })},
    // The closest sets are searched around the end-corrected ones.
    {"correction: minimax",
     [](conversion_settings_t *s) { return set_correction(s, CORRECTION_MINIMAX); }, ACCU_RET_OK,
     with(defaults, [](seen_t &s) { s.choice = ACCU_CHOICE_MINIMAX; })},
    {"correction: no way",
     [](conversion_settings_t *s) { return set_correction(s, static_cast<correction_e>(3)); },
     ACCU_RET_INVALID_CORR, defaults},
    {"longest: 2 ms", [](conversion_settings_t *s) { return set_longest_ms(s, 2); }, ACCU_RET_OK,
     with(defaults, [](seen_t &s) { s.longest = ACCU_STEP_2000; })},
    {"longest: 0 ms", [](conversion_settings_t *s) { return set_longest_ms(s, 0); },
     ACCU_RET_INVALID_STEP, defaults},
    {"longest: 33 ms", [](conversion_settings_t *s) { return set_longest_ms(s, 33); },
     ACCU_RET_INVALID_STEP, defaults},
    {"signedness: unsigned",
     [](conversion_settings_t *s) { return set_signedness(s, ACCU_UNSIGNED); }, ACCU_RET_OK,
     with(defaults, [](seen_t &s) { s.sign = ACCU_UNSIGNED; })},
    {"signedness: no signedness",
     [](conversion_settings_t *s) { return set_signedness(s, ACCU_SIGN_MAX); },
     ACCU_RET_INVALID_SIGN, defaults},
};

TEST(Settings, TypedSetters) {
  for (const auto &c : setter_cases) {
    SCOPED_TRACE(c.what);
    conversion_settings_t s = default_settings();
    EXPECT_EQ(c.set(&s), c.code);
    EXPECT_EQ(seen(s), c.after);
  }
  // The limits take any number: a negative one derives from the file, and
  // what the engine refuses is refused once the file's limits are known.
  conversion_settings_t s = default_settings();
  set_value_max(&s, -5);
  set_range(&s, NAN);
  set_si(&s, true);
  EXPECT_EQ(s.value_max, -5);
  EXPECT_TRUE(std::isnan(s.range));
  EXPECT_TRUE(s.si);
}

// The names as the Python module spells them: exactly, nothing else.
TEST(Settings, NamesTakenAsSpelled) {
  int v = -1;
  EXPECT_TRUE(setting_value(rounding_names, "truncate", &v));
  EXPECT_EQ(v, ACCU_PREC_ZERO);
  for (const char *other : {"Round", "ROUND", "round ", "trunc", ""})
    EXPECT_FALSE(setting_value(rounding_names, other, &v)) << other;
  EXPECT_TRUE(setting_value(correction_names, "minimax", &v));
  EXPECT_EQ(v, CORRECTION_MINIMAX);
  EXPECT_FALSE(setting_value(correction_names, "Minimax", &v));
  EXPECT_STREQ(setting_name(correction_names, correction_of(ACCU_CORR_AORB, ACCU_CHOICE_DEFAULT)),
               "none");
}

} // namespace
