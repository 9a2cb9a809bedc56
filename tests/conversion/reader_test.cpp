// Record reading: the reader against the C library's fscanf with the same
// format, on texts built to hit every rule of %lf, %*s and the literals.
#include "record_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Pieces that records are made of, including the odd ones.
const char *const numbers[] = {
    "0",
    "-0",
    "1",
    "+2.5",
    "1e5",
    "1E-5",
    "1e",
    "1e+",
    ".5",
    "5.",
    ".",
    "-",
    "+",
    "0x1p3",
    "0X1.8P-2",
    "0x",
    "0xg",
    "inf",
    "-INF",
    "infinity",
    "infin",
    "nan",
    "NaN(12)",
    "na",
    "1e400",
    "-1e-400",
    "4e-320",
    "0.1234567890123456789",
    "123456789012345678901234567890",
    "1.7976931348623157e308",
    "9.42744591281297e-08",
    "00012",
    "1..2",
    "1e5e5",
    "--1",
    "0x1.fffffffffffffp1023",
    "0.",
    "-.5",
    "00x1",
    "1e-0",
    "-12345.678901234567e+2",
};
const char *const glue[] = {"[",  "]",  ",", " ", "\n",     "\t",      "] word\n",
                            "]w", "] ", "x", "",  "\v\f\r", "] a b\n", "]\n\n"};

std::string random_text(std::mt19937_64 &gen) {
  std::string s;
  int records = static_cast<int>(gen() % 4) + 1;
  for (int r = 0; r < records; r++) {
    if (gen() % 8 != 0)
      s += "[";
    for (int k = 0; k < 5; k++) {
      if (gen() % 6 == 0)
        s += " \n\t"[gen() % 3];
      s += numbers[gen() % (sizeof numbers / sizeof numbers[0])];
      if (k < 4)
        s += gen() % 12 != 0 ? "," : glue[gen() % (sizeof glue / sizeof glue[0])];
    }
    s += gen() % 10 != 0 ? "] word\n" : glue[gen() % (sizeof glue / sizeof glue[0])];
  }
  if (gen() % 5 == 0)
    s.resize(gen() % (s.size() + 1)); // cut anywhere
  return s;
}

// Where a read stops short of a record, the reader names the line and its
// text: the line is the one of the character where scanf stopped (of the
// last one that is not white space, where the text ended), and the text
// runs from where the record began (or that line's start) to the line's
// end, without the white space around it. A record without its bracket
// counts as read, as scanf counts its five values: the text that stops
// after it begins with it.
void expect_stop_named(record_reader_t *reader, const std::string &text, long at, long start,
                       long start_before) {
  auto space = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
  size_t k = static_cast<size_t>(at);
  // A line end that ends a "nan" or "inf" spelled short is the character
  // that did not match, and scanf took it: the text stopped on its line.
  // (In a record, white space a number may have before it follows a comma
  // or a bracket, never a letter.)
  if (k >= 2 && static_cast<long>(k) - 1 > start && text[k - 1] == '\n' &&
      std::isalpha(static_cast<unsigned char>(text[k - 2])))
    k--;
  if (k == text.size())
    while (k > 0 && space(text[k - 1]))
      k--;
  int line =
      1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(k), '\n'));
  size_t line_start = k == 0 ? 0 : text.rfind('\n', k - 1);
  line_start = line_start == std::string::npos || k == 0 ? 0 : line_start + 1;
  size_t line_end = std::min(text.find('\n', k), text.size());
  auto from = [&](long record_start) {
    size_t b = std::max(line_start, static_cast<size_t>(record_start));
    size_t e = line_end;
    while (b < e && space(text[b]))
      b++;
    while (e > b && space(text[e - 1]))
      e--;
    return text.substr(b, e - b);
  };
  std::string got;
  ASSERT_EQ(reader_stop_line(reader, false, &got), line) << "text: " << text;
  std::string expect = from(start);
  if (reader->read_as_record)
    expect = from(start_before);
  if (expect.size() < reader_kept_max)
    EXPECT_EQ(got, expect) << "text: " << text;
  else
    EXPECT_TRUE(got.size() >= reader_kept_max && expect.starts_with(got)) << "text: " << text;
}

// Both read the same text record after record until one stops; they must
// return the same counts and values and stop at the same character.
void compare(const std::string &text) {
  std::vector<char> a(text.begin(), text.end()), b(text.begin(), text.end());
  FILE *fa = fmemopen(a.empty() ? nullptr : a.data(), a.size(), "r");
  FILE *fb = fmemopen(b.empty() ? nullptr : b.data(), b.size(), "r");
  if (a.empty()) { // fmemopen needs a buffer
    fa = fmemopen(const_cast<char *>(""), 0, "r");
    fb = fmemopen(const_cast<char *>(""), 0, "r");
  }
  ASSERT_TRUE(fa && fb);
  static record_reader_t reader;
  reader_init(&reader, fb);
  long start = 0, start_before = 0;
  for (;;) {
    double expect[5], got[5];
    start_before = start;
    start = ftell(fa);
    int n_expect = fscanf(fa, "[%lf,%lf,%lf,%lf,%lf]%*s\n", &expect[0], &expect[1], &expect[2],
                          &expect[3], &expect[4]);
    int n_got = read_record(&reader, got);
    long at_expect = ftell(fa);
    long at_got = ftell(fb) - static_cast<long>(reader.len - reader.pos);
    ASSERT_EQ(n_got, n_expect) << "text: " << text;
    ASSERT_EQ(at_got, at_expect) << "text: " << text;
    for (int k = 0; k < n_expect; k++)
      ASSERT_EQ(std::memcmp(&got[k], &expect[k], sizeof(double)), 0)
          << "value " << k << " " << got[k] << " " << expect[k] << " text: " << text;
    if (n_expect < 5) {
      if (n_expect != EOF)
        expect_stop_named(&reader, text, at_expect, start, start_before);
      break;
    }
  }
  fclose(fa);
  fclose(fb);
}

TEST(RecordReader, SameAsScanf) {
  const char *const fixed[] = {"", "[1,2,3,4,5]", "[1,2,3,4,5] w\n[6,7,8,9,10] v", "[1 ,2,3,4,5] w",
                               "  [1,2,3,4,5] w", "[1,2,3,4,5]\n\n", "[ 1,\t2,\n3, 4,5] w",
                               "[1e,1e+,0x1p3,inf,nan] w", "[", "[1,",
                               // Carriage return, vertical tab and form feed are white
                               // space: a record without its word swallows the next one.
                               "[1,2,3,4,5]\r\n[6,7,8,9,10]\r\n[1,2,3,4,5] w\r\n",
                               "[1,2,3,4,5]\v[6,7,8,9,10]\f[1,2,3,4,5]\v\fw\r",
                               // A line end before a number that is not there, and
                               // one that ends "na" or "inf" cut short.
                               "[1,2,\n[3,4,5] w", "[1,2,na\n3,4,5] w", "[1,2,inf,infi\n"};
  for (const char *t : fixed)
    compare(t);
  std::mt19937_64 gen(5);
  for (int i = 0; i < 20000; i++)
    compare(random_text(gen));
}

// Records longer than the reader's block: the look-ahead is given back
// across a refill.
TEST(RecordReader, AcrossBlocks) {
  std::string text;
  for (int i = 0; i < 4000; i++)
    text += "[0.001,0.002,-12345.678901234567,1e-7,0x1.8p3] record-" + std::to_string(i) + "\n";
  text += std::string(70000, 'w') + " [1,2,3,4,5]";
  compare(text);
  // A record that does not match, read across the end of a block: the
  // part before it is kept for the text that names it.
  for (size_t before = 1; before < 48; before++) {
    std::string fill = "[1,2,3,4,5] ";
    fill += std::string(65536 - fill.size() - before, 'w') + "\n";
    compare(fill + "[0.001,0.002,-12345.678901234567,1e-7 0x1.8p3] cut\n[1,2,3,4,5] w\n");
  }
}

// The header's lines against fscanf with their formats: the same
// verdicts, bounds and stopping places.
TEST(RecordReader, HeaderSameAsScanf) {
  const char *const pieces[] = {
      "Lower", "bound", ":",   " ",    "\n", "\t", "bound:", ":5", "5",  "-1e3", "x",
      "0x1p3", "nan",   " : ", "\r\n", "::", ": ", "[",      "1e", "\v", "-",    ".5"};
  std::mt19937_64 gen(7);
  for (int i = 0; i < 20000; i++) {
    std::string text;
    for (int n = static_cast<int>(gen() % 14); n > 0; n--)
      text += pieces[gen() % (sizeof pieces / sizeof pieces[0])];
    if (i == 0)
      text = "Lower bound : -90\nUpper bound : 90\nramp\n[0";
    std::vector<char> a(text.begin(), text.end()), b(text.begin(), text.end());
    FILE *fa = fmemopen(a.empty() ? const_cast<char *>("") : a.data(), a.size(), "r");
    FILE *fb = fmemopen(b.empty() ? const_cast<char *>("") : b.data(), b.size(), "r");
    ASSERT_TRUE(fa && fb);
    static record_reader_t reader;
    reader_init(&reader, fb);
    auto same_place = [&] {
      ASSERT_EQ(ftell(fb) - static_cast<long>(reader.len - reader.pos), ftell(fa))
          << "text: " << text;
    };
    bool more = true;
    for (int bound = 0; bound < 2 && more; bound++) {
      double expect = 0, got = 0;
      bool matched = fscanf(fa, "%*s%*s : %lf\n", &expect) == 1;
      more = read_bound_line(&reader, &got);
      ASSERT_EQ(more, matched) << "text: " << text;
      same_place();
      if (matched) {
        ASSERT_EQ(std::memcmp(&got, &expect, sizeof got), 0) << "text: " << text;
      }
    }
    if (more) {
      int consumed = -1;
      bool matched = fscanf(fa, "%*s%n\n", &consumed) >= 0 && consumed >= 0;
      ASSERT_EQ(skip_word_line(&reader), matched) << "text: " << text;
      same_place();
    }
    fclose(fa);
    fclose(fb);
  }
}

} // namespace
