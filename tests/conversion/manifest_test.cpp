// The manifest: made of a source and its records, written and read back,
// and held against records and sources that are, or are not, its own.
#include "manifest.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A booster's cycle to 850 A: a parabola from rest to 425 A in 100 ms, and
// its mirror to a flat top at 850 A (C + B t + A t^2, t from each start).
const char booster[] = "Lower bound : -850\nUpper bound : 850\nbooster\n"
                       "[0,0.1,0,0,42500] rise\n[0.1,0.2,425,8500,-42500] top\n";

// Starts from the defaults and changes just the range and the correction, so two results that
// differ in one argument can give different records only through that argument.
conversion_settings_t for_converter(double range, correction_e correction = CORRECTION_END) {
  conversion_settings_t s = default_settings();
  set_range(&s, range);
  set_correction(&s, correction);
  return s;
}

// The layout defaults to hexadecimal; the decimal one serves the case where the numbers agree and
// the text does not. A failure is reported with EXPECT because an ASSERT cannot return from a
// function that has a value.
std::string records_of(const std::string &source, const conversion_settings_t &s,
                       record_format_e layout = RECORD_HEX) {
  std::string text;
  EXPECT_TRUE(travok_record_text("booster.txt", source, s, layout, &text));
  return text;
}

// The records must come from the same source and settings, since manifest_make refuses any others;
// a mismatch here fails the calling test and shows the error text.
manifest_t made(const std::string &source, const conversion_settings_t &s,
                const std::string &records) {
  manifest_input_t in;
  in.program = "travok";
  in.source_name = "booster.txt";
  in.source_bytes = source;
  in.records_name = "booster.rec";
  in.records_bytes = records;
  in.settings = s;
  in.profile_source = "conv.toml";
  manifest_t m;
  std::string error;
  EXPECT_TRUE(manifest_make(in, &m, &error)) << error;
  return m;
}

TEST(Manifest, Sha256IsLibcryptosOfTheBytes) {
  // FIPS 180-2's first example.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Manifest, WrittenAndReadBack) {
  const std::string records = records_of(booster, for_converter(1000));
  manifest_t m = made(booster, for_converter(1000), records);
  EXPECT_EQ(m.converter.range, 1000.0);
  // No value_max was set, so it is derived from the file's upper bound: 850 + 850/101 is about
  // 858.416, below the range of 1000 and therefore not cut to it.
  EXPECT_EQ(m.converter.value_max, 850 + 850 / 101.0);
  // A signed range of 1000 spans -1000 to 1000, so 2000 is divided by 2^64 here and by 2^32 for
  // c_step, about 1.08e-16 and 4.66e-7. Dividing by a power of two is exact in a double, which is
  // why plain equality holds.
  EXPECT_EQ(m.accumulator_unit, 2 * 1000 / 18446744073709551616.0);
  EXPECT_EQ(m.c_step, 2 * 1000 / 4294967296.0);
  // The array's size counts the terminating zero, which the std::string made from it leaves out.
  EXPECT_EQ(m.source.size, sizeof booster - 1);
  EXPECT_EQ(m.source.records, 2);
  // 100 ms is three fragments of 32 ms and one of 4 ms; two records.
  EXPECT_EQ(m.records.fragments, 8);
  EXPECT_EQ(m.records.lines, 8);
  EXPECT_EQ(m.timeline.length_ms, 200);
  EXPECT_EQ(m.timeline.start_ms, 0.0);
  ASSERT_TRUE(m.sample.present);

  manifest_t back;
  std::string error;
  ASSERT_TRUE(manifest_read(manifest_json(m), &back, &error)) << error;
  // The two manifests are compared through their JSON, which covers every value that is written
  // without listing the fields; a field left out of the JSON would not be noticed here.
  EXPECT_EQ(manifest_json(back), manifest_json(m));

  // Records that are not travok's for the settings get no manifest.
  manifest_input_t in;
  in.source_name = "booster.txt";
  in.source_bytes = booster;
  // 858.5 is the range the file itself would give, 850 + 850/100, while the settings below say
  // 1000: well-formed records of the right source, but scaled for another range.
  in.records_bytes = records_of(booster, for_converter(858.5));
  in.records_name = "booster.rec";
  in.settings = for_converter(1000);
  EXPECT_FALSE(manifest_make(in, &back, &error));
  EXPECT_EQ(error, "booster.rec is not the record lines travok writes for booster.txt with these "
                   "settings");
}

TEST(Manifest, ReadRefusesAnotherFormatOrAMissingKey) {
  manifest_t m = made(booster, for_converter(1000), records_of(booster, for_converter(1000)));
  const std::string good = manifest_json(m);
  // Works on a fresh copy of the good manifest and replaces the first match only, so each case has
  // a single fault. If the text to replace is gone, the expectation fails and replace throws, so a
  // case cannot pass on an unedited manifest.
  auto edited = [&](const std::string &from, const std::string &to) {
    std::string text = good;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The edits match the writer's exact spelling, blanks and "1000.0" included, so a change in how
  // the JSON is laid out needs a change here. The last two cases differ in kind: a string is
  // refused for its type, -1.0 for its value.
  const struct {
    std::string text;
    const char *error;
  } cases[] = {
      {"[1, 2]", "not a JSON object"},
      {"{", "not a JSON object"},
      {edited("\"travok-records-manifest\"", "\"other\""),
       "the format is 'other', not 'travok-records-manifest'"},
      {edited("\"version\": 1", "\"version\": 2"), "version 2 (this travok reads version 1)"},
      {edited("\"correction\": \"end\"", "\"correction\": \"closest\""),
       "'converter.correction' is 'closest'"},
      {edited("\"lines\"", "\"line_count\""), "no 'lines' in 'records'"},
      {edited("\"range\": 1000.0", "\"range\": \"1000\""), "'converter.range' is of another type"},
      {edited("\"range\": 1000.0", "\"range\": -1.0"),
       "converter: 'range' must be a number above 0"},
  };
  for (const auto &c : cases) {
    manifest_t back;
    std::string error;
    EXPECT_FALSE(manifest_read(c.text, &back, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// Records and sources held against the manifest of the booster's records
// for a converter of 1000 A: each fault named by its first difference.
TEST(Manifest, VerifyNamesTheFirstDifference) {
  const std::string records = records_of(booster, for_converter(1000));
  const manifest_t m = made(booster, for_converter(1000), records);
  std::string changed = records;
  // The third line's c, its last hexadecimal digit one up or down.
  size_t third = changed.find('\n', changed.find('\n') + 1) + 1;
  size_t c_end = changed.find(' ', changed.find("0X", third + 20) + 2);
  // A 0 becomes 1 and any other digit becomes 0, so the text is sure to differ while its length
  // and its number of lines stay the same.
  changed[c_end - 1] = changed[c_end - 1] == '0' ? '1' : '0';
  std::string other_source = booster;
  // One character is swapped for another in a record's word, so the size and all the numbers stay
  // and the hash has to tell the sources apart.
  other_source.replace(other_source.find("top"), 3, "t0p");
  const std::string other_ramp = "Lower bound : -850\nUpper bound : 850\nx\n[0,0.05,0,0,0] flat\n";
  converter_profile_t conv;
  conv.range = 1000;
  conv.source = "conv.toml";
  // A copy that keeps the range of 1000, leaving the signedness as the one key that disagrees with
  // the manifest.
  converter_profile_t conv_unsigned = conv;
  conv_unsigned.is_signed = false;

  // With the source at hand, the verdict can say which settings the wrong records were made for;
  // without it, it can go only by the records themselves, such as their c or their number of
  // lines. Several faults therefore appear both ways, with different texts expected.
  const struct {
    const char *what;
    std::string records;
    bool with_source;
    std::string source;
    const converter_profile_t *expected;
    // Empty means that the verification must succeed.
    std::string difference; // the start of it, and
    std::string names;      // what it must name
  } cases[] = {
      {"its own, with the source", records, true, booster, &conv, "", ""},
      {"its own, without the source", records, false, "", nullptr, "", ""},
      {"a changed line", changed, true, booster, nullptr,
       "booster.rec is not the manifest's records: SHA-256", "; line 3 is '"},
      {"a changed line, no source", changed, false, "", nullptr,
       "booster.rec is not the manifest's records: SHA-256", ""},
      {"made for the file's own range", records_of(booster, for_converter(858.5)), true, booster,
       nullptr, "booster.rec is not the manifest's records", "they are travok's for range 858.5"},
      {"made for the file's own range, no source", records_of(booster, for_converter(858.5)), false,
       "", nullptr, "booster.rec is not the manifest's records",
       "made for another range or signedness (its c tells range 858.5 signed"},
      {"made for the closest sets", records_of(booster, for_converter(1000, CORRECTION_MINIMAX)),
       true, booster, nullptr, "booster.rec is not the manifest's records",
       "they are travok's for correction \"minimax\""},
      {"made in decimal", records_of(booster, for_converter(1000), RECORD_DEC), true, booster,
       nullptr, "booster.rec is not the manifest's records",
       "they are travok's for the manifest's converter, decimal"},
      {"another ramp's records", records_of(other_ramp, for_converter(1000)), false, "", nullptr,
       "booster.rec is not the manifest's records",
       // 50 ms: fragments of 32, 16 and 2 ms.
       "3 lines, the manifest's 8 (another file or another fragmentation)"},
      {"a swapped source", records, true, other_source, nullptr,
       "booster.txt is not the manifest's source: SHA-256", ""},
      {"a manifest of another converter", records, false, "", &conv_unsigned,
       "booster.rec was made for another converter: signed true, not false (conv.toml)", ""},
  };
  for (const auto &c : cases) {
    const std::string source_name = "booster.txt";
    checker_t checker;
    checker_init(&checker, {}, -1, 0);
    // The source's name and bytes are passed together or both left null; null for the expected
    // profile leaves out the comparison with a converter.
    manifest_verdict_t v =
        manifest_verify(m, "booster.rec", c.records, c.with_source ? &source_name : nullptr,
                        c.with_source ? &c.source : nullptr, c.expected, &checker);
    if (c.difference.empty()) {
      EXPECT_TRUE(v.ok()) << c.what << ": " << v.difference;
      // A verdict that is fine without a source must not claim to have checked one.
      EXPECT_EQ(v.source_checked, c.with_source) << c.what;
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // find below accepts its text anywhere, and an empty one is always found.
    EXPECT_EQ(v.difference.rfind(c.difference, 0), 0u) << c.what << ": " << v.difference;
    EXPECT_NE(v.difference.find(c.names), std::string::npos) << c.what << ": " << v.difference;
  }
}

} // namespace
