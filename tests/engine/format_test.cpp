// Output formatting: every field helper against the C library's printf with
// the conversion it stands for, over many values; and %g's fast path taken
// for the values a conversion prints. Built twice: as it is, and with
// TRAVOK_FMT_PORTABLE (no SIMD).
#include "diag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

using namespace travok;

namespace {

std::string printf_text(const char *format, auto... args) {
  char buf[128];
  int n = snprintf(buf, sizeof buf, format, args...);
  return std::string(buf, static_cast<size_t>(n));
}

template <typename F> std::string ours(F put_field) {
  char buf[4 * FMT_FIELD_MAX];
  char *end = put_field(buf);
  return std::string(buf, static_cast<size_t>(end - buf));
}

std::vector<double> doubles() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {
      0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e-5,
      std::nextafter(1e-5, 0.0), 9.999995e-5, 0.0001, std::nextafter(0.0001, 0.0), 1e16,
      std::nextafter(1e16, 0.0), 999999.5, 999999.4999999999, 1e6, 123456.5, 0.07500000000000001,
      9.42744591281297e-08, -1.7360044598490276, 0.5, 2.5e-7,
      // the edges of the fast path
      1e-17, 1.1e-17, 1.9e-17, std::nextafter(1e-17, 0.0), 9.99999e26, std::nextafter(1e27, 0.0),
      1e27};
  std::mt19937_64 gen(7);
  for (int i = 0; i < 100000; i++) {
    uint64_t bits = gen();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    v.push_back(d);
    // Values of everyday magnitudes, and ones rounded to few digits.
    double m = std::ldexp(static_cast<double>(gen() >> 11), static_cast<int>(gen() % 120) - 100);
    v.push_back(gen() & 1 ? -m : m);
    v.push_back(std::round(m * 1e6) / 1e6);
    // Halves at the seventh significant digit, runs of nines that carry into
    // the next power of ten, and their neighbouring doubles, at every exponent.
    char text[64];
    long mant = static_cast<long>(gen() % 9000000) + 1000000;
    if (gen() & 1)
      mant = mant / 10 * 10 + 5;
    if (gen() % 4 == 0)
      mant = 9999990 + static_cast<long>(gen() % 10);
    snprintf(text, sizeof text, "%lde%d", mant, static_cast<int>(gen() % 60) - 30);
    double t = std::strtod(text, nullptr);
    v.push_back(std::nextafter(t, 0.0));
    v.push_back(std::nextafter(t, 1e300));
    v.push_back(t);
  }
  return v;
}

// Compares one %g text of d with printf's; counts a difference and reports
// the first few.
void check_g(double d, const std::string &got, int *failures) {
  std::string expect = printf_text("%g", d);
  if (got != expect && ++*failures <= 5)
    ADD_FAILURE() << std::hexfloat << d << ": " << got << " != " << expect;
}

TEST(Format, GeneralLikePrintf) {
  int failures = 0;
  for (double d : doubles())
    check_g(d, ours([&](char *p) { return put_g(p, d); }), &failures);
  EXPECT_EQ(failures, 0);
}

// Every six-digit mantissa, in fixed and in exponent form: each digit
// pattern and each count of trailing zeros.
TEST(Format, GeneralEverySixDigits) {
  int failures = 0;
  for (int n = 100000; n < 1000000; n++) {
    for (double d : {n / 1e5, n / 1e10})
      check_g(d, ours([&](char *p) { return put_g(p, d); }), &failures);
  }
  EXPECT_EQ(failures, 0);
}

// The table of recurring values gives back what formatting gives, whatever
// the order, for values that share a slot and for zero, whose bits equal an
// empty slot's.
TEST(Format, RecurringValuesLikePrintf) {
  std::vector<double> values = {0.0, -0.0, 0.032, 0.864, 1.0, 1e300, -1e-300};
  std::mt19937_64 gen(13);
  for (int i = 0; i < 2000; i++)
    values.push_back(static_cast<double>(gen() % 100000) / 1000.0);
  // A thread of its own starts with an empty table.
  int failures = 0;
  std::thread([&] {
    EXPECT_EQ(ours([&](char *p) { return put_g_recurring(p, 0.0); }), "0");
    for (int round = 0; round < 20000; round++) {
      double d = values[gen() % values.size()];
      check_g(d, ours([&](char *p) { return put_g_recurring(p, d); }), &failures);
    }
  }).join();
  EXPECT_EQ(failures, 0);
}

// The values a conversion of magnet ramps prints with %g: fragment
// boundary times (sums of fragment lengths), the curve's values there,
// interval bounds with three decimals, and deviations of a few accumulator
// units to a few microvolts.
std::vector<double> printed_values() {
  std::mt19937_64 gen(2026);
  std::uniform_real_distribution<double> level(-95.0, 95.0), unit(0.0, 1.0);
  const double steps[] = {0.032, 0.016, 0.008, 0.004, 0.002, 0.001};
  std::vector<double> v;
  for (int record = 0; record < 2000; record++) {
    double A = level(gen), B = level(gen), C = level(gen);
    int ms = 100 + static_cast<int>(gen() % 900);
    v.push_back(static_cast<double>(record * 781 % 100000) / 1000.0); // t_min, t_max
    double t = 0.0;
    for (int stage = 0, rest = ms; rest > 0; stage++) {
      int len = 32 >> stage;
      for (int k = rest / len; k > 0; k--) {
        t = t + steps[stage];
        v.push_back(t);
        v.push_back((B * t + C) + (A * t) * t);
        v.push_back((unit(gen) - 0.5) * std::ldexp(1.0, -static_cast<int>(gen() % 40)));
      }
      rest %= len;
    }
  }
  return v;
}

// The exact conversion is the rare exception: a test that fails when the
// fast path stops being taken (it would still print the same).
TEST(Format, FastPathTakenForPrintedValues) {
  std::vector<double> values = printed_values();
  size_t taken = 0;
  int failures = 0;
  for (double d : values) {
    char buf[4 * FMT_FIELD_MAX];
    char *end = put_g_fast(buf, d);
    if (end == nullptr)
      continue;
    taken++;
    check_g(d, std::string(buf, static_cast<size_t>(end - buf)), &failures);
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GE(taken, values.size() - values.size() / 1000) << taken << " of " << values.size();
}

std::vector<int64_t> integers() {
  std::vector<int64_t> v = {0,         1,         -1,        9,     10,     -10,
                            99,        100,       999,       -999,  1000,   INT32_MAX,
                            INT32_MIN, INT64_MAX, INT64_MIN, 32767, -32768, 65535};
  std::mt19937_64 gen(11);
  for (int i = 0; i < 100000; i++)
    v.push_back(static_cast<int64_t>(gen() >> (gen() % 64)) * ((gen() & 1) ? -1 : 1));
  return v;
}

TEST(Format, IntegersLikePrintf) {
  int failures = 0;
  for (int64_t x : integers()) {
    auto check = [&](const std::string &got, const std::string &expect) {
      if (got != expect && ++failures <= 5)
        ADD_FAILURE() << x << ": " << got << " != " << expect;
    };
    int32_t i32 = static_cast<int32_t>(static_cast<uint64_t>(x));
    int16_t i16 = static_cast<int16_t>(static_cast<uint64_t>(x));
    check(ours([&](char *p) { return put_dec(p, x); }), printf_text("%ld", static_cast<long>(x)));
    check(ours([&](char *p) { return put_hex64(p, x); }),
          printf_text("%016lX", static_cast<long>(x)));
    check(ours([&](char *p) { return put_dec_w3(p, i32); }), printf_text("%3d", i32));
    check(ours([&](char *p) { return put_hex(p, static_cast<uint32_t>(i32), 8); }),
          printf_text("%08X", i32));
    check(ours([&](char *p) { return put_hex(p, static_cast<uint16_t>(i16), 4); }),
          printf_text("%04hX", i16));
    check(ours([&](char *p) { return put_dec(p, i16); }), printf_text("%hd", i16));
  }
  EXPECT_EQ(failures, 0);
}

// Values whose seventh significant digit is an exact 5 with nothing behind
// it: printf rounds them to the even sixth digit. The fast path's guard
// must send them (and whatever lies within its reach of a rounding
// boundary) to the exact conversion; values just beside them it prints
// itself.
TEST(Format, FastPathGuardAtExactTies) {
  const double ties[] = {123456.5, 123457.5, -123457.5, 12345.25,  12345.75, 1234.125, 1234.375,
                         123.0625, 10.03125, 1.015625,  0.1015625, 12345650, 12345750};
  int failures = 0;
  for (double t : ties) {
    for (double v : {t, std::nextafter(t, 0.0), std::nextafter(t, 1e300)}) {
      check_g(v, ours([&](char *p) { return put_g(p, v); }), &failures);
      char buf[4 * FMT_FIELD_MAX];
      if (char *end = put_g_fast(buf, v))
        check_g(v, std::string(buf, static_cast<size_t>(end - buf)), &failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

} // namespace
