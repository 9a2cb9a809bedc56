// Every refusal: the kind, the line of the description, the key, the
// segment; for a limit also the time, the value reached and the limit,
// worked out by hand for each description.
#include "design_fixture.h"
#include "toml_guard.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

struct refusal_t {
  const char *name;
  const char *toml;
  design_error_kind_e kind;
  int line;                  // -1: any line but 0
  const char *key;           // null: not checked
  int segment;               // from 1; 0: none
  const char *says;          // a part of the message
  double time, value, limit; // NaN: not checked
  // How the message names the segment, "segment 1 (rise, ramp): "; null:
  // "segment N (" with the segment's number.
  const char *named = nullptr;
};

const char seg_plateau[] = "[[segment]]\nkind = \"plateau\"\nduration = 1.0\n";

const refusal_t refusals[] = {
    {"not_toml", "bounds = [0.0, 1.0\n", DESIGN_ERR_SYNTAX, -1, nullptr, 0, "", none, none, none},
    // Beyond ASCII outside a string: refused before the TOML reader sees it.
    {"not_ascii_outside_a_string", "bounds = [0.0, 1.0]\nunit = \xce\xa9\n", DESIGN_ERR_SYNTAX, 2,
     nullptr, 0, "beyond ASCII", none, none, none},
    // A quote glued to a bare word opens no string: what follows it is
    // read as part of the word.
    // After a multi-line string's escaped line break toml++ skips white
    // space, looking at what follows as it would at bare text.
    {"not_ascii_after_an_escaped_line_break",
     "bounds = [0.0, 1.0]\nunit = \"\"\"\\\n\xef\xbb\xbe\"\"\"\n", DESIGN_ERR_SYNTAX, 3, nullptr, 0,
     "beyond ASCII", none, none, none},
    // A line that reads as a comment on its own is text inside a
    // multi-line string opened above it.
    {"not_ascii_after_a_multi_line_string_opened",
     "bounds = [0.0, 1.0]\nx = \"\"\"\nunit = \"A\" # \\\xc5\xa8\n\"\"\"\n", DESIGN_ERR_SYNTAX, 3,
     nullptr, 0, "beyond ASCII", none, none, none},
    {"not_ascii_after_a_glued_quote", "bounds = [0.0, 100\"r\xd0\x84\"]\n", DESIGN_ERR_SYNTAX, 1,
     nullptr, 0, "beyond ASCII", none, none, none},
    // A '#' with a quote before it may be inside a string: what follows the
    // string's end is no comment.
    {"not_ascii_after_a_quote_and_a_hash", "bounds = [0.0, 1.0]\nx = \"a#\" \xce\xa9\n",
     DESIGN_ERR_SYNTAX, 2, nullptr, 0, "beyond ASCII", none, none, none},
    // An escape takes an ASCII letter.
    {"not_ascii_after_an_escape", "bounds = [0.0, 1.0]\nunit = \"\\\xce\xa9\"\n", DESIGN_ERR_SYNTAX,
     2, nullptr, 0, "beyond ASCII", none, none, none},
    {"unknown_top_key", "bounds = [0.0, 1.0]\nstrat = 0.0\n", DESIGN_ERR_UNKNOWN_KEY, 2, "strat", 0,
     "unknown key 'strat'; did you mean 'start'?", none, none, none},
    {"unknown_segment_key",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\ndurration = 1.0\n",
     DESIGN_ERR_UNKNOWN_KEY, 4, "durration", 1,
     "unknown key 'durration' for a plateau; did you mean 'duration'?", none, none, none},
    {"key_of_another_kind", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nto = 1.0\n",
     DESIGN_ERR_UNKNOWN_KEY, 4, "to", 1, "for a plateau", none, none, none},
    {"unknown_limit", "bounds = [0.0, 1.0]\n[limits]\nvoltage = 3.0\n", DESIGN_ERR_UNKNOWN_KEY, 3,
     "limits.voltage", 0, "unknown key 'voltage' in [limits]", none, none, none},
    // A segment whose kind is not known is named by its number, its name
    // and the kind as written, never by a kind it does not have.
    {"unknown_kind", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"trapezoid\"\n",
     DESIGN_ERR_UNKNOWN_KIND, 3, "kind", 1, "unknown kind 'trapezoid' (the kinds: plateau, ramp,",
     none, none, none, "segment 1 (trapezoid): "},
    {"misspelt_kind",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\n[[segment]]\nname = "
     "\"top\"\nkind = \"platau\"\n",
     DESIGN_ERR_UNKNOWN_KIND, 7, "kind", 2, "unknown kind 'platau'; did you mean 'plateau'?", none,
     none, none, "segment 2 (top, platau): "},
    {"string_for_a_number",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = \"1 s\"\n", DESIGN_ERR_TYPE,
     4, "duration", 1, "'duration' must be a number", none, none, none},
    {"cycles_not_whole",
     "bounds = [0.0, 1.0]\ntolerance = 1e-3\n[[segment]]\nkind = \"sine\"\namplitude = "
     "0.1\nperiod = 1.0\ncycles = 2.0\n",
     DESIGN_ERR_TYPE, 7, "cycles", 1, "a whole number", none, none, none},
    {"missing_bounds", seg_plateau, DESIGN_ERR_MISSING_KEY, 0, "bounds", 0, "missing key 'bounds'",
     none, none, none},
    {"missing_kind", "bounds = [0.0, 1.0]\n[[segment]]\nduration = 1.0\n", DESIGN_ERR_MISSING_KEY,
     2, "kind", 1, "missing key 'kind'", none, none, none, "segment 1: "},
    {"missing_duration", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\n",
     DESIGN_ERR_MISSING_KEY, 2, "duration", 1, "missing key 'duration'", none, none, none},
    {"missing_tolerance",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"sine\"\namplitude = 0.1\nperiod = 1.0\ncycles "
     "= 1\n",
     DESIGN_ERR_MISSING_KEY, 2, "tolerance", 1, "missing key 'tolerance'", none, none, none},
    {"missing_acceleration", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"ramp\"\nto = 1.0\n",
     DESIGN_ERR_MISSING_KEY, 2, "acceleration", 1, "needs an acceleration limit", none, none, none},
    {"missing_load_voltage",
     "bounds = [0.0, 1.0]\n[load]\nresistance = 1.0\ninductance = 1.0\n[[segment]]\nkind = "
     "\"plateau\"\nduration = 1.0\n",
     DESIGN_ERR_MISSING_KEY, 2, "load.voltage", 0, "missing key 'voltage' in [load]", none, none,
     none},
    {"no_segment", "bounds = [0.0, 1.0]\n", DESIGN_ERR_MISSING_KEY, 0, "segment", 0,
     "nothing to design", none, none, none},
    {"points_out_of_order",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.0, 0.0],\n  [0.5, "
     "1.0],\n  [0.4, 2.0],\n]\n",
     DESIGN_ERR_ORDER, 7, "points[2]", 1, "0.4 s after 0.5 s", none, 0.4, 0.5},
    {"points_at_one_time",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.0, 0.0],\n  [0.5, "
     "1.0],\n  [0.5, 2.0],\n]\n",
     DESIGN_ERR_ORDER, 7, "points[2]", 1, "0.5 s after 0.5 s", none, 0.5, 0.5},
    {"first_point_not_at_0",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.1, 0.0],\n  [0.5, "
     "1.0],\n]\n",
     DESIGN_ERR_VALUE, 5, "points[0]", 1, "the first point must be at time 0", none, 0.1, 0.0},
    {"bounds_inverted", "bounds = [5.0, -5.0]\n", DESIGN_ERR_BOUNDS, 1, "bounds", 0,
     "the lower bound 5 must be below the upper bound -5", none, 5.0, -5.0},
    {"bounds_equal", "start = 5.0\nbounds = [5.0, 5.0]\n", DESIGN_ERR_BOUNDS, 2, "bounds", 0,
     "the lower bound 5 must be below the upper bound 5", none, 5.0, 5.0},
    {"start_beyond_bounds", "bounds = [0.0, 10.0]\nstart = 12.0\n", DESIGN_ERR_LIMIT_VALUE, 2,
     "start", 0, "'start' 12 unit is beyond the upper bound 10 unit", none, 12.0, 10.0},
    // 0 where a value must be above it.
    {"tolerance_0", "bounds = [0.0, 1.0]\ntolerance = 0.0\n", DESIGN_ERR_VALUE, 2, "tolerance", 0,
     "'tolerance' must be a finite number above 0, not 0", none, 0.0, 0.0},
    {"acceleration_limit_0", "bounds = [0.0, 1.0]\n[limits]\nacceleration = 0\n", DESIGN_ERR_VALUE,
     3, "limits.acceleration", 0, "'limits.acceleration' must be a finite number above 0, not 0",
     none, 0.0, 0.0},
    {"duration_off_grid",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 0.0125\n", DESIGN_ERR_GRID,
     4, "duration", 1, "the nearest grid times are 0.012 s and 0.013 s", none, 0.0125, none},
    {"point_off_grid",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [[0.0, 0.0],\n[0.2505, "
     "1.0]]\n",
     DESIGN_ERR_GRID, 5, "points[1]", 1, "the nearest grid times are 0.25 s and 0.251 s", none,
     none, none},
    {"sine_off_grid",
     "bounds = [-1.0, 1.0]\ntolerance = 1e-3\n[[segment]]\nkind = \"sine\"\namplitude = "
     "0.1\nperiod = 0.0333\ncycles = 3\n",
     DESIGN_ERR_GRID, 6, "period", 1, "the nearest grid times are 0.099 s and 0.1 s", none, none,
     none},
    {"name_with_a_blank",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\nname = \"flat "
     "top\"\n",
     DESIGN_ERR_VALUE, 5, "name", 1, "no white space", none, none, none},
    // travok would take its records' word for a record.
    {"name_like_a_record",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\nname = \"[top\"\n",
     DESIGN_ERR_VALUE, 5, "name", 1, "not begin with '['", none, none, none},
    {"segment_rate_above_limits",
     "bounds = [0.0, 9.0]\n[limits]\nrate = 1.0\nacceleration = 1.0\n[[segment]]\nkind = "
     "\"ramp\"\nto = 5.0\nrate = 2.0\n",
     DESIGN_ERR_VALUE, 8, "rate", 1, "'rate' 2 is above [limits] rate 1", none, 2.0, 1.0},
    {"deceleration_above_limits",
     "bounds = [0.0, 9.0]\n[limits]\nacceleration = 1.0\n[[segment]]\nkind = \"ramp\"\nto = "
     "5.0\ndeceleration = 3.0\n",
     DESIGN_ERR_VALUE, 7, "deceleration", 1, "above [limits] acceleration 1", none, 3.0, 1.0},
    {"negative_duration", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = -1.0\n",
     DESIGN_ERR_VALUE, 4, "duration", 1, "0 or more, not -1", none, -1.0, 0.0},
    // The curve stands at 0.5 after the plateau; the table says 0.75.
    {"table_starts_elsewhere",
     "bounds = [0.0, 1.0]\nstart = 0.5\n[[segment]]\nkind = \"plateau\"\nduration = "
     "0.5\n[[segment]]\nkind = \"table\"\npoints = [[0.0, 0.75], [1.0, 0.5]]\n",
     DESIGN_ERR_JOIN, 8, "points[0]", 2, "it starts at 0.75", 0.5, 0.75, 0.5},
    // 0 + 10 t reaches 20 at t = 2 s, above 15.
    {"value_above_bound",
     "bounds = [-1.0, 15.0]\n[[segment]]\nkind = \"polynomial\"\nduration = 2.0\ncoefficients "
     "= [0.0, 10.0, 0.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 5, "coefficients", 1, "beyond the upper bound 15", 2.0, 20.0, 15.0},
    // 20 t - 20 t^2 is 0 at both ends and 5 at its vertex, t = 0.5 s.
    {"value_above_bound_at_vertex",
     "bounds = [-1.0, 4.0]\n[[segment]]\nkind = \"polynomial\"\nduration = 1.0\ncoefficients "
     "= [0.0, 20.0, -20.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 5, "coefficients", 1, "beyond the upper bound 4", 0.5, 5.0, 4.0},
    // The same through 1 ohm: 5 V at the vertex, against 4 V.
    {"voltage_beyond_limit_at_vertex",
     "bounds = [-1.0, 10.0]\n[load]\nresistance = 1.0\ninductance = 0.0\nvoltage = "
     "4.0\n[[segment]]\nkind = \"polynomial\"\nduration = 1.0\ncoefficients = [0.0, 20.0, "
     "-20.0]\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 9, "coefficients", 1, "beyond the limit 4 V", 0.5, 5.0, 4.0},
    // With 0.1 H too the voltage is 2 + 16 t - 20 t^2, its vertex at t = 0.4 s
    // (5.2 V), not the value's at 0.5 s (5 V, within 5.1).
    {"voltage_beyond_limit_at_its_own_vertex",
     "bounds = [-1.0, 10.0]\n[load]\nresistance = 1.0\ninductance = 0.1\nvoltage = "
     "5.1\n[[segment]]\nkind = \"polynomial\"\nduration = 1.0\ncoefficients = [0.0, 20.0, "
     "-20.0]\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 9, "coefficients", 1, "beyond the limit 5.1 V", 0.4, 5.2, 5.1},
    {"rate_beyond_limit",
     "bounds = [-100.0, 100.0]\n[limits]\nrate = 100.0\n[[segment]]\nkind = "
     "\"polynomial\"\nduration = 0.1\ncoefficients = [120.0, 0.0]\n",
     DESIGN_ERR_LIMIT_RATE, 7, "coefficients", 1, "the rate limit 100", 0.0, 120.0, 100.0},
    // 2 A = 60 from t = 1 s on, after the plateau.
    {"acceleration_beyond_limit",
     "bounds = [-100.0, 100.0]\n[limits]\nacceleration = 50.0\n[[segment]]\nkind = "
     "\"plateau\"\nduration = 1.0\n[[segment]]\nkind = \"polynomial\"\nduration = "
     "0.1\ncoefficients = [0.0, 30.0]\n",
     DESIGN_ERR_LIMIT_ACCELERATION, 10, "coefficients", 2, "the acceleration limit 50", 1.0, 60.0,
     50.0},
    // R v = 1 ohm * 10 A = 10 V against 5 V from the start.
    {"voltage_beyond_limit",
     "bounds = [0.0, 20.0]\nstart = 10.0\n[load]\nresistance = 1.0\ninductance = 0.0\nvoltage "
     "= 5.0\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 9, "duration", 1, "beyond the limit 5 V", 0.0, 10.0, 5.0},
    // From 0 to 12 at 1 per s^2: n1 = n3 = m, tau = N - m ms, and the
    // acceleration 1e6 * 12 / (tau m) <= 1 first holds at N = 6929 (m = 3464:
    // 3465 * 3464 >= 12e6; for N = 6928 the best, 3464^2, is below). The ramp
    // lands on 12 at its end.
    {"ramp_target_beyond_bound",
     "bounds = [0.0, 10.0]\n[limits]\nacceleration = 1.0\n[[segment]]\nkind = \"ramp\"\nto = "
     "12.0\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "to", 1,
     "beyond the upper bound 10 unit: the target itself, 'to' = 12 unit, is beyond it", 6.929, 12.0,
     10.0},
    // A table is at its points where it is farthest out.
    {"table_point_beyond_bound",
     "bounds = [0.0, 10.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.0, 0.0],\n  [1.0, "
     "12.0],\n]\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "points[1]", 1, "the point [1, 12] itself is beyond it", 1.0, 12.0,
     10.0},
    // The leg from 0.5 s to 0.6 s climbs 8 in 0.1 s: 80 against 20.
    {"table_leg_beyond_rate",
     "bounds = [0.0, 10.0]\n[limits]\nrate = 20.0\n[[segment]]\nkind = \"table\"\npoints = [\n  "
     "[0.0, 0.0],\n  [0.5, 1.0],\n  [0.6, 9.0],\n]\n",
     DESIGN_ERR_LIMIT_RATE, 9, "points[2]", 1, "the rate limit 20", 0.5, 80.0, 20.0},
    // 2 A at 10 Hz: a rate of up to 2 * 2 pi / 0.1 = 125.66 A/s.
    {"fast_sine_beyond_rate",
     "bounds = [-10.0, 130.0]\ntolerance = 1e-5\n[limits]\nrate = 100.0\n[[segment]]\nkind = "
     "\"sine\"\namplitude = 2.0\nperiod = 0.1\ncycles = 3\n",
     DESIGN_ERR_LIMIT_RATE, 7, "amplitude", 1, "the rate limit 100", none, none, 100.0},
    {"tolerance_out_of_reach",
     "bounds = [-10.0, 10.0]\ntolerance = 1e-13\n[[segment]]\nkind = \"sine\"\namplitude = "
     "2.0\nperiod = 0.1\ncycles = 1\n",
     DESIGN_ERR_TOLERANCE, 3, "tolerance", 1, "no quadratic of 1 ms", 0.0, none, 1e-13},
};

class Refusal : public ::testing::TestWithParam<refusal_t> {};

TEST_P(Refusal, NamesWhereAndWhy) {
  const refusal_t &c = GetParam();
  if (!travok::toml_guarded() && std::string(c.says) == "beyond ASCII")
    GTEST_SKIP() << "this build's toml++ is read without the guard";
  design_result_t r = design_of(c.toml);
  ASSERT_FALSE(r.ok()) << "accepted";
  const design_error_t &e = r.error;
  EXPECT_EQ(e.kind, c.kind) << e.message;
  if (c.line >= 0) {
    EXPECT_EQ(e.line, c.line) << e.message;
  } else
    EXPECT_GT(e.line, 0) << e.message;
  if (c.key != nullptr) {
    EXPECT_EQ(e.key, c.key) << e.message;
  }
  EXPECT_EQ(e.segment, c.segment) << e.message;
  EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
  // The message leads with the file and the line.
  std::string where = c.line > 0 ? "test.toml:" + std::to_string(c.line) + ": " : "test.toml:";
  EXPECT_EQ(e.message.rfind(where, 0), 0u) << e.message;
  if (c.named != nullptr) {
    EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
  } else if (c.segment > 0) {
    EXPECT_NE(e.message.find("segment " + std::to_string(c.segment) + " ("), std::string::npos);
  }
  if (!std::isnan(c.time)) {
    EXPECT_NEAR(e.time, c.time, 1e-12);
  }
  if (!std::isnan(c.value)) {
    EXPECT_NEAR(e.value, c.value, 1e-9 * std::fabs(c.value));
  }
  if (!std::isnan(c.limit)) {
    EXPECT_EQ(e.limit, c.limit);
  }
  EXPECT_TRUE(r.records.empty());
}

INSTANTIATE_TEST_SUITE_P(Design, Refusal, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

// An unknown key or kind suggests the one meant when it is a letter or two
// off (swapped letters count as one), and nothing when none is that near.
TEST(Refusal, UnknownNamesSuggestTheNearestKnownOne) {
  const struct {
    const char *toml, *message;
  } cases[] = {
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduraton = 1.0\n",
       "test.toml:4: segment 1 (plateau-1, plateau): unknown key 'duraton' for a plateau; did you "
       "mean 'duration'?"},
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"sine\"\namplitdue = 1.0\n",
       "test.toml:4: segment 1 (sine-1, sine): unknown key 'amplitdue' for a sine; did you mean "
       "'amplitude'?"},
      {"bounds = [0.0, 1.0]\n[limits]\nacceleraton = 1.0\n",
       "test.toml:3: unknown key 'acceleraton' in [limits]; did you mean 'acceleration'?"},
      {"bounds = [0.0, 1.0]\n[load]\nvoltag = 1.0\n",
       "test.toml:3: unknown key 'voltag' in [load]; did you mean 'voltage'?"},
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"Ramp\"\n",
       "test.toml:3: segment 1 (Ramp): unknown kind 'Ramp'; did you mean 'ramp'? (the kinds: "
       "plateau, ramp, table, polynomial, sine, s-curve, exponential)"},
      // Nothing near: a key of another kind, of another table, a word.
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nto = 1.0\n",
       "test.toml:4: segment 1 (plateau-1, plateau): unknown key 'to' for a plateau"},
      {"bounds = [0.0, 1.0]\n[limits]\nvoltage = 3.0\n",
       "test.toml:3: unknown key 'voltage' in [limits]"},
      {"bounds = [0.0, 1.0]\nspeed = 3.0\n", "test.toml:2: unknown key 'speed'"},
  };
  for (const auto &c : cases) {
    design_result_t r = design_of(c.toml);
    EXPECT_EQ(r.error.message, c.message);
  }
}

// The inputs the fuzzer found, read again: under the sanitizers, a reading
// that reaches undefined behaviour in the TOML library fails here. Those
// beyond ASCII are each refused where the guard is compiled in. (The
// harness itself replays them whole, designed and converted, in
// fuzz/run.sh.)
TEST(Refusal, FuzzRegressionsReadWithoutFault) {
  namespace fs = std::filesystem;
  size_t read = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(
           fs::path(TRAVOK_SOURCE_DIR) / "fuzz" / "regressions" / "fuzz_design")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    design_description_t d;
    design_error_t e = design_parse(text, "fuzz.toml", &d);
    if (!e.ok()) {
      EXPECT_EQ(e.message.rfind("fuzz.toml:", 0), 0u) << entry.path();
    }
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (travok::toml_guarded() && !ascii) {
      EXPECT_NE(e.message.find("beyond ASCII"), std::string::npos) << entry.path();
    }
    read++;
  }
  EXPECT_GE(read, 5u);
}

// Beyond ASCII inside strings and comments is the description's own.
TEST(Refusal, NotAsciiInStringsAndCommentsIsRead) {
  design_description_t d;
  design_result_t r = design_of("# \xc3\xa9tude\nunit = \"\xce\xa9\"\nbounds = [0.0, 1.0]\n"
                                "[[segment]]\nkind = 'plateau'\nname = '\xc3\xa9t\xc3\xa9'\n"
                                "duration = 1.0 # \xce\xa9\n",
                                &d);
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(d.unit, "\xce\xa9");
  EXPECT_EQ(r.records[0].word, "\xc3\xa9t\xc3\xa9.0");
}

// The 2 A sine at 10 Hz is refused at its steepest: the rate reaches
// 4 pi / 0.1 = 125.66 A/s at a whole period, within the rounding of a 1 ms
// piece's slope.
TEST(Refusal, FastSineNamesItsPeakRate) {
  const refusal_t *c = refusals;
  while (std::string(c->name) != "fast_sine_beyond_rate")
    c++;
  design_result_t r = design_of(c->toml);
  ASSERT_EQ(r.error.kind, DESIGN_ERR_LIMIT_RATE);
  EXPECT_NEAR(std::fabs(r.error.value), 4 * std::numbers::pi / 0.1, 0.05);
}

} // namespace
