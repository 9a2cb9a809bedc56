// The converter profile: its table read or refused with the key and the
// line, the limits it derives, the command-line options it refuses, and
// its echo.
#include "converter_toml.h"
#include "options.h"
#include "polyfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

converter_profile_t parsed(const std::string &text, converter_error_t *e) {
  converter_profile_t p;
  *e = converter_parse(text, "conv.toml", &p);
  return p;
}

TEST(ConverterProfile, EveryKeyReadAndAbsentKeysLeftOpen) {
  converter_error_t e;
  converter_profile_t p = parsed("[converter]\nrange = 1000\nsigned = false\nvalue_max = 990.5\n"
                                 "rounding = \"truncate\"\ncorrection = \"minimax\"\n"
                                 "longest_ms = 8\n",
                                 &e);
  ASSERT_TRUE(e.ok()) << e.message;
  EXPECT_EQ(p.range, 1000.0);
  EXPECT_EQ(p.is_signed, false);
  EXPECT_EQ(p.value_max, 990.5);
  EXPECT_EQ(p.rounding, ACCU_PREC_ZERO);
  EXPECT_EQ(p.correction, CORRECTION_MINIMAX);
  EXPECT_EQ(p.longest_ms, 8);
  EXPECT_EQ(p.source, "conv.toml");

  // A description serves as the file: only its [converter] is read.
  p = parsed("bounds = [0, 10]\n[converter]\nsigned = true\n[[segment]]\nkind = \"ramp\"\n", &e);
  ASSERT_TRUE(e.ok()) << e.message;
  EXPECT_EQ(p.is_signed, true);
  EXPECT_FALSE(p.range || p.value_max || p.rounding || p.correction || p.longest_ms);
}

TEST(ConverterProfile, RefusedWithTheKeyAndItsLine) {
  const struct {
    const char *text;
    const char *key;
    int line;
    const char *message;
  } cases[] = {
      {"[converter]\nrange = 100\nfull_scale = 3\n", "full_scale", 3,
       "conv.toml:3: unknown key 'full_scale' in [converter]"},
      {"[converter]\nrange = \"1000\"\n", "range", 2,
       "conv.toml:2: 'range' must be a number above 0"},
      {"[converter]\nrange = 0\n", "range", 2, "conv.toml:2: 'range' must be a number above 0"},
      {"[converter]\nvalue_max = -4\n", "value_max", 2,
       "conv.toml:2: 'value_max' must be a number above 0"},
      {"[converter]\nrange = inf\n", "range", 2, "conv.toml:2: 'range' must be a number above 0"},
      {"[converter]\nsigned = \"yes\"\n", "signed", 2,
       "conv.toml:2: 'signed' must be true or false"},
      {"[converter]\nrounding = \"nearest\"\n", "rounding", 2,
       "conv.toml:2: 'rounding' must be \"round\" or \"truncate\""},
      {"[converter]\ncorrection = \"closest\"\n", "correction", 2,
       "conv.toml:2: 'correction' must be \"end\", \"none\" or \"minimax\""},
      {"[converter]\nlongest_ms = 3\n", "longest_ms", 2,
       "conv.toml:2: 'longest_ms' must be 1, 2, 4, 8, 16 or 32"},
      {"[converter]\nlongest_ms = 8.0\n", "longest_ms", 2,
       "conv.toml:2: 'longest_ms' must be 1, 2, 4, 8, 16 or 32"},
      {"[converter]\nlongest_ms = 64\n", "longest_ms", 2,
       "conv.toml:2: 'longest_ms' must be 1, 2, 4, 8, 16 or 32"},
      // The engine refuses a value limit beyond the range: so does the profile.
      {"[converter]\nvalue_max = 1001\nrange = 1000\n", "value_max", 2,
       "conv.toml:2: 'value_max' 1001 is beyond the range 1000"},
      {"range = 1000\n", "", 0, "conv.toml: no [converter] table"},
      {"converter = 5\n", "converter", 1, "conv.toml:1: 'converter' must be a table ([converter])"},
      {"[converter\nrange = 1\n", "", 1, ""},
      // toml++ must not read bytes beyond ASCII where it looks for white space.
      {"[converter]\nrange\xc2\xb5 = 1\n", "", 2,
       "conv.toml:2: a character beyond ASCII outside a string or a comment"},
  };
  for (const auto &c : cases) {
    converter_error_t e;
    parsed(c.text, &e);
    ASSERT_FALSE(e.ok()) << c.text;
    EXPECT_EQ(e.key, c.key) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    if (c.message[0] != '\0') {
      EXPECT_EQ(e.message, c.message) << c.text;
    }
  }
  converter_profile_t p;
  converter_error_t e = converter_read_file("/nonexistent/conv.toml", &p);
  EXPECT_EQ(e.message, "/nonexistent/conv.toml: cannot read it: No such file or directory");
}

// The limits a conversion for the converter gets from a file whose upper
// bound is `upper`: the profile's, or derived as travok derives them
// (|upper| + |upper|/100 and |upper| + |upper|/101), the value limit never
// above a range the profile gives.
TEST(ConverterProfile, LimitsDerivedFromTheFileWithinTheProfilesRange) {
  const struct {
    const char *what;
    const char *table;
    double upper;
    double range, value_max;
  } cases[] = {
      {"nothing given", "", 850, 858.5, 850 + 850 / 101.0},
      {"a booster's full scale", "range = 1000", 850, 1000, 850 + 850 / 101.0},
      // 40 + 40/101 = 40.396 is beyond the range 40, which accu_init refuses.
      {"the range at the file's bound", "range = 40", 40, 40, 40},
      {"both given", "range = 40\nvalue_max = 39", 40, 40, 39},
      {"value_max alone", "value_max = 12", 10, 10.1, 12},
  };
  for (const auto &c : cases) {
    converter_error_t e;
    converter_profile_t p = parsed(std::string("[converter]\n") + c.table + "\n", &e);
    ASSERT_TRUE(e.ok()) << e.message;
    conversion_settings_t s = converter_settings(p, default_settings());
    file_limits_t l = derive_limits(-c.upper, c.upper, s);
    EXPECT_EQ(l.range, c.range) << c.what;
    EXPECT_EQ(l.value_max, c.value_max) << c.what;
  }
  // Without a profile -m's default stands beyond a -r of the bound, and the
  // engine refuses the pair as it always has.
  conversion_settings_t s = default_settings();
  set_range(&s, 40);
  file_limits_t l = derive_limits(0, 40, s);
  EXPECT_EQ(l.value_max, 40 + 40 / 101.0);
  EXPECT_EQ(l.check, ACCU_RET_INVALID_RANGE_MAX);
}

TEST(ConverterProfile, ItsValuesReplaceTheDefaults) {
  converter_error_t e;
  converter_profile_t p = parsed("[converter]\nsigned = false\nrounding = \"truncate\"\n"
                                 "correction = \"none\"\nlongest_ms = 4\n",
                                 &e);
  ASSERT_TRUE(e.ok());
  conversion_settings_t s = converter_settings(p, default_settings());
  EXPECT_EQ(s.sign, ACCU_UNSIGNED);
  EXPECT_EQ(s.rounding, ACCU_PREC_ZERO);
  EXPECT_EQ(s.correction, ACCU_CORR_NONE);
  EXPECT_EQ(s.choice, ACCU_CHOICE_DEFAULT);
  EXPECT_EQ(s.longest, ACCU_STEP_4000);
  p = parsed("[converter]\ncorrection = \"minimax\"\n", &e);
  s = converter_settings(p, default_settings());
  EXPECT_EQ(s.choice, ACCU_CHOICE_MINIMAX);
}

// One option on the command line against a profile: refused naming both,
// or taken where it repeats the profile's value or the profile leaves the
// key open.
TEST(ConverterProfile, AnOptionThatContradictsItIsRefusedNamingBoth) {
  const char *full = "[converter]\nrange = 1000\nsigned = true\nvalue_max = 990\n"
                     "rounding = \"round\"\ncorrection = \"end\"\nlongest_ms = 32\n";
  const struct {
    const char *table;
    char option;
    const char *arg;
    const char *message;
  } cases[] = {
      {full, 'r', "100", "-r 100 contradicts the converter's range 1000 (conv.toml)"},
      {full, 'r', "1000", ""},
      {full, 'r', "1e3", ""},
      // A negative -r is "from the file", which is not the profile's 1000.
      {full, 'r', "-1", "-r -1 contradicts the converter's range 1000 (conv.toml)"},
      {full, 'm', "500", "-m 500 contradicts the converter's value_max 990 (conv.toml)"},
      {full, 't', "UNSIGNED", "-t UNSIGNED contradicts the converter's signed true (conv.toml)"},
      {full, 't', "sig", ""},
      {full, 'z', nullptr, "-z contradicts the converter's rounding \"round\" (conv.toml)"},
      {full, 'n', nullptr, "-n contradicts the converter's correction \"end\" (conv.toml)"},
      {full, 'M', nullptr, "--minimax contradicts the converter's correction \"end\" (conv.toml)"},
      {full, 'i', "8", "-i 8 contradicts the converter's longest_ms 32 (conv.toml)"},
      {full, 'i', "32", ""},
      {"[converter]\ncorrection = \"minimax\"\n", 'M', nullptr, ""},
      {"[converter]\ncorrection = \"minimax\"\n", 'n', nullptr,
       "-n contradicts the converter's correction \"minimax\" (conv.toml)"},
      {"[converter]\ncorrection = \"none\"\n", 'n', nullptr, ""},
      {"[converter]\nrange = 1000\n", 'z', nullptr, ""},
      {"[converter]\nrange = 1000\n", 't', "UNSIGNED", ""},
  };
  // The options' own conflict comes first, in the same check.
  {
    converter_error_t e;
    converter_profile_t p = parsed(full, &e);
    conversion_options_t o;
    ASSERT_TRUE(apply_conversion_option(&o, CONVERSION_KEY_MINIMAX, nullptr));
    ASSERT_TRUE(apply_conversion_option(&o, 'n', nullptr));
    EXPECT_EQ(converter_conflict(&p, o), conversion_conflict(o));
    EXPECT_EQ(converter_conflict(nullptr, conversion_options_t{}), "");
  }
  for (const auto &c : cases) {
    converter_error_t e;
    converter_profile_t p = parsed(c.table, &e);
    ASSERT_TRUE(e.ok());
    conversion_options_t o;
    ASSERT_TRUE(
        apply_conversion_option(&o, c.option == 'M' ? CONVERSION_KEY_MINIMAX : c.option, c.arg));
    EXPECT_EQ(converter_conflict(&p, o), c.message) << c.option << " " << (c.arg ? c.arg : "");
  }
}

TEST(ConverterProfile, EchoSaysWhereEveryValueCameFrom) {
  converter_error_t e;
  converter_profile_t p = parsed("[converter]\nrange = 1000\n", &e);
  conversion_options_t o;
  ASSERT_TRUE(apply_conversion_option(&o, 'i', "16"));
  conversion_settings_t s = converter_settings(p, o.settings);
  file_limits_t l = derive_limits(-850, 850, s);
  EXPECT_EQ(converter_echo(p, converter_resolved(s, l), o.given),
            "converter (conv.toml): range 1000, signed true (default), value_max "
            "858.4158415841584 (from the file's upper bound), rounding \"round\" (default), "
            "correction \"end\" (default), longest_ms 16 (-i)");
  p = parsed("[converter]\nrange = 40\ncorrection = \"minimax\"\n", &e);
  s = converter_settings(p, default_settings());
  l = derive_limits(0, 40, s);
  EXPECT_EQ(converter_echo(p, converter_resolved(s, l), 0),
            "converter (conv.toml): range 40, signed true (default), value_max 40 (at the "
            "range), rounding \"round\" (default), correction \"minimax\", longest_ms 32 "
            "(default)");
}

} // namespace
