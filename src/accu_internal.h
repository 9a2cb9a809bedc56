// Engine-internal declarations: constants, tables, defaults record and the
// operations behind accu_poly(). Not installed; callers use travokDR.h.
#ifndef TRAVOK_ACCU_INTERNAL_H
#define TRAVOK_ACCU_INTERNAL_H

// The engine defines the static-linking tier of its header too.
#ifndef ACCU_STATIC_LINKING_ONLY
#define ACCU_STATIC_LINKING_ONLY
#endif
#include "travokDR.h"

#include <cstdint>

// Written into `magic` by accu_init(); accu_poly() accepts only objects that carry it.
#define ACCU_MAGIC UINT64_C(0xBEEF4711CAFEAFFE)
// Tolerance of the engine's tests of doubles against zero.
#define ACCU_EPS_0_D 1.0E-12
// The engine's zero for comparisons of doubles.
#define ACCU_CMP_0_D 0.0

namespace travok {

// Exact sums of the accumulator's terms, which reach about 2^92.
__extension__ typedef __int128 wide_t;

// Constant tables, indexed by signedness, frequency tag and step tag. The
// step periods in seconds are the nanoseconds of accu_step_ns() over 1e9,
// each the double nearest to the period.
extern const char *const accu_signedness[2];
extern const int64_t accu_step_nsec[8];
extern const double accu_step_sec[8];
extern const int accu_step[8];

// Engine-wide defaults, filled once by the first accu_init(), whichever
// thread makes it.
struct gl_data_t {
  int init_done;
  accu_prec_type_e prec;
  accu_corr_type_e corr;
  accu_step_e maxstep;
  accu_step_e minstep;
};
extern gl_data_t gl_data;
void _init_globaldata();

// The fixed-point scale: the unsigned 64-bit 0xFFFFFFFFFFFFFFFF, which as a
// double is exactly 2^64. One accumulator unit is rangef / scale, with rangef
// twice the range for a signed interface and the range for an unsigned one.
inline constexpr double scale = static_cast<double>(UINT64_C(0xFFFFFFFFFFFFFFFF));

// The upper half of a 64-bit value: the start value `c` carries only the
// upper 32 bits of the accumulator.
constexpr uint64_t upper_half = UINT64_C(0xFFFFFFFF00000000);

// Set-up helpers shared by the checks of accu_poly().
bool _is_ready(const accu_data_t *accu);

// The verdict a refusing test hands back: which test, when and the value
// (see accu_refusal_t); the caller adds the fragment and the code.
inline void _refuse(accu_refusal_t *why, accu_refusal_e reason, double t, double value) {
  if (why != nullptr) {
    why->reason = reason;
    why->t = t;
    why->value = value;
  }
}

// Fragmentation: interval to whole milliseconds, milliseconds to fragments.
accu_ret_e _sec2msec(double tminsec, double tmaxsec, int *msec);
int _msec2polyfracs(int msec, accu_step_e maxstep, accu_step_e minstep, accu_poly_t *poly,
                    int *poly_no);
accu_ret_e _set_poly(accu_poly_t *poly, int *poly_no, int count, accu_step_e step, double *t);

// Evaluation of the polynomial at the fragment ends, with the range tests;
// a refusal is recorded in accu->refusal.
double poly_f(double A, double B, double C, double t);
int _poly_values(accu_data_t *accu);

// 16-bit reduction. Bit masks are formed from these fixed-width ones and zeros.
extern const uint64_t eins64;
extern const uint64_t null64;
// The largest shift the generator takes. A rounding reduction of a value of
// 0x7FFF800000000000 or more carries to 2^63 and reports one shift more; the
// engine refuses such a coefficient.
constexpr int ACCU_MAX_SHIFT = 48;

int64_t _cut_precision16(int64_t i64, int16_t *pi16, int *pshift, accu_prec_type_e prec);
uint16_t _bit16cpy64(int64_t in, int pos);
int64_t _round_down_pos(int64_t i64, int i, int16_t *pi16, int *pshift);
int64_t _round_down_neg(int64_t i64, int i, int16_t *pi16, int *pshift);
int64_t _round_up_pos(int64_t i64, int i, int16_t *pi16, int *pshift);
int64_t _round_up_neg(int64_t i64, int i, int16_t *pi16, int *pshift);
int64_t _round_even_pos(int64_t i64, int i, int16_t *pi16, int *pshift);
int64_t _round_even_neg(int64_t i64, int i, int16_t *pi16, int *pshift);
int64_t _convert_fg(int16_t fg, int shift);

// The generator's accumulator after n steps: c + n*b + a*n*(n-1)/2, modulo 2^64.
int64_t poly_d(int64_t a, int64_t b, int64_t c, int n);
uint64_t poly_ud(int64_t a, int64_t b, uint64_t c, int n);

// Digitizing of one fragment, per signedness; a refusal's reason, time and
// value go to `why` where given.
accu_ret_e _digitize_signed(const accu_data_t *accu, accu_poly_t *poly,
                            accu_refusal_t *why = nullptr);
accu_ret_e _digitize_unsigned(const accu_data_t *accu, accu_poly_t *poly,
                              accu_refusal_t *why = nullptr);

// End-value correction: the shares of a deviation for b and a, and the
// correction of one fragment, given the reduced coefficients and start value.
int64_t _delta_b(int64_t delta, int N, int64_t a, int64_t b);
int64_t _delta_a(int64_t delta, int N, int64_t a, int64_t b);
accu_ret_e _correct_signed(accu_poly_t *poly, accu_prec_type_e prec, int N, int64_t add,
                           int64_t bdd, int64_t cdd, double rangef);
accu_ret_e _correct_unsigned(accu_poly_t *poly, accu_prec_type_e prec, int N, int64_t add,
                             int64_t bdd, uint64_t ucdd, double rangef);
// The corrected end value and its deviation (valuecdd or uvaluecdd,
// deviation1cd, valuecddf, deviationcf) of the set in acdd, bcdd and the
// start value cdd (c << 32).
void _corrected_end_signed(accu_poly_t *poly, int N, int64_t cdd, double rangef);
void _corrected_end_unsigned(accu_poly_t *poly, int N, uint64_t ucdd, double rangef);

// What the generator plays. The accumulator after n steps, unwrapped:
// c + n*b + a*n*(n-1)/2, with c the start value (c << 32).
wide_t _accumulator_at(int64_t a, int64_t b, wide_t c, int64_t n);
// Its least and greatest values over the steps 0..N and the first steps
// where they are.
struct acc_extremes_t {
  wide_t min, max;
  int min_step, max_step;
};
acc_extremes_t _accumulator_extremes(int64_t a, int64_t b, wide_t c, int N);
// The 64-bit span of the accumulator: [-2^63, 2^63 - 1] or [0, 2^64 - 1].
wide_t _span_low(accu_sign_e sign);
wide_t _span_high(accu_sign_e sign);
// The start value a field c stands for: c << 32, read with the signedness.
wide_t _start_value(int32_t c, accu_sign_e sign);
// Whether a digitized fragment's accumulator stays in its span at every
// step: ACCU_RET_OK, ACCU_RET_INVALID_POLY_RANGE_LOW (an unsigned one goes
// below 0) or ACCU_RET_INVALID_POLY_RANGE_HIGH; where it lies farthest
// beyond goes to `why`, in units of `rangef` / 2^64.
accu_ret_e _span_exit(const accu_poly_t *poly, accu_sign_e sign, accu_refusal_t *why = nullptr,
                      double rangef = 0.0);

// ---- The closest parameter set (ACCU_CHOICE_MINIMAX) ----------------------

// One fragment as the closest-set search sees it.
struct mm_input_t {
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

struct mm_result_t {
  int64_t a, b;             // the chosen a and b, as values
  int32_t c;                // the chosen c field
  int64_t dev_max, dev_min; // greatest and least exact - generated over the
                            // steps, in units, rounded toward 0 (saturated)
  double dev_abs;           // largest |exact - generated|, in the polynomial's unit
  int64_t beyond_step;      // a refusal: the step where the curve leaves the span,
  double beyond_value;      // and its value there, in the polynomial's unit
};

// What one fragment's search leaves for the fragment before it, the search
// running from a polynomial's last fragment to its first: the exact curve's
// terms over their common denominator, which the fragment before takes by a
// shift of its steps instead of anew from the doubles.
struct mm_chain_t {
  int limbs = 0;        // 0: empty; else the arithmetic that filled it
  int64_t K = 0;        // the first step of the fragment that filled it
  uint64_t w[5][36];    // e2, e1, e0, W, W/2
  long double Wl, Winv; // W, rounded, and its reciprocal
};

// The closest set of a fragment; ACCU_RET_INVALID_POLY_RANGE_HIGH (LOW
// for an unsigned interface below 0) when the exact curve itself leaves the
// accumulator's span by more than 2^32 units at some step.
// force_wide takes the arithmetic that serves every double.
accu_ret_e _minimax_choose(const mm_input_t *in, mm_result_t *out, int force_wide,
                           mm_chain_t *chain = nullptr);
// Which arithmetic serves a fragment: 4 (256 bits) or 36 limbs.
int _minimax_path(const mm_input_t *in);
// The closest sets of all fragments of the object's polynomial, from the
// last to the first, written into the fragments.
accu_ret_e _choose_closest(accu_data_t *accu);
// The shifts of a fragment's first reductions of a and b.
void _first_shifts(const accu_data_t *accu, const accu_poly_t *poly, int *La, int *Lb);

} // namespace travok

#endif
