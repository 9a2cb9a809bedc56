// Record lines: the two layouts of the seven fields.
#include "record_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// The frequency is fixed here, which is why each expected line in the table below ends in 6; a
// test that wants another one overwrites it afterwards.
accu_poly_t fragment(int16_t a, int shift_a, int16_t b, int shift_b, int32_t c, int8_t step) {
  accu_poly_t f{};
  f.a = a;
  f.shift_a = shift_a;
  f.b = b;
  f.shift_b = shift_b;
  f.c = c;
  f.stepnumber = step;
  f.frequency = ACCU_FREQ_KHZ_1000;
  return f;
}

// In hex, a and b show their 16-bit two's complement, so -2 becomes 0XFFFE, and shifts are padded
// to three characters; -100 needs four and widens the line instead of being cut.
const struct {
  accu_poly_t f;
  const char *hex;
  const char *dec;
} line_cases[] = {
    {fragment(4660, 5, -2, 12, 65536, 7), "0X1234   5 0XFFFE  12 0X00010000 7 6\n",
     "4660 5 -2 12 65536 7 6\n"},
    {fragment(-32768, -100, 0, 48, -1, 2), "0X8000 -100 0X0000  48 0XFFFFFFFF 2 6\n",
     "-32768 -100 0 48 -1 2 6\n"},
    {fragment(32767, 0, 1, 0, INT32_MIN, -1), "0X7FFF   0 0X0001   0 0X80000000 -1 6\n",
     "32767 0 1 0 -2147483648 -1 6\n"},
};

std::string out(const accu_poly_t *poly, int n, record_format_e format, int *rc) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  *rc = poly_out(stream, poly, n, format);
  // The stream must be closed before the text is read: only a flush or close brings text and size
  // up to date. The buffer is then the caller's to free.
  fclose(stream);
  std::string s(text, size);
  free(text);
  return s;
}

TEST(PolyOut, BothLayouts) {
  int rc = -5;
  for (const auto &c : line_cases) {
    EXPECT_EQ(out(&c.f, 1, RECORD_HEX, &rc), c.hex);
    EXPECT_EQ(out(&c.f, 1, RECORD_DEC, &rc), c.dec);
    EXPECT_EQ(rc, 0);
    // The layouts are those of the C library's printf.
    char buf[128];
    // A negative a or b is promoted to int in this call, so getting four digits for it depends on
    // the format narrowing it back to 16 bits.
    snprintf(buf, sizeof buf, hex_format, c.f.a, c.f.shift_a, c.f.b, c.f.shift_b, c.f.c,
             c.f.stepnumber, c.f.frequency);
    EXPECT_STREQ(buf, c.hex);
  }
}

// Fields around the widths the layouts change at, in every combination the
// generator draws, against printf.
TEST(PolyOut, FieldWidthsLikePrintf) {
  const int shifts[] = {0, 9, 10, 48, 49, 63, 99, 100, 999, -1, -9, -10, INT32_MAX, INT32_MIN};
  const int tags[] = {0, 1, 6, 7, 9, 10, 99, 127, -1, -10, -128};
  const int16_t values16[] = {0, 1, -1, 0x7FFF, -0x8000, 0x1234};
  const int32_t values32[] = {0, -1, INT32_MIN, INT32_MAX, 0x00ABCDEF};
  srand(3);
  auto pick = [](const auto &set) { return set[static_cast<size_t>(rand()) % std::size(set)]; };
  int failures = 0;
  for (int i = 0; i < 20000; i++) {
    // The order in which the picks are evaluated is unspecified, so the same seed can give
    // different fragments under another compiler.
    accu_poly_t f = fragment(pick(values16), pick(shifts), pick(values16), pick(shifts),
                             pick(values32), static_cast<int8_t>(pick(tags)));
    f.frequency = static_cast<int8_t>(pick(tags));
    for (record_format_e format : {RECORD_HEX, RECORD_DEC}) {
      char expect[256];
      snprintf(expect, sizeof expect, record_format_text(format), f.a, f.shift_a, f.b, f.shift_b,
               f.c, f.stepnumber, f.frequency);
      int rc = -5;
      std::string got = out(&f, 1, format, &rc);
      // Each mismatch is counted, but only the first five are printed.
      if (got != expect && ++failures <= 5)
        ADD_FAILURE() << got << " != " << expect;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(PolyOut, ManyFragmentsNullAndNone) {
  static accu_poly_t poly[ACCU_MAX_POLYS];
  for (int i = 0; i < ACCU_MAX_POLYS; i++)
    poly[i] = fragment(static_cast<int16_t>(i), i % 49, 0, 0, i, 7);
  int rc = 0;
  std::string text = out(poly, ACCU_MAX_POLYS, RECORD_DEC, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), ACCU_MAX_POLYS);
  // The last index is 2047, and 2047 % 49 = 38 gives its shift. The leading newline shows that the
  // record starts its own line.
  EXPECT_TRUE(text.ends_with("\n2047 38 0 0 2047 7 6\n"));
  // A null array with a positive count gives -1 and no text, while a zero or negative count
  // succeeds with no text.
  EXPECT_EQ(out(nullptr, 3, RECORD_HEX, &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out(poly, 0, RECORD_HEX, &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out(poly, -4, RECORD_HEX, &rc), "");
  EXPECT_EQ(rc, 0);
}

} // namespace
