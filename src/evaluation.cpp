// Fragment evaluation: exact values at both ends of every fragment, the
// fragment's local coefficients, and the tests against the interface range.
#include "accu_internal.h"
#include "diag.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace travok {

namespace {

// Neighbouring fragments share a boundary, so every inner boundary is
// evaluated twice in a row with the same result: the second line repeats the
// first, which is still the last one in the buffer, and is copied instead of
// formatted again.
struct last_poly_line_t {
  uint64_t t_bits;
  uint64_t ret_bits;
  const char *text; // where it is in the line buffer
  size_t len;
  uint64_t flushes; // the buffer's count when it was written
};
thread_local last_poly_line_t last_line;

// The line is at most 36 characters ("poly(t=" and ")=" around two %g fields
// of at most 13, and the newline), so it is copied as a fixed block, which is
// cheaper than one of the exact length.
constexpr size_t POLY_LINE_COPY = 48;

// "poly(t=%g)=%g\n", formatted. Kept out of poly_f(), so that the copy of a
// repeated line needs none of the registers the formatting saves and
// restores.
[[gnu::noinline]] void format_poly_line(char *o, double t, double ret) {
  char *e = put(o, "poly(t=");
  e = put_g_recurring(e, t);
  e = put(e, ")=");
  e = put_g(e, ret);
  e = put(e, "\n");
  diag_end(e);
  last_line = {std::bit_cast<uint64_t>(t), std::bit_cast<uint64_t>(ret), o,
               static_cast<size_t>(e - o), diag_state.flushes};
}

} // namespace

double poly_f(double A, double B, double C, double t) {
  // (B*t + C) + (A*t)*t, rounded in exactly this order: the digitized values
  // are compared bit for bit, so the order is part of the result.
  double p = B * t;
  double q = p + C;
  double r = A * t;
  double s = r * t;
  double ret = q + s;
  if (diag_off())
    return ret;

  char *o = diag_begin();
  bool still_there = last_line.text != nullptr && last_line.flushes == diag_state.flushes &&
                     last_line.text + last_line.len == o;
  if (still_there && last_line.t_bits == std::bit_cast<uint64_t>(t) &&
      last_line.ret_bits == std::bit_cast<uint64_t>(ret)) {
    // The block overlaps the line's own end: it is read whole before it is
    // written.
    uint64_t block[POLY_LINE_COPY / 8];
    std::memcpy(block, last_line.text, POLY_LINE_COPY);
    std::memcpy(o, block, POLY_LINE_COPY);
    last_line.text = o;
    diag_end(o + last_line.len);
    return ret;
  }
  format_poly_line(o, t, ret);
  return ret;
}

namespace {

// A value at an end of fragment i refused: the start's if `at_start`, else
// the end's.
int refuse(accu_data_t *accu, int i, accu_ret_e rc, accu_refusal_e reason, bool at_start) {
  const accu_poly_t &f = accu->poly[i];
  _refuse(&accu->refusal, reason, at_start ? f.t0 : f.t1, at_start ? f.value0 : f.value1);
  accu->refusal.fragment = i;
  return rc;
}

} // namespace

int _poly_values(accu_data_t *accu) {
  // Without lines, a fragment's start value is its predecessor's end value:
  // the two share their boundary time, bit for bit, and the value is a
  // function of that time alone. It has passed the tests below as that end
  // value already.
  bool shared_boundaries = diag_off();
  for (int i = 0; i < accu->poly_no; i++) {
    accu_poly_t *poly = &accu->poly[i];
    bool shared = shared_boundaries && i > 0 &&
                  std::bit_cast<uint64_t>(poly->t0) == std::bit_cast<uint64_t>(poly[-1].t1);
    if (shared)
      poly->value0 = poly[-1].value1;
    else
      poly->value0 = poly_f(accu->A, accu->B, accu->C, poly->t0);
    poly->value1 = poly_f(accu->A, accu->B, accu->C, poly->t1);
    poly->A = accu->A;
    // The same parabola in the time since the fragment's start: its slope
    // at t0 is 2*A*t0 + B (the doubling is exact).
    poly->B = ((accu->A + accu->A) * poly->t0) + accu->B;
    poly->C = poly->value0;

    // A NaN (huge coefficients whose terms overflow into opposite
    // infinities) fails no comparison below; it must not reach the
    // fixed-point conversions.
    if (std::isnan(poly->value0) || std::isnan(poly->value1))
      return refuse(accu, i, ACCU_RET_WRONG_PARAM, ACCU_REFUSAL_NOT_A_NUMBER,
                    std::isnan(poly->value0));
    if (accu->sign_type == ACCU_UNSIGNED &&
        (poly->value0 < ACCU_CMP_0_D || poly->value1 < ACCU_CMP_0_D))
      return refuse(accu, i, ACCU_RET_INVALID_POLY_RANGE_LOW, ACCU_REFUSAL_BELOW_ZERO,
                    poly->value0 < ACCU_CMP_0_D);
    if (std::fabs(poly->value0) > accu->value_max || std::fabs(poly->value1) > accu->value_max ||
        std::fabs(poly->value0) > accu->range || std::fabs(poly->value1) > accu->range)
      return refuse(accu, i, ACCU_RET_INVALID_POLY_RANGE_HIGH, ACCU_REFUSAL_BEYOND_MAX,
                    std::fabs(poly->value0) > accu->value_max ||
                        std::fabs(poly->value0) > accu->range);
  }
  return ACCU_RET_OK;
}

} // namespace travok
