/*
 * travokDR.h - the digitizer engine of travok.
 *
 * The engine turns a quadratic polynomial value(t) = A*t^2 + B*t + C over a
 * time interval into the parameter sets of an accumulator-based function
 * generator: per fragment of 1 to 32 ms a 16-bit `a` and `b` with their left
 * shifts, a 32-bit start value `c`, a step tag and a frequency tag.
 *
 * The generator holds a 64-bit accumulator. A fragment starts it at `c` in the
 * upper 32 bits; the first 1 us step adds b = b << shift_b, every later step
 * adds a = a << shift_a more than the step before, so after n steps it holds
 * c + n*b + a*n*(n-1)/2 (all modulo 2^64). One accumulator unit is
 * 2*range/2^64 for a signed interface and range/2^64 for an unsigned one.
 *
 * This header is the engine's whole public interface. It is plain C and can be
 * included from C and C++. The engine never allocates: the caller owns the
 * (large) engine object, clears it to zero and passes it to accu_init().
 * Every operation that can fail returns an accu_ret_e; accu_strerror() turns
 * a code into text, and after a refused polynomial accu_refusal_of() says
 * which test refused it and where. A function that takes an engine object
 * (or a fragment record of one) answers a null one with ACCU_RET_NULL_ACCU;
 * a null parameter set, curve or result pointer is ACCU_RET_WRONG_PARAM. The
 * engine writes progress lines, by default on standard error;
 * accu_diag_set() sends them elsewhere or nowhere.
 *
 * Threads. Engine objects are independent of each other: threads may work
 * on different objects at the same time, and one object is used by one
 * thread at a time (the caller takes care of that). The first accu_init()
 * fills the engine's defaults once, whichever thread makes it.
 * accu_limits_check(), accu_check_fragment(), accu_replay(),
 * accu_interval_msec(), accu_steps_of(), accu_step_ns(), accu_strerror()
 * and accu_refusal_text() have no side effects and may run anywhere at
 * once; accu_refusal_of() and accu_curve_of() only read their object.
 * Where progress lines go is a setting of each thread, and each thread's
 * lines are gathered in a buffer of its own (about 64 KiB of thread-local
 * storage per thread that uses the engine); a thread that chose
 * ACCU_DIAG_NONE formats no line at all. ACCU_CHOICE_MINIMAX keeps about
 * 10 KiB of search geometry per thread besides.
 *
 * Typical use:
 *
 *     static accu_data_t accu;              // about half a megabyte
 *     memset(&accu, 0, sizeof accu);
 *     if (accu_init(&accu, 10.0, 10.0, ACCU_SIGNED) != ACCU_RET_OK) ...
 *     accu_poly_t *frag; int n;
 *     accu_ret_e rc = accu_poly(&accu, 0.0, 0.1, 1000.0, 0.5, -2.0, &frag, &n);
 *     for (int i = 0; rc == ACCU_RET_OK && i < n; i++) send(frag[i].a, ...);
 */
#ifndef TRAVOK_DR_H
#define TRAVOK_DR_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The version of this header; accu_version() gives the library's. */
#define ACCU_VERSION_MAJOR 1
#define ACCU_VERSION_MINOR 2
#define ACCU_VERSION_PATCH 0
#define ACCU_VERSION_STRING "1.2.0"
/* 10000 * major + 100 * minor + patch, for comparisons in the preprocessor. */
#define ACCU_VERSION_NUMBER                                                                        \
  (ACCU_VERSION_MAJOR * 10000 + ACCU_VERSION_MINOR * 100 + ACCU_VERSION_PATCH)

/* The functions of the library's interface. A shared build exports these
 * and nothing else. */
#if defined(__GNUC__)
#define ACCU_API __attribute__((visibility("default")))
#else
#define ACCU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every enumeration is stored in 32 bits and is unsigned, so a range test on
 * it is one unsigned comparison and no negative value passes as valid. C++
 * states the type; C compilers pick unsigned int for enumerations without
 * negative enumerators, and accept ACCU_SIGN_MAX's value as an extension. */
#ifdef __cplusplus
#define ACCU_ENUM(name) enum name : uint32_t
#else
#define ACCU_ENUM(name) enum name
#endif

#if !defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

/* One enumerator per line, with its value: a table to read, not to reflow. */
/* clang-format off */

/* Result codes. accu_strerror() gives the message of each. */
typedef ACCU_ENUM(accu_ret_e){
    ACCU_RET_OK = 0,                      /* "OK" */
    ACCU_RET_WRONG_PARAM = 1,             /* "Inconsistent or invalid parameter" */
    ACCU_RET_INVALID_INTERVALL = 2,       /* "Invalid time intervall" */
    ACCU_RET_INVALID_SIGN = 3,            /* "Invalid signedness" */
    ACCU_RET_INVALID_RANGE_MAX = 4,       /* "Invalid maximal range" */
    ACCU_RET_INVALID_POLY_RANGE_HIGH = 5, /* "Invalid polynome range (high)" */
    ACCU_RET_INVALID_POLY_RANGE_LOW = 6,  /* "Invalid polynome range (low)" */
    ACCU_RET_NULL_ACCU = 7,               /* "Invalid accu object" */
    ACCU_RET_INVALID_PREC = 8,            /* "Invalid precision reduction type" */
    ACCU_RET_INVALID_CORR = 9,            /* "Invalid correction type" */
    ACCU_RET_INVALID_ACCU = 10,           /* "Invalid accu initialization" */
    ACCU_RET_INVALID_POLYNO = 11,         /* "Too much fragments, fatal" */
    ACCU_RET_INVALID_STEP = 12,           /* "Invalid maximal step tag" */
    ACCU_RET_MAX = 13,                    /* bound: "Unknown error" */
    ACCU_RET_UNKNOWN_ERR = 0xFFFFFF       /* "Unknown error" */
} accu_ret_e;

/* Signedness of the generator's interface. */
typedef ACCU_ENUM(accu_sign_e){
    ACCU_SIGNED = 0,            /* values in [-range, +range] */
    ACCU_UNSIGNED = 1,          /* values in [0, range] */
    ACCU_SIGN_MAX = 0xFFFFFFFFu /* bound; never valid */
} accu_sign_e;

/* How a 64-bit coefficient is reduced to a 16-bit field and a shift. */
typedef ACCU_ENUM(accu_prec_type_e){
    ACCU_PREC_MIN = 0,   /* bound; never valid */
    ACCU_PREC_ZERO = 1,  /* dropped bits cleared (two's complement: toward -inf) */
    ACCU_PREC_ROUND = 2, /* to nearest, ties to the even field (default) */
    ACCU_PREC_MAX = 3    /* bound; never valid */
} accu_prec_type_e;

/* End-value correction of a and b. */
typedef ACCU_ENUM(accu_corr_type_e){
    ACCU_CORR_MIN = 0,   /* bound; never valid */
    ACCU_CORR_AORB = 1,  /* accepted, applies no correction */
    ACCU_CORR_AANDB = 2, /* correct a and b after digitizing (default) */
    ACCU_CORR_NONE = 3,  /* no correction */
    ACCU_CORR_MAX = 4    /* bound; never valid */
} accu_corr_type_e;

/* Frequency tags: the generator's step period is 1 / frequency. */
typedef ACCU_ENUM(accu_freq_e){
    ACCU_FREQ_KHZ_16 = 0,
    ACCU_FREQ_KHZ_32 = 1,
    ACCU_FREQ_KHZ_64 = 2,
    ACCU_FREQ_KHZ_125 = 3,
    ACCU_FREQ_KHZ_250 = 4,
    ACCU_FREQ_KHZ_500 = 5,
    ACCU_FREQ_KHZ_1000 = 6, /* 1 us steps: the only tag the engine assigns */
    ACCU_FREQ_KHZ_2000 = 7
} accu_freq_e;

/* The step period of ACCU_FREQ_KHZ_1000, the only frequency tag the engine
 * assigns, in nanoseconds: a constant for code that does not link the engine
 * (accu_step_ns() gives it at run time). */
#define ACCU_STEP_NS_KHZ_1000 1000

/* Step tags: the number of generator steps in one fragment. */
typedef ACCU_ENUM(accu_step_e){
    ACCU_STEP_250 = 0,
    ACCU_STEP_500 = 1,
    ACCU_STEP_1000 = 2,
    ACCU_STEP_2000 = 3,
    ACCU_STEP_4000 = 4,
    ACCU_STEP_8000 = 5,
    ACCU_STEP_16000 = 6,
    ACCU_STEP_32000 = 7
} accu_step_e;

/* The steps a step tag stands for, as a constant expression for code that
 * does not link the engine: 250 for ACCU_STEP_250, twice as many for each
 * tag above, 32000 for ACCU_STEP_32000 (accu_steps_of() at run time). */
#define ACCU_STEPS_OF_TAG(tag) (250 << (tag))

/* Which parameter set accu_poly() writes (accu_choice_set()). */
typedef ACCU_ENUM(accu_choice_e){
    ACCU_CHOICE_DEFAULT = 0, /* the first reduction, corrected as accu_corr_set() says */
    ACCU_CHOICE_MINIMAX = 1, /* the closest set over every step (see accu_choice_set()) */
    ACCU_CHOICE_MAX = 2      /* bound; never valid */
} accu_choice_e;

/* Where the engine's progress lines go (accu_diag_set()). */
typedef ACCU_ENUM(accu_diag_e){
    ACCU_DIAG_STDERR = 0,   /* standard error (the default) */
    ACCU_DIAG_CALLBACK = 1, /* a function of the caller's */
    ACCU_DIAG_NONE = 2      /* nowhere: the lines are not even formatted */
} accu_diag_e;

/* Which test of accu_poly() refused a polynomial (accu_refusal_of()), with
 * the result code it gives. Since 1.2. */
typedef ACCU_ENUM(accu_refusal_e){
    ACCU_REFUSAL_NONE = 0,         /* accepted (or no accu_poly() yet): ACCU_RET_OK */
    ACCU_REFUSAL_NOT_READY = 1,    /* no successful accu_init(): ACCU_RET_INVALID_ACCU */
    ACCU_REFUSAL_INTERVAL = 2,     /* interval backwards, negative, too short or long, not a
                                      number: ACCU_RET_INVALID_INTERVALL */
    ACCU_REFUSAL_STEP_TAG = 3,     /* shortest fragment above the longest: ACCU_RET_INVALID_STEP */
    ACCU_REFUSAL_FRAGMENTS = 4,    /* more than ACCU_MAX_POLYS - 1 fragments: ACCU_RET_INVALID_POLYNO */
    ACCU_REFUSAL_NOT_A_NUMBER = 5, /* a value at a fragment end is NaN: ACCU_RET_WRONG_PARAM */
    ACCU_REFUSAL_BELOW_ZERO = 6,   /* a value at an end below 0, unsigned interface:
                                      ACCU_RET_INVALID_POLY_RANGE_LOW */
    ACCU_REFUSAL_BEYOND_MAX = 7,   /* |value| at an end beyond value_max:
                                      ACCU_RET_INVALID_POLY_RANGE_HIGH */
    ACCU_REFUSAL_COEFFICIENT = 8,  /* a step coefficient beyond the generator's 64 bits or
                                      48 shifts: ACCU_RET_INVALID_POLY_RANGE_HIGH */
    ACCU_REFUSAL_SPAN_ABOVE = 9,   /* the accumulator would leave its span above, between
                                      the ends: ACCU_RET_INVALID_POLY_RANGE_HIGH */
    ACCU_REFUSAL_SPAN_BELOW = 10,  /* ... below: ACCU_RET_INVALID_POLY_RANGE_LOW unsigned,
                                      ACCU_RET_INVALID_POLY_RANGE_HIGH signed */
    ACCU_REFUSAL_SIGN = 11,        /* the object's signedness is no valid value:
                                      ACCU_RET_INVALID_SIGN */
    ACCU_REFUSAL_CURVE_BEYOND = 12, /* ACCU_CHOICE_MINIMAX: the exact curve itself leaves
                                      the accumulator's span between the ends:
                                      ACCU_RET_INVALID_POLY_RANGE_HIGH (_LOW unsigned below) */
    ACCU_REFUSAL_MAX = 13          /* bound */
} accu_refusal_e;

/* clang-format on */

#if !defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* Number of fragment records in an engine object. One polynomial yields at
 * most ACCU_MAX_POLYS - 1 fragments. */
#define ACCU_MAX_POLYS 2048

/* One fragment: the parameter set the generator receives (the first seven
 * fields) and the working values behind it. Fixed-point values count in
 * accumulator units. Fields that the object's settings do not compute keep
 * what an earlier polynomial left in the record. The step coefficients come
 * from the local polynomial in this order of double operations, left to
 * right: second difference ((A + A) * h) * h, first increment
 * (A * h) * h + B * h, with h = step_sec. */
typedef struct accu_poly_s {
  int16_t a;         /* 16-bit second difference per step (after correction) */
  int shift_a;       /* left shift of a, 0..48 */
  int16_t b;         /* 16-bit first increment (after correction) */
  int shift_b;       /* left shift of b, 0..48 */
  int32_t c;         /* start value: upper 32 bits of the 64-bit start value */
  int8_t stepnumber; /* accu_step_e: the fragment lasts that many steps */
  int8_t frequency;  /* accu_freq_e: the step period */
  double step_sec;   /* step period in seconds */
  double t0;         /* start in seconds, from the start of the interval */
  double t1;         /* end in seconds, same scale */
  double value0;     /* exact value at t0 */
  double value1;     /* exact value at t1 */
  double A;          /* local polynomial in tau = t - t0: A*tau^2 + B*tau + C */
  double B;
  double C;
  int64_t value1d;      /* value1 in signed fixed point (signed objects) */
  int64_t valuedd;      /* end value reached before correction (signed) */
  uint64_t uvalue1d;    /* value1 in unsigned fixed point (unsigned objects) */
  uint64_t uvaluedd;    /* end value reached before correction (unsigned) */
  int64_t deviation1dd; /* target minus reached end value, before correction */
  double valuedf;       /* value1d back in the polynomial's unit */
  double valueddf;      /* valuedd back in the polynomial's unit */
  double deviationf;    /* value1 - valueddf */
  int64_t valuecd;      /* ACCU_CHOICE_MINIMAX: greatest exact - generated over the steps,
                           in units; else not written */
  int64_t valuecdd;     /* end value reached after correction (signed) */
  uint64_t uvaluecd;    /* ACCU_CHOICE_MINIMAX: least exact - generated over the steps, in
                           units (a signed value's bits); else not written */
  uint64_t uvaluecdd;   /* end value reached after correction (unsigned) */
  int64_t acd;          /* corrected second difference before reduction */
  int64_t acdd;         /* the same after reduction: what a << shift_a stands for */
  int64_t bcd;          /* corrected first increment before reduction */
  int64_t bcdd;         /* the same after reduction: what b << shift_b stands for */
  double valuecdf;      /* ACCU_CHOICE_MINIMAX: largest |exact - generated| over the steps,
                           in the polynomial's unit; else not written */
  double valuecddf;     /* corrected end value in the polynomial's unit */
  int64_t deviation1cd; /* target minus reached end value, after correction */
  double deviationcf;   /* value1 - valuecddf */
} accu_poly_t;

/* Why and where the last accu_poly() of an object refused its polynomial.
 * Since 1.2; see accu_refusal_of(). */
typedef struct accu_refusal_s {
  accu_refusal_e reason; /* the test that refused it; ACCU_REFUSAL_NONE when accepted */
  accu_ret_e code;       /* what accu_poly() returned */
  int fragment;          /* the fragment, from 0; -1 when no single fragment is meant
                            (NONE, NOT_READY, INTERVAL, STEP_TAG, FRAGMENTS, SIGN) */
  double t;              /* seconds from the interval's start: the fragment end whose value
                            was refused, the fragment's start for a coefficient, the step
                            where the accumulator (for CURVE_BEYOND the exact curve) lies
                            farthest beyond its span; else 0 */
  double value;          /* in the polynomial's unit: the refused value at the end, the
                            coefficient's change per step, the accumulator's (the exact
                            curve's) value at t (unwrapped); else 0 */
} accu_refusal_t;

/* The engine object. Clear it to zero before the first accu_init(). The
 * fields up to poly_no keep their order and types from version 1.0 on; later
 * versions only append. */
typedef struct accu_data_s {
  uint64_t magic;        /* set by accu_init() */
  int done;              /* 1 after a successful accu_init() */
  accu_prec_type_e prec; /* reduction of a and b */
  accu_corr_type_e corr; /* end-value correction */
  accu_step_e maxstep;   /* longest fragment */
  accu_step_e minstep;   /* shortest fragment allowed */
  accu_sign_e sign_type; /* signedness of the interface */
  double range;          /* full scale: [-range, range] or [0, range] */
  double value_max;      /* largest magnitude allowed at fragment ends */
  double A;              /* the polynomial last given to accu_poly() */
  double B;
  double C;
  double t_min; /* its interval, in seconds */
  double t_max;
  accu_poly_t poly[ACCU_MAX_POLYS]; /* the fragments; the first poly_no are valid */
  int poly_no;
  accu_refusal_t refusal; /* since 1.2: the last accu_poly()'s verdict; use accu_refusal_of() */
  accu_choice_e choice;   /* which parameter set accu_poly() writes (since 1.2) */
} accu_data_t;

/*
 * accu_strerror - message text of a result code.
 *   rc: any value.
 * Returns a constant string ("OK", "Invalid time intervall", ...); "Unknown
 * error" for ACCU_RET_MAX and every value above it. Never NULL.
 */
ACCU_API const char *accu_strerror(accu_ret_e rc);

/*
 * accu_limits_check - the test accu_init() applies to an interface, alone.
 *   range, value_max, sign_type: as for accu_init().
 * Returns ACCU_RET_INVALID_SIGN for a signedness other than ACCU_SIGNED and
 * ACCU_UNSIGNED, ACCU_RET_INVALID_RANGE_MAX for limits accu_init() refuses,
 * else ACCU_RET_OK. Since 1.2.
 */
ACCU_API accu_ret_e accu_limits_check(double range, double value_max, accu_sign_e sign_type);

/*
 * accu_init - initialise a cleared engine object.
 *   accu:      the object, cleared to zero by the caller before first use.
 *   range:     full scale of the interface, > 1e-12; the span it gives the
 *              accumulator (2*range signed, range unsigned) must be finite.
 *   value_max: largest magnitude a fragment end may take, > 1e-12, <= range.
 *   sign_type: ACCU_SIGNED or ACCU_UNSIGNED.
 * Resets precision, correction, longest and shortest fragment to the defaults
 * (ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_16000, ACCU_STEP_1000), then
 * checks the arguments as accu_limits_check() does: sign_type, then range
 * and value_max.
 * Returns ACCU_RET_OK, ACCU_RET_NULL_ACCU, ACCU_RET_INVALID_SIGN or
 * ACCU_RET_INVALID_RANGE_MAX. On failure the object is not ready (unless an
 * earlier accu_init() made it so) and accu_poly() refuses it.
 */
ACCU_API accu_ret_e accu_init(accu_data_t *accu, double range, double value_max,
                              accu_sign_e sign_type);

/*
 * accu_prec_set - choose the reduction of a and b.
 *   prec: ACCU_PREC_ZERO or ACCU_PREC_ROUND.
 * Returns ACCU_RET_INVALID_PREC for another value (tested first, nothing
 * written), ACCU_RET_NULL_ACCU for a null object, else ACCU_RET_OK.
 * Takes effect with the next accu_poly(); accu_init() resets it.
 */
ACCU_API accu_ret_e accu_prec_set(accu_data_t *accu, accu_prec_type_e prec);

/*
 * accu_maxstep_set - choose the longest fragment.
 *   step: ACCU_STEP_1000 to ACCU_STEP_32000 (1 to 32 ms).
 * Returns ACCU_RET_INVALID_STEP for another value, ACCU_RET_NULL_ACCU for a
 * null object, else ACCU_RET_OK.
 */
ACCU_API accu_ret_e accu_maxstep_set(accu_data_t *accu, accu_step_e step);

/*
 * accu_minstep_set - choose the shortest fragment allowed.
 *   step: ACCU_STEP_1000 to ACCU_STEP_32000. A value above the longest
 *         fragment is stored; every accu_poly() then fails.
 * Returns ACCU_RET_INVALID_STEP, ACCU_RET_NULL_ACCU or ACCU_RET_OK.
 */
ACCU_API accu_ret_e accu_minstep_set(accu_data_t *accu, accu_step_e step);

/*
 * accu_corr_set - choose the end-value correction.
 *   corr: ACCU_CORR_AORB, ACCU_CORR_AANDB or ACCU_CORR_NONE.
 * Returns ACCU_RET_INVALID_CORR, ACCU_RET_NULL_ACCU or ACCU_RET_OK.
 */
ACCU_API accu_ret_e accu_corr_set(accu_data_t *accu, accu_corr_type_e corr);

/*
 * accu_choice_set - choose which parameter set accu_poly() writes.
 *   choice: ACCU_CHOICE_DEFAULT (what accu_init() sets): the first
 *           reduction of a and b, corrected as accu_corr_set() says, with c
 *           the upper half of the start value.
 *           ACCU_CHOICE_MINIMAX: for every fragment the set that minimises
 *           the largest |exact - generated| over steps 0..N (see "The
 *           closest parameter set" below).
 * Returns ACCU_RET_WRONG_PARAM for another value (tested first, nothing
 * written), ACCU_RET_NULL_ACCU for a null object, else ACCU_RET_OK.
 * Takes effect with the next accu_poly(); accu_init() resets it.
 */
ACCU_API accu_ret_e accu_choice_set(accu_data_t *accu, accu_choice_e choice);

/* ---- The closest parameter set (ACCU_CHOICE_MINIMAX) ---------------------
 *
 * With ACCU_CHOICE_MINIMAX, accu_poly() lays out and evaluates the fragments
 * as always, with the same progress lines and the same tests at the
 * fragment ends, digitizes each by the first reduction and the correction
 * setting (the "default set"), and then chooses each fragment's parameter set
 * anew, from the last fragment to the first:
 *
 * The figure. A set plays G(n) = c*2^32 + n*b + a*n*(n-1)/2 at the steps
 * n = 0..N (a = a << shift_a, b = b << shift_b, c read as the interface
 * reads it). Its figure is the largest |exact(n) - G(n)| over n = 0..N, the
 * exact curve being the one defined above, compared exactly; the same figure
 * as accu_check_fragment()'s max_abs_dev.
 *
 * The grid. The fragment's step and frequency tags stay. a takes the values
 * m << s for 16-bit m and shifts s from La, the shift of the first
 * reduction of a, up to 48: the first reduction's precision, and beyond
 * 32767 << La the coarser values a 16-bit field can still reach, so that a
 * bend needed on a flat or linear fragment is not cut off; b likewise from
 * Lb; c any 32-bit value of the interface; and the default set is a member.
 * Every value of the grid has one reduced form (16-bit field, shift 0..48,
 * normalised above 0), which is what is written. A set whose accumulator
 * leaves its 64-bit span at some step (and wraps) is no member.
 *
 * The choice. The set of least figure; among those of equal figure the one
 * whose end deviation exact(N) - G(N) lies closest to the next fragment's
 * start deviation (its chosen c*2^32 against the same exact value, so the
 * distance is the generator's jump at the hand-over), or to 0 for the
 * polynomial's last fragment; then the least |a|, the least |b|, the least
 * a, b, c in this order. No fragment is ever worse than its default set.
 * A set always exists (a = b = 0 never leaves the span). The polynomial is
 * refused (ACCU_RET_INVALID_POLY_RANGE_HIGH, or _LOW on an unsigned interface
 * below; ACCU_REFUSAL_CURVE_BEYOND) where the exact curve itself leaves the
 * accumulator's span at some step by more than one step of c (2^32 units):
 * the curve is then beyond the interface's range, which no set can follow,
 * even where the default set, tested at the fragment ends, stays in it.
 *
 * The fragment's fields in this mode: a, shift_a, b, shift_b, c the chosen
 * set; value1d .. deviationf as always (the first reduction); acd = acdd
 * and bcd = bcdd the chosen a and b as 64-bit values; valuecdd or
 * uvaluecdd, deviation1cd, valuecddf and deviationcf the chosen set's end
 * value and end deviation, by the same formulas as after the correction;
 * valuecd the greatest and uvaluecd the least exact - generated over the
 * steps 0..N in accumulator units, rounded toward 0 (uvaluecd holding a
 * signed value's two's-complement bits); valuecdf the largest
 * |exact - generated| over the steps in the polynomial's unit: the figure.
 */

/*
 * accu_poly - digitize one polynomial value(t) = A*t^2 + B*t + C.
 *   accu:        an object that accu_init() accepted.
 *   t_min,t_max: the interval in seconds, 0 <= t_min < t_max; only its length
 *                counts (t is measured from t_min). It is rounded to whole
 *                milliseconds and laid out in fragments of 32 down to 1 ms.
 *   A, B, C:     coefficients, t in seconds, values in the unit of range.
 *   ret_poly:    receives the address of the object's first fragment.
 *   ret_poly_no: receives the number of fragments (1 to 2047).
 * Writes progress lines (see accu_diag_set()). The out-parameters are written
 * only on success; the fragments stay valid until the next accu_poly() on the
 * object. Returns ACCU_RET_OK or the first failure: ACCU_RET_NULL_ACCU,
 * ACCU_RET_INVALID_ACCU (not initialised), ACCU_RET_INVALID_INTERVALL,
 * ACCU_RET_INVALID_STEP, ACCU_RET_INVALID_POLYNO (more than 2047 fragments),
 * ACCU_RET_WRONG_PARAM (a fragment value is not a number),
 * ACCU_RET_INVALID_POLY_RANGE_LOW (negative value, unsigned interface),
 * ACCU_RET_INVALID_POLY_RANGE_HIGH (a value beyond value_max, or a step
 * coefficient the generator cannot hold), ACCU_RET_INVALID_SIGN. A fragment
 * whose accumulator would leave its 64-bit span between its ends (and wrap
 * around, see accu_check_fragment()) refuses the polynomial too, after that
 * fragment's lines: ACCU_RET_INVALID_POLY_RANGE_LOW for an unsigned
 * accumulator that goes below 0, ACCU_RET_INVALID_POLY_RANGE_HIGH otherwise.
 *
 * Every call records its verdict in the object (accu_refusal_of()). After a
 * refusal, poly_no counts the fragments laid out so far (0 for a refused
 * interval). For a refusal of fragment i, the records before i are complete
 * as far as the test that refused got: all their values for a refusal of a
 * value at an end, and their parameter sets too for a refusal while
 * digitizing (a coefficient, the accumulator's span). Record i holds what
 * was computed up to the test that refused it; the records after it hold
 * their times, their values when the refusal came while digitizing, and
 * otherwise what an earlier polynomial left there. A record refused for the
 * accumulator's span holds the whole parameter set that would wrap.
 */
ACCU_API accu_ret_e accu_poly(accu_data_t *accu, double t_min, double t_max, double A, double B,
                              double C, accu_poly_t **ret_poly, int *ret_poly_no);

/*
 * accu_refusal_of - why and where the last accu_poly() on an object refused
 * its polynomial.
 *   out: receives the verdict; its reason is ACCU_REFUSAL_NONE and its
 *        fragment -1 after an accepted polynomial or before any.
 * Returns ACCU_RET_NULL_ACCU, ACCU_RET_WRONG_PARAM for a null out, else
 * ACCU_RET_OK. Since 1.2.
 */
ACCU_API accu_ret_e accu_refusal_of(const accu_data_t *accu, accu_refusal_t *out);

/*
 * accu_refusal_text - a short English description of a refusal reason
 * ("the accumulator leaves its span above", ...); "unknown reason" for a
 * value beyond the enumeration. Never NULL. Since 1.2.
 */
ACCU_API const char *accu_refusal_text(accu_refusal_e reason);

/*
 * accu_find_max_deviation - fold corrected end-value deviations into a maximum.
 *   poly, poly_no: fragments as accu_poly() returned them.
 *   dev:           the caller's running maximum, raised to the largest
 *                  deviation1cd if that is larger.
 * Writes one progress line per fragment (see accu_diag_set()). Returns 0.
 */
ACCU_API int accu_find_max_deviation(const accu_poly_t *poly, int poly_no, int64_t *dev);

/*
 * accu_find_min_deviation - fold corrected end-value deviations into a minimum.
 *   As accu_find_max_deviation(), lowering *dev; writes nothing. Returns 0.
 */
ACCU_API int accu_find_min_deviation(const accu_poly_t *poly, int poly_no, int64_t *dev);

/*
 * accu_dump - write an object's settings, polynomial and fragments.
 *   stream: an open output stream.
 *   accu:   an initialised object (not checked).
 * Returns 0.
 */
ACCU_API int accu_dump(FILE *stream, const accu_data_t *accu);

/*
 * accu_version - the version of the library in use, "major.minor.patch".
 * Equal to ACCU_VERSION_STRING of the header it was built with; a program
 * compiled against another header may compare the two.
 */
ACCU_API const char *accu_version(void);

/* ---- What the generator plays, step by step -----------------------------
 *
 * A fragment's parameter set, played by the generator, gives one value per
 * step: the 64-bit accumulator as a signed (signed interface) or unsigned
 * number times one accumulator unit. These functions compare those values
 * with the exact curve at every step of a fragment, from 0 (the start value)
 * to N (the end value), in exact integer arithmetic for the accumulator and
 * long double for the curve.
 *
 * The exact curve. The exact value at step n of a fragment is
 *
 *     value(t) = A*t^2 + B*t + C,   t = (start_step + n) / f  seconds,
 *
 * with A, B, C the polynomial's doubles taken as the exact numbers they
 * are, start_step the steps of the interval's earlier fragments and f the
 * frequency of the fragment's tag (accu_step_ns(): 1 MHz, 1 us steps). The
 * closest-set choice (ACCU_CHOICE_MINIMAX) works with this value exactly, in
 * integer arithmetic; these functions evaluate it in long double, which is
 * within about 1e-18 of it relative to the polynomial's terms. Deviation =
 * exact -
 * generated.
 */

/* One fragment's parameter set as the generator receives it. */
typedef struct accu_params_s {
  int16_t a;         /* growth of the increment: a << shift_a */
  int shift_a;       /* 0..48 */
  int16_t b;         /* first increment: b << shift_b */
  int shift_b;       /* 0..48 */
  int32_t c;         /* start value: c << 32 */
  int8_t stepnumber; /* accu_step_e */
  int8_t frequency;  /* accu_freq_e */
} accu_params_t;

/* The interface a fragment is played on and the exact curve it stands for. */
typedef struct accu_curve_s {
  accu_sign_e sign_type; /* ACCU_SIGNED or ACCU_UNSIGNED */
  double range;          /* full scale, as for accu_init() */
  double value_max;      /* the largest magnitude permitted */
  double A, B, C;        /* value(t) = A*t^2 + B*t + C, t from the interval's start */
  int64_t start_step;    /* steps of all earlier fragments of the interval */
} accu_curve_t;

/* Whole-fragment figures. Values are in the polynomial's unit; a step n is
 * at (start_step + n) * period seconds from the interval's start. */
typedef struct accu_check_s {
  int steps;              /* N, the fragment's step count */
  int max_step;           /* the first step where |deviation| is largest */
  double max_abs_dev;     /* that largest |exact - generated|, steps 0..N */
  double min_dev;         /* least exact - generated */
  double max_dev;         /* greatest exact - generated */
  double end_dev;         /* exact - generated at step N: the end value */
  double start_generated; /* generated value at step 0 */
  double end_generated;   /* generated value at step N */
  double min_generated;   /* least generated value */
  double max_generated;   /* greatest generated value */
  double min_exact;       /* least exact value at the steps */
  double max_exact;       /* greatest exact value at the steps */
  int wraps;              /* 1: the accumulator leaves its 64-bit span, [-2^63, 2^63-1]
                             (signed) or [0, 2^64-1] (unsigned), and wraps around */
  int wrap_step;          /* the first step where it lies farthest beyond, or -1 */
  int excursion;          /* 1: the exact curve leaves [-value_max, value_max]
                             (signed) or [0, value_max] (unsigned) at some step, by
                             more than the double rounding of the engine's own tests */
  int excursion_step;     /* the first step where it lies farthest beyond, or -1 */
} accu_check_t;

/* accu_check_fragment() flags. */
#define ACCU_CHECK_EXHAUSTIVE 1 /* walk every step instead of the closed form */

/*
 * accu_interval_msec - the whole milliseconds that accu_poly() lays out in
 * fragments for an interval: its length rounded, halves away from zero.
 * Returns ACCU_RET_INVALID_INTERVALL, as accu_poly() would, for an interval
 * it refuses; else ACCU_RET_OK and *msec (1 or more).
 */
ACCU_API accu_ret_e accu_interval_msec(double t_min, double t_max, int *msec);

/*
 * accu_steps_of - the number of generator steps a step tag stands for
 * (250 to 32000), or 0 for a value that is no tag.
 */
ACCU_API int accu_steps_of(accu_step_e tag);

/*
 * accu_step_ns - the generator's step period for a frequency tag, in
 * nanoseconds: 62500 (16 kHz) to 500 (2 MHz), all whole; 1000 for
 * ACCU_FREQ_KHZ_1000. 0 for a value that is no tag. The engine's step_sec,
 * the check and the replay all take their period from it. Since 1.2.
 */
ACCU_API int64_t accu_step_ns(accu_freq_e frequency);

/*
 * accu_params_of - the parameter set of a fragment that accu_poly() made.
 *   fragment: a fragment record.
 *   params:   receives its first seven fields.
 * Returns ACCU_RET_NULL_ACCU for a null fragment, ACCU_RET_WRONG_PARAM for a
 * null params or a record whose shifts are beyond 0..48 or tags beyond 0..7
 * (nothing written then), else ACCU_RET_OK. (Before 1.2 it returned
 * nothing.)
 */
ACCU_API accu_ret_e accu_params_of(const accu_poly_t *fragment, accu_params_t *params);

/*
 * accu_curve_of - the interface and exact curve of fragment `fragment` of an
 * object's last accepted polynomial, for accu_check_fragment() and
 * accu_replay(): the object's signedness, range, value_max and polynomial,
 * and the fragment's start in whole steps of its own period.
 * Returns ACCU_RET_NULL_ACCU, ACCU_RET_INVALID_ACCU for an object that
 * accu_init() did not accept, ACCU_RET_WRONG_PARAM for a null curve or a
 * fragment outside 0 .. poly_no - 1, else ACCU_RET_OK. Since 1.2.
 */
ACCU_API accu_ret_e accu_curve_of(const accu_data_t *accu, int fragment, accu_curve_t *curve);

/*
 * accu_check_fragment - whole-fragment figures of one parameter set.
 *   params: what the generator receives; shifts 0..48, tags 0..7.
 *   curve:  the interface and the exact curve.
 *   flags:  0: from the closed form, a constant amount of work whatever the
 *           step count (a fragment whose accumulator wraps is walked, as
 *           its values are no parabola then); ACCU_CHECK_EXHAUSTIVE: by
 *           walking every step. Both give the same figures.
 *   result: receives the figures.
 * Returns ACCU_RET_WRONG_PARAM for a null pointer, a shift beyond 0..48, a
 * tag beyond 0..7, or a coefficient or start step that is no finite number
 * of the curve's size; ACCU_RET_INVALID_SIGN, ACCU_RET_INVALID_RANGE_MAX as
 * accu_init() would; else ACCU_RET_OK. Writes no line.
 */
ACCU_API accu_ret_e accu_check_fragment(const accu_params_t *params, const accu_curve_t *curve,
                                        int flags, accu_check_t *result);

/*
 * accu_replay - the values of steps first .. first + count - 1 of a
 * fragment, walked as the generator walks them: the accumulator starts at
 * c << 32, the first step adds b << shift_b, every later step adds
 * a << shift_a more than the step before, all modulo 2^64.
 *   params, curve: as for accu_check_fragment().
 *   first, count:  0 <= first, first + count <= N + 1.
 *   t:         receives each step's time in seconds from the interval's start,
 *   exact:     the exact value,
 *   generated: the generated value,
 *   deviation: exact - generated; any of the four may be null.
 * Returns the codes of accu_check_fragment(), and ACCU_RET_WRONG_PARAM for
 * steps outside the fragment.
 */
ACCU_API accu_ret_e accu_replay(const accu_params_t *params, const accu_curve_t *curve, int first,
                                int count, double *t, double *exact, double *generated,
                                double *deviation);

/* ---- The engine's progress lines ---------------------------------------
 *
 * accu_poly() and accu_find_max_deviation() write progress lines: how the
 * interval is cut, the polynomial's values at the fragment ends, the
 * fixed-point values of every fragment (several lines per fragment). The
 * engine gathers them and hands them on in blocks of whole lines, at the
 * latest before the operation that wrote them returns.
 *
 * Where they go is a setting of the calling thread, not of an engine
 * object: accu_find_max_deviation() works on fragments without their
 * object, the lines are gathered where they are made, and each thread of a
 * caller (a worker, an interpreter's thread) can choose for itself. A thread
 * that sets nothing writes to standard error.
 */

/* Receives a block of `len` bytes of whole lines (not NUL-terminated). */
typedef void (*accu_diag_fn)(void *context, const char *text, size_t len);

/*
 * accu_diag_set - choose where this thread's progress lines go.
 *   to:      ACCU_DIAG_STDERR, ACCU_DIAG_CALLBACK or ACCU_DIAG_NONE. With
 *            ACCU_DIAG_NONE the engine does not format its lines at all.
 *   fn:      for ACCU_DIAG_CALLBACK, the function that receives the blocks,
 *            on this thread; ignored otherwise.
 *   context: passed to fn as it is.
 * Lines still gathered go to the old destination first. Ends a hold
 * (accu_diag_hold(), static linking only): the engine writes no more into
 * the buffer of the hold, which the caller may free. Returns ACCU_RET_WRONG_PARAM for another `to`
 * or a callback without fn (nothing changes then), else ACCU_RET_OK.
 */
ACCU_API accu_ret_e accu_diag_set(accu_diag_e to, accu_diag_fn fn, void *context);

#ifdef ACCU_STATIC_LINKING_ONLY
/* ---- Extension: a caller's own lines in the same stream ----------------
 *
 * A tier for programs linked statically with the engine, which define
 * ACCU_STATIC_LINKING_ONLY before including this header: its functions
 * and limits may change with any version, so a program that loads the
 * library at run time does not use them.
 *
 * For a program that writes lines of its own among the engine's and wants
 * all of them in large blocks of its own memory, in order, without copying
 * the engine's: the engine formats its lines straight into the caller's
 * buffer, the caller adds its own with accu_diag_write(), and everything is
 * handed to the caller's sink only when the buffer is full or at
 * accu_diag_flush(), not at the end of every operation.
 */

/* The longest progress line the engine writes, with its newline. */
#define ACCU_DIAG_LINE_MAX 512
/* Most bytes a sink may leave in the buffer when not asked for all. */
#define ACCU_DIAG_KEEP_MAX 4096
/* Smallest buffer accu_diag_hold() takes. */
#define ACCU_DIAG_HOLD_MIN (ACCU_DIAG_KEEP_MAX + 2 * ACCU_DIAG_LINE_MAX)

/*
 * Receives `len` bytes of whole lines at `text`, the start of the caller's
 * buffer, and returns how many of them, from the start, it has taken. With
 * `all` nonzero it takes all of them; otherwise it may leave fewer than
 * ACCU_DIAG_KEEP_MAX bytes, which the engine moves to the buffer's start and
 * hands on with the next block (a file is written fastest in whole pages).
 */
typedef size_t (*accu_diag_sink_fn)(void *context, const char *text, size_t len, int all);

/*
 * accu_diag_hold - gather this thread's lines in the caller's buffer.
 *   sink:    receives the lines (see accu_diag_sink_fn).
 *   context: passed to sink as it is.
 *   buffer, size: the caller's memory, at least ACCU_DIAG_HOLD_MIN bytes;
 *            it must stay valid until the hold ends.
 * Lines still gathered go to the old destination first. The hold ends with
 * accu_diag_set(), which hands the sink everything left. Returns
 * ACCU_RET_WRONG_PARAM for a null sink or buffer or a smaller size (nothing
 * changes then), else ACCU_RET_OK.
 */
ACCU_API accu_ret_e accu_diag_hold(accu_diag_sink_fn sink, void *context, char *buffer,
                                   size_t size);

/*
 * accu_diag_write - the caller's own text, behind the lines gathered so far.
 *   Any length; it goes where the engine's lines go (nowhere with
 *   ACCU_DIAG_NONE), at once unless the thread holds its lines.
 */
ACCU_API void accu_diag_write(const char *text, size_t len);

/*
 * accu_diag_flush - hand on everything gathered on this thread now; a sink
 * is asked to take all of it.
 */
ACCU_API void accu_diag_flush(void);
#endif /* ACCU_STATIC_LINKING_ONLY */

#ifdef __cplusplus
}
#endif

#endif /* TRAVOK_DR_H */
