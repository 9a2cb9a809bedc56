// The verdict on a record line against travok's own sets; see
// line_verdict.h.
#include "line_verdict.h"

#include <gmp.h>

#include <cmath>
#include <optional>

// GMP takes and gives machine integers as long: every 64-bit value of the
// generator must fit one.
static_assert(sizeof(long) >= sizeof(int64_t), "GMP's long holds 64 bits");

namespace {

// An integer of any size, cleared with its scope.
struct big_t {
  mpz_t v;
  big_t() {
    mpz_init(v);
  }
  ~big_t() {
    mpz_clear(v);
  }
  big_t(const big_t &) = delete;
  big_t &operator=(const big_t &) = delete;
};

// A double as m 2^e with an integer m (0 for 0).
struct dyadic_t {
  int64_t m;
  int e;
};

dyadic_t dyadic_of(double x) {
  if (x == 0)
    return {0, 0};
  int e = 0;
  double f = std::frexp(x, &e); // x = f 2^e, 1/2 <= |f| < 1
  return {static_cast<int64_t>(std::ldexp(f, 53)), e - 53};
}

int64_t coefficient(int16_t m, int shift) {
  return static_cast<int64_t>(m) * (INT64_C(1) << shift);
}

// A curve on an interface, exactly. With t = (K + n) ns / 10^9 at step n of a
// set with period ns, the curve in accumulator units (2^64 / span of them
// to the polynomial's unit) is
//   x(n) = (A t^2 + B t + C) 2^64 / span = G Y(K + n) / Q,
//   Y(P) = Ai ns^2 P^2 + Bi ns 10^9 P + Ci 10^18,
// where A, B, C are Ai, Bi, Ci times one power of two and span = Sm 2^Se:
// G and Q take that power, 2^64 and 2^-Se, the one a power of two, the
// other 10^18 Sm times one. Q does not depend on the set's period or start:
// every set on the curve has its deviation x(n) - S(n) over the same Q, and
// twice it, T(n) = 2 Q (x(n) - S(n)) = 2 G Y(K + n) - Q 2 S(n), is an integer.
struct exact_curve_t {
  big_t Ai, Bi, Ci, G2, Q; // G2 = 2 G
  accu_sign_e sign;
};

void exact_curve_of(const accu_curve_t &c, exact_curve_t *x) {
  dyadic_t A = dyadic_of(c.A), B = dyadic_of(c.B), C = dyadic_of(c.C);
  dyadic_t span = dyadic_of(c.sign_type == ACCU_SIGNED ? c.range + c.range : c.range);
  int e0 = 0;
  bool any = false;
  for (const dyadic_t &d : {A, B, C})
    if (d.m != 0) {
      e0 = any && e0 < d.e ? e0 : d.e;
      any = true;
    }
  auto scaled = [&](const dyadic_t &d, mpz_t out) {
    mpz_set_si(out, static_cast<long>(d.m));
    if (d.m != 0)
      mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(d.e - e0));
  };
  scaled(A, x->Ai.v);
  scaled(B, x->Bi.v);
  scaled(C, x->Ci.v);
  long f = static_cast<long>(e0) + 64 - span.e;
  mpz_set_ui(x->G2.v, 2);
  mpz_set_ui(x->Q.v, UINT64_C(1000000000000000000));
  mpz_mul_si(x->Q.v, x->Q.v, static_cast<long>(span.m));
  if (f >= 0)
    mpz_mul_2exp(x->G2.v, x->G2.v, static_cast<mp_bitcnt_t>(f));
  else
    mpz_mul_2exp(x->Q.v, x->Q.v, static_cast<mp_bitcnt_t>(-f));
  x->sign = c.sign_type;
}

// The largest |T(n)| over every step of the set `p` started `K` steps of its
// period into the interval, into `out`. Where the accumulator stays in its
// span, T(n) is a parabola in n: its extremes lie at the ends or at the two
// whole steps around its vertex. Where it leaves (`wraps`), the generator
// holds it modulo 2^64, and every step is walked.
void exact_figure(const exact_curve_t &x, const accu_params_t &p, int64_t K, bool wraps,
                  mpz_t out) {
  long N = accu_steps_of(static_cast<accu_step_e>(p.stepnumber));
  long ns = static_cast<long>(accu_step_ns(static_cast<accu_freq_e>(p.frequency)));
  int64_t a = coefficient(p.a, p.shift_a), b = coefficient(p.b, p.shift_b);
  // 2 G Y(K + n) = y2 n^2 + y1 n + y0, times 2 G:
  // y2 = Ai ns^2, y1 = 2 Ai ns^2 K + Bi ns 10^9, y0 = Ai ns^2 K^2 + Bi ns 10^9 K + Ci 10^18
  big_t y2, y1, y0, bt, k;
  mpz_mul_si(y2.v, x.Ai.v, ns * ns);
  mpz_mul_si(bt.v, x.Bi.v, ns);
  mpz_mul_ui(bt.v, bt.v, 1000000000UL);
  mpz_set_si(k.v, static_cast<long>(K));
  mpz_mul(y1.v, y2.v, k.v);
  mpz_mul(y0.v, y1.v, k.v);
  mpz_mul_2exp(y1.v, y1.v, 1);
  mpz_add(y1.v, y1.v, bt.v);
  mpz_addmul(y0.v, bt.v, k.v);
  mpz_set_ui(bt.v, UINT64_C(1000000000000000000));
  mpz_addmul(y0.v, x.Ci.v, bt.v);
  for (big_t *y : {&y2, &y1, &y0})
    mpz_mul(y->v, y->v, x.G2.v);
  // 2 S(n) = a n^2 + (2 b - a) n + 2 C0, C0 = c 2^32 as the interface reads c
  big_t c0;
  if (x.sign == ACCU_SIGNED)
    mpz_set_si(c0.v, static_cast<long>(p.c));
  else
    mpz_set_ui(c0.v, static_cast<unsigned long>(static_cast<uint32_t>(p.c)));
  mpz_mul_2exp(c0.v, c0.v, 33);
  big_t t, abs_t;
  mpz_set_ui(out, 0);
  if (wraps) {
    // the accumulator as the generator holds it, modulo 2^64, read with the
    // interface's signedness
    uint64_t s = static_cast<uint64_t>(static_cast<uint32_t>(p.c)) << 32;
    uint64_t inc = static_cast<uint64_t>(b);
    big_t held;
    for (long n = 0; n <= N; n++) {
      if (n > 0) {
        s += inc;
        inc += static_cast<uint64_t>(a);
      }
      uint64_t bits = s;
      if (x.sign == ACCU_SIGNED)
        mpz_set_si(held.v, static_cast<long>(static_cast<int64_t>(bits)));
      else
        mpz_set_ui(held.v, static_cast<unsigned long>(bits));
      mpz_mul_si(t.v, y2.v, n);
      mpz_add(t.v, t.v, y1.v);
      mpz_mul_si(t.v, t.v, n);
      mpz_add(t.v, t.v, y0.v);
      mpz_mul_2exp(held.v, held.v, 1);
      mpz_submul(t.v, held.v, x.Q.v);
      mpz_abs(abs_t.v, t.v);
      if (mpz_cmp(abs_t.v, out) > 0)
        mpz_set(out, abs_t.v);
    }
    return;
  }
  // T(n) = T2 n^2 + T1 n + T0: T2 = y2 - Q a, T1 = y1 - Q (2 b - a), T0 = y0 - Q 2 C0
  big_t T2, T1, T0, q, r;
  mpz_mul_si(q.v, x.Q.v, static_cast<long>(a));
  mpz_sub(T2.v, y2.v, q.v);
  mpz_set_si(q.v, static_cast<long>(b));
  mpz_mul_2exp(q.v, q.v, 1);
  mpz_set_si(r.v, static_cast<long>(a));
  mpz_sub(q.v, q.v, r.v);
  mpz_mul(q.v, q.v, x.Q.v);
  mpz_sub(T1.v, y1.v, q.v);
  mpz_mul(q.v, c0.v, x.Q.v);
  mpz_sub(T0.v, y0.v, q.v);
  long steps[4] = {0, N, -1, -1};
  if (mpz_sgn(T2.v) != 0) {
    // the vertex -T1 / (2 T2), rounded down
    big_t v, d;
    mpz_neg(v.v, T1.v);
    mpz_mul_2exp(d.v, T2.v, 1);
    mpz_fdiv_q(v.v, v.v, d.v);
    if (mpz_cmp_si(v.v, -1) >= 0 && mpz_cmp_si(v.v, N) <= 0) {
      long k0 = mpz_get_si(v.v);
      steps[2] = k0;
      steps[3] = k0 + 1;
    }
  }
  for (long n : steps) {
    if (n < 0 || n > N)
      continue;
    mpz_mul_si(t.v, T2.v, n);
    mpz_add(t.v, t.v, T1.v);
    mpz_mul_si(t.v, t.v, n);
    mpz_add(t.v, t.v, T0.v);
    mpz_abs(abs_t.v, t.v);
    if (mpz_cmp(abs_t.v, out) > 0)
      mpz_set(out, abs_t.v);
  }
}

accu_curve_t own_curve(const accu_curve_t &line_curve, const own_fragment_t &f) {
  accu_curve_t c = line_curve;
  c.start_step = f.start_ns / accu_step_ns(static_cast<accu_freq_e>(f.params.frequency));
  return c;
}

bool overlaps(const own_fragment_t &f, int64_t start_ns, int64_t end_ns) {
  return f.start_ns < end_ns && start_ns < f.end_ns;
}

} // namespace

namespace {

// figure_error_bound() of a figure whose fragment ends `end_ns` from the
// interval's start: the bound's terms grow with the time, so that of the
// latest end bounds those of every fragment that ends before it.
double error_bound_at(const accu_curve_t &curve, double figure, int64_t end_ns) {
  double t = static_cast<double>(end_ns) / 1e9;
  double M = (std::fabs(curve.A) * t + std::fabs(curve.B)) * t + std::fabs(curve.C);
  double span = curve.sign_type == ACCU_SIGNED ? curve.range + curve.range : curve.range;
  return 0x1p-52 * std::fabs(figure) + 0x1p-59 * (M + span);
}

// A verdict the filter settles: the margin beyond its doubt one way or the
// other; none where only the exact figures decide.
std::optional<bool> settled(long double margin, long double doubt) {
  if (margin > doubt)
    return true;
  if (margin < -doubt)
    return false;
  return std::nullopt;
}

} // namespace

double figure_error_bound(const accu_params_t &params, const accu_curve_t &curve, double figure) {
  int64_t last = curve.start_step + accu_steps_of(static_cast<accu_step_e>(params.stepnumber));
  return error_bound_at(curve, figure,
                        last * accu_step_ns(static_cast<accu_freq_e>(params.frequency)));
}

bool line_beyond_own(const accu_params_t &params, const accu_curve_t &curve,
                     const accu_check_t &figures, const own_sets_t &own, int64_t start_ns,
                     int64_t end_ns, double *bound) {
  double own_figure = 0;
  int64_t last_end = end_ns;
  for (int i = 0; i < own.count; i++) {
    const own_fragment_t &f = own.at[i];
    if (!overlaps(f, start_ns, end_ns))
      continue;
    own_figure = std::fmax(own_figure, f.figure);
    last_end = f.end_ns > last_end ? f.end_ns : last_end;
  }
  double step = c_step(curve.sign_type, curve.range);
  if (bound != nullptr)
    *bound = own_figure + step;
  // The figures' difference, off by two roundings of long double at most;
  // each figure within its bound at the latest end of them all.
  long double margin = static_cast<long double>(figures.max_abs_dev) - own_figure - step;
  long double doubt =
      static_cast<long double>(error_bound_at(curve, figures.max_abs_dev, last_end)) +
      error_bound_at(curve, own_figure, last_end) +
      0x1p-60L * (static_cast<long double>(figures.max_abs_dev) + own_figure + step);
  if (std::optional<bool> verdict = settled(margin, doubt))
    return *verdict;
  // Within the doubt: the exact figures, all over one denominator Q, and a
  // step of c, 2^32 units, as 2^33 Q.
  exact_curve_t x;
  exact_curve_of(curve, &x);
  big_t line, own_largest, f;
  exact_figure(x, params, curve.start_step, figures.wraps != 0, line.v);
  for (int i = 0; i < own.count; i++) {
    const own_fragment_t &o = own.at[i];
    if (!overlaps(o, start_ns, end_ns))
      continue;
    exact_figure(x, o.params, own_curve(curve, o).start_step, o.wraps, f.v);
    if (mpz_cmp(f.v, own_largest.v) > 0)
      mpz_set(own_largest.v, f.v);
  }
  mpz_mul_2exp(f.v, x.Q.v, 33);
  mpz_add(own_largest.v, own_largest.v, f.v);
  return mpz_cmp(line.v, own_largest.v) > 0;
}

bool figure_beyond(const accu_params_t &params, const accu_curve_t &curve,
                   const accu_check_t &figures, double bound) {
  long double margin = static_cast<long double>(figures.max_abs_dev) - bound;
  long double doubt =
      static_cast<long double>(figure_error_bound(params, curve, figures.max_abs_dev)) +
      0x1p-60L * (static_cast<long double>(figures.max_abs_dev) + bound);
  if (std::optional<bool> verdict = settled(margin, doubt))
    return *verdict;
  // The largest |T(n)| = 2 Q |x(n) - S(n)| against the bound in units:
  // bound 2^64 / span of them, times 2 Q.
  exact_curve_t x;
  exact_curve_of(curve, &x);
  big_t figure;
  exact_figure(x, params, curve.start_step, figures.wraps != 0, figure.v);
  dyadic_t b = dyadic_of(bound);
  dyadic_t span =
      dyadic_of(curve.sign_type == ACCU_SIGNED ? curve.range + curve.range : curve.range);
  // figure > 2 Q bm 2^be 2^64 / (sm 2^se)  <=>  figure sm 2^se > 2 Q bm 2^(be + 64)
  big_t left, right;
  mpz_mul_si(left.v, figure.v, static_cast<long>(span.m));
  mpz_mul_si(right.v, x.Q.v, 2 * static_cast<long>(b.m));
  long shift = static_cast<long>(b.e) + 64 - span.e;
  if (shift >= 0)
    mpz_mul_2exp(right.v, right.v, static_cast<mp_bitcnt_t>(shift));
  else
    mpz_mul_2exp(left.v, left.v, static_cast<mp_bitcnt_t>(-shift));
  return mpz_cmp(left.v, right.v) > 0;
}
