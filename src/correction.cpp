// End-value correction of a and b.
//
// The reduced coefficients miss the exact end value by deviation1dd units.
// Changing b by db and a by da moves the end value after N steps by
// N*db + da*N*(N-1)/2; the deviation is shared between the two according to
// their (truncated) ratio, both are reduced again and the end value is
// computed anew.
#include "accu_internal.h"

namespace travok {

namespace {

// |x / y| for y > 1: the quotient truncated toward zero, then made positive.
// It cannot overflow, since |x / y| <= 2^62.
int64_t ratio(int64_t x, int64_t y) {
  // The smaller coefficient over the larger is 0 without a division.
  if (x > -y && x < y)
    return 0;
  int64_t q = x / y;
  return q < 0 ? -q : q;
}

// delta / (n + x * y), truncated toward zero, for a positive denominator.
// Ordinary ratios keep the denominator within 64 bits, where the division is
// a single instruction and a deviation smaller than it shares nothing; for
// very unequal coefficients it reaches 2^33 * 5e8 and more, and the share is
// the quotient of 128-bit integers.
int64_t share(int64_t delta, int64_t n, int64_t x, int64_t y) {
  int64_t product, d;
  if (__builtin_mul_overflow(x, y, &product) || __builtin_add_overflow(product, n, &d))
    return static_cast<int64_t>(static_cast<i128>(delta) /
                                (static_cast<i128>(n) + static_cast<i128>(x) * y));
  if (delta > -d && delta < d)
    return 0;
  // A share over the steps alone (the other coefficient's ratio is 0):
  // divisions by the step counts, which are constants, are multiplications.
  switch (d) {
  case 1000:
    return delta / 1000;
  case 2000:
    return delta / 2000;
  case 4000:
    return delta / 4000;
  case 8000:
    return delta / 8000;
  case 16000:
    return delta / 16000;
  case 32000:
    return delta / 32000;
  default:
    return delta / d;
  }
}

// N * (N - 1) / 2, the steps' pairs: exact, since N * (N - 1) is even.
int64_t pairs(int N) {
  int64_t n = N;
  return n * (n - 1) / 2;
}

// Wrapping 64-bit sum, as the generator's register adds.
int64_t wrap_add(int64_t x, int64_t y) {
  return static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y));
}

} // namespace

int64_t _delta_b(int64_t delta, int N, int64_t a, int64_t b) {
  if (b <= 1)
    return 0;
  int64_t rat = ratio(a, b);
  return share(delta, N, rat, pairs(N));
}

int64_t _delta_a(int64_t delta, int N, int64_t a, int64_t b) {
  if (a <= 1)
    return 0;
  int64_t rat = ratio(b, a);
  return share(delta, pairs(N), N, rat);
}

namespace {

// Steps 1 to 4, common to both signednesses: the shares are computed from
// the values before correction, then b and a are re-reduced in that order.
bool correct_coefficients(accu_poly_t *poly, accu_prec_type_e prec, int N, int64_t add,
                          int64_t bdd) {
  poly->bcd = wrap_add(bdd, _delta_b(poly->deviation1dd, N, add, bdd));
  poly->bcdd = _cut_precision16(poly->bcd, &poly->b, &poly->shift_b, prec);
  poly->acd = wrap_add(add, _delta_a(poly->deviation1dd, N, add, bdd));
  poly->acdd = _cut_precision16(poly->acd, &poly->a, &poly->shift_a, prec);
  return poly->shift_a <= ACCU_MAX_SHIFT && poly->shift_b <= ACCU_MAX_SHIFT;
}

} // namespace

void _corrected_end_signed(accu_poly_t *poly, int N, int64_t cdd, double rangef) {
  poly->valuecdd = poly_d(poly->acdd, poly->bcdd, cdd, N);
  poly->deviation1cd = static_cast<int64_t>(static_cast<uint64_t>(poly->value1d) -
                                            static_cast<uint64_t>(poly->valuecdd));
  poly->valuecddf = (static_cast<double>(poly->valuecdd) * rangef) / scale;
  poly->deviationcf = poly->value1 - poly->valuecddf;
}

void _corrected_end_unsigned(accu_poly_t *poly, int N, uint64_t ucdd, double rangef) {
  poly->uvaluecdd = poly_ud(poly->acdd, poly->bcdd, ucdd, N);
  poly->deviation1cd = static_cast<int64_t>(poly->uvalue1d - poly->uvaluecdd);
  // Unlike the first back-conversion, the product comes first here.
  poly->valuecddf = (static_cast<double>(poly->uvaluecdd) * rangef) / scale;
  poly->deviationcf = poly->value1 - poly->valuecddf;
}

accu_ret_e _correct_signed(accu_poly_t *poly, accu_prec_type_e prec, int N, int64_t add,
                           int64_t bdd, int64_t cdd, double rangef) {
  if (!correct_coefficients(poly, prec, N, add, bdd))
    return ACCU_RET_INVALID_POLY_RANGE_HIGH;
  _corrected_end_signed(poly, N, cdd, rangef);
  return ACCU_RET_OK;
}

accu_ret_e _correct_unsigned(accu_poly_t *poly, accu_prec_type_e prec, int N, int64_t add,
                             int64_t bdd, uint64_t ucdd, double rangef) {
  if (!correct_coefficients(poly, prec, N, add, bdd))
    return ACCU_RET_INVALID_POLY_RANGE_HIGH;
  _corrected_end_unsigned(poly, N, ucdd, rangef);
  return ACCU_RET_OK;
}

} // namespace travok
