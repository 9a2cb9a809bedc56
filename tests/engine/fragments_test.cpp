// Time-range fragmentation: rounding of the interval, the greedy cascade of
// fragment lengths, its limits, and its progress lines.
#include "engine_fixture.h"

#include <cmath>
#include <limits>

using namespace travok;

namespace {

// Checks how a time range in seconds becomes a list of fragments. The first table feeds _sec2msec,
// which turns two doubles into whole milliseconds or refuses them. The second feeds
// _msec2polyfracs, which splits such a count into the longest allowed steps first and goes down to
// the shortest. Later tests compare the progress lines written to stderr, including the silence of
// accu_poly when the interval itself is refused. The fragment arrays are static and reused, so
// only the first poly_no entries belong to the latest call.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Rows pair an interval with its result. Lengths round half up: 0 to 0.0755 is 75.5 ms and gives
// 76, while anything that rounds to 0 ms is refused.
const struct {
  double tmin, tmax;
  accu_ret_e rc;
  // Compared only when rc is ACCU_RET_OK; the 0 in the other rows is a filler.
  int msec;
} sec2msec_cases[] = {
    {0, 0.0005, ACCU_RET_OK, 1}, // half a millisecond rounds up
    {0, 0.0004, ACCU_RET_INVALID_INTERVALL, 0},
    {0.5, 0.5, ACCU_RET_INVALID_INTERVALL, 0},
    {0.6, 0.5, ACCU_RET_INVALID_INTERVALL, 0},
    {-1.0E-13, 0.002, ACCU_RET_OK, 2}, // within the tolerance below zero
    {-1.0E-11, 0.002, ACCU_RET_INVALID_INTERVALL, 0},
    {0, 1.0E-12, ACCU_RET_INVALID_INTERVALL, 0}, // passes the length test, rounds to 0
    {0, 0.0755, ACCU_RET_OK, 76},
    {1.0, 1.0755, ACCU_RET_OK, 75},                // the difference lies just below 0.0755
    {0, 2147484.0, ACCU_RET_INVALID_INTERVALL, 0}, // 2^31 ms and more do not fit an int
    {0, 1e300, ACCU_RET_INVALID_INTERVALL, 0},
    {0, 2147483.647, ACCU_RET_OK, 2147483647},
    {0, inf, ACCU_RET_INVALID_INTERVALL, 0},
    {nan_, 1, ACCU_RET_INVALID_INTERVALL, 0},
    {0, nan_, ACCU_RET_INVALID_INTERVALL, 0},
    {-inf, 1, ACCU_RET_INVALID_INTERVALL, 0},
};

TEST(Fragments, IntervalToMilliseconds) {
  for (const auto &c : sec2msec_cases) {
    // No row expects -7, so finding it afterwards shows that a refused interval left the output
    // unwritten.
    int msec = -7;
    EXPECT_EQ(_sec2msec(c.tmin, c.tmax, &msec), c.rc) << c.tmin << " " << c.tmax;
    EXPECT_EQ(msec, c.rc == ACCU_RET_OK ? c.msec : -7) << c.tmin << " " << c.tmax;
  }
}

// Fragment lengths in ms, in order; a run of n equal ones is written n times.
const struct {
  int msec;
  accu_step_e maxstep, minstep;
  accu_ret_e rc;
  // Checked for failing rows too, because fragments placed before the failure stay counted. 13 ms
  // in steps of 4 ms leaves {4, 4, 4} and 1 ms that no step can take. A stage that needs 2048
  // fragments is refused before it places one, hence the empty lists for 2048 * 32 and 2047 * 16 +
  // 16.
  std::vector<int> lengths;
} cascade_cases[] = {
    {75, ACCU_STEP_32000, ACCU_STEP_1000, ACCU_RET_OK, {32, 32, 8, 2, 1}},
    {64, ACCU_STEP_32000, ACCU_STEP_1000, ACCU_RET_OK, {32, 32}},
    {1, ACCU_STEP_32000, ACCU_STEP_1000, ACCU_RET_OK, {1}},
    {3, ACCU_STEP_1000, ACCU_STEP_1000, ACCU_RET_OK, {1, 1, 1}},
    {31, ACCU_STEP_16000, ACCU_STEP_1000, ACCU_RET_OK, {16, 8, 4, 2, 1}},
    {12, ACCU_STEP_4000, ACCU_STEP_4000, ACCU_RET_OK, {4, 4, 4}},
    {13, ACCU_STEP_4000, ACCU_STEP_4000, ACCU_RET_INVALID_STEP, {4, 4, 4}},
    {40, ACCU_STEP_8000, ACCU_STEP_16000, ACCU_RET_INVALID_STEP, {}}, // minstep above maxstep
    {5, ACCU_STEP_500, ACCU_STEP_1000, ACCU_RET_INVALID_STEP, {}},
    {5, ACCU_STEP_250, ACCU_STEP_1000, ACCU_RET_INVALID_STEP, {}},
    {5, static_cast<accu_step_e>(8), ACCU_STEP_1000, ACCU_RET_INVALID_STEP, {}},
    {2047 * 32, ACCU_STEP_32000, ACCU_STEP_1000, ACCU_RET_OK, std::vector<int>(2047, 32)},
    {2047 * 32 + 1, ACCU_STEP_32000, ACCU_STEP_1000, ACCU_RET_INVALID_POLYNO,
     std::vector<int>(2047, 32)},
    {2048 * 32, ACCU_STEP_32000, ACCU_STEP_1000, ACCU_RET_INVALID_POLYNO, {}},
    {2047 * 16 + 16, ACCU_STEP_16000, ACCU_STEP_1000, ACCU_RET_INVALID_POLYNO, {}},
};

TEST(Fragments, GreedyCascade) {
  static accu_poly_t poly[ACCU_MAX_POLYS];
  for (const auto &c : cascade_cases) {
    SCOPED_TRACE(testing::Message() << c.msec << " ms, maxstep " << c.maxstep);
    int poly_no = -1;
    int rc = 0;
    // The captured progress lines are dropped here; the call is wrapped to keep them out of the
    // test's output.
    stderr_lines([&] { rc = _msec2polyfracs(c.msec, c.maxstep, c.minstep, poly, &poly_no); });
    EXPECT_EQ(rc, c.rc);
    // Must stop the test on a mismatch, since the loop below indexes c.lengths by poly_no and a
    // larger count would read past its end.
    ASSERT_EQ(poly_no, static_cast<int>(c.lengths.size()));
    double t = 0.0;
    for (int i = 0; i < poly_no; i++) {
      // accu_step holds the number of steps, and at 1 MHz a step lasts 1 us, so a 32 ms fragment
      // has 32 * 1000 = 32000 of them.
      EXPECT_EQ(accu_step[poly[i].stepnumber], c.lengths[i] * 1000) << i;
      EXPECT_EQ(poly[i].frequency, ACCU_FREQ_KHZ_1000);
      EXPECT_EQ(poly[i].step_sec, 1e-06);
      // Exact equality is meant: t is a copy of the previous t1, so a start time computed in
      // another way could differ in its last bits and fail.
      EXPECT_EQ(poly[i].t0, t) << i; // each fragment starts where the last ended
      t = poly[i].t1;
    }
  }
}

TEST(Fragments, SeventyFiveMillisecondsLineByLine) {
  static accu_poly_t poly[ACCU_MAX_POLYS];
  int poly_no = 0;
  std::vector<std::string> lines =
      stderr_lines([&] { _msec2polyfracs(75, ACCU_STEP_32000, ACCU_STEP_1000, poly, &poly_no); });
  // The stages divide in turn: 75 = 2 * 32 + 11, 11 = 0 * 16 + 11, 11 = 1 * 8 + 3, 3 = 0 * 4 + 3,
  // 3 = 1 * 2 + 1, 1 = 1 * 1 + 0. A stage with count 0 still prints its step, entry and exit
  // lines, without a loop line between them.
  const std::vector<std::string> expected = {
      "count=0, rest=75",
      "step=7,count=2,rest=11",
      "_set_poly: entry: poly_no=0, count=2,t=0",
      "_set_poly: loop: poly_no=0,count=2,i=0",
      "_set_poly: loop: poly_no=1,count=2,i=1",
      "_set_poly: exit: poly_no=2,t=0.064",
      "step=6,count=0,rest=11",
      "_set_poly: entry: poly_no=2, count=0,t=0.064",
      "_set_poly: exit: poly_no=2,t=0.064",
      "step=5,count=1,rest=3",
      "_set_poly: entry: poly_no=2, count=1,t=0.064",
      "_set_poly: loop: poly_no=2,count=1,i=2",
      "_set_poly: exit: poly_no=3,t=0.072",
      "step=4,count=0,rest=3",
      "_set_poly: entry: poly_no=3, count=0,t=0.072",
      "_set_poly: exit: poly_no=3,t=0.072",
      "step=3,count=1,rest=1",
      "_set_poly: entry: poly_no=3, count=1,t=0.072",
      "_set_poly: loop: poly_no=3,count=1,i=3",
      "_set_poly: exit: poly_no=4,t=0.074",
      "step=2,count=1,rest=0",
      "_set_poly: entry: poly_no=4, count=1,t=0.074",
      "_set_poly: loop: poly_no=4,count=1,i=4",
      "_set_poly: exit: poly_no=5,t=0.075",
  };
  EXPECT_EQ(lines, expected);
  // The running time is a sum: its rounding shows in the later fragments.
  const double t1[] = {0.032, 0.064, 0.07200000000000001, 0.07400000000000001, 0.07500000000000001};
  ASSERT_EQ(poly_no, 5);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(poly[i].t1, t1[i]) << i;
}

TEST(Fragments, LinesOfShortAndRefusedRanges) {
  static accu_poly_t poly[ACCU_MAX_POLYS];
  int poly_no = 0;
  // 1 ms runs through all six stages; 64 ms never reaches the 16 ms stage.
  auto one =
      stderr_lines([&] { _msec2polyfracs(1, ACCU_STEP_32000, ACCU_STEP_1000, poly, &poly_no); });
  // One opening line, three lines for each of the five stages that place nothing, and four for the
  // 1 ms stage with its loop line: 20 in all.
  EXPECT_EQ(one.size(), 1u + 5 * 3 + 4);
  auto two =
      stderr_lines([&] { _msec2polyfracs(64, ACCU_STEP_32000, ACCU_STEP_1000, poly, &poly_no); });
  // Two 32 ms fragments leave a rest of 0, which ends the cascade, so the exit line of the first
  // stage is the last one printed.
  EXPECT_EQ(two.back(), "_set_poly: exit: poly_no=2,t=0.064");
  for (const std::string &l : two)
    EXPECT_EQ(l.find("step=6"), std::string::npos);
  // An unusable maxstep prints only the first line.
  auto bad =
      stderr_lines([&] { _msec2polyfracs(5, ACCU_STEP_500, ACCU_STEP_1000, poly, &poly_no); });
  EXPECT_EQ(bad, std::vector<std::string>{"count=0, rest=5"});
  // A refused interval prints nothing at all.
  accu_data_t *accu = fresh_engine();
  accu_poly_t *ret = nullptr;
  int n = 0;
  // 0.0004 s rounds to 0 ms, so accu_poly gives up before the cascade that would print the count
  // line.
  auto none = stderr_lines([&] {
    EXPECT_EQ(accu_poly(accu, 0, 0.0004, 0, 0, 0, &ret, &n), ACCU_RET_INVALID_INTERVALL);
  });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(accu->poly_no, 0);
}

} // namespace
