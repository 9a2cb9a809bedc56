// Numeric helpers of the closest-set search: exact integer divisions and
// inverses, conversions of double bounds to integers, and the widening of a
// double bound by its rounding error, which keeps the search's enumeration
// complete.
#ifndef TRAVOK_CLOSEST_NUMERIC_H
#define TRAVOK_CLOSEST_NUMERIC_H

#include "accu_internal.h"
#include "closest/bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace travok::closest {

// A 16-bit field's values.
constexpr int64_t field_lo = -32768, field_hi = 32767;
// One step of c: the start value moves by 2^32 units.
constexpr double two32 = 0x1p32;

// 2^k for 0 <= k <= 62, exact.
inline double pow2(int k) {
  return static_cast<double>(INT64_C(1) << k);
}

inline i128 floor_div(i128 x, i128 y) { // y > 0
  i128 q = x / y;
  return (x % y != 0 && x < 0) ? q - 1 : q;
}
inline i128 ceil_div(i128 x, i128 y) { // y > 0
  i128 q = x / y;
  return (x % y != 0 && x > 0) ? q + 1 : q;
}
inline i128 abs128(i128 x) {
  return x < 0 ? -x : x;
}
// x^-1 modulo m = 2^k (k <= 63), for odd x: Newton's iteration doubles the
// correct low bits each time (x is its own inverse modulo 8).
inline i128 inverse_mod(i128 x, i128 m) {
  uint64_t ux = static_cast<uint64_t>(x), inv = ux;
  for (int i = 0; i < 5; i++)
    inv *= 2 - ux * inv;
  return static_cast<i128>(inv & (static_cast<uint64_t>(m) - 1));
}

// Long double to integer conversions go through double: x86's direct
// conversion of a double switches the rounding mode and stalls, the
// double one is a single instruction. Where |x| < 2^53 the double is within
// half an ulp of x, so floor and ceil move by at most one; every bound is
// widened by more than that, and beyond 2^53 every bound is cut to a 16- or
// 32-bit box anyway.
inline int64_t floor_d(double d) { // |d| < 2^62
  int64_t t = static_cast<int64_t>(d);
  return static_cast<double>(t) > d ? t - 1 : t;
}
inline int64_t ceil_d(double d) { // |d| < 2^62
  int64_t t = static_cast<int64_t>(d);
  return static_cast<double>(t) < d ? t + 1 : t;
}

// A double rounded to an integer within [lo, hi]; a NaN counts as lo.
inline int64_t clamp_round(double x, int64_t lo, int64_t hi) {
  if (!(x >= static_cast<double>(lo)))
    return lo;
  if (x >= static_cast<double>(hi))
    return hi;
  return std::clamp(floor_d(static_cast<double>(x) + 0.5), lo, hi);
}
// The least integer not below x (or next to it), within [lo, hi].
inline int64_t clamp_ceil(double x, int64_t lo, int64_t hi) {
  if (!(x >= static_cast<double>(lo)))
    return lo;
  if (x >= static_cast<double>(hi))
    return hi;
  return std::clamp(ceil_d(static_cast<double>(x)), lo, hi);
}

// Integer bounds from double ones, within one of floor and ceil and
// kept within +-2^62 (beyond every coordinate the search takes): the
// callers widen by more.
constexpr int64_t far = INT64_C(1) << 62;
inline int64_t floor_ld(double x) {
  if (!(x > -0x1p62))
    return -far;
  return x >= 0x1p62 ? far : floor_d(static_cast<double>(x));
}
inline int64_t ceil_ld(double x) {
  if (!(x > -0x1p62))
    return -far;
  return x >= 0x1p62 ? far : ceil_d(static_cast<double>(x));
}

struct range_t {
  int64_t lo, hi; // lo > hi: empty
};
inline range_t intersect(range_t x, range_t y) {
  return {std::max(x.lo, y.lo), std::min(x.hi, y.hi)};
}
// The x with |c + v x| <= U, widened, given w = 1/v (v != 0, rounded);
// mag: the magnitude of the terms that make c.
inline range_t slab_w(double c, double w, double U, double mag) {
  double lo = (-U - c) * w, hi = (U - c) * w;
  if (lo > hi)
    std::swap(lo, hi);
  double err =
      bound_slack * ((mag + std::fabs(c) + U) * std::fabs(w) + std::fabs(lo) + std::fabs(hi));
  return {ceil_ld(lo - err), floor_ld(hi + err)};
}
// Whether |c| <= U may hold, widened.
inline bool within(double c, double U, double mag) {
  return std::fabs(c) <= U + bound_slack * (mag + std::fabs(c) + U);
}

} // namespace travok::closest

#endif
