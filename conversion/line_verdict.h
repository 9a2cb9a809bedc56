// Whether a record line is farther from the curve than travok's own sets
// for its time, by more than a step of c: the verdict of travok-check
// --records, decided exactly.
#ifndef TRAVOK_LINE_VERDICT_H
#define TRAVOK_LINE_VERDICT_H

#include "own_sets.h"
#include "travokDR.h"

#include <cstdint>

// How far the largest deviation that accu_check_fragment() gives for a set
// (`figure`, closed form or walk) can lie from the exact one, the largest
// |exact - generated| over every step in rational arithmetic, in the
// curve's unit. The check works each step out in long double (unit
// roundoff u = 2^-64) and keeps its largest as a double:
//   - the time t = (K + n) h, with h = ns / 1e9 rounded and one product,
//     is off by 2u of t; the curve's Horner form (A t + B) t + C by 4u of
//     M = |A| t^2 + |B| t + |C| at the rounded t, and t's own error moves
//     the curve by at most 4.1u of M;
//   - the generated value, the exact accumulator times the exact unit, by u
//     of |g| <= range;
//   - the deviation, their difference, by u of |d|; the double by 2^-53 of
//     |d|.
// Every step is thus within 2^-53 |d| + 9u (M + range) of its exact
// deviation, M being largest at the fragment's last step (t >= 0); and the
// largest of them within the same of the exact largest, the closed form
// evaluating the very steps and values the walk finds largest. The bound is
// twice that: 2^-52 |figure| + 2^-59 (M + span), span = 2 range signed,
// range unsigned.
double figure_error_bound(const accu_params_t &params, const accu_curve_t &curve, double figure);

// Whether the set `params` on `curve`, whose figures from
// accu_check_fragment() are `figures`, deviates from the curve by more than
// `bound` (the curve's unit) at some step: the figure decides where it
// lies beyond figure_error_bound() of the bound, the largest deviation over
// every step in integers (GMP) elsewhere. What a design's played output is
// held to (its tolerance) where its curve is the designed one.
bool figure_beyond(const accu_params_t &params, const accu_curve_t &curve,
                   const accu_check_t &figures, double bound);

// Whether the record line `params` on `curve` (the interface, the record's
// polynomial and the line's start step), whose figures from
// accu_check_fragment() are `figures`, deviates by more than the largest of
// the own sets of `own` that play while it does ([start_ns, end_ns) from the
// interval's start) plus one step of c (2^32 accumulator units). The figures
// decide where their difference lies beyond figure_error_bound() of each
// (taken at the latest end among the line and those own sets, which bounds
// the bound at every earlier one);
// elsewhere the largest deviations over every step, in integers over one
// common denominator (GMP), decide exactly. `bound`, if not null, receives
// the bound's figure: the largest own figure plus a step of c.
bool line_beyond_own(const accu_params_t &params, const accu_curve_t &curve,
                     const accu_check_t &figures, const own_sets_t &own, int64_t start_ns,
                     int64_t end_ns, double *bound = nullptr);

#endif
