// 16-bit coefficient reduction.
//
// The generator takes each step coefficient as a 16-bit two's-complement
// field m with a left shift s, standing for m sign-extended to 64 bits and
// shifted left by s (0 <= s <= 48). The reduction keeps the 16 most
// significant bits of a 64-bit value: the field's top bit is the value's
// sign, the next one the highest bit that differs from the sign. Above a
// shift of 0 the field is therefore normalised (0x4000..0x7FFF positive,
// 0x8000..0xBFFF negative).
#include "accu_internal.h"

#include <bit>

namespace travok {

const uint64_t eins64 = 1;
const uint64_t null64 = 0;

// Bits pos .. pos-15 of `in`, bit pos landing in bit 15. Defined for
// 15 <= pos <= 64; bit 64 of a 64-bit pattern reads as 0, which is what the
// one carry to 2^63 needs.
uint16_t _bit16cpy64(int64_t in, int pos) {
  return static_cast<uint16_t>(static_cast<uint64_t>(in) >> (pos - 15));
}

int64_t _convert_fg(int16_t fg, int shift) {
  // A shift the register cannot apply (only from fields a caller wrote
  // himself) stands for no value.
  if (shift < 0 || shift > 63)
    return 0;
  // Sign-extend, then shift in unsigned arithmetic: the shift of a negative
  // field must wrap like the generator's 64-bit register, not overflow.
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(fg)) << shift);
}

namespace {

// The field's weight L = i - 15 and the value with bits L-1 .. 0 cleared:
// the largest multiple of 2^L not above the value, for either sign.
uint64_t floor_to_window(int64_t i64, int i) {
  int zeropos = i - 16;
  return static_cast<uint64_t>(i64) & (~null64 << (zeropos + 1));
}

void store(int16_t *pi16, int *pshift, uint16_t field, int shift) {
  *pi16 = static_cast<int16_t>(field);
  *pshift = shift;
}

// Position of the window's top: the smallest w >= 15 with -2^w <= v < 2^w.
int window_top(int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  // Bits that differ from the sign become ones; the highest is the top's
  // neighbour. The sign bit itself is never examined.
  uint64_t differs = v < 0 ? ~u : u;
  int len = 64 - std::countl_zero(differs);
  return len < 15 ? 15 : len;
}

} // namespace

int64_t _round_down_pos(int64_t i64, int i, int16_t *pi16, int *pshift) {
  store(pi16, pshift, _bit16cpy64(i64, i), i - 15);
  return static_cast<int64_t>(floor_to_window(i64, i));
}

int64_t _round_down_neg(int64_t i64, int i, int16_t *pi16, int *pshift) {
  // Clearing the dropped bits of a negative value moves it toward minus
  // infinity, which is the same computation as for a positive one.
  return _round_down_pos(i64, i, pi16, pshift);
}

int64_t _round_up_pos(int64_t i64, int i, int16_t *pi16, int *pshift) {
  int L = i - 15;
  uint64_t r = floor_to_window(i64, i) + (eins64 << L);
  int64_t rs = static_cast<int64_t>(r);
  // A positive field of 0x7FFF becomes 2^i: the window moves one bit up.
  // At i = 63 that is 2^63, whose 64-bit pattern is 0x8000000000000000 and
  // whose shift of 49 the generator cannot take.
  if ((r >> i) & eins64)
    store(pi16, pshift, _bit16cpy64(rs, i + 1), L + 1);
  else
    store(pi16, pshift, _bit16cpy64(rs, i), L);
  return rs;
}

int64_t _round_up_neg(int64_t i64, int i, int16_t *pi16, int *pshift) {
  int L = i - 15;
  uint64_t r = floor_to_window(i64, i) + (eins64 << L);
  int64_t rs = static_cast<int64_t>(r);
  // A negative field of 0xBFFF becomes -2^(i-1): the window moves one bit down.
  if ((r >> (i - 1)) & eins64)
    store(pi16, pshift, _bit16cpy64(rs, i - 1), L - 1);
  else
    store(pi16, pshift, _bit16cpy64(rs, i), L);
  return rs;
}

int64_t _round_even_pos(int64_t i64, int i, int16_t *pi16, int *pshift) {
  int lastbit = i - 15;
  if ((static_cast<uint64_t>(i64) >> lastbit) & eins64)
    return _round_up_pos(i64, i, pi16, pshift);
  return _round_down_pos(i64, i, pi16, pshift);
}

int64_t _round_even_neg(int64_t i64, int i, int16_t *pi16, int *pshift) {
  int lastbit = i - 15;
  if ((static_cast<uint64_t>(i64) >> lastbit) & eins64)
    return _round_up_neg(i64, i, pi16, pshift);
  return _round_down_neg(i64, i, pi16, pshift);
}

int64_t _cut_precision16(int64_t i64, int16_t *pi16, int *pshift, accu_prec_type_e prec) {
  int i = window_top(i64);
  if (i <= 15) {
    // The value fits the field as it is.
    store(pi16, pshift, _bit16cpy64(i64, 15), 0);
    return i64;
  }
  bool neg = i64 < 0;
  uint64_t u = static_cast<uint64_t>(i64);
  switch (prec) {
  case ACCU_PREC_ZERO:
    return neg ? _round_down_neg(i64, i, pi16, pshift) : _round_down_pos(i64, i, pi16, pshift);
  case ACCU_PREC_ROUND: {
    int zeropos = i - 16;
    bool half = (u >> zeropos) & eins64;
    if (!half)
      return neg ? _round_down_neg(i64, i, pi16, pshift) : _round_down_pos(i64, i, pi16, pshift);
    bool above_half = zeropos > 0 && (u & ((eins64 << zeropos) - eins64)) != null64;
    if (above_half)
      return neg ? _round_up_neg(i64, i, pi16, pshift) : _round_up_pos(i64, i, pi16, pshift);
    return neg ? _round_even_neg(i64, i, pi16, pshift) : _round_even_pos(i64, i, pi16, pshift);
  }
  default:
    // Not a reduction type: field and shift stay as they are.
    return 0;
  }
}

} // namespace travok
