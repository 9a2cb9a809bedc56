// Fixed-width two's-complement integers of L 64-bit limbs, for the exact
// comparisons of the closest-set search.
//
// The search compares deviations |E(n) - G(n)| where E is the exact curve,
// a rational number, and G the generator's accumulator. Over one common
// denominator W every figure is an integer: W carries the odd part of the
// squared step frequency (5^12 at 1 MHz), the odd mantissa of the span
// (53 bits) and a power of two for the coefficients' smallest binary
// exponent, so a deviation times W needs about 150 bits for ordinary
// coefficients and up to about 1,300 for the tiniest doubles. Arithmetic
// wraps modulo 2^(64 L) like the generator's own register: a sum whose
// terms overflow on the way is still exact when the result fits.
#ifndef TRAVOK_CLOSEST_WIDE_H
#define TRAVOK_CLOSEST_WIDE_H

#include "accu_internal.h"

#include <cstdint>

namespace travok {

template <int L> struct wide {
  static_assert(L >= 2, "at least 128 bits");
  uint64_t w[L]; // least significant limb first

  static constexpr wide zero() {
    wide r{};
    return r;
  }
  static constexpr wide of(int64_t v) {
    wide r{};
    r.w[0] = static_cast<uint64_t>(v);
    uint64_t fill = v < 0 ? ~uint64_t{0} : 0;
    for (int i = 1; i < L; i++)
      r.w[i] = fill;
    return r;
  }
  static constexpr wide of128(i128 v) {
    wide r{};
    r.w[0] = static_cast<uint64_t>(v);
    r.w[1] = static_cast<uint64_t>(static_cast<u128>(v) >> 64);
    uint64_t fill = v < 0 ? ~uint64_t{0} : 0;
    for (int i = 2; i < L; i++)
      r.w[i] = fill;
    return r;
  }

  bool negative() const {
    return (w[L - 1] >> 63) != 0;
  }
  bool is_zero() const {
    uint64_t x = 0;
    for (int i = 0; i < L; i++)
      x |= w[i];
    return x == 0;
  }
  int sign() const {
    return negative() ? -1 : (is_zero() ? 0 : 1);
  }
};

template <int L> wide<L> operator+(const wide<L> &x, const wide<L> &y) {
  wide<L> r;
  uint64_t carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; i++) {
    uint64_t s = x.w[i] + carry;
    uint64_t c1 = s < carry;
    r.w[i] = s + y.w[i];
    carry = c1 + (r.w[i] < s);
  }
  return r;
}

template <int L> wide<L> operator-(const wide<L> &x) {
  wide<L> r;
  uint64_t carry = 1;
#pragma GCC unroll 8
  for (int i = 0; i < L; i++) {
    r.w[i] = ~x.w[i] + carry;
    carry = carry && r.w[i] == 0;
  }
  return r;
}

template <int L> wide<L> operator-(const wide<L> &x, const wide<L> &y) {
  wide<L> r;
  uint64_t borrow = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; i++) {
    uint64_t d = x.w[i] - y.w[i];
    uint64_t b1 = x.w[i] < y.w[i];
    r.w[i] = d - borrow;
    borrow = b1 + (d < borrow);
  }
  return r;
}

// x * m for an unsigned 64-bit m, modulo 2^(64 L).
template <int L> wide<L> mul_u64(const wide<L> &x, uint64_t m) {
  wide<L> r;
  uint64_t carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; i++) {
    u128 p = static_cast<u128>(x.w[i]) * m + carry;
    r.w[i] = static_cast<uint64_t>(p);
    carry = static_cast<uint64_t>(p >> 64);
  }
  return r;
}

// x * m for a signed 64-bit m: two's complement makes the unsigned product
// of the bit patterns right modulo 2^(64 L) once the multiplier's sign is
// taken out.
template <int L> wide<L> operator*(const wide<L> &x, int64_t m) {
  if (m < 0)
    return -mul_u64(x, 0 - static_cast<uint64_t>(m));
  return mul_u64(x, static_cast<uint64_t>(m));
}

template <int L> wide<L> mul128(const wide<L> &x, i128 m) {
  bool neg = m < 0;
  u128 um = neg ? 0 - static_cast<u128>(m) : static_cast<u128>(m);
  wide<L> lo = mul_u64(x, static_cast<uint64_t>(um));
  wide<L> hi = mul_u64(x, static_cast<uint64_t>(um >> 64));
  // hi shifted up by one limb
  for (int i = L - 1; i > 0; i--)
    hi.w[i] = hi.w[i - 1];
  hi.w[0] = 0;
  wide<L> r = lo + hi;
  return neg ? -r : r;
}

// x * 2^k, 0 <= k, modulo 2^(64 L).
template <int L> wide<L> shl(const wide<L> &x, int k) {
  wide<L> r = wide<L>::zero();
  int limbs = k / 64, bits = k % 64;
  for (int i = L - 1; i >= limbs; i--) {
    uint64_t v = x.w[i - limbs] << bits;
    if (bits != 0 && i - limbs - 1 >= 0)
      v |= x.w[i - limbs - 1] >> (64 - bits);
    r.w[i] = v;
  }
  return r;
}

template <int L> int compare(const wide<L> &x, const wide<L> &y) {
  bool nx = x.negative(), ny = y.negative();
  if (nx != ny)
    return nx ? -1 : 1;
  for (int i = L - 1; i >= 0; i--)
    if (x.w[i] != y.w[i])
      return x.w[i] < y.w[i] ? -1 : 1;
  return 0;
}

template <int L> bool operator<(const wide<L> &x, const wide<L> &y) {
  return compare(x, y) < 0;
}
template <int L> bool operator>(const wide<L> &x, const wide<L> &y) {
  return compare(x, y) > 0;
}
template <int L> bool operator<=(const wide<L> &x, const wide<L> &y) {
  return compare(x, y) <= 0;
}
template <int L> bool operator>=(const wide<L> &x, const wide<L> &y) {
  return compare(x, y) >= 0;
}
template <int L> bool operator==(const wide<L> &x, const wide<L> &y) {
  for (int i = 0; i < L; i++)
    if (x.w[i] != y.w[i])
      return false;
  return true;
}
template <int L> bool operator!=(const wide<L> &x, const wide<L> &y) {
  return !(x == y);
}

template <int L> wide<L> abs(const wide<L> &x) {
  return x.negative() ? -x : x;
}

// The nearest long double, or near enough: the top 128 significant bits
// rounded once more. Only estimates and bounds with a stated error use it.
template <int L> long double to_ld(const wide<L> &x) {
  bool neg = x.negative();
  wide<L> m = neg ? -x : x;
  int top = L - 1;
  while (top > 0 && m.w[top] == 0)
    top--;
  long double v = static_cast<long double>(m.w[top]);
  if (top > 0)
    v = v * 0x1p64L + static_cast<long double>(m.w[top - 1]);
  for (int i = top - 1; i > 0; i--)
    v *= 0x1p64L;
  return neg ? -v : v;
}

} // namespace travok

#endif
