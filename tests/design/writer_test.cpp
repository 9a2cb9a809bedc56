// The polynomial file as travok reads it back.
#include "design_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// travok's fragments of a record of `ms` milliseconds with fragments of at
// most `longest` ms: as many of the longest as fit, then one of each
// shorter power of two that the rest holds.
int fragments_of(int64_t ms, int longest) {
  int n = static_cast<int>(ms / longest);
  for (int64_t rest = ms % longest; rest != 0; rest &= rest - 1)
    n++;
  return n;
}

class PolyFile : public ::testing::TestWithParam<int> {};

// A long plateau, a ramp and a sine: every record reads back as the same
// doubles, neighbours share their time's text, travok's rounding of each
// length gives the piece's milliseconds, and no record has more fragments
// than travok takes.
TEST_P(PolyFile, ReadsBackAsWrittenOnTheGrid) {
  int longest = GetParam();
  design_description_t d;
  ASSERT_TRUE(design_parse("bounds = [-5.0, 105.0]\ntolerance = 1e-6\n[limits]\nrate = "
                           "3.0\nacceleration = 0.7\n[[segment]]\nkind = \"plateau\"\nduration "
                           "= 100.0\n[[segment]]\nkind = \"ramp\"\nto = 99.9\n[[segment]]\nkind "
                           "= \"sine\"\namplitude = 0.005\nperiod = 0.7\ncycles = 1\n",
                           "t.toml", &d)
                  .ok());
  d.longest_fragment_ms = longest;
  design_result_t r = design_run(d);
  ASSERT_TRUE(r.ok()) << r.error.message;
  std::istringstream in(design_polyfile(r));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Lower bound : -5");
  std::getline(in, line);
  EXPECT_EQ(line, "Upper bound : 105");
  std::getline(in, line);
  EXPECT_EQ(line.find_first_of(" \t"), std::string::npos) << "the third line is one word";
  std::string last_end;
  size_t i = 0;
  for (; std::getline(in, line); i++) {
    ASSERT_LT(i, r.pieces.size());
    const design_piece_t &p = r.pieces[i];
    double v[5];
    char word[128];
    ASSERT_EQ(sscanf(line.c_str(), "[%lf,%lf,%lf,%lf,%lf] %127s", &v[0], &v[1], &v[2], &v[3], &v[4],
                     word),
              6)
        << line;
    std::string start = line.substr(1, line.find(',') - 1);
    if (i > 0) {
      EXPECT_EQ(start, last_end) << "records do not meet at line " << i;
    }
    last_end = line.substr(line.find(',') + 1);
    last_end = last_end.substr(0, last_end.find(','));
    EXPECT_EQ(v[0], static_cast<double>(p.k0) / 1000.0);
    EXPECT_EQ(v[1], static_cast<double>(p.k1) / 1000.0);
    EXPECT_EQ(v[2], p.c);
    EXPECT_EQ(v[3], p.b);
    EXPECT_EQ(v[4], p.a);
    // travok's length: (t_max - t_min) * 1000, halves away from zero.
    EXPECT_EQ(std::round((v[1] - v[0]) * 1000.0), static_cast<double>(p.k1 - p.k0));
    EXPECT_LE(fragments_of(p.k1 - p.k0, longest), 2047);
    EXPECT_EQ(std::string(word), r.records[i].word);
  }
  EXPECT_EQ(i, r.pieces.size());
  // The 100 s plateau is split where a record would hold too many fragments.
  EXPECT_EQ(r.pieces[0].k1, std::min<int64_t>(100000, 2047 * longest));
  EXPECT_EQ(r.records[1].word, "plateau-1.1");
}

INSTANTIATE_TEST_SUITE_P(Design, PolyFile, ::testing::Values(32, 8, 1));

} // namespace

namespace {

// The CSV's fields, row by row (the header first).
std::vector<std::vector<std::string>> csv_rows(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');)
      rows.back().push_back(f);
  }
  return rows;
}

// 0 -> 100 at 20 per s and 50 per s^2: 0.4 s of parabola to 4 at 20 per s,
// 4.6 s at 20 to 96, 0.4 s back to rest at 100.
const char ramp_toml[] = "bounds = [-10.0, 110.0]\n[limits]\nrate = 20.0\nacceleration = "
                         "50.0\n[[segment]]\nkind = \"ramp\"\nto = 100.0\n";

// The rows: values and rates at each record's ends and its acceleration,
// 2 A, worked out by hand; a window keeps the records whose interval
// overlaps it, both ends included.
TEST(Csv, EachRecordsFiguresInTheWindow) {
  design_description_t d;
  design_result_t r = design_of(ramp_toml, &d);
  ASSERT_TRUE(r.ok()) << r.error.message;
  const struct {
    const char *word;
    double v0, v1, r0, r1, acceleration;
  } rows[] = {{"ramp-1.0", 0, 4, 0, 20, 50},
              {"ramp-1.1", 4, 96, 20, 20, 0},
              {"ramp-1.2", 96, 100, 20, 0, -50}};
  std::vector<std::vector<std::string>> all = csv_rows(design_csv(d, r));
  ASSERT_EQ(all.size(), 4u);
  const std::vector<std::string> &head = all[0];
  auto column = [&](const char *name) {
    return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  for (size_t i = 0; i < 3; i++) {
    const std::vector<std::string> &row = all[i + 1];
    ASSERT_EQ(row.size(), head.size());
    EXPECT_EQ(row[column("word")], rows[i].word);
    EXPECT_NEAR(std::stod(row[column("value_start")]), rows[i].v0, 1e-12);
    EXPECT_NEAR(std::stod(row[column("value_end")]), rows[i].v1, 1e-12);
    EXPECT_NEAR(std::stod(row[column("rate_start")]), rows[i].r0, 1e-12);
    EXPECT_NEAR(std::stod(row[column("rate_end")]), rows[i].r1, 1e-12);
    EXPECT_NEAR(std::stod(row[column("acceleration")]), rows[i].acceleration, 1e-12);
  }
  const struct {
    double from, to;
    std::vector<std::string> words;
  } windows[] = {
      {0.4, 5.0, {"ramp-1.0", "ramp-1.1", "ramp-1.2"}}, // touching both ends
      {0.401, 4.999, {"ramp-1.1"}},
      {5.4, 9.0, {"ramp-1.2"}},
      {0.0, 0.0001, {"ramp-1.0"}},
      {6.0, 7.0, {}}, // none: the header alone
  };
  for (const auto &w : windows) {
    std::vector<std::vector<std::string>> kept = csv_rows(design_csv(d, r, {w.from, w.to}));
    ASSERT_GE(kept.size(), 1u);
    EXPECT_EQ(kept[0], head);
    std::vector<std::string> words;
    for (size_t i = 1; i < kept.size(); i++)
      words.push_back(kept[i][column("word")]);
    EXPECT_EQ(words, w.words) << w.from << " to " << w.to;
  }
}

} // namespace
