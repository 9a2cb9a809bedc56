// The closest parameter sets of a polynomial's fragments
// (ACCU_CHOICE_MINIMAX): each fragment's set chosen by the search of
// fragment.cpp, from the last fragment to the first, so that each end can
// aim at the start of the fragment after it; then the fragment's fields.
#include "closest/closest.h"

namespace travok {

namespace {

// The chosen set into the fragment: the parameter set in its reduced form,
// the corrected fields as the default correction fills them, and the
// figures over every step in the fields the other settings leave unwritten.
void write_choice(const accu_data_t *accu, accu_poly_t *poly, const closest_result_t &r) {
  int N = accu_step[poly->stepnumber];
  // an exact value of the grid: its reduction is exact and normalised
  poly->acd = r.a;
  poly->acdd = _cut_precision16(r.a, &poly->a, &poly->shift_a, ACCU_PREC_ROUND);
  poly->bcd = r.b;
  poly->bcdd = _cut_precision16(r.b, &poly->b, &poly->shift_b, ACCU_PREC_ROUND);
  poly->c = r.c;
  uint64_t start = static_cast<uint64_t>(static_cast<uint32_t>(r.c)) << 32;
  if (accu->sign_type == ACCU_SIGNED)
    _corrected_end_signed(poly, N, static_cast<int64_t>(start), accu->range + accu->range);
  else
    _corrected_end_unsigned(poly, N, start, accu->range);
  poly->valuecd = r.dev_max;
  poly->uvaluecd = static_cast<uint64_t>(r.dev_min);
  poly->valuecdf = r.dev_abs;
}

} // namespace

closest_input_t _closest_input(const accu_data_t *accu, int fragment, first_shifts_t first,
                               int32_t c_next) {
  const accu_poly_t *poly = &accu->poly[fragment];
  closest_input_t in;
  in.A = accu->A;
  in.B = accu->B;
  in.C = accu->C;
  in.K = _first_step(poly);
  in.N = accu_step[poly->stepnumber];
  in.freq = poly->frequency;
  in.range = accu->range;
  in.sign = accu->sign_type;
  in.La = first.a;
  in.Lb = first.b;
  in.a_def = _convert_fg(poly->a, poly->shift_a);
  in.b_def = _convert_fg(poly->b, poly->shift_b);
  in.c_def = poly->c;
  in.aim_exact = fragment == accu->poly_no - 1;
  in.c_next = c_next;
  return in;
}

accu_ret_e _choose_closest(accu_data_t *accu, const first_shifts_t *first) {
  int32_t c_next = 0;
  closest_chain_t chain;
  for (int i = accu->poly_no - 1; i >= 0; i--) {
    accu_poly_t *poly = &accu->poly[i];
    closest_input_t in = _closest_input(accu, i, first[i], c_next);
    closest_result_t r;
    accu_ret_e rc = _choose_closest_fragment(&in, &r, 0, &chain);
    if (rc != ACCU_RET_OK) {
      double t = poly->t0 + static_cast<double>(r.beyond_step) * poly->step_sec;
      _refuse(&accu->refusal, ACCU_REFUSAL_CURVE_BEYOND, t, r.beyond_value);
      accu->refusal.fragment = i;
      return rc;
    }
    write_choice(accu, poly, r);
    c_next = r.c;
  }
  return ACCU_RET_OK;
}

} // namespace travok
