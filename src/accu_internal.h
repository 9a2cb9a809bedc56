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

// 128-bit integers: exact sums of the accumulator's terms, which reach
// about 2^92, and the closest-set search's figures where they fit.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Constant tables, indexed by signedness, frequency tag and step tag. The
// step periods in whole nanoseconds, 1 / (16 kHz) ... 1 / (2 MHz), are the
// one table every period is taken from: accu_step_ns(), the periods in
// seconds (each the double nearest to the nanoseconds over 1e9) and the
// closest-set search's exact frequencies.
extern const char *const accu_signedness[2];
inline constexpr int64_t accu_step_nsec[8] = {62500, 31250, 15625, 8000, 4000, 2000, 1000, 500};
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

// The shifts of a fragment's first reductions of a and b, before the
// correction changes them: where the closest-set search's grid starts.
struct first_shifts_t {
  int a, b;
};

// Digitizing of one fragment, per signedness; a refusal's reason, time and
// value go to `why` where given, the first shifts to `first`.
accu_ret_e _digitize_signed(const accu_data_t *accu, accu_poly_t *poly,
                            accu_refusal_t *why = nullptr, first_shifts_t *first = nullptr);
accu_ret_e _digitize_unsigned(const accu_data_t *accu, accu_poly_t *poly,
                              accu_refusal_t *why = nullptr, first_shifts_t *first = nullptr);
// Every fragment of the object's polynomial digitized, the first shifts of
// fragment i into first[i]; a refusal goes to accu->refusal.
accu_ret_e _digitize_fragments(accu_data_t *accu, first_shifts_t *first);

// A fragment's first step, counted in its own period from the interval's
// start: the steps of the fragments before it. Its t0 is the running sum
// of their lengths, off from that whole number of periods by far less than
// half a period. -1 for a frequency tag beyond the table, or a t0 that puts
// it before the interval or beyond 2^53 steps.
int64_t _first_step(const accu_poly_t *fragment);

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
i128 _accumulator_at(int64_t a, int64_t b, i128 c, int64_t n);
// Its least and greatest values over the steps 0..N and the first steps
// where they are.
struct acc_extremes_t {
  i128 min, max;
  int min_step, max_step;
};
acc_extremes_t _accumulator_extremes(int64_t a, int64_t b, i128 c, int N);
// The 64-bit span of the accumulator: [-2^63, 2^63 - 1] or [0, 2^64 - 1].
i128 _span_low(accu_sign_e sign);
i128 _span_high(accu_sign_e sign);
// The start value a field c stands for: c << 32, read with the signedness.
i128 _start_value(int32_t c, accu_sign_e sign);
// Whether a digitized fragment's accumulator stays in its span at every
// step: ACCU_RET_OK, ACCU_RET_INVALID_POLY_RANGE_LOW (an unsigned one goes
// below 0) or ACCU_RET_INVALID_POLY_RANGE_HIGH; where it lies farthest
// beyond goes to `why`, in units of `rangef` / 2^64.
accu_ret_e _span_exit(const accu_poly_t *poly, accu_sign_e sign, accu_refusal_t *why = nullptr,
                      double rangef = 0.0);

} // namespace travok

#endif
