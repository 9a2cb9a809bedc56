// Fuzz harness: the 16-bit reduction _cut_precision16() of any 64-bit value,
// in both modes, against an exact reference in 128-bit arithmetic; and the
// value a field stands for (_convert_fg()) at every shift the register
// applies, against the field times a power of two in 128 bits, wrapped to
// 64 as the generator's register wraps.
//
// Input: 8 bytes, the value in little-endian order (shorter inputs are
// padded with zeros, longer ones cut); its low 16 bits are also the field.
#include "accu_internal.h"
#include "require.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace travok;

namespace {

const i128 two63 = static_cast<i128>(1) << 63;

i128 pow2(int k) {
  return static_cast<i128>(1) << k;
}

// The smallest w >= 15 with -2^w <= v < 2^w: bit w of the 16-bit field is the
// sign, so the field holds v / 2^(w-15).
int window(i128 v) {
  int w = 15;
  while (!(-pow2(w) <= v && v < pow2(w)))
    w++;
  return w;
}

// The largest multiple of d not above v (d > 0).
i128 floor_multiple(i128 v, i128 d) {
  i128 q = v / d; // truncates toward zero
  if (v % d != 0 && v < 0)
    q -= 1;
  return q * d;
}

// The multiple of d nearest to v; at a tie the one whose quotient is even.
i128 nearest_multiple(i128 v, i128 d) {
  i128 lo = floor_multiple(v, d);
  i128 r = v - lo; // 0 <= r < d
  if (2 * r < d)
    return lo;
  if (2 * r > d)
    return lo + d;
  return (lo / d) % 2 == 0 ? lo : lo + d;
}

struct reduced_t {
  int16_t field;
  int shift;
  int64_t value;
};

reduced_t reduce(int64_t v, accu_prec_type_e prec) {
  // Sentinels: every path must overwrite both.
  reduced_t r{0x2A5A, -99, 0};
  r.value = _cut_precision16(v, &r.field, &r.shift, prec);
  return r;
}

// The field and shift that stand for `exact` (a value the reduction can
// return): the shift is the window's weight, the field the quotient.
void canonical_pair(i128 exact, int16_t *field, int *shift) {
  int L = window(exact) - 15;
  i128 d = pow2(L);
  REQUIRE(exact % d == 0);
  i128 q = exact / d;
  REQUIRE(q >= -32768 && q <= 32767);
  *field = static_cast<int16_t>(q);
  *shift = L;
}

void check(int64_t v, accu_prec_type_e prec) {
  const i128 wv = v;
  const int L = window(wv) - 15;
  const i128 exact =
      prec == ACCU_PREC_ZERO ? floor_multiple(wv, pow2(L)) : nearest_multiple(wv, pow2(L));
  const reduced_t got = reduce(v, prec);

  if (exact == two63) {
    // Rounding 0x7FFF800000000000 or more: the carry reaches 2^63, which
    // 64 bits show as INT64_MIN, with the window one bit above the register.
    REQUIRE(prec == ACCU_PREC_ROUND && v >= INT64_C(0x7FFF800000000000));
    REQUIRE(static_cast<uint64_t>(got.value) == UINT64_C(0x8000000000000000));
    REQUIRE(static_cast<uint16_t>(got.field) == 0x4000);
    REQUIRE(got.shift == 49);
    return;
  }
  REQUIRE(exact >= INT64_MIN && exact <= INT64_MAX);
  REQUIRE(got.value == static_cast<int64_t>(exact));

  int16_t field;
  int shift;
  canonical_pair(exact, &field, &shift);
  REQUIRE(got.field == field && got.shift == shift);
  REQUIRE(got.shift >= 0 && got.shift <= ACCU_MAX_SHIFT);
  if (got.shift > 0) {
    // Normalised: the top two bits of the field differ.
    unsigned top = static_cast<uint16_t>(got.field) >> 14;
    REQUIRE(top == 1 || top == 2);
  }
  REQUIRE(_convert_fg(got.field, got.shift) == got.value);

  // Same sign as the input; zero only for zero.
  REQUIRE((v < 0) == (got.value < 0));
  REQUIRE((v == 0) == (got.value == 0));

  // A reduced value is its own reduction in either mode.
  for (accu_prec_type_e again : {ACCU_PREC_ZERO, ACCU_PREC_ROUND}) {
    reduced_t r2 = reduce(got.value, again);
    REQUIRE(r2.value == got.value && r2.field == got.field && r2.shift == got.shift);
  }
}

// A field shifted left by 0 to 63 stands for the field, sign-extended, times
// 2^shift modulo 2^64; a shift the register cannot apply for no value.
void check_field(int16_t field) {
  for (int shift = -1; shift <= 64; shift++) {
    int64_t got = _convert_fg(field, shift);
    if (shift < 0 || shift > 63) {
      REQUIRE(got == 0);
      continue;
    }
    i128 exact = static_cast<i128>(field) * pow2(shift);
    REQUIRE(static_cast<uint64_t>(got) == static_cast<uint64_t>(exact));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t bytes[8] = {0};
  std::memcpy(bytes, data, size < 8 ? size : 8);
  uint64_t u = 0;
  for (int k = 7; k >= 0; k--)
    u = (u << 8) | bytes[k];
  int64_t v = static_cast<int64_t>(u);
  check(v, ACCU_PREC_ZERO);
  check(v, ACCU_PREC_ROUND);
  check_field(static_cast<int16_t>(static_cast<uint16_t>(u)));
  return 0;
}
