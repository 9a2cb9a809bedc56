// 16-bit coefficient reduction: the table of known reductions in both modes,
// and its promises over many random values against an exact reference.
#include "accu_internal.h"

#include <gtest/gtest.h>

#include <random>

using namespace travok;

namespace {

struct reduction_case {
  int64_t v;
  uint16_t zero_m;
  int zero_s;
  int64_t zero_r;
  uint16_t round_m;
  int round_s;
  int64_t round_r;
};

constexpr int64_t p40 = INT64_C(1) << 40;

const reduction_case reduction_cases[] = {
    {0, 0x0000, 0, 0, 0x0000, 0, 0},
    {32767, 0x7FFF, 0, 32767, 0x7FFF, 0, 32767},
    {-32768, 0x8000, 0, -32768, 0x8000, 0, -32768},
    {-1, 0xFFFF, 0, -1, 0xFFFF, 0, -1},
    {32768, 0x4000, 1, 32768, 0x4000, 1, 32768},
    {32769, 0x4000, 1, 32768, 0x4000, 1, 32768},
    {32771, 0x4001, 1, 32770, 0x4002, 1, 32772},
    {65535, 0x7FFF, 1, 65534, 0x4000, 2, 65536},
    {0x12345678, 0x48D1, 14, 0x12344000, 0x48D1, 14, 0x12344000},
    {0x12346000, 0x48D1, 14, 0x12344000, 0x48D2, 14, 0x12348000},
    {0x1234A000, 0x48D2, 14, 0x12348000, 0x48D2, 14, 0x12348000},
    {0x10003000000, 0x4000, 26, 0x10000000000, 0x4001, 26, 0x10004000000},
    {-32769, 0xBFFF, 1, -32770, 0x8000, 0, -32768},
    {-32771, 0xBFFE, 1, -32772, 0xBFFE, 1, -32772},
    {-0x12345678, 0xB72E, 14, -0x12348000, 0xB72F, 14, -0x12344000},
    {-p40, 0x8000, 25, -p40, 0x8000, 25, -p40},
    {p40, 0x4000, 26, p40, 0x4000, 26, p40},
    {INT64_MIN, 0x8000, 48, INT64_MIN, 0x8000, 48, INT64_MIN},
    {INT64_MAX, 0x7FFF, 48, 0x7FFF000000000000, 0, 0, 0}, // rounding: see CarryTo2Pow63
};

struct reduced {
  uint16_t m;
  int s;
  int64_t r;
};

reduced reduce(int64_t v, accu_prec_type_e prec) {
  int16_t m = 0x5A5A;
  int s = -7;
  int64_t r = _cut_precision16(v, &m, &s, prec);
  return {static_cast<uint16_t>(m), s, r};
}

TEST(Reduction, KnownValuesInBothModes) {
  for (const reduction_case &c : reduction_cases) {
    SCOPED_TRACE(testing::Message() << "v=" << c.v);
    reduced z = reduce(c.v, ACCU_PREC_ZERO);
    EXPECT_EQ(z.m, c.zero_m);
    EXPECT_EQ(z.s, c.zero_s);
    EXPECT_EQ(z.r, c.zero_r);
    if (c.v == INT64_MAX)
      continue;
    reduced n = reduce(c.v, ACCU_PREC_ROUND);
    EXPECT_EQ(n.m, c.round_m);
    EXPECT_EQ(n.s, c.round_s);
    EXPECT_EQ(n.r, c.round_r);
  }
}

// Rounding a positive value of 0x7FFF800000000000 or more reaches 2^63: the
// pair is 0x4000 with shift 49, one beyond what the generator takes, and the
// returned pattern is 2^63's. The engine refuses such coefficients.
TEST(Reduction, CarryTo2Pow63) {
  for (int64_t v : {INT64_C(0x7FFF800000000000), INT64_MAX}) {
    reduced n = reduce(v, ACCU_PREC_ROUND);
    EXPECT_EQ(n.m, 0x4000);
    EXPECT_EQ(n.s, 49);
    EXPECT_EQ(static_cast<uint64_t>(n.r), UINT64_C(0x8000000000000000));
  }
  reduced below = reduce(INT64_C(0x7FFF7FFFFFFFFFFF), ACCU_PREC_ROUND);
  EXPECT_EQ(below.m, 0x7FFF);
  EXPECT_EQ(below.s, 48);
}

TEST(Reduction, ConvertSignExtendsBeforeShifting) {
  EXPECT_EQ(_convert_fg(16384, 26), p40);
  EXPECT_EQ(_convert_fg(-32768, 25), -p40);
  EXPECT_EQ(_convert_fg(-1, 0), -1);
  EXPECT_EQ(_convert_fg(-32768, 48), INT64_MIN);
  // Shifts the register cannot apply stand for nothing (and are no UB).
  EXPECT_EQ(_convert_fg(1, 64), 0);
  EXPECT_EQ(_convert_fg(1, -1), 0);
}

TEST(Reduction, OtherPrecisionLeavesFieldsOfWideValues) {
  int16_t m = 0x1234;
  int s = 9;
  EXPECT_EQ(_cut_precision16(0x12345678, &m, &s, ACCU_PREC_MAX), 0);
  EXPECT_EQ(m, 0x1234);
  EXPECT_EQ(s, 9);
  // A value that fits is copied whatever the mode.
  EXPECT_EQ(_cut_precision16(-5, &m, &s, ACCU_PREC_MIN), -5);
  EXPECT_EQ(m, -5);
  EXPECT_EQ(s, 0);
}

// ---- exact reference, computed with 128-bit integers ----

int window_top_ref(i128 v) {
  int w = 15;
  while (!(-(i128(1) << w) <= v && v < (i128(1) << w)))
    w++;
  return w;
}

i128 floor_div(i128 v, i128 d) {
  i128 q = v / d;
  if (v % d != 0 && v < 0)
    q--;
  return q;
}

// Multiple of 2^L nearest to v (ties to the even multiple), or below v.
i128 reduce_ref(i128 v, accu_prec_type_e prec) {
  int L = window_top_ref(v) - 15;
  i128 unit = i128(1) << L;
  i128 q = floor_div(v, unit);
  if (prec == ACCU_PREC_ROUND) {
    i128 rem = v - q * unit; // 0 <= rem < unit
    if (2 * rem > unit || (2 * rem == unit && (q & 1) != 0))
      q++;
  }
  return q * unit;
}

// The field and shift that stand for r with the field normalised.
void pair_ref(i128 r, uint16_t *m, int *s) {
  int L = window_top_ref(r) - 15;
  *s = L;
  *m = static_cast<uint16_t>(static_cast<int64_t>(r >> L));
}

std::vector<int64_t> random_values() {
  std::mt19937_64 gen(20261216);
  std::vector<int64_t> values;
  for (int i = 0; i < 200000; i++) {
    uint64_t bits = gen();
    int width = static_cast<int>(gen() % 64);
    int64_t v = static_cast<int64_t>(bits >> width);
    if (gen() & 1)
      v = static_cast<int64_t>(0 - static_cast<uint64_t>(v));
    switch (gen() % 4) {
    case 0: { // an exact tie: the dropped part is exactly half a unit
      int L = window_top_ref(v) - 15;
      if (L > 0)
        v = static_cast<int64_t>((static_cast<uint64_t>(v) & (~UINT64_C(0) << L)) |
                                 (UINT64_C(1) << (L - 1)));
      break;
    }
    case 1: // next to a power of two
      v = static_cast<int64_t>((UINT64_C(1) << (gen() % 63)) + (gen() % 5) - 2);
      break;
    default:
      break;
    }
    values.push_back(v);
  }
  return values;
}

TEST(Reduction, PromisesHoldOverRandomValues) {
  const std::vector<int64_t> values = random_values();
  for (accu_prec_type_e prec : {ACCU_PREC_ZERO, ACCU_PREC_ROUND}) {
    int failures = 0;
    for (int64_t v : values) {
      i128 expect = reduce_ref(v, prec);
      if (expect > INT64_MAX) // the one carry to 2^63, tested on its own
        continue;
      reduced got = reduce(v, prec);
      uint16_t em;
      int es;
      pair_ref(expect, &em, &es);
      bool ok = got.r == static_cast<int64_t>(expect) && got.m == em && got.s == es &&
                _convert_fg(static_cast<int16_t>(got.m), got.s) == got.r && got.s >= 0 &&
                got.s <= 48 && (v < 0) == (got.r < 0) && (got.r == 0) == (v == 0);
      if (got.s > 0) {
        int16_t sm = static_cast<int16_t>(got.m);
        ok = ok && (v > 0 ? sm >= 16384 : sm <= -16385);
      }
      // Reducing again, in either mode, changes nothing.
      for (accu_prec_type_e again : {ACCU_PREC_ZERO, ACCU_PREC_ROUND}) {
        reduced twice = reduce(got.r, again);
        ok = ok && twice.m == got.m && twice.s == got.s && twice.r == got.r;
      }
      if (!ok && ++failures <= 5)
        ADD_FAILURE() << "prec=" << prec << " v=" << v << " got m=" << got.m << " s=" << got.s
                      << " r=" << got.r << " expected r=" << static_cast<int64_t>(expect);
    }
    EXPECT_EQ(failures, 0);
  }
}

TEST(Reduction, BitWindowCopy) {
  EXPECT_EQ(_bit16cpy64(0x12345678, 31), 0x1234);
  EXPECT_EQ(_bit16cpy64(-1, 63), 0xFFFF);
  EXPECT_EQ(_bit16cpy64(INT64_MIN, 63), 0x8000);
  EXPECT_EQ(_bit16cpy64(0x1234, 15), 0x1234);
}

} // namespace
