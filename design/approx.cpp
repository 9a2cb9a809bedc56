// Kinds that are not quadratic (sine, cosine, s-curve, exponential),
// approximated by quadratic pieces of whole milliseconds, each within the
// tolerance of the function at every 1 us generator step.
//
// A piece of L ms (at most 32, a generator fragment) starts where the curve
// stands (value y0, and where the rate must be continuous, rate r0) and is
// q(t) = y0 + B t + A t^2, t from its start. What is free of B and A is
// fitted to the function over the piece's steps for the least largest error
// (a minimax fit: the error equioscillates on as many steps plus one as
// there are free coefficients, found by exchanging steps as Remez does, on
// every step of a short piece and on an even sample of a longer one); the
// largest error is then computed at every step. The freedom:
//   - sine, cosine, exponential: B and A; the last piece of a segment ends
//     on the function's end value (A alone), so that the next segment
//     starts where this one was meant to end;
//   - a cosine and a windowed sine, at rest at both ends: the first piece
//     also keeps the rate (0, from rest: A alone) and the last also ends at
//     rest (none);
//   - the s-curve, which exists to keep the rate continuous: every piece
//     keeps the rate where it starts and ends on the function's value
//     (none free: A = (f(T) - y0 - r0 T) / T^2), and the segment ends with a
//     pair that ends on the function's value and its rate 0
//       q1 = y0 + r0 t + A1 t^2 on h1, q2 = q1(h1) + q1'(h1) t + A2 t^2 on h2,
//       A1 = (f(T) - y0 - r0 (h1 + h2/2) - f'(T) h2/2) / (h1 (h1 + h2)),
//       A2 = (f'(T) - r0 - 2 A1 h1) / (2 h2).
// Each piece is the longest within the tolerance, stepping from the last
// one's length (the error grows with L, and the curve's gentleness changes
// slowly along a segment): "as few pieces as the tolerance allows" is that
// greedy choice, piece after piece from the segment's start.
//
// A refusal is true: where no piece of 1 ms continuing the curve is within
// the tolerance, the least error of any quadratic over that millisecond (B,
// A and C free, the continuity forgotten) is computed; above the tolerance,
// no design has one there, and that error is named. Below it, the piece
// before is made to end on the function and the millisecond tried again.
#include "design_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

using namespace design_detail;

namespace {

// The longest approximated segment, in ms: its cost grows with every step.
constexpr int64_t MAX_APPROX_MS = 600000;
// Remez exchanges per fit, at most: it settles within a few for the smooth
// functions here; a fit that has not is still checked at every step.
constexpr int REMEZ_ROUNDS = 24;
// The exchange has settled when no step is off by more than this share
// above the reference's level: the fit is then within that share of the
// least largest error (and its error is computed at every step anyway).
constexpr double REMEZ_SETTLED = 1e-9;
// Halvings of the end's offset from the function, where a piece ends off
// it: 2^-30 of the offset (itself below the tolerance) is far below any
// error that counts.
constexpr int OFFSET_HALVINGS = 30;
// A longer piece's fit is made on about this many of its steps (and its
// end); its error is computed at every one.
constexpr int64_t FIT_SAMPLES = 400;
// The engine forms its fixed-point start value and step coefficients from
// doubles, each rounded once or twice (2^-52 of the term at most): 2^-50
// of the terms covers them with room (conversion_budget_t).
constexpr double ENGINE_ROUNDING = 0x1p-50;

// The function's values at the steps from a start on, computed as needed.
struct steps_t {
  const design_function_t *f;
  int64_t base = 0; // the first step's index from the segment's start
  std::vector<double> v;

  void ensure(int64_t last) {
    for (int64_t j = static_cast<int64_t>(v.size()); j <= last; j++)
      v.push_back(f->at_step(base + j));
  }
  void advance(int64_t steps) {
    size_t n = static_cast<size_t>(steps);
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
    base += steps;
  }
  double at(int64_t j) const {
    return v[static_cast<size_t>(j)];
  }
};

// What of a piece is held: the rate at its start, the value at its end,
// the rate 0 at its end.
struct holds_t {
  bool start_rate;
  bool end_value;
  bool end_rest;
  bool last;             // the segment's last piece: its end value is the segment's
  double end_offset = 0; // a piece held at its end: this far off the function
};

struct fit_t {
  int count; // 1 or 2 pieces
  int64_t ms[2];
  double c[2], b[2], a[2];
  double error; // largest |f - q| over every step
};

// Solves the (m+1) x (m+1) system M x = r, m <= 3, by elimination with
// pivoting; false when singular.
bool solve(int n, double M[4][4], double r[4], double x[4]) {
  for (int col = 0; col < n; col++) {
    int piv = col;
    for (int i = col + 1; i < n; i++)
      if (std::fabs(M[i][col]) > std::fabs(M[piv][col]))
        piv = i;
    if (M[piv][col] == 0)
      return false;
    std::swap(M[piv], M[col]);
    std::swap(r[piv], r[col]);
    for (int i = col + 1; i < n; i++) {
      double f = M[i][col] / M[col][col];
      for (int k = col; k < n; k++)
        M[i][k] -= f * M[col][k];
      r[i] -= f * r[col];
    }
  }
  for (int i = n - 1; i >= 0; i--) {
    double s = r[i];
    for (int k = i + 1; k < n; k++)
      s -= M[i][k] * x[k];
    x[i] = s / M[i][i];
  }
  return true;
}

// The minimax combination of m basis functions (m <= 3) fitted to g over
// the sample times xs (seconds), by Remez's exchange: the coefficients.
template <class G, class Phi>
void remez(int m, const std::vector<double> &xs, G g, Phi phi, double coef[3]) {
  for (int k = 0; k < 3; k++)
    coef[k] = 0;
  if (m == 0 || xs.size() < static_cast<size_t>(m + 1))
    return;
  // The first reference: evenly over the samples, the last at the end.
  std::vector<size_t> ref(static_cast<size_t>(m + 1));
  for (int i = 0; i <= m; i++)
    ref[static_cast<size_t>(i)] =
        (xs.size() - 1) * static_cast<size_t>(i + 1) / static_cast<size_t>(m + 1);
  ref[0] = std::min(ref[0], ref[1] > 0 ? ref[1] - 1 : 0);
  auto err = [&](size_t j) {
    double s = g(j);
    for (int k = 0; k < m; k++)
      s -= coef[k] * phi(k, xs[j]);
    return s;
  };
  for (int round = 0; round < REMEZ_ROUNDS; round++) {
    double M[4][4], r[4], x[4];
    for (int i = 0; i <= m; i++) {
      size_t j = ref[static_cast<size_t>(i)];
      for (int k = 0; k < m; k++)
        M[i][k] = phi(k, xs[j]);
      M[i][m] = (i % 2 == 0) ? 1.0 : -1.0;
      r[i] = g(j);
    }
    double saved[3] = {coef[0], coef[1], coef[2]};
    if (!solve(m + 1, M, r, x)) {
      for (int k = 0; k < 3; k++)
        coef[k] = saved[k];
      return;
    }
    for (int k = 0; k < m; k++)
      coef[k] = x[k];
    double level = std::fabs(x[m]);
    size_t worst = 0;
    double worst_e = -1;
    for (size_t j = 0; j < xs.size(); j++) {
      double e = std::fabs(err(j));
      if (e > worst_e) {
        worst_e = e;
        worst = j;
      }
    }
    if (worst_e <= level * (1 + REMEZ_SETTLED) + DBL_MIN)
      return;
    // The exchange: the step farthest off takes the place of the reference
    // step of its error's sign beside it.
    double ew = err(worst);
    auto sgn = [&](size_t j) { return err(j) >= 0; };
    size_t n = ref.size();
    if (std::find(ref.begin(), ref.end(), worst) != ref.end())
      return;
    if (worst < ref[0]) {
      if (sgn(ref[0]) == (ew >= 0))
        ref[0] = worst;
      else {
        ref.pop_back();
        ref.insert(ref.begin(), worst);
      }
    } else if (worst > ref[n - 1]) {
      if (sgn(ref[n - 1]) == (ew >= 0))
        ref[n - 1] = worst;
      else {
        ref.erase(ref.begin());
        ref.push_back(worst);
      }
    } else {
      for (size_t i = 0; i + 1 < n; i++)
        if (worst > ref[i] && worst < ref[i + 1]) {
          if (sgn(ref[i]) == (ew >= 0))
            ref[i] = worst;
          else
            ref[i + 1] = worst;
          break;
        }
    }
  }
}

// The sample steps of a piece of n steps: every one of a short piece, an
// even share of a long one; always its last.
// (A step where every free term vanishes, the start and, for a piece held
// at its end, the end, is left out: it would hold the fit's level at 0.)
std::vector<int64_t> sample_steps(int64_t n, bool with_end) {
  std::vector<int64_t> out;
  int64_t stride = std::max<int64_t>(1, n / FIT_SAMPLES);
  for (int64_t j = stride; j < n; j += stride)
    out.push_back(j);
  if (with_end)
    out.push_back(n);
  return out;
}

// The larger of a running largest error and one more: what fmax gives for
// numbers, without its call in the loops over every step.
inline double larger(double e, double x) {
  return x > e ? x : e;
}

// The largest |f - q| over the steps 0..n of a piece starting at step j0.
double piece_error(const steps_t &st, int64_t j0, int64_t n, double c, double b, double a) {
  double err = 0;
  for (int64_t j = 0; j <= n; j++) {
    double q = design_value_at(c, b, a, static_cast<double>(j) / STEPS_PER_SECOND);
    err = larger(err, std::fabs(st.at(j0 + j) - q));
  }
  return err;
}

// One piece of L ms from (y0, r0) with what `h` holds; the end value and
// rate where held are the function's.
void fit_single(const design_function_t &f, steps_t &st, int64_t L, double y0, double r0, holds_t h,
                fit_t *out) {
  int64_t n = L * STEPS_PER_MS;
  st.ensure(n);
  double T = seconds_of(L);
  // The segment's last piece ends on its end value, the others on the
  // function's value at their end step.
  double yT = h.end_rest || h.last ? f.end_value() : st.at(n) + h.end_offset;
  std::vector<int64_t> js = sample_steps(n, !h.end_value);
  std::vector<double> xs(js.size());
  for (size_t i = 0; i < js.size(); i++)
    xs[i] = static_cast<double>(js[i]) / STEPS_PER_SECOND;
  double b = 0, a = 0, coef[3];
  if (h.end_rest) {
    // Value and rate 0 at the end: nothing free.
    a = (y0 - yT) / (T * T);
    b = -2.0 * a * T;
  } else if (h.start_rate && h.end_value) {
    b = r0;
    a = (yT - y0 - r0 * T) / (T * T);
  } else if (h.start_rate) {
    remez(
        1, xs, [&](size_t j) { return st.at(js[j]) - y0 - r0 * xs[j]; },
        [](int, double t) { return t * t; }, coef);
    b = r0;
    a = coef[0];
  } else if (h.end_value) {
    double s = (yT - y0) / T;
    remez(
        1, xs, [&](size_t j) { return st.at(js[j]) - y0 - s * xs[j]; },
        [&](int, double t) { return t * t - t * T; }, coef);
    a = coef[0];
    b = s - a * T;
  } else {
    remez(
        2, xs, [&](size_t j) { return st.at(js[j]) - y0; },
        [](int k, double t) { return k == 0 ? t : t * t; }, coef);
    b = coef[0];
    a = coef[1];
  }
  out->count = 1;
  out->ms[0] = L;
  out->c[0] = y0;
  out->b[0] = b;
  out->a[0] = a;
  out->error = piece_error(st, 0, n, y0, b, a);
}

// The least largest error of any quadratic over the 1 ms from step 0 on:
// C, B and A free.
double least_error_of_any(steps_t &st) {
  st.ensure(STEPS_PER_MS);
  std::vector<double> xs(static_cast<size_t>(STEPS_PER_MS + 1));
  for (size_t j = 0; j < xs.size(); j++)
    xs[j] = static_cast<double>(j) / STEPS_PER_SECOND;
  double coef[3];
  remez(
      3, xs, [&](size_t j) { return st.at(static_cast<int64_t>(j)); },
      [](int k, double t) { return k == 0 ? 1.0 : (k == 1 ? t : t * t); }, coef);
  double err = 0;
  for (size_t j = 0; j < xs.size(); j++)
    err = std::fmax(err, std::fabs(st.at(static_cast<int64_t>(j)) -
                                   (coef[0] + (coef[1] + coef[2] * xs[j]) * xs[j])));
  return err;
}

// The conversion's allowance for a fit's pieces: the largest of them.
double fit_need(const conversion_budget_t &budget, const fit_t &ft) {
  double need = 0;
  for (int p = 0; p < ft.count; p++)
    need = std::fmax(need, budget.need(ft.ms[p], ft.c[p], ft.b[p], ft.a[p]));
  return need;
}

// The s-curve, a cubic with f''' = k = -12 D / T^3 throughout, in pieces
// that keep the value and the rate and each end on the s-curve's value: a
// piece of h from a rate d off the curve's ends d' = -d - k h^2 / 6 off. The
// steady offset d* = -k h^2 / 12 keeps itself, with an error of at most
// |k| h^3 / (72 sqrt 3) between the ends. An opening pair of h (two pieces
// of h / 2, from rest) ends on the value with the rate d* off, the middle
// pieces are of h (or one ms less, spread evenly), and a closing pair of h
// ends on the end value at rest. The pieces of that construction for h ms
// into *out, and the largest error at any step.
double s_curve_for(const design_function_t &f, steps_t &st, int64_t total, int64_t h, double y0,
                   const conversion_budget_t &budget, std::vector<fit_t> *out) {
  out->clear();
  st.ensure(total * STEPS_PER_MS);
  const double k3 = -12.0 * (f.to - f.v0) / (f.T * f.T * f.T);
  const double offset = -k3 * seconds_of(h) * seconds_of(h) / 12;
  double y = y0, r = 0.0, err = 0.0;
  int64_t k = 0;
  auto error_of = [&](const fit_t &ft) {
    double e = 0;
    int64_t j0 = k * STEPS_PER_MS;
    for (int p = 0; p < ft.count; p++) {
      for (int64_t j = 0; j <= ft.ms[p] * STEPS_PER_MS; j++)
        e = larger(e, std::fabs(st.at(j0 + j) -
                                design_value_at(ft.c[p], ft.b[p], ft.a[p],
                                                static_cast<double>(j) / STEPS_PER_SECOND)));
      j0 += ft.ms[p] * STEPS_PER_MS;
    }
    return e;
  };
  auto lay = [&](fit_t &ft) {
    ft.error = error_of(ft);
    err = std::fmax(err, ft.error + fit_need(budget, ft));
    const int last = ft.count - 1;
    double T = seconds_of(ft.ms[last]);
    y = design_value_at(ft.c[last], ft.b[last], ft.a[last], T);
    r = design_rate_at(ft.b[last], ft.a[last], T);
    k += ft.ms[0] + (ft.count > 1 ? ft.ms[1] : 0);
    out->push_back(ft);
  };
  // One piece of L ending on the s-curve's value.
  auto piece = [&](int64_t L) {
    fit_t ft{};
    double T = seconds_of(L);
    ft.count = 1;
    ft.ms[0] = L;
    ft.c[0] = y;
    ft.b[0] = r;
    ft.a[0] = (st.at((k + L) * STEPS_PER_MS) - y - r * T) / (T * T);
    lay(ft);
  };
  // Two pieces of L ending on the value yT with the rate rT.
  auto pair = [&](int64_t L, double yT, double rT) {
    fit_t ft{};
    int64_t m = L / 2;
    double h1 = seconds_of(m), h2 = seconds_of(L - m);
    double a1 = (yT - y - r * (h1 + h2 / 2.0) - rT * h2 / 2.0) / (h1 * (h1 + h2));
    ft.count = 2;
    ft.ms[0] = m;
    ft.ms[1] = L - m;
    ft.c[0] = y;
    ft.b[0] = r;
    ft.a[0] = a1;
    ft.c[1] = design_value_at(y, r, a1, h1);
    ft.b[1] = design_rate_at(r, a1, h1);
    ft.a[1] = (rT - ft.b[1]) / (2.0 * h2);
    lay(ft);
  };
  const int64_t closing = std::max<int64_t>(2, h);
  if (total >= h + closing + h) {
    // (A chain of 1 ms opens with one piece: no pair is shorter than 2.)
    if (h >= 2)
      pair(h, st.at(h * STEPS_PER_MS), f.rate(seconds_of(h)) + offset);
    else
      piece(1);
    int64_t middle = total - h - closing;
    int64_t m = (middle + h - 1) / h;
    for (int64_t i = 0; i < m; i++)
      piece(middle * (i + 1) / m - middle * i / m);
    pair(closing, f.end_value(), 0.0);
  } else if (total >= 2) {
    pair(total, f.end_value(), 0.0);
  } else {
    // 1 ms in all: to the end value at rest, the start's rate as it falls.
    fit_t ft{};
    double T = seconds_of(1);
    ft.count = 1;
    ft.ms[0] = 1;
    ft.c[0] = y;
    ft.a[0] = (y - f.end_value()) / (T * T);
    ft.b[0] = -2.0 * ft.a[0] * T;
    lay(ft);
  }
  return err;
}

} // namespace

namespace design_detail {

double segment_tolerance(const design_description_t &d, const design_segment_t &s) {
  return std::isnan(s.tolerance) ? d.tolerance : s.tolerance;
}

design_function_t segment_function(const design_description_t &d, int segment, double v0,
                                   int64_t total, double to) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  design_function_t f{s.kind, v0,      to, s.amplitude, 0.0, s.period, seconds_of(total),
                      s.tau,  s.window};
  if (s.kind == KIND_SINE || s.kind == KIND_COSINE)
    f.omega = 2.0 * std::numbers::pi / s.period;
  return f;
}

design_error_t approx_pieces(const design_description_t &d, int segment, int64_t total,
                             cursor_t *at, std::vector<design_piece_t> *pieces, double *max_error,
                             double to, const conversion_budget_t &budget, int64_t longest_ms) {
  return approx_function_pieces(d, segment, segment_function(d, segment, at->value, total, to),
                                total, at, pieces, max_error, budget, longest_ms);
}

double conversion_budget_t::need(int64_t ms, double c, double b, double a) const {
  if (!present)
    return 0;
  // The longest fragment the engine lays in the piece: its first.
  int64_t l_ms = 1;
  while (l_ms * 2 <= ms && l_ms * 2 <= longest_ms)
    l_ms *= 2;
  double l = seconds_of(l_ms), T = seconds_of(ms);
  double rate = std::fmax(std::fabs(b), std::fabs(b + 2 * a * T));
  double terms = l * rate + l * l * std::fabs(a);
  return c_step + rho * terms + ENGINE_ROUNDING * (std::fabs(c) + terms);
}

design_error_t approx_function_pieces(const design_description_t &d, int segment,
                                      const design_function_t &f, int64_t total, cursor_t *at,
                                      std::vector<design_piece_t> *pieces, double *max_error,
                                      const conversion_budget_t &budget, int64_t longest_ms) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  const int64_t MAX_PIECE_MS = std::min<int64_t>(MAX_APPROX_PIECE_MS, longest_ms);
  if (total > MAX_APPROX_MS)
    return fail(d, DESIGN_ERR_SIZE, segment, "duration", key_line(s, "duration"),
                "an approximated segment may last " + num(seconds_of(MAX_APPROX_MS)) +
                    " s at most, not " + num(seconds_of(total)) + " s",
                seconds_of(total), seconds_of(MAX_APPROX_MS));
  const double tol = segment_tolerance(d, s);
  const double room = tol - FUNCTION_ULPS * DBL_EPSILON * f.scale();
  const bool smooth = f.follow == nullptr && s.kind == KIND_S_CURVE;

  steps_t st{&f, 0, {}};
  double y = at->value;
  // The rate the curve has: kept where the kind keeps it.
  double r = f.at_rest() ? f.rate(0.0) : at->rate;
  int64_t k = 0;
  int64_t guess = 8;
  *max_error = 0;
  fit_t best{}, trial{};
  std::vector<int64_t> lengths; // of the pieces laid, for going back one
  int64_t backed_from = -1;     // where the last going back started

  // A piece ends on the function where that is within the tolerance (for an
  // error of the third derivative that is the least largest error a chain
  // keeping the value can have: the lobes of t (t - T/2) (t - T)); else its
  // end is free too.
  // Pieces ending on the function are preferred: a free end leaves the
  // next piece less room. Only where none of any length is within the
  // tolerance is the end set free.
  // Where none is, the piece's end is moved off the function only as far as
  // keeps it within: the least share of the way to where the fit with a
  // free end ends, found by halving; the next piece then starts that little
  // off and finds the function again (the slack of the pieces after it
  // takes up what this one could not).
  bool free_end = false;
  // The segment's last piece too, where the kind does not end at rest: it
  // then ends that little off the end value, and the next segment starts
  // there.
  auto need = [&](const fit_t &ft) { return fit_need(budget, ft); };
  auto try_fit = [&](int64_t L, int64_t rest, fit_t *out) {
    bool last = L == rest;
    bool hold_end = !free_end || (last && f.at_rest());
    holds_t h{f.at_rest() && k == 0, hold_end, last && f.at_rest(), last && hold_end};
    fit_single(f, st, L, y, r, h, out);
    if (hold_end || !(out->error + need(*out) <= room))
      return out->error + need(*out) <= room;
    double off =
        design_value_at(out->c[0], out->b[0], out->a[0], seconds_of(L)) - st.at(L * STEPS_PER_MS);
    holds_t held{h.start_rate, true, false, false};
    fit_t moved{};
    double lo = 0, hi = 1;
    for (int i = 0; i < OFFSET_HALVINGS; i++) {
      double mid = (lo + hi) / 2;
      held.end_offset = mid * off;
      fit_single(f, st, L, y, r, held, &moved);
      (moved.error + need(moved) <= room ? hi : lo) = mid;
    }
    held.end_offset = hi * off;
    fit_single(f, st, L, y, r, held, &moved);
    if (moved.error + need(moved) <= room)
      *out = moved;
    return true;
  };
  // The longest fit within the tolerance from the last one's length; false
  // when even 1 ms is not.
  auto longest = [&](int64_t rest) {
    int64_t hi = std::min<int64_t>(MAX_PIECE_MS, rest);
    if (hi < 1)
      return false;
    int64_t L = std::min(std::max<int64_t>(guess, 1), hi);
    if (try_fit(L, rest, &best)) {
      while (L < hi && try_fit(L + 1, rest, &trial)) {
        best = trial;
        L++;
      }
      guess = L;
      return true;
    }
    while (L > 1) {
      L--;
      if (try_fit(L, rest, &best)) {
        guess = L;
        return true;
      }
    }
    return false;
  };

  if (smooth) {
    // The longest h within the tolerance, from the error's estimate
    // |k| h^3 / (72 sqrt 3) on.
    double k3 = 12.0 * std::fabs(f.to - f.v0) / (f.T * f.T * f.T);
    double est = k3 > 0 ? std::cbrt(72.0 * std::sqrt(3.0) * room / k3) * 1000.0 : 32.0;
    int64_t h = whole_ms(est, 1, MAX_PIECE_MS);
    // For a converter, down to where the estimate and the conversion's
    // allowance (at the s-curve's largest rate, 1.5 D / T, and curvature,
    // 3 D / T^2) fit: the search below walks from there.
    if (budget.present) {
      const double D = std::fabs(f.to - f.v0);
      auto fits = [&](int64_t L) {
        double T = seconds_of(L);
        return k3 * T * T * T / (72.0 * std::sqrt(3.0)) +
                   budget.need(L, f.v0, 1.5 * D / f.T, 3 * D / (f.T * f.T)) <=
               room;
      };
      while (h > 1 && !fits(h))
        h--;
    }
    std::vector<fit_t> chain, better;
    double err = s_curve_for(f, st, total, h, y, budget, &chain);
    if (err <= room) {
      while (h < MAX_PIECE_MS && s_curve_for(f, st, total, h + 1, y, budget, &better) <= room) {
        chain.swap(better);
        h++;
      }
    } else {
      while (h > 1 && err > room)
        err = s_curve_for(f, st, total, --h, y, budget, &chain);
    }
    err = 0;
    double approximation = 0;
    for (const fit_t &ft : chain) {
      err = std::fmax(err, ft.error + fit_need(budget, ft));
      approximation = std::fmax(approximation, ft.error);
    }
    if (err > room) {
      double any = least_error_of_any(st);
      std::string text =
          any > room ? "no quadratic of 1 ms comes within " + num(tol) + " " + unit_of(d) +
                           " of the s-curve anywhere: the least largest error of any is " + num(any)
                     : "no chain of pieces of 1 ms keeping the rate comes within " + num(tol) +
                           " " + unit_of(d) + " of the s-curve: its largest error is " + num(err) +
                           " (of any quadratic over 1 ms, not keeping the rate, " + num(any) + ")";
      design_error_t e =
          fail(d, DESIGN_ERR_TOLERANCE, segment, "tolerance", key_line(s, "tolerance"), text);
      e.time = seconds_of(at->k);
      e.value = any > room ? any : err;
      e.limit = tol;
      return e;
    }
    cursor_t c{at->k, y, 0.0};
    for (const fit_t &ft : chain)
      for (int p = 0; p < ft.count; p++)
        add_piece(pieces, &c, segment, ft.ms[p], ft.c[p], ft.b[p], ft.a[p], MAX_PIECE_MS);
    *max_error = approximation;
    k = total;
  }
  while (k < total) {
    free_end = false;
    bool found = longest(total - k);
    if (!found) {
      free_end = true;
      found = longest(total - k);
    }
    if (!found) {
      steps_t here{&f, st.base, st.v};
      double any = least_error_of_any(here);
      if (any <= room && backed_from != k && !lengths.empty()) {
        // The piece before is laid again ending on the function, and this
        // millisecond tried from there.
        backed_from = k;
        int64_t L = lengths.back();
        lengths.pop_back();
        design_piece_t p = pieces->back();
        pieces->pop_back();
        k -= L;
        st.base -= L * STEPS_PER_MS;
        st.v.clear();
        y = p.c;
        r = p.b;
        int64_t n = L * STEPS_PER_MS;
        st.ensure(n);
        double T = seconds_of(L), sl = (st.at(n) - y) / T, coef[3];
        std::vector<int64_t> js = sample_steps(n, false);
        std::vector<double> xs(js.size());
        for (size_t i = 0; i < js.size(); i++)
          xs[i] = static_cast<double>(js[i]) / STEPS_PER_SECOND;
        remez(
            1, xs, [&](size_t j) { return st.at(js[j]) - y - sl * xs[j]; },
            [&](int, double t) { return t * t - t * T; }, coef);
        double a = coef[0], b = sl - a * T;
        if (piece_error(st, 0, n, y, b, a) + budget.need(L, y, b, a) > room) {
          b = p.b;
          a = p.a;
        }
        *max_error = std::fmax(*max_error, piece_error(st, 0, n, y, b, a));
        cursor_t c{at->k + k, y, r};
        add_piece(pieces, &c, segment, L, y, b, a, MAX_PIECE_MS);
        lengths.push_back(L);
        y = c.value;
        r = c.rate;
        st.advance(n);
        k += L;
        continue;
      }
      std::string what =
          f.follow != nullptr ? f.follow->what : std::string(design_kind_name(s.kind));
      double t0 = seconds_of(at->k + k), t1 = seconds_of(at->k + k + 1);
      // A followed function is named as its own words have it, a kind
      // with "the" before it.
      const std::string the = f.follow != nullptr ? "" : "the ";
      std::string text = any > room
                             ? "no quadratic of 1 ms comes within " + num(tol) + " " + unit_of(d) +
                                   " of " + the + what + " over t=" + num(t0) + " to " + num(t1) +
                                   " s: the least largest error of any is " + num(any)
                             : "no piece of 1 ms continuing the curve comes within " + num(tol) +
                                   " " + unit_of(d) + " of " + the + what + " at t=" + num(t0) +
                                   " s: the least largest error of one is " + num(best.error) +
                                   " (of any quadratic there, not continuing it, " + num(any) + ")";
      double value = any > room ? any : best.error;
      if (budget.present && !(any > room)) {
        // Within the tolerance but for what the converter's conversion
        // needs of it: the least tolerance it plays there.
        fit_t one{};
        fit_single(f, st, 1, y, r, holds_t{f.at_rest() && k == 0, true, false, false}, &one);
        double allowance = need(one);
        value = one.error + allowance;
        text = "no piece of 1 ms continuing the curve comes within " + num(tol) + " " + unit_of(d) +
               " of " + the + what + " at t=" + num(t0) +
               " s as this converter plays it: the approximation's least error there is " +
               num(one.error) + " and the conversion's allowance " + num(allowance) +
               " (a step of c and the 16-bit b and a of a fragment of 1 ms), the least tolerance "
               "it plays there " +
               num(value);
      }
      design_error_t e =
          fail(d, DESIGN_ERR_TOLERANCE, segment, "tolerance", key_line(s, "tolerance"), text);
      e.time = t0;
      e.value = value;
      e.limit = tol;
      return e;
    }
    cursor_t c{at->k + k, y, r};
    int64_t L = 0;
    for (int p = 0; p < best.count; p++) {
      add_piece(pieces, &c, segment, best.ms[p], best.c[p], best.b[p], best.a[p], MAX_PIECE_MS);
      L += best.ms[p];
    }
    lengths.push_back(L);
    if (pieces->size() > MAX_PIECES)
      return fail(d, DESIGN_ERR_SIZE, segment, "tolerance", s.line,
                  "the design needs more than " + std::to_string(MAX_PIECES) + " pieces", NOT_GIVEN,
                  static_cast<double>(MAX_PIECES));
    *max_error = std::fmax(*max_error, best.error);
    y = c.value;
    r = c.rate;
    st.advance(L * STEPS_PER_MS);
    k += L;
  }
  // The last piece ends on the end value as evaluated: moved by a few units
  // in the last place where its rounding left it off.
  design_piece_t &last = pieces->back();
  const int64_t n = last.k1 - last.k0, j0 = (last.k0 - at->k) * STEPS_PER_MS;
  const double T = seconds_of(n), target = f.end_value();
  // The last piece's largest error with b and a at every step, and whether
  // it and the conversion's allowance stay within the tolerance.
  double last_error = 0;
  auto within = [&](double b, double a) {
    double err = 0;
    for (int64_t j = 0; j <= n * STEPS_PER_MS; j++)
      err = std::fmax(
          err, std::fabs(f.at_step(j0 + j) -
                         design_value_at(last.c, b, a, static_cast<double>(j) / STEPS_PER_SECOND)));
    last_error = err;
    return err + budget.need(n, last.c, b, a) <= room;
  };
  if (design_value_at(last.c, last.b, last.a, T) != target) {
    double a = last.a;
    for (int i = 0; i < 128 && design_value_at(last.c, last.b, a, T) != target; i++)
      a = std::nextafter(a, design_value_at(last.c, last.b, a, T) < target ? INFINITY : -INFINITY);
    // Kept only where the piece stays within the tolerance at every step.
    if (design_value_at(last.c, last.b, a, T) == target && within(last.b, a)) {
      last.a = a;
      *max_error = std::fmax(*max_error, last_error);
    }
  }
  // Onto a bound (an s-curve down to a unipolar converter's 0): an end on
  // it as evaluated leaves the piece's exact values up to a few units in
  // c's last place beyond it, which the proof of the bounds refuses. b and a
  // are moved by units in their last place to a pair that ends on the bound
  // as evaluated, keeps every limit exactly and stays within the tolerance;
  // where none does, the proof names what is beyond.
  const piece_limits_t all = segment_limits(d, segment);
  if ((target == d.lower || target == d.upper) && !check_piece(last, all, nullptr, nullptr)) {
    // How far b moves, in units in its last place: as far as a ramp's
    // landing goes on a piece split off near its target.
    constexpr int LANDING_B_ULPS = 4096;
    // Every limit; where the piece is beyond another limit anyway (an
    // s-curve too fast for the acceleration), the bounds alone, so that the
    // refusal names what is beyond and not a landing's hair too.
    const piece_limits_t others{-INFINITY,        INFINITY,         all.rate,
                                all.acceleration, all.deceleration, all.load};
    const piece_limits_t bounds{all.lower, all.upper, INFINITY, INFINITY, INFINITY, nullptr};
    const bool others_hold = check_piece(last, others, nullptr, nullptr);
    if (land_last_piece(
            others_hold ? all : bounds, target, piece_end_rate(last), LANDING_B_ULPS,
            [&](const design_piece_t &p) { return within(p.b, p.a); }, pieces))
      *max_error = std::fmax(*max_error, last_error);
  }
  at->k += total;
  at->value = piece_end_value(last);
  at->rate = piece_end_rate(last);
  return {};
}

} // namespace design_detail
