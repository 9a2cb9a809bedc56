// A cycle's reader and its channels' designs: anchored segments at their
// events, the end, defaults, followers as the map of the master's designed
// function (evaluated here, apart from the library), and the refusals with
// the channel, the key and the line.
#include "design_fixture.h"
#include "travok_cycle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Events and defaults shared by the cases: a ramp of 100 -> 900 A within
// 2000 A/s and 20000 A/s^2 takes 100 + 300 + 100 ms (D / r + r / a =
// 0.4 + 0.1 s: on the grid).
const std::string head = "unit = \"A\"\n"             // 1
                         "tolerance = 1e-3\n"         // 2
                         "[events]\n"                 // 3
                         "injection = 0.0\n"          // 4
                         "ramp = 0.35\n"              // 5
                         "flat_top = 1.2\n"           // 6
                         "extraction = 1.6\n"         // 7
                         "end = 2.4\n"                // 8
                         "[limits]\n"                 // 9
                         "rate = 2000.0\n"            // 10
                         "acceleration = 20000.0\n";  // 11
const std::string dipole = "[[channel]]\n"            // 12
                           "name = \"dipole\"\n"      // 13
                           "bounds = [0.0, 1000.0]\n" // 14
                           "start = 100.0\n"          // 15
                           "[[channel.segment]]\n"    // 16
                           "kind = \"plateau\"\n"     // 17
                           "duration = 0.1\n"         // 18
                           "[[channel.segment]]\n"    // 19
                           "kind = \"ramp\"\n"        // 20
                           "to = 900.0\n"             // 21
                           "at = \"ramp\"\n"          // 22
                           "[[channel.segment]]\n"    // 23
                           "kind = \"plateau\"\n"     // 24
                           "[[channel.segment]]\n"    // 25
                           "kind = \"ramp\"\n"        // 26
                           "to = 100.0\n"             // 27
                           "at = \"extraction\"\n";   // 28

cycle_t read(const std::string &text) {
  cycle_t c;
  design_error_t e = cycle_parse(text, "c.toml", &c);
  EXPECT_TRUE(e.ok()) << e.message;
  return c;
}

int64_t ms_of(double s) {
  return std::llround(s * 1000);
}

TEST(Cycle, AnchoredSegmentsStartAtTheirEventsAndEveryChannelEndsAtTheEnd) {
  // A second master, a corrector, anchored at flat_top after a ramp of its
  // own, its last segment a ramp (held to the end by an added plateau).
  const std::string corrector = "[[channel]]\n"
                                "name = \"corrector\"\n"
                                "bounds = [-10.0, 10.0]\n"
                                "[[channel.segment]]\n"
                                "kind = \"ramp\"\n"
                                "to = 5.0\n"
                                "[[channel.segment]]\n"
                                "kind = \"plateau\"\n"
                                "[[channel.segment]]\n"
                                "kind = \"ramp\"\n"
                                "to = 0.0\n"
                                "at = \"flat_top\"\n";
  cycle_t c = read(head + dipole + corrector);
  ASSERT_EQ(c.channels.size(), 2u);
  EXPECT_EQ(c.end_ms, 2400);
  struct anchor_case_t {
    int channel, segment;
    int64_t event_ms;
  } anchors[] = {{0, 1, 350}, {0, 3, 1600}, {1, 2, 1200}};
  std::vector<cycle_design_t> designs;
  for (int i = 0; i < 2; i++) {
    designs.push_back(cycle_design_channel(c, i, nullptr));
    ASSERT_TRUE(designs.back().result.ok()) << designs.back().result.error.message;
    EXPECT_EQ(ms_of(designs.back().result.duration), 2400) << c.channels[i].name;
  }
  for (const anchor_case_t &a : anchors) {
    const design_result_t &r = designs[static_cast<size_t>(a.channel)].result;
    EXPECT_EQ(ms_of(r.segments[static_cast<size_t>(a.segment)].t0), a.event_ms)
        << c.channels[static_cast<size_t>(a.channel)].name << " segment " << a.segment;
  }
  // Every channel has a record starting at every event inside the cycle.
  for (const cycle_design_t &d : designs)
    for (int64_t ev : {350, 1200, 1600}) {
      bool starts = false;
      for (const design_piece_t &p : d.result.pieces)
        starts = starts || p.k0 == ev;
      EXPECT_TRUE(starts) << ev;
    }
  // The dipole's ramp, 500 ms from 0.35 s: the plateau after it reaches
  // extraction as it is; the corrector's last ramp is held by "end".
  EXPECT_EQ(ms_of(designs[0].result.segments[2].t0), 850);
  EXPECT_EQ(designs[1].description.segments.back().name, "end");
  EXPECT_EQ(ms_of(designs[1].result.segments.back().t1), 2400);
}

TEST(Cycle, DefaultsInheritKeyByKeyAndChannelsOverride) {
  cycle_t c = read("unit = \"A\"\nbounds = [0.0, 10.0]\n[limits]\nrate = 5.0\nacceleration = "
                   "50.0\n[converter]\nrange = 20\nsigned = false\n[events]\nend = 1.0\n"
                   "[[channel]]\nname = \"a\"\n[channel.limits]\nrate = 2.0\n"
                   "[channel.converter]\nrange = 10\n[[channel.segment]]\nkind = \"plateau\"\n"
                   "duration = 0.5\n");
  const design_description_t &d = c.channels[0].description;
  EXPECT_EQ(d.unit, "A");
  EXPECT_EQ(d.upper, 10.0);
  EXPECT_EQ(d.rate, 2.0);          // the channel's own
  EXPECT_EQ(d.acceleration, 50.0); // the cycle's, key by key
  ASSERT_TRUE(d.has_converter);
  EXPECT_EQ(*d.converter.range, 10.0);      // the channel's
  EXPECT_EQ(*d.converter.is_signed, false); // the cycle's
}

// The follower's value at every step against the map of the master's
// designed function, worked out here: the master's exact pieces and the
// sine on its flat top from the description's formula.
TEST(Cycle, FollowerIsTheMapOfTheMastersDesignedFunctionWithinItsTolerance) {
  const std::string master = "[[channel]]\n"
                             "name = \"dipole\"\n"
                             "bounds = [0.0, 1000.0]\n"
                             "start = 100.0\n"
                             "[[channel.segment]]\n"
                             "kind = \"plateau\"\n"
                             "[[channel.segment]]\n"
                             "kind = \"ramp\"\n"
                             "to = 900.0\n"
                             "at = \"ramp\"\n"
                             "[[channel.segment]]\n"
                             "kind = \"sine\"\n"
                             "amplitude = 5.0\n"
                             "period = 0.1\n"
                             "cycles = 2\n";
  const std::string follower = "[[channel]]\n"
                               "name = \"qf\"\n"
                               "bounds = [0.0, 200.0]\n"
                               "follows = \"dipole\"\n"
                               "map = [[0.0, 0.0], [500.0, 60.0], [1000.0, 130.0]]\n";
  cycle_t c = read(head + master + follower);
  cycle_design_t m = cycle_design_channel(c, 0, nullptr);
  ASSERT_TRUE(m.result.ok()) << m.result.error.message;
  cycle_design_t f = cycle_design_channel(c, 1, &m);
  ASSERT_TRUE(f.result.ok()) << f.result.error.message;
  auto map = [](long double x) { return x <= 500 ? x * 60 / 500 : 60 + (x - 500) * 70 / 500; };
  // The sine starts where the ramp ends, at 0.85 s, from 900 A.
  auto master_at = [&](int64_t step) -> long double {
    long double t = static_cast<long double>(step) / 1e6L;
    if (step >= 850000 && step <= 1050000)
      return 900.0L + 5.0L * std::sin(2 * 3.14159265358979323846L * (t - 0.85L) / 0.1L);
    for (const design_piece_t &p : m.result.pieces)
      if (step >= p.k0 * 1000 && step <= p.k1 * 1000)
        return value_at(p, static_cast<long double>(step - p.k0 * 1000) / 1e6L);
    return NAN;
  };
  long double worst = 0;
  for (const design_piece_t &p : f.result.pieces)
    for (int64_t j = 0; j <= (p.k1 - p.k0) * 1000; j++) {
      long double v = value_at(p, static_cast<long double>(j) / 1e6L);
      worst = std::fmax(worst, std::fabs(v - map(master_at(p.k0 * 1000 + j))));
    }
  EXPECT_LE(worst, 1e-3L);
  EXPECT_GT(f.result.max_error, 0.0); // the sine is approximated, not mapped
  // The corner at 500 A, crossed on the ramp's linear phase (200 A at
  // 0.45 s, 2000 A/s): at 0.6 s, 2000 * 60/500 = 240 -> 2000 * 70/500 = 280.
  bool named = false;
  for (const design_note_t &n : f.result.notes)
    named = named || (std::fabs(n.time - 0.6) < 1e-9 && std::fabs(n.rate_before - 240) < 1e-6 &&
                      std::fabs(n.rate_after - 280) < 1e-6);
  EXPECT_TRUE(named);
  EXPECT_EQ(ms_of(f.result.duration), 2400);
}

// Refusals: the text each names, its channel and line.
struct refusal_case_t {
  const char *what;
  std::string text;
  design_error_kind_e kind;
  const char *channel;
  int line;
  const char *names;
};

class CycleRefusal : public testing::TestWithParam<refusal_case_t> {};

TEST_P(CycleRefusal, NamesTheChannelTheKeyAndTheLine) {
  const refusal_case_t &t = GetParam();
  cycle_t c;
  design_error_t e = cycle_parse(t.text, "c.toml", &c);
  if (e.ok()) {
    // A refusal of the design: the master's, then its follower's.
    std::vector<cycle_design_t> d;
    for (size_t i = 0; i < c.channels.size() && e.ok(); i++) {
      d.push_back(cycle_design_channel(c, static_cast<int>(i),
                                       c.channels[i].master >= 0 ? &d[0] : nullptr));
      e = d.back().result.error;
    }
  }
  ASSERT_FALSE(e.ok()) << t.what;
  EXPECT_EQ(e.kind, t.kind) << e.message;
  EXPECT_EQ(e.channel, t.channel) << e.message;
  EXPECT_EQ(e.line, t.line) << e.message;
  EXPECT_NE(e.message.find(t.names), std::string::npos) << e.message;
  EXPECT_EQ(
      e.message.rfind("c.toml:" + std::to_string(t.line) + ": channel '" + t.channel + "'", 0), 0u)
      << e.message;
}

std::string with(std::string text, const std::string &from, const std::string &to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}
std::string dipole_with(const std::string &from, const std::string &to) {
  return with(dipole, from, to);
}

const std::string qf = "[[channel]]\n"                                         // 29
                       "name = \"qf\"\n"                                       // 30
                       "bounds = [0.0, 200.0]\n"                               // 31
                       "follows = \"dipole\"\n"                                // 32
                       "map = [[0.0, 0.0], [500.0, 60.0], [1000.0, 130.0]]\n"; // 33

INSTANTIATE_TEST_SUITE_P(
    Table, CycleRefusal,
    testing::Values(
        // The ramp takes 0.5 s from 0.35 s: at 0.85 s, 0.15 s after an
        // extraction moved to 0.7 s.
        refusal_case_t{"late", with(head, "extraction = 1.6", "extraction = 0.7") + dipole,
                       DESIGN_ERR_LATE, "dipole", 28,
                       "late for the event 'extraction' at t=0.7 s by 0.15 s"},
        refusal_case_t{"the segment before not a plateau",
                       head + dipole_with("kind = \"plateau\"\n[[channel.segment]]\nkind = "
                                          "\"ramp\"\nto = 100.0",
                                          "kind = \"ramp\"\nto = 500.0\n[[channel.segment]]\n"
                                          "kind = \"ramp\"\nto = 100.0"),
                       DESIGN_ERR_VALUE, "dipole", 29, "is not a plateau"},
        refusal_case_t{"an unknown event", head + dipole_with("at = \"ramp\"", "at = \"rmap\""),
                       DESIGN_ERR_VALUE, "dipole", 22, "did you mean 'ramp'?"},
        refusal_case_t{"a master beyond the map's table",
                       head + dipole + qf.substr(0, qf.find("[1000.0")) + "[800.0, 100.0]]\n",
                       DESIGN_ERR_DOMAIN, "qf", 33,
                       // The dipole's linear phase (2000 A/s from 200 A at
                       // 0.45 s) reaches 800 A at 0.75 s: 0.002 A above it
                       // (to the pieces' rounding) at the next 1 us step,
                       // where it leaves the map.
                       " A at t=0.750001 s, beyond the map's last master value, 800"},
        // 2000 A/s on the dipole's linear phase, 70/500 of it above 500 A:
        // 280 A/s against 250.
        refusal_case_t{"a follower beyond its own rate limit",
                       head + dipole + qf + "[channel.limits]\nrate = 250.0\n",
                       DESIGN_ERR_LIMIT_RATE, "qf", 33, "beyond the rate limit 250 A/s"},
        // 1 ohm at 116 A (900 A mapped) on a 100 V supply.
        refusal_case_t{"a follower beyond its own voltage limit",
                       head + dipole + qf +
                           "[channel.load]\nresistance = 1.0\ninductance = 0.0\nvoltage = 100.0\n",
                       DESIGN_ERR_LIMIT_VOLTAGE, "qf", 33, "beyond the limit 100 V"},
        refusal_case_t{"a follower with segments",
                       head + dipole + qf +
                           "[[channel.segment]]\nkind = \"plateau\"\nduration = 1.0\n",
                       DESIGN_ERR_VALUE, "qf", 34, "a follower has no segments"},
        refusal_case_t{
            "a map's key misspelt",
            head + dipole +
                with(qf, "map = [[0.0, 0.0], [500.0, 60.0], [1000.0, 130.0]]", "scael = 0.12"),
            DESIGN_ERR_MISSING_KEY, "qf", 33, "'scael' is none: did you mean 'scale'?"},
        refusal_case_t{"follows no channel",
                       head + dipole + with(qf, "follows = \"dipole\"", "follows = \"dipol\""),
                       DESIGN_ERR_VALUE, "qf", 32, "did you mean 'dipole'?"},
        refusal_case_t{"a map's points out of order",
                       head + dipole + qf.substr(0, qf.find("map")) +
                           "map = [\n  [0.0, 0.0],\n  [1000.0, 1.0],\n  [900.0, 2.0],\n]\n",
                       DESIGN_ERR_ORDER, "qf", 36, "must increase"}),
    // Each case named by what it tries, so that its test's name is the same
    // in every build (the parameter's bytes hold pointers).
    [](const testing::TestParamInfo<refusal_case_t> &info) {
      std::string name = info.param.what;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

TEST(Cycle, FileRefusalsNameTheKeyAndTheLine) {
  struct {
    std::string text;
    int line;
    const char *names;
  } cases[] = {
      {"[events]\nramp = 0.3505\nend = 1.0\n[[channel]]\nname = \"a\"\nbounds = [0.0, 1.0]\n", 2,
       "not on the generator's 1 ms grid"},
      {"[events]\nramp = 0.3\n[[channel]]\nname = \"a\"\nbounds = [0.0, 1.0]\n", 1,
       "missing event 'end'"},
      {"[events]\nend = 1.0\nlate = 2.0\n", 3, "after the end"},
      {"[events]\nend = 1.0\n[[channel]]\nname = \"cycle\"\n", 4, "not 'cycle'"},
  };
  for (const auto &t : cases) {
    cycle_t c;
    design_error_t e = cycle_parse(t.text, "c.toml", &c);
    ASSERT_FALSE(e.ok()) << t.text;
    EXPECT_EQ(e.line, t.line) << e.message;
    EXPECT_NE(e.message.find(t.names), std::string::npos) << e.message;
  }
}

} // namespace
