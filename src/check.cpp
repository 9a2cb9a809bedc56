// What the generator plays at every step of a fragment, against the exact
// curve: whole-fragment figures from the closed form or from a walk over
// every step, and the walk itself.
//
// The accumulator after n steps is S(n) = c*2^32 + n*b + a*n*(n-1)/2 with
// a = a << shift_a and b = b << shift_b. Without wrapping it is a parabola in
// n: over the steps 0..N its extremes lie at 0, at N or at the two whole
// steps around its vertex, and so do those of the exact curve and of the
// deviation between them. The closed form evaluates only those steps; the
// walk adds up the accumulator as the generator does. Both evaluate a step
// with the same function, so they agree wherever the extremes are where the
// parabolas put them.
#include "accu_internal.h"

#include <cmath>
#include <limits>

namespace travok {

namespace {

// 2^-64: one accumulator unit is the span times it, an exact scaling.
constexpr long double two_pow_minus64 = 0x1p-64L;

} // namespace

i128 _accumulator_at(int64_t a, int64_t b, i128 c, int64_t n) {
  return c + static_cast<i128>(n) * b + static_cast<i128>(a) * (n * (n - 1) / 2);
}

acc_extremes_t _accumulator_extremes(int64_t a, int64_t b, i128 c, int N) {
  acc_extremes_t e{c, c, 0, 0};
  auto visit = [&](int64_t n) {
    i128 s = _accumulator_at(a, b, c, n);
    // The first step of an extreme wins ties.
    if (s < e.min || (s == e.min && n < e.min_step)) {
      e.min = s;
      e.min_step = static_cast<int>(n);
    }
    if (s > e.max || (s == e.max && n < e.max_step)) {
      e.max = s;
      e.max_step = static_cast<int>(n);
    }
  };
  visit(N);
  // The increments S(n+1) - S(n) = b + n*a, n = 0..N-1, change sign at most
  // once: where they keep it, the extremes are the ends. Otherwise they
  // change at the vertex v = 1/2 - b/a, and the extreme is at floor(v) or
  // floor(v) + 1. v in double is off by far less than a step there, so the
  // steps from floor(v) - 1 to floor(v) + 2 hold both, without a 128-bit
  // division.
  i128 first = b, last = b + static_cast<i128>(N - 1) * a;
  if (a != 0 && !((first > 0 && last > 0) || (first < 0 && last < 0))) {
    double v = 0.5 - static_cast<double>(b) / static_cast<double>(a);
    if (v > -3.0 && v < N + 3.0) {
      int64_t k = static_cast<int64_t>(std::floor(v));
      for (int64_t n = k - 1; n <= k + 2; n++)
        if (n > 0 && n < N)
          visit(n);
    }
  }
  return e;
}

i128 _span_low(accu_sign_e sign) {
  return sign == ACCU_UNSIGNED ? i128{0} : -(i128{1} << 63);
}

i128 _span_high(accu_sign_e sign) {
  return sign == ACCU_UNSIGNED ? (i128{1} << 64) - 1 : (i128{1} << 63) - 1;
}

i128 _start_value(int32_t c, accu_sign_e sign) {
  // The upper half of the accumulator: signed on a signed interface, the
  // same bits as an unsigned number on an unsigned one.
  if (sign == ACCU_UNSIGNED)
    return static_cast<i128>(static_cast<uint32_t>(c)) << 32;
  return static_cast<i128>(static_cast<int64_t>(c) * (INT64_C(1) << 32));
}

namespace {

// The common case in 64-bit arithmetic: no increment has a sign other than
// the first's and the last's (no extreme inside the fragment), and the way
// from the start to the end value fits in 64 bits. Then the accumulator
// stays in its span if its end value does. Declines everything else.
bool span_exit_fast(int64_t a, int64_t b, int32_t c, int N, accu_sign_e sign, accu_ret_e *rc) {
  int64_t n = N;
  int64_t last_increment, steps_b, steps_a, way;
  if (__builtin_mul_overflow(n - 1, a, &last_increment) ||
      __builtin_add_overflow(last_increment, b, &last_increment) ||
      !((b >= 0 && last_increment >= 0) || (b <= 0 && last_increment <= 0)) ||
      __builtin_mul_overflow(n, b, &steps_b) ||
      __builtin_mul_overflow(n * (n - 1) / 2, a, &steps_a) ||
      __builtin_add_overflow(steps_b, steps_a, &way))
    return false;
  if (sign == ACCU_SIGNED) {
    int64_t end;
    *rc = __builtin_add_overflow(static_cast<int64_t>(c) * (INT64_C(1) << 32), way, &end)
              ? ACCU_RET_INVALID_POLY_RANGE_HIGH
              : ACCU_RET_OK;
  } else {
    uint64_t start = static_cast<uint64_t>(static_cast<uint32_t>(c)) << 32;
    uint64_t way_up = static_cast<uint64_t>(way);
    if (way >= 0)
      *rc = start + way_up < start ? ACCU_RET_INVALID_POLY_RANGE_HIGH : ACCU_RET_OK;
    else
      *rc = start < 0 - way_up ? ACCU_RET_INVALID_POLY_RANGE_LOW : ACCU_RET_OK;
  }
  return true;
}

} // namespace

accu_ret_e _span_exit(const accu_poly_t *poly, accu_sign_e sign, accu_refusal_t *why,
                      double rangef) {
  int N = accu_step[poly->stepnumber];
  int64_t a = _convert_fg(poly->a, poly->shift_a);
  int64_t b = _convert_fg(poly->b, poly->shift_b);
  accu_ret_e rc;
  bool fast = span_exit_fast(a, b, poly->c, N, sign, &rc);
  if (fast && rc == ACCU_RET_OK)
    return rc;
  // The exact extremes decide where the fast path cannot, and say where the
  // accumulator lies farthest beyond: below is looked at first, as an
  // unsigned accumulator that goes below 0 has its own code.
  acc_extremes_t e = _accumulator_extremes(a, b, _start_value(poly->c, sign), N);
  bool below = e.min < _span_low(sign);
  if (!fast)
    rc = below && sign == ACCU_UNSIGNED      ? ACCU_RET_INVALID_POLY_RANGE_LOW
         : below || e.max > _span_high(sign) ? ACCU_RET_INVALID_POLY_RANGE_HIGH
                                             : ACCU_RET_OK;
  if (rc == ACCU_RET_OK)
    return rc;
  int step = below ? e.min_step : e.max_step;
  long double unit = static_cast<long double>(rangef) * two_pow_minus64;
  _refuse(why, below ? ACCU_REFUSAL_SPAN_BELOW : ACCU_REFUSAL_SPAN_ABOVE,
          poly->t0 + step * poly->step_sec,
          static_cast<double>(static_cast<long double>(below ? e.min : e.max) * unit));
  return rc;
}

namespace {

// One fragment, ready to be evaluated at any step.
struct fragment_t {
  int64_t a, b; // the coefficients the fields stand for
  i128 c;       // the start value, c << 32
  int N;
  accu_sign_e sign;
  long double unit;   // one accumulator unit in the curve's unit
  long double period; // seconds per step
  long double A, B, C;
  int64_t K; // the fragment's first step, from the interval's start
  double value_max;
  double slack; // how far beyond value_max counts as an excursion
};

accu_ret_e prepare(const accu_params_t *params, const accu_curve_t *curve, fragment_t *f) {
  if (params == nullptr || curve == nullptr)
    return ACCU_RET_WRONG_PARAM;
  if (params->shift_a < 0 || params->shift_a > ACCU_MAX_SHIFT || params->shift_b < 0 ||
      params->shift_b > ACCU_MAX_SHIFT || params->stepnumber < 0 || params->stepnumber > 7 ||
      params->frequency < 0 || params->frequency > 7)
    return ACCU_RET_WRONG_PARAM;
  accu_ret_e limits = accu_limits_check(curve->range, curve->value_max, curve->sign_type);
  if (limits != ACCU_RET_OK)
    return limits;
  double span = curve->sign_type == ACCU_SIGNED ? curve->range + curve->range : curve->range;
  if (!std::isfinite(curve->A) || !std::isfinite(curve->B) || !std::isfinite(curve->C) ||
      curve->start_step < 0 || curve->start_step > (INT64_C(1) << 53))
    return ACCU_RET_WRONG_PARAM;
  f->a = _convert_fg(params->a, params->shift_a);
  f->b = _convert_fg(params->b, params->shift_b);
  f->c = _start_value(params->c, curve->sign_type);
  f->N = accu_step[params->stepnumber];
  f->sign = curve->sign_type;
  f->unit = static_cast<long double>(span) * two_pow_minus64;
  // The period in long double: the nanoseconds over 1e9, correctly rounded.
  f->period =
      static_cast<long double>(accu_step_ns(static_cast<accu_freq_e>(params->frequency))) / 1e9L;
  f->A = curve->A;
  f->B = curve->B;
  f->C = curve->C;
  f->K = curve->start_step;
  f->value_max = curve->value_max;
  // The engine tests its fragment ends with values evaluated in double
  // precision: a curve beyond the span by less than their rounding is not
  // an excursion.
  f->slack = curve->value_max * 0x1p-50;
  return ACCU_RET_OK;
}

long double time_at(const fragment_t &f, int64_t n) {
  return static_cast<long double>(f.K + n) * f.period;
}

// The exact curve at step n: (A*t + B)*t + C in long double.
long double exact_at(const fragment_t &f, int64_t n) {
  long double t = time_at(f, n);
  return (f.A * t + f.B) * t + f.C;
}

// The generated value of an accumulator content, wrapped to 64 bits and
// read with the interface's signedness; exact in long double, which holds
// every 64-bit integer.
long double generated_of(const fragment_t &f, uint64_t s) {
  long double v = f.sign == ACCU_SIGNED ? static_cast<long double>(static_cast<int64_t>(s))
                                        : static_cast<long double>(s);
  return v * f.unit;
}

uint64_t wrapped(i128 s) {
  return static_cast<uint64_t>(s);
}

// The accumulator after n steps, modulo 2^64 as the generator holds it:
// exact wherever it has stayed in its span.
uint64_t accumulator_bits(const fragment_t &f, int64_t n) {
  uint64_t un = static_cast<uint64_t>(n);
  return wrapped(f.c) + un * static_cast<uint64_t>(f.b) +
         static_cast<uint64_t>(f.a) * (un * (un - 1) / 2);
}

// How far the exact curve lies beyond the permitted span (negative: inside).
double beyond(const fragment_t &f, double e) {
  double above = e - f.value_max;
  double below = f.sign == ACCU_SIGNED ? -f.value_max - e : -e;
  return above > below ? above : below;
}

// The figures, gathered from steps in any order; where two steps tie, the
// earlier one is named. A step's values are computed in long double and
// compared as the doubles the figures hold, the same way by the closed form
// and by the walk.
struct figures_t {
  accu_check_t r;
  double best_dev = -1.0;
  double worst_excursion = -std::numeric_limits<double>::infinity();
  i128 worst_wrap = 0;

  explicit figures_t(const fragment_t &f) {
    r = accu_check_t{};
    r.steps = f.N;
    r.max_step = -1;
    r.wrap_step = -1;
    r.excursion_step = -1;
    r.min_dev = r.min_generated = r.min_exact = std::numeric_limits<double>::infinity();
    r.max_dev = r.max_generated = r.max_exact = -std::numeric_limits<double>::infinity();
  }

  void deviation(int64_t n, double d) {
    double m = std::fabs(d);
    if (m > best_dev || (m == best_dev && n < r.max_step)) {
      best_dev = m;
      r.max_step = static_cast<int>(n);
    }
    r.min_dev = d < r.min_dev ? d : r.min_dev;
    r.max_dev = d > r.max_dev ? d : r.max_dev;
  }

  void exact(const fragment_t &f, int64_t n, double e) {
    r.min_exact = e < r.min_exact ? e : r.min_exact;
    r.max_exact = e > r.max_exact ? e : r.max_exact;
    double x = beyond(f, e);
    if (x > f.slack && (x > worst_excursion || (x == worst_excursion && n < r.excursion_step))) {
      worst_excursion = x;
      r.excursion = 1;
      r.excursion_step = static_cast<int>(n);
    }
  }

  void generated(double g) {
    r.min_generated = g < r.min_generated ? g : r.min_generated;
    r.max_generated = g > r.max_generated ? g : r.max_generated;
  }

  void accumulator(const fragment_t &f, int64_t n, i128 s) {
    i128 over = s - _span_high(f.sign);
    i128 under = _span_low(f.sign) - s;
    i128 x = over > under ? over : under;
    if (x > 0 && (x > worst_wrap || (x == worst_wrap && n < r.wrap_step))) {
      worst_wrap = x;
      r.wraps = 1;
      r.wrap_step = static_cast<int>(n);
    }
  }

  void finish() {
    r.max_abs_dev = best_dev;
  }
};

// Every step, as the generator adds them: 64-bit wrapping sums, with the
// exact sum beside them to see the accumulator leave its span. The extremes
// are kept in long double, in locals, and handed to the figures at the end:
// each is the first step of its value, as the closed form names it.
template <bool is_signed> void walk_steps(const fragment_t &f, figures_t *fig) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  uint64_t s = wrapped(f.c);
  uint64_t inc = static_cast<uint64_t>(f.b);
  const uint64_t a = static_cast<uint64_t>(f.a);
  i128 exact_s = f.c;
  i128 exact_inc = f.b;
  double best = -1, d_min = inf, d_max = -inf, g_min = inf, g_max = -inf, e_min = inf, e_max = -inf;
  int64_t best_n = 0, e_min_n = 0, e_max_n = 0;
  // Whether the exact sum ever differs from the 64-bit one read with the
  // interface's signedness: then it has left the span.
  uint64_t left = 0;
  for (int64_t n = 0; n <= f.N; n++) {
    if (n > 0) {
      s += inc;
      inc += a;
      exact_s += exact_inc;
      exact_inc += f.a;
    }
    long double gl = (is_signed ? static_cast<long double>(static_cast<int64_t>(s))
                                : static_cast<long double>(s)) *
                     f.unit;
    long double el = exact_at(f, n);
    double d = static_cast<double>(el - gl);
    double g = static_cast<double>(gl);
    double e = static_cast<double>(el);
    double m = std::fabs(d);
    if (m > best) {
      best = m;
      best_n = n;
    }
    d_min = d < d_min ? d : d_min;
    d_max = d > d_max ? d : d_max;
    g_min = g < g_min ? g : g_min;
    g_max = g > g_max ? g : g_max;
    if (e < e_min) {
      e_min = e;
      e_min_n = n;
    }
    if (e > e_max) {
      e_max = e;
      e_max_n = n;
    }
    uint64_t high = static_cast<uint64_t>(exact_s >> 64);
    left |= is_signed ? high ^ static_cast<uint64_t>(static_cast<int64_t>(s) >> 63) : high;
  }
  // The figures from the extremes, the earlier step first where two count.
  fig->best_dev = best;
  fig->r.max_step = static_cast<int>(best_n);
  fig->r.min_dev = d_min;
  fig->r.max_dev = d_max;
  fig->generated(g_min);
  fig->generated(g_max);
  fig->exact(f, e_min_n, e_min);
  fig->exact(f, e_max_n, e_max);
  if (left != 0) {
    // Where it lies farthest beyond: the exact sums once more.
    i128 sum = f.c, step = f.b;
    for (int64_t n = 0; n <= f.N; n++) {
      if (n > 0) {
        sum += step;
        step += f.a;
      }
      fig->accumulator(f, n, sum);
    }
  }
  fig->r.start_generated = static_cast<double>(generated_of(f, wrapped(f.c)));
  fig->r.end_generated = static_cast<double>(generated_of(f, s));
  fig->r.end_dev = static_cast<double>(exact_at(f, f.N) - generated_of(f, s));
}

void walk(const fragment_t &f, figures_t *fig) {
  if (f.sign == ACCU_SIGNED)
    walk_steps<true>(f, fig);
  else
    walk_steps<false>(f, fig);
}

// Adds the whole steps around a vertex v of a parabola in n (lying anywhere,
// or nowhere when not finite) to the candidate steps; a step may come twice.
// The extreme over whole steps is at floor(v) or floor(v) + 1; v, worked
// out in long double, is off by far less than half a step, so the steps
// next to the nearest one hold both.
void add_around(long double v, int N, int64_t *steps, int *count) {
  if (!(v > -1.5L && v < static_cast<long double>(N) + 1.5L))
    return;
  int64_t k = static_cast<int64_t>(std::floor(v + 0.5L));
  for (int64_t n = k - 1; n <= k + 1; n++)
    if (n >= 0 && n <= N)
      steps[(*count)++] = n;
}

// The closed form: the accumulator stays in its span, so generated values,
// exact values and deviations are parabolas in n, evaluated at their ends
// and around their vertices only.
void closed_form(const fragment_t &f, uint64_t s_low, uint64_t s_high, figures_t *fig) {
  int64_t steps[8];
  int count = 0;
  steps[count++] = 0;
  steps[count++] = f.N;
  // The exact curve: A*h^2*(K+n)^2 + B*h*(K+n) + C has its vertex at
  // K + n = -B / (2*A*h).
  long double h = f.period;
  if (f.A != 0)
    add_around(-f.B / (2 * f.A * h) - static_cast<long double>(f.K), f.N, steps, &count);
  // The deviation: its derivative in n, 2*A*h^2*(K+n) + B*h - u*(b + a*(n - 1/2)),
  // is zero at n = (u*(b - a/2) - 2*A*h^2*K - B*h) / (2*A*h^2 - u*a).
  long double ua = f.unit * static_cast<long double>(f.a);
  long double ub = f.unit * static_cast<long double>(f.b);
  long double curvature = 2 * f.A * h * h - ua;
  if (curvature != 0)
    add_around((ub - ua / 2 - 2 * f.A * h * h * static_cast<long double>(f.K) - f.B * h) /
                   curvature,
               f.N, steps, &count);

  for (int i = 0; i < count; i++) {
    int64_t n = steps[i];
    long double g = generated_of(f, accumulator_bits(f, n));
    long double e = exact_at(f, n);
    fig->deviation(n, static_cast<double>(e - g));
    fig->exact(f, n, static_cast<double>(e));
  }
  fig->generated(static_cast<double>(generated_of(f, s_low)));
  fig->generated(static_cast<double>(generated_of(f, s_high)));
  long double end_g = generated_of(f, accumulator_bits(f, f.N));
  fig->r.start_generated = static_cast<double>(generated_of(f, wrapped(f.c)));
  fig->r.end_generated = static_cast<double>(end_g);
  fig->r.end_dev = static_cast<double>(exact_at(f, f.N) - end_g);
}

} // namespace

int64_t _first_step(const accu_poly_t *fragment) {
  int64_t ns = accu_step_ns(static_cast<accu_freq_e>(fragment->frequency));
  double steps = ns > 0 ? std::nearbyint(fragment->t0 * 1e9 / static_cast<double>(ns)) : -1.0;
  if (!(steps >= 0.0 && steps <= 0x1p53))
    return -1;
  return static_cast<int64_t>(steps);
}

} // namespace travok

using namespace travok;

accu_ret_e accu_params_of(const accu_poly_t *fragment, accu_params_t *params) {
  if (fragment == nullptr)
    return ACCU_RET_NULL_ACCU;
  if (params == nullptr || fragment->shift_a < 0 || fragment->shift_a > ACCU_MAX_SHIFT ||
      fragment->shift_b < 0 || fragment->shift_b > ACCU_MAX_SHIFT || fragment->stepnumber < 0 ||
      fragment->stepnumber > 7 || fragment->frequency < 0 || fragment->frequency > 7)
    return ACCU_RET_WRONG_PARAM;
  params->a = fragment->a;
  params->shift_a = fragment->shift_a;
  params->b = fragment->b;
  params->shift_b = fragment->shift_b;
  params->c = fragment->c;
  params->stepnumber = fragment->stepnumber;
  params->frequency = fragment->frequency;
  return ACCU_RET_OK;
}

accu_ret_e accu_curve_of(const accu_data_t *accu, int fragment, accu_curve_t *curve) {
  if (accu == nullptr)
    return ACCU_RET_NULL_ACCU;
  if (!_is_ready(accu))
    return ACCU_RET_INVALID_ACCU;
  if (curve == nullptr || fragment < 0 || fragment >= accu->poly_no ||
      accu->poly_no >= ACCU_MAX_POLYS)
    return ACCU_RET_WRONG_PARAM;
  int64_t steps = _first_step(&accu->poly[fragment]);
  if (steps < 0)
    return ACCU_RET_WRONG_PARAM;
  *curve =
      accu_curve_t{accu->sign_type, accu->range, accu->value_max, accu->A, accu->B, accu->C, steps};
  return ACCU_RET_OK;
}

accu_ret_e accu_check_fragment(const accu_params_t *params, const accu_curve_t *curve, int flags,
                               accu_check_t *result) {
  fragment_t f;
  accu_ret_e rc = prepare(params, curve, &f);
  if (rc != ACCU_RET_OK)
    return rc;
  if (result == nullptr)
    return ACCU_RET_WRONG_PARAM;
  figures_t fig(f);
  if ((flags & ACCU_CHECK_EXHAUSTIVE) != 0) {
    walk(f, &fig);
  } else {
    // Where the accumulator only rises or only falls, its extremes are its
    // ends; else the exact extremes decide. It has no parabola once it wraps.
    accu_ret_e span;
    if (span_exit_fast(f.a, f.b, params->c, f.N, f.sign, &span)) {
      if (span == ACCU_RET_OK)
        closed_form(f, accumulator_bits(f, 0), accumulator_bits(f, f.N), &fig);
      else
        walk(f, &fig);
    } else {
      acc_extremes_t acc = _accumulator_extremes(f.a, f.b, f.c, f.N);
      if (acc.min < _span_low(f.sign) || acc.max > _span_high(f.sign))
        walk(f, &fig);
      else
        closed_form(f, wrapped(acc.min), wrapped(acc.max), &fig);
    }
  }
  fig.finish();
  *result = fig.r;
  return ACCU_RET_OK;
}

accu_ret_e accu_replay(const accu_params_t *params, const accu_curve_t *curve, int first, int count,
                       double *t, double *exact, double *generated, double *deviation) {
  fragment_t f;
  accu_ret_e rc = prepare(params, curve, &f);
  if (rc != ACCU_RET_OK)
    return rc;
  if (first < 0 || count < 0 || first > f.N + 1 || count > f.N + 1 - first)
    return ACCU_RET_WRONG_PARAM;
  // Where the walk stands at step `first`: the accumulator and the next
  // increment, b + first*a, both modulo 2^64.
  uint64_t s = accumulator_bits(f, first);
  uint64_t inc =
      static_cast<uint64_t>(f.b) + static_cast<uint64_t>(f.a) * static_cast<uint64_t>(first);
  const uint64_t a = static_cast<uint64_t>(f.a);
  for (int i = 0; i < count; i++) {
    if (i > 0) {
      s += inc;
      inc += a;
    }
    int64_t n = first + i;
    long double g = generated_of(f, s);
    long double e = exact_at(f, n);
    if (t != nullptr)
      t[i] = static_cast<double>(time_at(f, n));
    if (exact != nullptr)
      exact[i] = static_cast<double>(e);
    if (generated != nullptr)
      generated[i] = static_cast<double>(g);
    if (deviation != nullptr)
      deviation[i] = static_cast<double>(e - g);
  }
  return ACCU_RET_OK;
}
