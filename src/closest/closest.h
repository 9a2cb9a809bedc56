// The closest parameter sets (ACCU_CHOICE_MINIMAX): what the rest of the
// engine sees of the search. One fragment's inputs, its result, and what a
// fragment's search hands to the one before it; the choice for a fragment
// (fragment.cpp) and for all fragments of a polynomial (polynomial.cpp).
#ifndef TRAVOK_CLOSEST_CLOSEST_H
#define TRAVOK_CLOSEST_CLOSEST_H

#include "accu_internal.h"

#include <cstdint>

namespace travok {

// One fragment as the closest-set search sees it.
struct closest_input_t {
  double A, B, C; // the record's coefficients, as accu_poly() got them
  int64_t K;      // the fragment's first step, from the interval's start
  int N;          // its steps
  int freq;       // its frequency tag
  double range;   // the interface
  accu_sign_e sign;
  int La, Lb;           // shifts of the first reductions of a and b
  int64_t a_def, b_def; // the set the correction setting writes: a and b
  int32_t c_def;        // as values, and its c field
  bool aim_exact;       // the record's last fragment: its end aims at the curve
  int32_t c_next;       // else the next fragment's chosen c field
};

struct closest_result_t {
  int64_t a, b;             // the chosen a and b, as values
  int32_t c;                // the chosen c field
  int64_t dev_max, dev_min; // greatest and least exact - generated over the
                            // steps, in units, rounded toward 0 (saturated)
  double dev_abs;           // largest |exact - generated|, in the polynomial's unit
  int64_t beyond_step;      // a refusal: the step where the curve lies farthest
  double beyond_value;      // beyond the span, and its value there, in the
                            // polynomial's unit
};

// What one fragment's search leaves for the fragment before it, the search
// running from a polynomial's last fragment to its first: the exact curve's
// terms over their common denominator, which the fragment before takes by a
// shift of its steps instead of anew from the doubles.
struct closest_chain_t {
  int limbs = 0;        // 0: empty; else the arithmetic that filled it
  int64_t K = 0;        // the first step of the fragment that filled it
  uint64_t w[5][36];    // e2, e1, e0, W, W/2
  long double Wl, Winv; // W, rounded, and its reciprocal
};

// The inputs of fragment `fragment` of the object's polynomial: the record,
// where the fragment lies on it, the first shifts its digitizing reported,
// its default set, and what its end aims at: the curve for the polynomial's
// last fragment, else the next fragment's chosen c field `c_next`.
closest_input_t _closest_input(const accu_data_t *accu, int fragment, first_shifts_t first,
                               int32_t c_next);

// The closest set of a fragment; ACCU_RET_INVALID_POLY_RANGE_HIGH (LOW
// for an unsigned interface below 0) when the exact curve itself leaves the
// accumulator's span by more than 2^32 units at some step, with the step
// where it lies farthest beyond in beyond_step. force_wide takes the
// arithmetic that serves every double.
accu_ret_e _choose_closest_fragment(const closest_input_t *in, closest_result_t *out,
                                    int force_wide, closest_chain_t *chain = nullptr);
// The limbs of the arithmetic that serves a fragment: 3, 4 or 36.
int _closest_limbs(const closest_input_t *in);

// The closest sets of all fragments of the object's polynomial, from the
// last to the first, written into the fragments; `first` holds each
// fragment's first shifts, as digitizing reported them.
accu_ret_e _choose_closest(accu_data_t *accu, const first_shifts_t *first);

} // namespace travok

#endif
