// Every limit proven on the curve as written: for each quadratic piece,
// with the very doubles of its record, wherever its extremes lie over the
// whole of its time (not only at the generator's steps).
//
// A piece q(t) = c + b t + a t^2 on 0 <= t <= T, T = n / 1000 s, has its
// value's extremes at 0, T and at the vertex -b / (2a) where that lies
// inside; its rate b + 2 a t is linear (extremes at the ends), its
// acceleration 2 a constant, and its voltage R q + L q' = (R c + L b) +
// (R b + 2 L a) t + R a t^2 again a quadratic. Each check is decided
//   - by a filter in double, where the figure computed is farther from the
//     limit than twice its derived error bound (FILTER_GAMMA below), or
//   - exactly, in rational arithmetic (GMP) on the same doubles and the
//     exact T, where the filter declines.
// Every decision is therefore the one exact arithmetic takes. The counts
// of each path are kept for the report.
#include "design_internal.h"

#include <gmpxx.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace design_detail;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// ---- The filter's error bound ------------------------------------------------
//
// With u = 2^-53 and gamma_k = k u / (1 - k u), a sum or product of
// doubles rounded k times in a row is within gamma_k of the exact one
// times the magnitudes it is built of. The figures the filter computes:
//   - T = n / 1000.0: one rounding.
//   - x0 + (x1 + x2 T) T at the end: the x2 T^2 term passes through T's
//     rounding twice and four more operations (6), x1 T through five, x0
//     through one: within gamma_6 (|x0| + |x1| T + |x2| T^2) = gamma_6 M.
//   - the vertex x0 - x1^2 / (4 x2): x1^2, the quotient and the difference,
//     3 roundings of terms at most M (the vertex is only taken where
//     |x1| <= 2 |x2| T (1 + 4u), so x1^2 / (4 |x2|) <= |x1| T (1 + 4u) / 2).
//   - the voltage's coefficients R c + L b, R b + 2 L a, R a: 2 roundings
//     each before the evaluation above, which then carries 8 in all.
//   - M itself, summed in double: 5 roundings, so M <= fl(M) / (1 - gamma_5).
// gamma_8 M / (1 - gamma_5) < gamma_16 fl(M): the bound used, with room.
// The rate b + 2 a T is within gamma_4 (|b| + 2 |a| T), inside the same.
constexpr double UNIT_ROUNDOFF = 0x1p-53;
constexpr double FILTER_GAMMA = 16 * UNIT_ROUNDOFF / (1 - 16 * UNIT_ROUNDOFF);
// Whether the vertex -x1 / (2 x2) may lie before T is asked of 2 |x2| T in
// double, rounded twice (the product and T itself): widened by 4 u, the
// question errs only towards taking the vertex.
constexpr double VERTEX_WIDENING = 1 + 4 * UNIT_ROUNDOFF;
// Below the normal range a rounding is absolute, not relative: each of the
// at most 16 operations is off by at most 2^-1075 there. 2^-1000 covers it.
constexpr double FILTER_UNDERFLOW = 0x1p-1000;

// A figure `x` within `err` of the exact one is certainly at most `limit`
// when the rounded difference is at least twice the error: fl(limit - x) =
// (limit - x)(1 + d), |d| <= u, so limit - x >= 2 err / (1 + u) >= err.
bool surely_at_most(double x, double err, double limit) {
  return limit == inf || limit - x >= 2.0 * err;
}
bool surely_at_least(double x, double err, double limit) {
  return limit == -inf || x - limit >= 2.0 * err;
}

// The range of x0 + x1 t + x2 t^2 over [0, T] in double, every point that
// may hold an extreme considered (the vertex also where it may lie just
// outside: that only widens the range), and the error bound of both ends.
struct rounded_range_t {
  double lo, hi, err;
};
rounded_range_t rounded_range(double x0, double x1, double x2, double T, double M) {
  double e = x0 + (x1 + x2 * T) * T;
  rounded_range_t r{std::fmin(x0, e), std::fmax(x0, e), FILTER_GAMMA * M + FILTER_UNDERFLOW};
  if (x2 != 0 && x1 != 0 && (x1 > 0) != (x2 > 0) &&
      std::fabs(x1) <= 2.0 * std::fabs(x2) * T * VERTEX_WIDENING) {
    double v = x0 - x1 * x1 / (4.0 * x2);
    r.lo = std::fmin(r.lo, v);
    r.hi = std::fmax(r.hi, v);
  }
  return r;
}

// ---- The exact path -------------------------------------------------------

struct exact_point_t {
  mpq_class value, t;
};

// The least and greatest of x0 + x1 t + x2 t^2 over [0, T], exactly.
void exact_range(const mpq_class &x0, const mpq_class &x1, const mpq_class &x2, const mpq_class &T,
                 exact_point_t *lo, exact_point_t *hi) {
  mpq_class end = x0 + (x1 + x2 * T) * T;
  *lo = {x0, 0};
  *hi = {x0, 0};
  auto consider = [&](const mpq_class &v, const mpq_class &t) {
    if (v < lo->value)
      *lo = {v, t};
    if (v > hi->value)
      *hi = {v, t};
  };
  consider(end, T);
  if (sgn(x2) != 0) {
    mpq_class tv = -x1 / (2 * x2);
    if (sgn(tv) > 0 && tv < T)
      consider(x0 + (x1 + x2 * tv) * tv, tv);
  }
}

mpq_class q_of(double v) {
  return mpq_class(v);
}

// The exact figures as the message says them: nearest_double(), not
// get_d(), which truncates (1/10 would read 0.09999999999999999, and a
// value a hair below -5 would read -5 on the inside).
double d_of(const mpq_class &x) {
  return nearest_double(x);
}

struct checker_t {
  const design_piece_t &p;
  const piece_limits_t &l;
  proof_counts_t *counts;
  std::vector<piece_violation_t> *out;
  double T;
  mpq_class Tq;
  bool ok = true;

  void beyond(design_error_kind_e kind, double t, double value, double limit, const char *what,
              const char *limit_name, const char *unit, bool below = false, double by = 0) {
    ok = false;
    if (out != nullptr)
      out->push_back({kind, t, value, limit, what, limit_name, unit, below, by});
  }
  void tally(bool exact) {
    if (counts != nullptr)
      (exact ? counts->exact : counts->filter)++;
  }

  // x0 + x1 t + x2 t^2 within [low, high]; the rounded coefficients and
  // their magnitude M for the filter, the exact ones made on demand.
  template <class Exact>
  void range(double x0, double x1, double x2, double M, double low, double high, Exact exact,
             design_error_kind_e kind, const char *what, const char *unit) {
    rounded_range_t r = rounded_range(x0, x1, x2, T, M);
    if (surely_at_least(r.lo, r.err, low) && surely_at_most(r.hi, r.err, high)) {
      tally(false);
      return;
    }
    tally(true);
    mpq_class e0, e1, e2;
    exact(&e0, &e1, &e2);
    exact_point_t lo, hi;
    exact_range(e0, e1, e2, Tq, &lo, &hi);
    // The side from the exact comparison: a value a hair beyond may round
    // onto the limit itself.
    if (low != -inf && lo.value < q_of(low))
      beyond(kind, d_of(lo.t), d_of(lo.value), low, what, "the lower limit", unit, true,
             d_of(q_of(low) - lo.value));
    if (high != inf && hi.value > q_of(high))
      beyond(kind, d_of(hi.t), d_of(hi.value), high, what, "the upper limit", unit, false,
             d_of(hi.value - q_of(high)));
  }

  void run() {
    const double c = p.c, b = p.b, a = p.a;
    const double Mv = std::fabs(c) + std::fabs(b) * T + std::fabs(a) * T * T;
    range(
        c, b, a, Mv, l.lower, l.upper,
        [&](mpq_class *e0, mpq_class *e1, mpq_class *e2) {
          *e0 = q_of(c);
          *e1 = q_of(b);
          *e2 = q_of(a);
        },
        DESIGN_ERR_LIMIT_VALUE, "the value", "");

    // The rate: |b| and |b + 2 a T| within the limit; b is exact.
    const double rT = b + 2.0 * a * T;
    const double rerr = FILTER_GAMMA * (std::fabs(b) + 2.0 * std::fabs(a) * T) + FILTER_UNDERFLOW;
    int end_sign; // the end rate's sign, exactly
    if (std::fabs(rT) >= 2.0 * rerr) {
      end_sign = rT > 0 ? 1 : -1;
    } else {
      mpq_class e = q_of(b) + 2 * q_of(a) * Tq;
      end_sign = sgn(e);
    }
    if (l.rate != inf) {
      if (std::fabs(b) <= l.rate && surely_at_most(std::fabs(rT), rerr, l.rate)) {
        tally(false);
      } else {
        tally(true);
        mpq_class e = q_of(b) + 2 * q_of(a) * Tq;
        mpq_class lim = q_of(l.rate);
        if (std::fabs(b) > l.rate)
          beyond(DESIGN_ERR_LIMIT_RATE, 0.0, b, l.rate, "the rate", "the rate limit", "/s");
        else if (abs(e) > lim)
          beyond(DESIGN_ERR_LIMIT_RATE, T, d_of(e), l.rate, "the rate", "the rate limit", "/s");
      }
    }

    // The acceleration 2 a is exact in double. Its limit: the deceleration
    // where |rate| falls all along, the acceleration where it grows, the
    // tighter of both where the rate passes through 0 or stays at 0.
    if (l.acceleration != inf || l.deceleration != inf) {
      int s0 = b > 0 ? 1 : (b < 0 ? -1 : 0);
      int sa = a > 0 ? 1 : (a < 0 ? -1 : 0);
      int moving = s0 != 0 ? s0 : end_sign;
      double limit;
      const char *name;
      if (sa == 0) {
        limit = inf;
        name = "";
      } else if (s0 != 0 && end_sign != 0 && s0 != end_sign) {
        limit = std::fmin(l.acceleration, l.deceleration);
        name =
            l.acceleration <= l.deceleration ? "the acceleration limit" : "the deceleration limit";
      } else if (moving == sa || l.acceleration == l.deceleration) {
        limit = l.acceleration;
        name = "the acceleration limit";
      } else {
        limit = l.deceleration;
        name = "the deceleration limit";
      }
      tally(false);
      if (!(std::fabs(2.0 * a) <= limit))
        beyond(DESIGN_ERR_LIMIT_ACCELERATION, 0.0, 2.0 * a, limit, "the acceleration", name,
               "/s^2");
    }

    if (l.load != nullptr) {
      const double R = l.load->resistance, L = l.load->inductance;
      const double Mu = std::fabs(R) * Mv + std::fabs(L) * (std::fabs(b) + 2.0 * std::fabs(a) * T);
      range(
          R * c + L * b, R * b + 2.0 * L * a, R * a, Mu, load_vmin(*l.load), load_vmax(*l.load),
          [&](mpq_class *e0, mpq_class *e1, mpq_class *e2) {
            mpq_class Rq = q_of(R), Lq = q_of(L), cq = q_of(c), bq = q_of(b), aq = q_of(a);
            *e0 = Rq * cq + Lq * bq;
            *e1 = Rq * bq + 2 * Lq * aq;
            *e2 = Rq * aq;
          },
          DESIGN_ERR_LIMIT_VOLTAGE, "the load's voltage", "V");
    }
  }
};

void consider(extreme_t *low, extreme_t *high, double v, double t) {
  if (v < low->value)
    *low = {v, t};
  if (v > high->value)
    *high = {v, t};
}

double voltage(const design_load_t &load, const design_piece_t &p, double t) {
  return load.resistance * design_value_at(p.c, p.b, p.a, t) +
         load.inductance * design_rate_at(p.b, p.a, t);
}

// The key that decides where a segment's curve goes, whose line a refusal
// of piece `p` names: the target of a ramp, the coefficients of a
// polynomial, the point of a table that the piece's leg leads to (or, for a
// value at `t_ms` from the segment's start, the point there), and for the
// approximated kinds the key that sets the size of what is beyond. A value
// beyond a bound is where `to` puts it; how fast it gets there is the
// duration's or tau's.
std::string deciding_key(const design_segment_t &s, design_error_kind_e kind, int64_t from_ms,
                         int64_t t_ms) {
  // An exponential's target may be written as 'asymptote'.
  auto target = [&]() {
    for (const design_key_line_t &k : s.lines)
      if (k.key == "asymptote")
        return std::string("asymptote");
    return std::string("to");
  };
  switch (s.kind) {
  case KIND_PLATEAU:
    return "duration";
  case KIND_RAMP:
    return "to";
  case KIND_POLYNOMIAL:
    return "coefficients";
  case KIND_SINE:
  case KIND_COSINE:
  case KIND_SQUARE:
    return "amplitude";
  case KIND_STEPS:
    return "levels";
  case KIND_S_CURVE:
    return kind == DESIGN_ERR_LIMIT_VALUE ? "to" : "duration";
  case KIND_EXPONENTIAL:
    return kind == DESIGN_ERR_LIMIT_VALUE ? target() : "tau";
  case KIND_TABLE:
    break;
  }
  // A value is at a point; a slope is its leg's, named by the point it leads
  // to (the first point beyond the piece's start).
  for (size_t i = 0; i < s.points.size(); i++) {
    int64_t ms = 0, below = 0, above = 0;
    grid_ms(s.points[i].t, &ms, &below, &above);
    if (kind == DESIGN_ERR_LIMIT_VALUE ? ms >= t_ms : ms > from_ms)
      return "points[" + std::to_string(i) + "]";
  }
  return "points[" + std::to_string(s.points.size() - 1) + "]";
}

// Piece `p` of segment `segment` (starting at `segment_k0` ms) beyond a
// limit as the check found it (its time from the piece's start).
design_error_t beyond(const design_description_t &d, int segment, int64_t segment_k0,
                      const design_piece_t &p, const piece_violation_t &v) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  const std::string unit = v.unit[0] == 'V' ? std::string("V") : unit_of(d) + v.unit;
  int64_t t_ms = p.k0 - segment_k0 + (v.t > 0 ? p.k1 - p.k0 : 0);
  const std::string key = deciding_key(s, v.kind, p.k0 - segment_k0, t_ms);
  // In ms first: the sum of the two in seconds shows its rounding (0.068 +
  // 0.032 is 0.09999999999999999).
  double t = (static_cast<double>(p.k0) + v.t * 1000.0) / 1000.0;
  std::string limit_name = v.limit_name;
  if (v.kind == DESIGN_ERR_LIMIT_VALUE)
    limit_name = v.below ? "the lower bound" : "the upper bound";
  else if (v.kind == DESIGN_ERR_LIMIT_VOLTAGE)
    limit_name = v.below ? "the lower voltage limit" : "the limit";
  std::string text = std::string(v.what) + " " + num(v.value) + " " + unit + " at t=" + num(t) +
                     " s is beyond " + limit_name + " " + num(v.limit) + " " + unit;
  // Beyond by less than the figure's rounding shows: say by how much.
  if (num(v.value) == num(v.limit) && v.by > 0)
    text += " (by " + num(v.by) + " " + unit + ")";
  // Where the segment's own target is outside the bounds, that is why.
  if (v.kind == DESIGN_ERR_LIMIT_VALUE) {
    bool upper = !v.below;
    auto outside = [&](double x) { return upper ? x > v.limit : x < v.limit; };
    if (s.kind == KIND_TABLE && key.rfind("points[", 0) == 0) {
      const design_point_t &pt =
          s.points[static_cast<size_t>(std::stoul(key.substr(std::string("points[").size())))];
      if (outside(pt.value))
        text += ": the point [" + num(pt.t) + ", " + num(pt.value) + "] itself is beyond it";
    } else if ((key == "to" || key == "asymptote") && outside(s.to)) {
      text += ": the target itself, '" + key + "' = " + num(s.to) + " " + unit + ", is beyond it";
    }
  }
  design_error_t e = fail(d, v.kind, segment, key, key_line(s, key), text, v.value, v.limit);
  e.time = t;
  return e;
}

} // namespace

namespace design_detail {

double load_vmin(const design_load_t &load) {
  return std::isnan(load.voltage_min) ? -load.voltage : load.voltage_min;
}
double load_vmax(const design_load_t &load) {
  return load.voltage;
}

bool check_piece(const design_piece_t &p, const piece_limits_t &l, proof_counts_t *counts,
                 std::vector<piece_violation_t> *out) {
  checker_t c{p, l, counts, out, seconds_of(p.k1 - p.k0), mpq_class(p.k1 - p.k0, 1000)};
  c.Tq.canonicalize();
  c.run();
  return c.ok;
}

double nearest_double(const mpq_class &x) {
  // GMP's own conversion rounds toward 0: the other candidate is the
  // neighbour away from 0; the nearer of the two, ties to the even one.
  const double d = x.get_d();
  const double away = std::nextafter(d, sgn(x) >= 0 ? INFINITY : -INFINITY);
  if (!std::isfinite(away))
    return d;
  const mpq_class off_d = abs(x - mpq_class(d)), off_away = abs(mpq_class(away) - x);
  if (off_away != off_d)
    return off_away < off_d ? away : d;
  return (std::bit_cast<uint64_t>(d) & 1) == 0 ? d : away;
}

int exact_end_compare(const design_piece_t &p, double v) {
  mpq_class T(p.k1 - p.k0, 1000);
  T.canonicalize();
  mpq_class e = q_of(p.c) + (q_of(p.b) + q_of(p.a) * T) * T;
  return cmp(e, q_of(v)) < 0 ? -1 : (cmp(e, q_of(v)) > 0 ? 1 : 0);
}

void piece_extremes(const design_piece_t &p, const design_load_t &load, piece_extremes_t *x) {
  double T = seconds_of(p.k1 - p.k0);
  x->low = {inf, 0};
  x->high = {-inf, 0};
  consider(&x->low, &x->high, p.c, 0.0);
  consider(&x->low, &x->high, design_value_at(p.c, p.b, p.a, T), T);
  if (p.a != 0) {
    double tv = -p.b / (2.0 * p.a);
    if (tv > 0 && tv < T)
      consider(&x->low, &x->high, design_value_at(p.c, p.b, p.a, tv), tv);
  }
  double r0 = p.b, r1 = design_rate_at(p.b, p.a, T);
  x->rate = std::fabs(r1) > std::fabs(r0) ? extreme_t{r1, T} : extreme_t{r0, 0.0};
  x->acceleration = 2.0 * p.a;
  x->voltage = {0.0, 0.0};
  x->voltage_low = x->voltage_high = {0.0, 0.0};
  if (!load.present)
    return;
  // R q + L q' = (R c + L b) + (R b + 2 L a) t + R a t^2.
  extreme_t vlow{inf, 0}, vhigh{-inf, 0};
  consider(&vlow, &vhigh, voltage(load, p, 0.0), 0.0);
  consider(&vlow, &vhigh, voltage(load, p, T), T);
  if (load.resistance * p.a != 0) {
    double tv =
        -(load.resistance * p.b + 2.0 * load.inductance * p.a) / (2.0 * load.resistance * p.a);
    if (tv > 0 && tv < T)
      consider(&vlow, &vhigh, voltage(load, p, tv), tv);
  }
  x->voltage = std::fabs(vlow.value) > std::fabs(vhigh.value) ? vlow : vhigh;
  x->voltage_low = vlow;
  x->voltage_high = vhigh;
}

piece_limits_t segment_limits(const design_description_t &d, int segment) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  bool ramp_like = s.kind == KIND_RAMP || s.kind == KIND_SQUARE || s.kind == KIND_STEPS;
  piece_limits_t l{d.lower,
                   d.upper,
                   std::isnan(d.rate) ? inf : d.rate,
                   std::isnan(d.acceleration) ? inf : d.acceleration,
                   0.0,
                   d.load.present ? &d.load : nullptr};
  if (ramp_like) {
    if (!std::isnan(s.rate))
      l.rate = s.rate;
    if (!std::isnan(s.acceleration))
      l.acceleration = s.acceleration;
  }
  l.deceleration = ramp_like && !std::isnan(s.deceleration) ? s.deceleration : l.acceleration;
  return l;
}

design_error_t prove(const design_description_t &d, design_result_t *r) {
  size_t next = 0;
  proof_counts_t counts;
  std::vector<piece_violation_t> found;
  size_t beyond_count = 0;
  for (size_t i = 0; i < r->segments.size(); i++) {
    design_segment_report_t &rep = r->segments[i];
    int seg = static_cast<int>(i);
    piece_limits_t l = segment_limits(d, seg);
    rep.rate_limit = std::isinf(l.rate) ? NAN : l.rate;
    rep.acceleration_limit =
        std::isinf(l.acceleration) ? NAN : std::fmax(l.acceleration, l.deceleration);
    rep.voltage_limit = d.load.present ? d.load.voltage : NAN;
    rep.peak_rate = 0;
    rep.peak_acceleration = 0;
    rep.peak_voltage = 0;
    const int64_t segment_k0 = next < r->pieces.size() ? r->pieces[next].k0 : 0;
    for (; next < r->pieces.size() && r->pieces[next].segment == seg; next++) {
      const design_piece_t &p = r->pieces[next];
      found.clear();
      if (!check_piece(p, l, &counts, &found))
        for (const piece_violation_t &v : found)
          if (++beyond_count <= MAX_VIOLATIONS)
            r->violations.push_back(beyond(d, seg, segment_k0, p, v));
      piece_extremes_t x;
      piece_extremes(p, d.load, &x);
      rep.peak_rate = std::fmax(rep.peak_rate, std::fabs(x.rate.value));
      rep.peak_acceleration = std::fmax(rep.peak_acceleration, std::fabs(x.acceleration));
      rep.peak_voltage = std::fmax(rep.peak_voltage, std::fabs(x.voltage.value));
    }
    r->peak_voltage = std::fmax(r->peak_voltage, rep.peak_voltage);
  }
  r->proof_filter = counts.filter;
  r->proof_exact = counts.exact;
  if (beyond_count > MAX_VIOLATIONS) {
    design_error_t more = r->violations.back();
    more.message =
        fail(d, more.kind, -1, "", 0,
             "and " + std::to_string(beyond_count - MAX_VIOLATIONS) + " more places beyond a limit")
            .message;
    r->violations.push_back(more);
  }
  return r->violations.empty() ? design_error_t{} : r->violations.front();
}

} // namespace design_detail
