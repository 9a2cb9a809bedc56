// Record reading: the reader against the C library's fscanf with the same
// format, on texts built to hit every rule of %lf, %*s and the literals.
#include "record_reader.h"

#include <gtest/gtest.h>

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
  for (;;) {
    double expect[5], got[5];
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
    if (n_expect < 5)
      break;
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
                               "[1,2,3,4,5]\v[6,7,8,9,10]\f[1,2,3,4,5]\v\fw\r"};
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
}

} // namespace
