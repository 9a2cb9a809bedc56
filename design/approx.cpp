// Kinds that are not quadratic (sine, s-curve, exponential), approximated by
// quadratic pieces of whole milliseconds, each within the tolerance of the
// function at every 1 us generator step.
//
// Two ways to fit an interval of L ms that starts where the curve stands
// (value y0, rate r0) and ends on the function (f(T), T = L ms):
//
// One piece (L <= MAX_APPROX_PIECE_MS, a generator fragment): q(t) = y0 + B t + A t^2 through
// f(T/2) and f(T),
//   A = 2 (f(T) - 2 f(T/2) + y0) / T^2,   B = (4 f(T/2) - f(T) - 3 y0) / T.
// For an error dominated by the third derivative, interpolating at the
// middle puts the error's two lobes at equal heights: the least largest
// error of a quadratic pinned at both ends. Its rate at the joins is the
// function's only to within that error's slope: it steps a little there.
//
// A pair (L >= 2), the rate continuous: q1 on [0, h1] and q2 on [0, h2] (each
// its own time), h1 = floor(L/2) ms, T = h1 + h2, starting at y0 with rate
// r0 and ending at f(T) with rate f'(T), q1' = q2' at the knot:
//   q1(t) = y0 + r0 t + A1 t^2,   q2(t) = q1(h1) + q1'(h1) t + A2 t^2,
//   q2'(h2) = f'(T)  =>  A2 = (f'(T) - r0 - 2 A1 h1) / (2 h2),
//   q2(h2)  = f(T)   =>  A1 = (f(T) - y0 - r0 (h1 + h2/2) - f'(T) h2/2) / (h1 (h1 + h2)).
// Each pair ends back on the function in value and rate, so the error does
// not build up along the segment.
//
// The s-curve, smooth from rest to rest, is laid in pairs, and in single
// pieces only where no pair of 2 ms is within the tolerance; the sine and
// the exponential, whose rates jump at their ends anyway, in single pieces,
// which need the fewest. The longest L within the tolerance is taken,
// stepping from the last interval's L: the error grows with L, and the
// curve's gentleness changes slowly along a segment. The error is that of
// every step, f and the pieces evaluated at each 1 us.
#include "design_internal.h"

#include <cfloat>
#include <cmath>
#include <numbers>

using namespace design_detail;

namespace {

// The longest approximated segment, in ms: its cost grows with every step.
constexpr int64_t MAX_APPROX_MS = 600000;

struct function_t {
  design_kind_e kind;
  double v0;               // the value the segment starts at
  double to;               // s-curve, exponential
  double amplitude, omega; // sine: rad/s
  double T;                // s-curve: its duration
  double tau;              // exponential

  double value(double t) const {
    switch (kind) {
    case KIND_SINE:
      return v0 + amplitude * std::sin(omega * t);
    case KIND_S_CURVE: {
      double s = t / T;
      return v0 + (to - v0) * (s * s * (3.0 - 2.0 * s));
    }
    default:
      return to + (v0 - to) * std::exp(-t / tau);
    }
  }
  double rate(double t) const {
    switch (kind) {
    case KIND_SINE:
      return amplitude * omega * std::cos(omega * t);
    case KIND_S_CURVE: {
      double s = t / T;
      return (to - v0) * (6.0 * s * (1.0 - s)) / T;
    }
    default:
      return -(v0 - to) / tau * std::exp(-t / tau);
    }
  }
};

// The function's values at the steps from a start on, computed as needed.
struct steps_t {
  const function_t *f;
  int64_t base = 0; // the first step's index from the segment's start
  std::vector<double> v;

  // Values up to step `last` (from base) on hand.
  void ensure(int64_t last) {
    for (int64_t j = static_cast<int64_t>(v.size()); j <= last; j++)
      v.push_back(f->value(static_cast<double>(base + j) / STEPS_PER_SECOND));
  }
  void advance(int64_t steps) {
    size_t n = static_cast<size_t>(steps);
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
    base += steps;
  }
};

struct fit_t {
  int count; // 1 or 2 pieces
  int64_t ms[2];
  double c[2], b[2], a[2];
  double error; // largest |f - q| over every step
};

// The single piece (pair false) or the pair over L ms from where the curve
// stands.
void fit(const function_t &f, steps_t &st, int64_t k_ms, int64_t L, bool pair, double y0, double r0,
         fit_t *out) {
  int64_t end_step = L * STEPS_PER_MS;
  st.ensure(end_step);
  double fT = st.v[static_cast<size_t>(end_step)];
  double T = seconds_of(L);
  if (!pair) {
    double fm = st.v[static_cast<size_t>(end_step / 2)];
    out->count = 1;
    out->ms[0] = L;
    out->c[0] = y0;
    out->b[0] = (4.0 * fm - fT - 3.0 * y0) / T;
    out->a[0] = 2.0 * (fT - 2.0 * fm + y0) / (T * T);
  } else {
    double rT = f.rate(seconds_of(k_ms + L));
    int64_t m = L / 2;
    double h1 = seconds_of(m), h2 = seconds_of(L - m);
    double a1 = (fT - y0 - r0 * (h1 + h2 / 2.0) - rT * h2 / 2.0) / (h1 * (h1 + h2));
    out->count = 2;
    out->ms[0] = m;
    out->ms[1] = L - m;
    out->c[0] = y0;
    out->b[0] = r0;
    out->a[0] = a1;
    out->c[1] = design_value_at(y0, r0, a1, h1);
    out->b[1] = design_rate_at(r0, a1, h1);
    out->a[1] = (rT - out->b[1]) / (2.0 * h2);
  }
  double err = 0;
  int64_t j0 = 0;
  for (int p = 0; p < out->count; p++) {
    int64_t n = out->ms[p] * STEPS_PER_MS;
    for (int64_t j = 0; j <= n; j++) {
      double q = design_value_at(out->c[p], out->b[p], out->a[p],
                                 static_cast<double>(j) / STEPS_PER_SECOND);
      err = std::fmax(err, std::fabs(st.v[static_cast<size_t>(j0 + j)] - q));
    }
    j0 += n;
  }
  out->error = err;
}

} // namespace

namespace design_detail {

design_error_t approx_pieces(const design_description_t &d, int segment, cursor_t *at,
                             std::vector<design_piece_t> *pieces, double *max_error) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  function_t f{s.kind, at->value, s.to, s.amplitude, 0.0, s.duration, s.tau};
  double seconds = s.duration;
  if (s.kind == KIND_SINE) {
    f.omega = 2.0 * std::numbers::pi / s.period;
    seconds = s.period * static_cast<double>(s.cycles);
  }
  int64_t total = 0, below = 0, above = 0;
  grid_ms(seconds, &total, &below, &above);
  if (total > MAX_APPROX_MS)
    return fail(d, DESIGN_ERR_SIZE, segment, "duration", key_line(s, "duration"),
                "an approximated segment may last " + num(seconds_of(MAX_APPROX_MS)) +
                    " s at most, not " + num(seconds) + " s",
                seconds, seconds_of(MAX_APPROX_MS));

  // A share of the tolerance is kept back for the rounding of another
  // evaluation of the same function at the same step.
  steps_t st{&f, 0, {}};
  double y = at->value, r = f.rate(0.0);
  int64_t k = 0;
  int64_t guess[2] = {8, 8}; // single pieces, pairs
  *max_error = 0;
  fit_t best{}, trial{};
  auto within = [&](const fit_t &ft) {
    double scale = std::fmax(std::fabs(y), std::fabs(f.value(seconds_of(k))));
    return ft.error <= d.tolerance * (1.0 - 1e-6) - 16.0 * DBL_EPSILON * scale;
  };
  // The longest fit of one way within the tolerance, from the last one's
  // length; false when even the shortest is not.
  auto longest = [&](bool pair, int64_t rest) {
    int64_t lo = pair ? 2 : 1,
            hi = std::min(pair ? 2 * MAX_APPROX_PIECE_MS : MAX_APPROX_PIECE_MS, rest);
    if (hi < lo)
      return false;
    int64_t &L = guess[pair ? 1 : 0];
    L = std::min(std::max(L, lo), hi);
    fit(f, st, k, L, pair, y, r, &best);
    if (within(best)) {
      while (L < hi) {
        fit(f, st, k, L + 1, pair, y, r, &trial);
        if (!within(trial))
          break;
        best = trial;
        L++;
      }
      return true;
    }
    while (L > lo) {
      L--;
      fit(f, st, k, L, pair, y, r, &best);
      if (within(best))
        return true;
    }
    return false;
  };
  while (k < total) {
    bool smooth = s.kind == KIND_S_CURVE;
    if (!(smooth && longest(true, total - k)) && !longest(false, total - k)) {
      design_error_t e = fail(
          d, DESIGN_ERR_TOLERANCE, segment, "tolerance", s.line,
          "no quadratic of 1 ms follows the " + std::string(design_kind_name(s.kind)) + " within " +
              num(d.tolerance) + " " + unit_of(d) + " at t=" + num(seconds_of(at->k + k)) +
              " s (it is " + num(best.error) + " off)");
      e.time = seconds_of(at->k + k);
      e.value = best.error;
      e.limit = d.tolerance;
      return e;
    }
    cursor_t c{at->k + k, y, r};
    int64_t L = 0;
    for (int p = 0; p < best.count; p++) {
      add_piece(pieces, &c, segment, best.ms[p], best.c[p], best.b[p], best.a[p],
                MAX_APPROX_PIECE_MS);
      L += best.ms[p];
    }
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
  at->k += total;
  at->value = y;
  at->rate = r;
  return {};
}

} // namespace design_detail
