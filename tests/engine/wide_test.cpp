// The closest-set search's fixed-width integers against __int128, where the
// values fit: wide<2> is exactly 128 bits and must agree with the built-in
// arithmetic modulo 2^128 on every operation; wide<3> must hold a 128-bit
// value sign-extended and give the exact result wherever it fits in
// 128 bits. The operands put carries and borrows across every limb.
#include "closest/wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using travok::i128;
using travok::u128;
using travok::wide;

constexpr i128 i128_max = static_cast<i128>(~static_cast<u128>(0) >> 1);
constexpr i128 i128_min = -i128_max - 1;
constexpr i128 two64 = static_cast<i128>(1) << 64;

// Operands at the limbs' edges: 0 and 1, a limb full of ones below and
// above its carry, the signs' edges of 64 and 128 bits, and a mixed pattern.
const i128 operands[] = {
    0,
    1,
    -1,
    static_cast<i128>(UINT64_MAX),
    two64,
    -two64,
    two64 + 1,
    two64 - 1 + two64 *INT64_MAX,
    static_cast<i128>(INT64_MAX),
    static_cast<i128>(INT64_MIN),
    i128_max,
    i128_min,
    i128_min + 1,
    static_cast<i128>((static_cast<u128>(0x0123456789ABCDEFu) << 64) | 0xFEDCBA9876543210u),
    -static_cast<i128>((static_cast<u128>(0x0123456789ABCDEFu) << 64) | 0xFEDCBA9876543210u),
};

// The low 128 bits of a wide integer.
template <int L> u128 low128(const wide<L> &x) {
  return static_cast<u128>(x.w[0]) | static_cast<u128>(x.w[1]) << 64;
}

// Whether x holds v exactly: the low limbs v's bits, every higher limb its
// sign.
template <int L> bool holds(const wide<L> &x, i128 v) {
  if (low128(x) != static_cast<u128>(v))
    return false;
  uint64_t fill = v < 0 ? UINT64_MAX : 0;
  for (int i = 2; i < L; i++)
    if (x.w[i] != fill)
      return false;
  return true;
}

TEST(Wide, SignExtensionFrom64And128Bits) {
  for (i128 v : operands) {
    SCOPED_TRACE(static_cast<double>(v));
    EXPECT_TRUE(holds(wide<2>::of128(v), v));
    EXPECT_TRUE(holds(wide<3>::of128(v), v));
    EXPECT_TRUE(holds(wide<4>::of128(v), v));
    EXPECT_EQ(wide<3>::of128(v).negative(), v < 0);
    EXPECT_EQ(wide<3>::of128(v).sign(), v < 0 ? -1 : (v > 0 ? 1 : 0));
    EXPECT_EQ(wide<3>::of128(v).is_zero(), v == 0);
  }
  for (int64_t v : {INT64_C(0), INT64_C(-1), INT64_MIN, INT64_MAX}) {
    EXPECT_TRUE(holds(wide<3>::of(v), v));
    EXPECT_TRUE(holds(wide<2>::of(v), v));
  }
}

TEST(Wide, SumDifferenceAndNegationAgreeWithInt128) {
  for (i128 x : operands)
    for (i128 y : operands) {
      SCOPED_TRACE(testing::Message() << static_cast<double>(x) << " " << static_cast<double>(y));
      wide<2> x2 = wide<2>::of128(x), y2 = wide<2>::of128(y);
      // modulo 2^128: the carries and borrows between the two limbs
      EXPECT_EQ(low128(x2 + y2), static_cast<u128>(x) + static_cast<u128>(y));
      EXPECT_EQ(low128(x2 - y2), static_cast<u128>(x) - static_cast<u128>(y));
      // exact in three limbs, where the result fits 128 bits
      wide<3> x3 = wide<3>::of128(x), y3 = wide<3>::of128(y);
      i128 r;
      if (!__builtin_add_overflow(x, y, &r)) {
        EXPECT_TRUE(holds(x3 + y3, r));
      }
      if (!__builtin_sub_overflow(x, y, &r)) {
        EXPECT_TRUE(holds(x3 - y3, r));
      }
      EXPECT_EQ(compare(x3, y3), x < y ? -1 : (x > y ? 1 : 0));
      EXPECT_EQ(x3 < y3, x < y);
      EXPECT_EQ(x3 == y3, x == y);
    }
  for (i128 x : operands) {
    SCOPED_TRACE(static_cast<double>(x));
    EXPECT_EQ(low128(-wide<2>::of128(x)), static_cast<u128>(0) - static_cast<u128>(x));
    if (x != i128_min) {
      EXPECT_TRUE(holds(-wide<3>::of128(x), -x));
      EXPECT_TRUE(holds(abs(wide<3>::of128(x)), x < 0 ? -x : x));
    }
  }
  // -(-2^127) = 2^127 needs the third limb
  wide<3> top = -wide<3>::of128(i128_min);
  EXPECT_EQ(top.w[0], 0u);
  EXPECT_EQ(top.w[1], UINT64_C(1) << 63);
  EXPECT_EQ(top.w[2], 0u);
}

TEST(Wide, ProductsTakeTheHighHalfOfEachLimbsProduct) {
  const uint64_t multipliers[] = {
      0, 1, 2, 3, UINT64_MAX, UINT64_MAX - 1, UINT64_C(1) << 63, 0x9E3779B97F4A7C15u};
  for (i128 x : operands)
    for (uint64_t m : multipliers) {
      SCOPED_TRACE(testing::Message() << static_cast<double>(x) << " * " << m);
      // modulo 2^128: each limb's product carries its high half upward
      EXPECT_EQ(low128(mul_u64(wide<2>::of128(x), m)), static_cast<u128>(x) * m);
      // a signed multiplier, exact where the product fits
      int64_t s = static_cast<int64_t>(m);
      i128 r;
      if (!__builtin_mul_overflow(x, static_cast<i128>(s), &r)) {
        EXPECT_TRUE(holds(wide<3>::of128(x) * s, r));
      }
      for (i128 y : operands)
        if (!__builtin_mul_overflow(x, y, &r)) {
          EXPECT_TRUE(holds(mul128(wide<3>::of128(x), y), r));
        }
    }
}

TEST(Wide, ShiftsAcrossLimbs) {
  for (i128 x : operands)
    for (int k : {0, 1, 31, 63, 64, 65, 100, 127}) {
      SCOPED_TRACE(testing::Message() << static_cast<double>(x) << " << " << k);
      EXPECT_EQ(low128(shl(wide<2>::of128(x), k)), static_cast<u128>(x) << k);
    }
  // into the third limb: 2^127 << 1 = 2^128
  wide<3> x = shl(wide<3>::of128(static_cast<i128>(1) << 126), 2);
  EXPECT_EQ(x.w[0], 0u);
  EXPECT_EQ(x.w[1], 0u);
  EXPECT_EQ(x.w[2], 1u);
}

// The long double of a value with at most 64 significant bits is exact.
TEST(Wide, ToLongDoubleIsExactForSixtyFourBits) {
  ASSERT_GE(std::numeric_limits<long double>::digits, 64);
  const i128 values[] = {0,
                         1,
                         -1,
                         static_cast<i128>(UINT64_MAX),
                         -static_cast<i128>(UINT64_MAX),
                         two64,
                         static_cast<i128>(UINT64_MAX) << 60,
                         i128_min};
  for (i128 v : values) {
    SCOPED_TRACE(static_cast<double>(v));
    EXPECT_EQ(to_ld(wide<3>::of128(v)), static_cast<long double>(v));
    EXPECT_EQ(to_ld(wide<2>::of128(v)), static_cast<long double>(v));
  }
}

} // namespace
