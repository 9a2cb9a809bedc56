// The deviation folds: running extremes of the corrected deviations.
#include "engine_fixture.h"

namespace {

// Each fragment is zeroed but for its two deviation fields. The double is half the integer, so a
// line that printed one for the other would show.
std::vector<accu_poly_t> fragments(std::vector<int64_t> deviations) {
  std::vector<accu_poly_t> poly(deviations.size());
  for (size_t i = 0; i < deviations.size(); i++) {
    poly[i] = accu_poly_t{};
    poly[i].deviation1cd = deviations[i];
    poly[i].deviationcf = static_cast<double>(deviations[i]) * 0.5;
  }
  return poly;
}

const struct {
  std::vector<int64_t> deviations;
  int64_t start_max, start_min;
  int64_t max, min;
} fold_cases[] = {
    {{}, 0, 0, 0, 0},
    {{-5, -9, -1}, 0, 0, 0, -9}, // the maximum stays at its start
    {{3, 12, 12, -4}, 0, 0, 12, -4},
    {{3, 12, 12, -4}, 20, -10, 20, -10}, // never reset
    {{INT64_MIN, INT64_MAX}, 0, 0, INT64_MAX, INT64_MIN},
};

TEST(DeviationFold, RunningExtremes) {
  for (const auto &c : fold_cases) {
    std::vector<accu_poly_t> poly = fragments(c.deviations);
    // Both searches update these in place, so the start value competes with the fragments: from 0,
    // {-5, -9, -1} leaves the maximum at 0, not -1.
    int64_t max = c.start_max;
    int64_t min = c.start_min;
    int n = static_cast<int>(poly.size());
    // One capture spans both searches: if the minimum search printed too, the count below would be
    // twice the number of fragments.
    auto lines = stderr_lines([&] {
      EXPECT_EQ(accu_find_max_deviation(poly.data(), n, &max), 0);
      EXPECT_EQ(accu_find_min_deviation(poly.data(), n, &min), 0);
    });
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(lines.size(), poly.size()); // one line per fragment, from the maximum search
  }
}

TEST(DeviationFold, LinePerFragment) {
  // As 64-bit two's complement, -1 prints as sixteen F digits.
  std::vector<accu_poly_t> poly = fragments({-1, 255});
  int64_t max = 0;
  auto lines = stderr_lines([&] { accu_find_max_deviation(poly.data(), 2, &max); });
  EXPECT_EQ(lines, (std::vector<std::string>{"poly(0): corrected dev=FFFFFFFFFFFFFFFF, f=-0.5",
                                             "poly(1): corrected dev=00000000000000FF, f=127.5"}));
  // A negative count must act as an empty list; starting at 7 rather than 0 would expose a reset.
  int64_t untouched = 7;
  EXPECT_TRUE(stderr_lines([&] { accu_find_max_deviation(poly.data(), -3, &untouched); }).empty());
  EXPECT_EQ(untouched, 7);
}

} // namespace
