// The conversion of a file as the front ends share it: what it reports,
// and that every file of a process gets its own limits.
#include "convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct collected_t {
  std::string messages; // travok's own lines
  std::string details;  // what the others say besides
  std::vector<file_limits_t> limits;
  std::vector<int> lines;
};

convert_sink_t sink_for(collected_t *c) {
  convert_sink_t sink{};
  sink.context = c;
  sink.message = [](void *context, message_kind_e kind, const char *text, size_t len) {
    auto *c = static_cast<collected_t *>(context);
    (kind == MESSAGE_DETAIL ? c->details : c->messages).append(text, len);
  };
  sink.limits = [](void *context, const file_limits_t &l) {
    static_cast<collected_t *>(context)->limits.push_back(l);
  };
  sink.record = [](void *context, const poly_record_t &rec, const accu_poly_t *, int,
                   const deviation_report_t &) {
    static_cast<collected_t *>(context)->lines.push_back(rec.line);
    return true;
  };
  return sink;
}

convert_result_t convert_text(std::string text, const conversion_settings_t &settings,
                              collected_t *c) {
  static accu_data_t accu;
  std::memset(&accu, 0, sizeof accu);
  FILE *fp = fmemopen(text.data(), text.size(), "r");
  convert_result_t result = convert_stream(fp, "mem.txt", settings, &accu, sink_for(c));
  fclose(fp);
  return result;
}

// Limits the command line leaves open come from each file's own upper
// bound: a second file does not inherit the first one's.
TEST(Convert, EveryFileDerivesItsOwnLimits) {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  conversion_settings_t settings = default_settings();
  collected_t first, second;
  EXPECT_EQ(convert_text("a b : -10\nc d : 10\nw\n[0,0.001,1,0,0] r\n", settings, &first).status,
            CONVERT_DONE);
  EXPECT_EQ(convert_text("a b : -50\nc d : 50\nw\n[0,0.001,40,0,0] r\n", settings, &second).status,
            CONVERT_DONE);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  ASSERT_EQ(second.limits.size(), 1u);
  EXPECT_EQ(second.limits[0].value_max, 50 + 50 / 101.0);
  EXPECT_EQ(second.limits[0].range, 50 + 50 / 100.0);
  EXPECT_NE(second.messages.find("maxv=50.495,range=50.5\n"), std::string::npos);
  EXPECT_EQ(second.lines, std::vector<int>{4});
  // The settings say what the command line said, unchanged.
  EXPECT_EQ(settings.value_max, -1.0);
  EXPECT_EQ(settings.range, -1.0);
}

// What a file's reading stops at, and the lines that say so.
const struct {
  const char *what;
  const char *text;
  convert_status_e status;
  accu_ret_e code;
  const char *last_line;
  int line; // where it stopped
} stops[] = {
    {"end of the file", "a b : 1\nc d : 2\nw\n[0,0.001,1,0,0] r\n", CONVERT_DONE, ACCU_RET_OK,
     "invalid input in line 4 or end of input\n", 0},
    {"text that is not a record", "a b : 1\nc d : 2\nw\n[0,0.001,1,0,0] r\nx\n", CONVERT_BAD_INPUT,
     ACCU_RET_OK, "invalid input in line 4 or end of input\n", 5},
    // The second record lost its word: the third stands in its place.
    // Neither is converted.
    {"a record that lost its word",
     "a b : 1\nc d : 2\nw\n[0,0.001,1,0,0] r\n[0,0.001,1,0,0]\n[0,0.002,1,0,0] s\n",
     CONVERT_BAD_INPUT, ACCU_RET_OK, "invalid input in line 4 or end of input\n", 5},
    {"the last record without its word", "a b : 1\nc d : 2\nw\n[0,0.001,1,0,0] r [0,0.002,1,0,0]",
     CONVERT_DONE, ACCU_RET_OK, "invalid input in line 5 or end of input\n", 0},
    {"a record of four numbers", "a b : 1\nc d : 2\nw\n[0,0.001,1,0] r\n", CONVERT_BAD_INPUT,
     ACCU_RET_OK, "invalid input in line 3 or end of input\n", 4},
    {"bad first bound", "a b: 1\nc d : 2\nw\n", CONVERT_BAD_INPUT, ACCU_RET_OK,
     "invalid header in line 1 of mem.txt: expected two words, a colon and a number\n", 1},
    {"bad second bound", "a b : 1\nc d 2\nw\n", CONVERT_BAD_INPUT, ACCU_RET_OK,
     "invalid header in line 2 of mem.txt: expected two words, a colon and a number\n", 2},
    {"no third line", "a b : 1\nc d : 2\n", CONVERT_BAD_INPUT, ACCU_RET_OK,
     "invalid header in line 3 of mem.txt: expected one word\n", 3},
    {"limits refused", "a b : 1\nc d : 0\nw\n[0,0.001,1,0,0] r\n", CONVERT_REFUSED,
     ACCU_RET_INVALID_RANGE_MAX, "accu_init()=4,Invalid maximal range\n", 0},
    {"refused record", "a b : 1\nc d : 2\nw\n[0,0.001,3,0,0] r\n", CONVERT_REFUSED,
     ACCU_RET_INVALID_POLY_RANGE_HIGH,
     "invalid polynome in line 4: Invalid polynome range (high)\n", 4},
    // A number beyond the doubles reads as infinity, as the C library reads
    // it: a record, which the engine refuses.
    {"a number too large", "a b : 1\nc d : 2\nw\n[0,0.001,1,0,0] r\n[0,0.001,1e999,0,0] r\n",
     CONVERT_REFUSED, ACCU_RET_INVALID_POLY_RANGE_HIGH,
     "invalid polynome in line 5: Invalid polynome range (high)\n", 5},
};

TEST(Convert, WhereReadingStops) {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  for (const auto &s : stops) {
    SCOPED_TRACE(s.what);
    collected_t c;
    convert_result_t result = convert_text(s.text, default_settings(), &c);
    EXPECT_EQ(result.status, s.status);
    EXPECT_EQ(result.code, s.code);
    EXPECT_EQ(result.line, s.line);
    EXPECT_TRUE(c.messages.ends_with(s.last_line)) << c.messages;
  }
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
}

// Where a text stops being a record, travok's own line gives the count of
// the last record read (the header is lines 1 to 3, a record a line); the
// others are told the file's own line, counting every line end, what the
// record format has there ("[%lf,%lf,%lf,%lf,%lf]%*s": no blank before a
// comma or the bracket, a word after it), and that line's text from the
// record's start.
const struct {
  const char *what;
  const char *records; // after the header's three lines
  int count;           // travok's "invalid input in line N"
  const char *detail;  // the line that names it
} bad_lines[] = {
    {"a comma missing", "[0,0.001,1,0,0] a\n[0.1,0.2,1,0 0] b\n", 4,
     "line 5: not a record: expected ',' after the 4th number: [0.1,0.2,1,0 0] b"},
    {"a letter O for a zero", "[0,0.001,1,0,0] a\n[0,0.001,1O,0,0] b\n", 4,
     "line 5: not a record: expected ',' after the 3rd number: [0,0.001,1O,0,0] b"},
    {"a letter O for a number", "[O,0.001,1,0,0] a\n", 3,
     "line 4: not a record: expected the 1st number: [O,0.001,1,0,0] a"},
    {"a blank before a comma", "[0 ,0.001,1,0,0] a\n", 3,
     "line 4: not a record: expected ',' after the 1st number: [0 ,0.001,1,0,0] a"},
    // scanf counts five values read before the bracket that does not
    // match: the record is converted, and the next stops there.
    {"a blank before the bracket", "[0,0.001,1,0,0] a\n[0,0.001,1,0,0 ] b\n", 5,
     "line 5: not a record: expected ']' after the 5th number (the five numbers before it were "
     "read as a record): [0,0.001,1,0,0 ] b"},
    {"a comment line", "[0,0.001,1,0,0] a\n# the rise\n[0,0.001,1,0,0] b\n", 4,
     "line 5: not a record: expected '[' to open a record: # the rise"},
    {"a record that lost its word", "[0,0.001,1,0,0]\n[0,0.002,1,0,0] b\n", 3,
     "line 4: the record lost its word: expected a word after ']', not the record in line 5, "
     "which would be skipped: [0,0.001,1,0,0]"},
    {"the same on one line", "[0,0.001,1,0,0][0,0.002,1,0,0] b\n", 3,
     "line 4: the record lost its word: expected a word after ']', not the record in line 4, "
     "which would be skipped: [0,0.001,1,0,0]"},
    {"a last record cut short", "[0,0.001,1,0,0] a\n[0,0.001,1,0", 4,
     "line 5: not a record: expected ',' after the 4th number, but the file ended: [0,0.001,1,0"},
    // The white space a number may have before it runs on to the end: the
    // line named is the last that has text.
    {"cut after a comma", "[0,0.001,1,0,0] a\n[0,0.001,1,0,\n\n", 4,
     "line 5: not a record: expected the 5th number, but the file ended: [0,0.001,1,0,"},
    // A line end is white space: the numbers after it are the record's,
    // and the line named is where it stops.
    {"a record over two lines", "[0,0.001,\n 1,0 0] a\n", 3,
     "line 5: not a record: expected ',' after the 4th number: 1,0 0] a"},
    {"blank lines", "[0,0.001,1,0,0] a\n\n\n[0,0.001,1,0 0] b\n", 4,
     "line 7: not a record: expected ',' after the 4th number: [0,0.001,1,0 0] b"},
    {"two records on a line", "[0,0.001,1,0,0] a [0,0.001,1,0 0] b\n", 4,
     "line 4: not a record: expected ',' after the 4th number: [0,0.001,1,0 0] b"},
    {"carriage returns", "[0,0.001,1,0,0] a\r\n[0,0.001,1,0 0] b\r\n", 4,
     "line 5: not a record: expected ',' after the 4th number: [0,0.001,1,0 0] b"},
    {"a control character", "[0,\x01,1,0,0] a\n", 3,
     "line 4: not a record: expected the 2nd number: [0,\\x01,1,0,0] a"},
};

TEST(Convert, WhereATextStopsBeingARecord) {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  for (const auto &b : bad_lines) {
    SCOPED_TRACE(b.what);
    collected_t c;
    convert_result_t result =
        convert_text(std::string("a b : 1\nc d : 2\nw\n") + b.records, default_settings(), &c);
    EXPECT_EQ(result.status, CONVERT_BAD_INPUT);
    EXPECT_TRUE(c.messages.ends_with("invalid input in line " + std::to_string(b.count) +
                                     " or end of input\n"))
        << c.messages;
    EXPECT_EQ(c.details, std::string(b.detail) + "\n");
    EXPECT_EQ(result.line, std::stoi(std::string(b.detail).substr(5)));
  }
  // The end of the file after the last record is no text that stops.
  collected_t c;
  EXPECT_EQ(convert_text("a b : 1\nc d : 2\nw\n", default_settings(), &c).status, CONVERT_DONE);
  EXPECT_EQ(c.details, "");
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
}

// Only "nonsi." with its dot, anywhere in the path and in that case, marks
// records in microsecond-based units.
TEST(Convert, PathsThatMarkMicroseconds) {
  const struct {
    const char *path;
    bool marked;
  } paths[] = {
      {"ramp-nonsi.txt", true}, {"runs/nonsi.d/ramp.txt", true},
      {"x.nonsi.", true},       {"ramp-nonsi_txt", false},
      {"ramp-nonsitxt", false}, {"ramp-NONSI.txt", false},
      {"ramp-nons.txt", false}, {"nonsi", false},
  };
  for (const auto &p : paths)
    EXPECT_EQ(path_marks_si(p.path), p.marked) << p.path;
}

} // namespace
