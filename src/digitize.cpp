// Polynomial digitizing: accu_poly() and the fixed-point parameter set of
// every fragment, with the end value the reduced set really reaches.
#include "accu_internal.h"
#include "closest/closest.h"
#include "diag.h"

#include <cstdint>

namespace travok {

namespace {

constexpr double two63 = 9223372036854775808.0;

// A step coefficient in fixed point. One outside the 64-bit span (or not a
// number) is a slope or curvature the generator cannot produce.
bool step_to_fixed(double x, int64_t *out) {
  if (!(x >= -two63 && x < two63))
    return false;
  *out = static_cast<int64_t>(x);
  return true;
}

// A fragment value in signed fixed point. The range tests keep it within
// [-range, range]; exactly +range maps to 2^63, one unit beyond the span, and
// is taken as the largest value the generator can reach.
int64_t value_to_fixed(double x) {
  if (x >= two63)
    return INT64_MAX;
  if (!(x >= -two63))
    return INT64_MIN; // not reached: values below -range are refused
  return static_cast<int64_t>(x);
}

// The same in unsigned fixed point: exactly range maps to 2^64.
uint64_t value_to_ufixed(double x) {
  if (x >= scale) // 2^64
    return UINT64_MAX;
  if (!(x > -1.0))
    return 0; // not reached: negative values are refused
  return static_cast<uint64_t>(x);
}

// Second difference per step 2*A*h^2 and change over the first step
// A*h^2 + B*h, in the fragment's local coefficients, left to right.
double second_difference(const accu_poly_t *poly) {
  return ((poly->A + poly->A) * poly->step_sec) * poly->step_sec;
}
double first_increment(const accu_poly_t *poly) {
  return (poly->A * poly->step_sec) * poly->step_sec + poly->B * poly->step_sec;
}

// Reduces ad and bd into the fragment's fields, and reports their shifts
// where asked. A shift beyond the generator's 48 (a rounding carry to 2^63)
// refuses the polynomial.
bool reduce_coefficients(accu_poly_t *poly, accu_prec_type_e prec, int64_t ad, int64_t bd,
                         int64_t *add, int64_t *bdd, first_shifts_t *first) {
  *add = _cut_precision16(ad, &poly->a, &poly->shift_a, prec);
  *bdd = _cut_precision16(bd, &poly->b, &poly->shift_b, prec);
  if (first != nullptr)
    *first = first_shifts_t{poly->shift_a, poly->shift_b};
  return poly->shift_a <= ACCU_MAX_SHIFT && poly->shift_b <= ACCU_MAX_SHIFT;
}

// A step coefficient the generator cannot take: the second difference `af`
// when `a_fails`, else the first increment `bf`, per step in the
// polynomial's unit, at the fragment's start.
accu_ret_e refuse_coefficient(accu_refusal_t *why, const accu_poly_t *poly, bool a_fails, double af,
                              double bf) {
  _refuse(why, ACCU_REFUSAL_COEFFICIENT, poly->t0, a_fails ? af : bf);
  return ACCU_RET_INVALID_POLY_RANGE_HIGH;
}

// The same for the coefficients the correction made, in accumulator units.
accu_ret_e refuse_corrected(accu_refusal_t *why, const accu_poly_t *poly, double rangef) {
  bool a_fails = poly->shift_a > ACCU_MAX_SHIFT;
  double unit = rangef / scale;
  return refuse_coefficient(why, poly, a_fails, static_cast<double>(poly->acd) * unit,
                            static_cast<double>(poly->bcd) * unit);
}

// "<n1>=%016lX,<n2>=%016lX\n"
template <size_t N1, size_t N2>
void hex_pair_line(const char (&n1)[N1], int64_t v1, const char (&n2)[N2], int64_t v2) {
  diag_line(n1, hex64_t{v1}, n2, hex64_t{v2}, "\n");
}

// Confirms that the stored 16-bit fields stand for the reduced values. Only
// a line depends on it.
void check_fields(const accu_poly_t *poly, int64_t add, int64_t bdd) {
  int64_t addfg = _convert_fg(poly->a, poly->shift_a);
  int64_t bddfg = _convert_fg(poly->b, poly->shift_b);
  if (addfg != add)
    hex_pair_line("addfg=", addfg, ",add=", add);
  if (bddfg != bdd)
    hex_pair_line("bddfg=", bddfg, ",bdd=", bdd);
}

} // namespace

int64_t poly_d(int64_t a, int64_t b, int64_t c, int n) {
  // c + (n/2) * (n*a + 2*b - a), modulo 2^64 like the generator's register.
  uint64_t ua = static_cast<uint64_t>(a);
  uint64_t ub = static_cast<uint64_t>(b);
  uint64_t un = static_cast<uint64_t>(static_cast<int64_t>(n));
  uint64_t half = static_cast<uint64_t>(static_cast<int64_t>(n / 2));
  uint64_t inner = un * ua + 2 * ub - ua;
  return static_cast<int64_t>(static_cast<uint64_t>(c) + half * inner);
}

uint64_t poly_ud(int64_t a, int64_t b, uint64_t c, int n) {
  return static_cast<uint64_t>(poly_d(a, b, static_cast<int64_t>(c), n));
}

accu_ret_e _digitize_signed(const accu_data_t *accu, accu_poly_t *poly, accu_refusal_t *why,
                            first_shifts_t *first) {
  int N = accu_step[poly->stepnumber];
  double af = second_difference(poly);
  double bf = first_increment(poly);
  double cf = poly->C;
  // Signed: the 64-bit span covers [-range, +range).
  double rangef = accu->range + accu->range;

  int64_t ad, bd;
  if (!step_to_fixed(scale * (af / rangef), &ad) || !step_to_fixed(scale * (bf / rangef), &bd))
    return refuse_coefficient(why, poly, !step_to_fixed(scale * (af / rangef), &ad), af, bf);
  int64_t cd = value_to_fixed(scale * (cf / rangef));

  bool lines = !diag_off();
  if (lines)
    diag_line("scaled: ad=", hex64_t{ad}, ",bd=", hex64_t{bd}, ",cd=", hex64_t{cd}, "\n");

  poly->value1d = value_to_fixed(scale * (poly->value1 / rangef));

  int64_t add, bdd;
  if (!reduce_coefficients(poly, accu->prec, ad, bd, &add, &bdd, first))
    return refuse_coefficient(why, poly, poly->shift_a > ACCU_MAX_SHIFT, af, bf);

  // The start value that `c` stands for: the lower half is dropped, never
  // rounded, so it moves down by less than 2^32 units.
  int64_t cdd = static_cast<int64_t>(static_cast<uint64_t>(cd) & upper_half);
  poly->c = static_cast<int32_t>(cdd >> 32);

  poly->valuedd = poly_d(add, bdd, cdd, N);
  poly->deviation1dd = static_cast<int64_t>(static_cast<uint64_t>(poly->value1d) -
                                            static_cast<uint64_t>(poly->valuedd));
  if (lines) {
    hex_pair_line("add=", add, ",bdd=", bdd);
    check_fields(poly, add, bdd);
    hex_pair_line("value1d=", poly->value1d, ",valuedd=", poly->valuedd);
  }

  poly->valuedf = (static_cast<double>(poly->value1d) * rangef) / scale;
  poly->valueddf = (static_cast<double>(poly->valuedd) * rangef) / scale;

  if (accu->corr == ACCU_CORR_AANDB) {
    accu_ret_e rc = _correct_signed(poly, accu->prec, N, add, bdd, cdd, rangef);
    if (rc != ACCU_RET_OK)
      return refuse_corrected(why, poly, rangef);
  }
  poly->deviationf = poly->value1 - poly->valueddf;
  // Between its ends the generator's accumulator must not leave its span:
  // it would wrap around to the other end of the range. The closest-set
  // choice tests the set it writes instead.
  if (accu->choice == ACCU_CHOICE_MINIMAX)
    return ACCU_RET_OK;
  return _span_exit(poly, ACCU_SIGNED, why, rangef);
}

accu_ret_e _digitize_unsigned(const accu_data_t *accu, accu_poly_t *poly, accu_refusal_t *why,
                              first_shifts_t *first) {
  int N = accu_step[poly->stepnumber];
  double af = second_difference(poly);
  double bf = first_increment(poly);
  double cf = poly->C;
  // Unsigned: the 64-bit span covers [0, range), units half as large.
  double rangef = accu->range;

  // The step coefficients can be negative in either mode.
  int64_t ad, bd;
  if (!step_to_fixed(scale * (af / rangef), &ad) || !step_to_fixed(scale * (bf / rangef), &bd))
    return refuse_coefficient(why, poly, !step_to_fixed(scale * (af / rangef), &ad), af, bf);
  uint64_t ucd = value_to_ufixed(scale * (cf / rangef));
  poly->uvalue1d = value_to_ufixed(scale * (poly->value1 / rangef));

  int64_t add, bdd;
  if (!reduce_coefficients(poly, accu->prec, ad, bd, &add, &bdd, first))
    return refuse_coefficient(why, poly, poly->shift_a > ACCU_MAX_SHIFT, af, bf);

  uint64_t ucdd = ucd & upper_half;
  poly->c = static_cast<int32_t>(static_cast<uint32_t>(ucdd >> 32));

  poly->uvaluedd = poly_ud(add, bdd, ucdd, N);
  if (!diag_off()) {
    hex_pair_line("add=", add, ",ad=", ad);
    hex_pair_line("bdd=", bdd, ",bd=", bd);
    hex_pair_line("cdd=", static_cast<int64_t>(ucdd), ",cd=", static_cast<int64_t>(ucd));
    check_fields(poly, add, bdd);
    hex_pair_line("value1d=", static_cast<int64_t>(poly->uvalue1d),
                  ",valuedd=", static_cast<int64_t>(poly->uvaluedd));
  }
  poly->deviation1dd = static_cast<int64_t>(poly->uvalue1d - poly->uvaluedd);

  // Here the unit is formed first, then multiplied.
  poly->valuedf = (rangef / scale) * static_cast<double>(poly->uvalue1d);
  poly->valueddf = (rangef / scale) * static_cast<double>(poly->uvaluedd);

  if (accu->corr == ACCU_CORR_AANDB) {
    accu_ret_e rc = _correct_unsigned(poly, accu->prec, N, add, bdd, ucdd, rangef);
    if (rc != ACCU_RET_OK)
      return refuse_corrected(why, poly, rangef);
  }
  poly->deviationf = poly->value1 - poly->valueddf;
  if (accu->choice == ACCU_CHOICE_MINIMAX)
    return ACCU_RET_OK;
  return _span_exit(poly, ACCU_UNSIGNED, why, rangef);
}

namespace {

// A refusal that concerns no single fragment.
accu_ret_e refuse_whole(accu_data_t *accu, accu_ret_e rc, accu_refusal_e reason) {
  _refuse(&accu->refusal, reason, 0.0, 0.0);
  return rc;
}

} // namespace

accu_ret_e _digitize_fragments(accu_data_t *accu, first_shifts_t *first) {
  for (int i = 0; i < accu->poly_no; i++) {
    accu_poly_t *poly = &accu->poly[i];
    accu_ret_e rc;
    if (accu->sign_type == ACCU_SIGNED)
      rc = _digitize_signed(accu, poly, &accu->refusal, &first[i]);
    else if (accu->sign_type == ACCU_UNSIGNED)
      rc = _digitize_unsigned(accu, poly, &accu->refusal, &first[i]);
    else
      return refuse_whole(accu, ACCU_RET_INVALID_SIGN, ACCU_REFUSAL_SIGN);
    if (rc != ACCU_RET_OK) {
      accu->refusal.fragment = i;
      return rc;
    }
  }
  return ACCU_RET_OK;
}

namespace {

accu_ret_e digitize_polynomial(accu_data_t *accu, double t_min, double t_max, double A, double B,
                               double C, accu_poly_t **ret_poly, int *ret_poly_no) {
  if (!_is_ready(accu))
    return refuse_whole(accu, ACCU_RET_INVALID_ACCU, ACCU_REFUSAL_NOT_READY);
  accu->A = A;
  accu->B = B;
  accu->C = C;
  accu->t_min = t_min;
  accu->t_max = t_max;
  accu->poly_no = 0;

  int msec = 0;
  accu_ret_e rc = _sec2msec(t_min, t_max, &msec);
  if (rc != ACCU_RET_OK)
    return refuse_whole(accu, rc, ACCU_REFUSAL_INTERVAL);
  int frc = _msec2polyfracs(msec, accu->maxstep, accu->minstep, accu->poly, &accu->poly_no);
  if (frc != ACCU_RET_OK)
    return refuse_whole(accu, static_cast<accu_ret_e>(frc),
                        frc == ACCU_RET_INVALID_POLYNO ? ACCU_REFUSAL_FRAGMENTS
                                                       : ACCU_REFUSAL_STEP_TAG);
  frc = _poly_values(accu);
  if (frc != ACCU_RET_OK)
    return static_cast<accu_ret_e>(frc);

  // The first shifts of every fragment, where the closest sets' grid starts.
  first_shifts_t first[ACCU_MAX_POLYS];
  rc = _digitize_fragments(accu, first);
  if (rc != ACCU_RET_OK)
    return rc;
  if (accu->choice == ACCU_CHOICE_MINIMAX) {
    rc = _choose_closest(accu, first);
    if (rc != ACCU_RET_OK)
      return rc;
  }
  *ret_poly = &accu->poly[0];
  *ret_poly_no = accu->poly_no;
  return ACCU_RET_OK;
}

} // namespace
} // namespace travok

accu_ret_e accu_poly(accu_data_t *accu, double t_min, double t_max, double A, double B, double C,
                     accu_poly_t **ret_poly, int *ret_poly_no) {
  if (accu == nullptr)
    return ACCU_RET_NULL_ACCU;
  // The verdict of this call: accepted, until a test refuses.
  accu->refusal = accu_refusal_t{ACCU_REFUSAL_NONE, ACCU_RET_OK, -1, 0.0, 0.0};
  accu_ret_e rc = travok::digitize_polynomial(accu, t_min, t_max, A, B, C, ret_poly, ret_poly_no);
  accu->refusal.code = rc;
  travok::diag_release();
  return rc;
}
