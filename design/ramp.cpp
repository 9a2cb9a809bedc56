// The fastest rest-to-rest ramp within the rate, acceleration and voltage
// limits, in three quadratics on the generator's millisecond grid.
//
// Without the grid. Over a distance D with acceleration limit a,
// deceleration limit d and rate limit r, the fastest rest-to-rest profile
// accelerates at a, may hold a peak rate u, and decelerates at d:
//   distance = u^2 / (2a) + u T2 + u^2 / (2d).
// With no linear phase (T2 = 0) the peak rate is u = sqrt(2 D a d / (a + d)),
// reached after T1 = u / a, and the stop takes T3 = u / d; for a = d this is
// T1 = T3 = sqrt(D / a), the triangle. That profile is the fastest as long as
// u <= r, i.e. D <= r^2 (1/(2a) + 1/(2d)) (D <= r^2 / a for a = d). Beyond it
// the rate holds at u = r: T1 = r / a, T3 = r / d and the linear phase lasts
//   T2 = (D - r^2/(2a) - r^2/(2d)) / r = D / r - r/(2a) - r/(2d)
// (D / r - r / a for a = d).
//
// On the grid. Each phase must last whole milliseconds n1, n2, n3. Given
// them, the ramp lands exactly on its target with the peak rate
//   u = D / tau,  tau = t1/2 + t2 + t3/2   (t = n / 1000 s),
// since the parabolas cover u t1/2 and u t3/2 and the linear phase u t2; the
// parabolas' accelerations are then u / t1 and u / t3. The limits read, in
// ms (tau too):
//   u <= r          <=>  tau >= 1000 D / r
//   u / t1 <= a     <=>  n1 tau >= alpha = 1e6 D / a
//   u / t3 <= d     <=>  n3 tau >= beta  = 1e6 D / d.
// Rounding each continuous phase up meets all three (each t only grew, so u
// and both accelerations only fell); a shorter total may also meet them. For
// a total N = n1 + n2 + n3 and S = n1 + n3, tau = N - S/2; the two
// acceleration limits need S >= n1 + n3 >= (alpha + beta) / tau, i.e.
//   2 tau^2 - 2 N tau + (alpha + beta) <= 0,
// which has a solution only for N^2 >= 2 (alpha + beta), and then only for
// S >= N - sqrt(N^2 - 2 (alpha + beta)). The rate limit caps S at
// 2 (N - 1000 D / r), and n2 >= 0 at N. The planner takes the least N that
// has an S in that range with ceil(alpha/tau) + ceil(beta/tau) <= S, and the
// largest such S: the shortest linear phase, the peak rate and the
// accelerations lowered from their limits as little as the grid lets them.
// The S - ceil(alpha/tau) - ceil(beta/tau) milliseconds to spare are shared
// between the parabolas as alpha to beta (as T1 to T3). With a = d the
// parabolas are equal: S even, n1 = n3 = S/2.
//
// A load. The voltage R v + L v' of a piece is quadratic in t and is proven
// at its ends and vertex. A faster ramp needs a higher rate and so more of
// L v'; for a given N, a smaller S lowers the peak rate. The planner then
// takes, for each N, the largest S whose pieces as written keep |voltage|
// within the limit, and the least N that has one: doubling the step past the
// fastest ramp without a load until one is found, then halving the interval.
#include "design_internal.h"

#include <cmath>
#include <limits>

using namespace design_detail;

namespace {

// Rounding of the arithmetic here: a limit met within this share is met
// (the coefficients are then clamped onto the limit itself).
constexpr long double SLACK = 1e-12L;

struct ramp_problem_t {
  double from;               // start value
  double distance;           // > 0
  int direction;             // +1 up, -1 down
  double rate;               // may be infinite
  double acc, dec;           // finite, > 0
  const design_load_t *load; // null: no voltage limit
  int64_t longest_record_ms; // pieces are split as they will be written
  long double alpha, beta, rate_ms;
  bool symmetric;
};

// The three phases as quadratics, split into records and moved by `at`.
void build(const ramp_problem_t &p, const design_ramp_plan_t &plan, int segment,
           int64_t longest_record_ms, std::vector<design_piece_t> *out) {
  out->clear();
  cursor_t at{0, p.from, 0.0};
  double s = static_cast<double>(p.direction);
  add_piece(out, &at, segment, plan.n1, p.from, 0.0, s * plan.acceleration / 2.0,
            longest_record_ms);
  if (plan.n2 > 0)
    add_piece(out, &at, segment, plan.n2, at.value, s * plan.rate, 0.0, longest_record_ms);
  add_piece(out, &at, segment, plan.n3, at.value, s * plan.rate, -s * plan.deceleration / 2.0,
            longest_record_ms);
}

bool voltage_within(const ramp_problem_t &p, const std::vector<design_piece_t> &pieces) {
  for (const design_piece_t &piece : pieces) {
    piece_extremes_t x;
    piece_extremes(piece, *p.load, &x);
    if (!(std::fabs(x.voltage.value) <= p.load->voltage))
      return false;
  }
  return true;
}

bool rate_within(const ramp_problem_t &p, const std::vector<design_piece_t> &pieces) {
  for (const design_piece_t &piece : pieces)
    if (!(std::fabs(piece_end_rate(piece)) <= p.rate && std::fabs(piece.b) <= p.rate))
      return false;
  return true;
}

// The plan for a total of N ms: the largest S that meets every limit, or
// false.
bool plan_at(const ramp_problem_t &p, int64_t N, design_ramp_plan_t *plan) {
  long double n = static_cast<long double>(N);
  long double disc = n * n - 2.0L * (p.alpha + p.beta) * (1.0L - SLACK);
  if (disc < 0)
    return false;
  long double top = n;
  if (p.rate_ms > 0)
    top = std::fmin(top, 2.0L * (n - p.rate_ms * (1.0L - SLACK)));
  long double bottom = std::fmax(2.0L, std::floor(n - std::sqrt(disc)) - 2.0L);
  if (!(top >= bottom))
    return false;
  int64_t s_top = static_cast<int64_t>(std::floor(top));
  int64_t s_bottom = static_cast<int64_t>(bottom);
  if (p.symmetric && s_top % 2 != 0)
    s_top--;
  std::vector<design_piece_t> pieces;
  for (int64_t S = s_top; S >= s_bottom; S -= p.symmetric ? 2 : 1) {
    long double tau = n - static_cast<long double>(S) / 2.0L;
    long double need1 = std::ceil(p.alpha / tau * (1.0L - SLACK));
    long double need3 = std::ceil(p.beta / tau * (1.0L - SLACK));
    need1 = std::fmax(need1, 1.0L);
    need3 = std::fmax(need3, 1.0L);
    if (need1 + need3 > static_cast<long double>(S))
      continue;
    int64_t n1, n3;
    if (p.symmetric) {
      if (std::fmax(need1, need3) > static_cast<long double>(S / 2))
        continue;
      n1 = n3 = S / 2;
    } else {
      long double spare = static_cast<long double>(S) - need1 - need3;
      n1 = static_cast<int64_t>(need1 + std::round(spare * p.alpha / (p.alpha + p.beta)));
      n3 = S - n1;
    }
    // The figures as written, never above a limit.
    long double u = 1000.0L * static_cast<long double>(p.distance) / tau;
    plan->n1 = n1;
    plan->n2 = N - S;
    plan->n3 = n3;
    plan->rate = std::fmin(static_cast<double>(u), p.rate);
    plan->acceleration =
        std::fmin(static_cast<double>(u * 1000.0L / static_cast<long double>(n1)), p.acc);
    plan->deceleration =
        std::fmin(static_cast<double>(u * 1000.0L / static_cast<long double>(n3)), p.dec);
    // The first parabola's end rate, as its pieces evaluate it, within the
    // rate limit too: its rounding may put it a unit in the last place above.
    build(p, *plan, 0, p.longest_record_ms, &pieces);
    for (int tries = 0; tries < 64 && !rate_within(p, pieces); tries++) {
      plan->acceleration = std::nextafter(plan->acceleration, 0.0);
      build(p, *plan, 0, p.longest_record_ms, &pieces);
    }
    if (p.load == nullptr || voltage_within(p, pieces))
      return true;
  }
  return false;
}

// Values a few units in the last place either side of v, nearest first.
std::vector<double> around(double v, int count) {
  std::vector<double> out{v};
  double up = v, down = v;
  for (int i = 0; i < count; i++) {
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
    out.push_back(up);
    out.push_back(down);
  }
  return out;
}

// Whether the last piece with b and a ends exactly on `to` within every
// limit; onto a bound (`onto_bound`) also with no value inside it beyond
// `to` (its vertex not before its end), where a value beyond is beyond the
// bound.
bool lands_with(const ramp_problem_t &p, double to, bool onto_bound,
                std::vector<design_piece_t> *pieces, double b, double a) {
  design_piece_t &last = pieces->back();
  double T = seconds_of(last.k1 - last.k0);
  if (design_value_at(last.c, b, a, T) != to || std::fabs(b) > p.rate || std::fabs(2.0 * a) > p.dec)
    return false;
  const double b0 = last.b, a0 = last.a;
  last.b = b;
  last.a = a;
  bool ok = true;
  if (onto_bound) {
    piece_extremes_t x;
    piece_extremes(last, design_load_t{}, &x);
    ok = p.direction > 0 ? x.high.value <= to : x.low.value >= to;
  }
  if (ok && (p.load == nullptr || voltage_within(p, *pieces)))
    return true;
  last.b = b0;
  last.a = a0;
  return false;
}

// Moves the last piece's b and a so that it ends exactly on `to`, keeping
// every limit: first each by a few units in the last place of the planned
// ones; then b from the one that ends at rest, 2 (to - c) / T, outward by
// up to `farthest_b_ulps` units, each with the a that puts the end on `to`.
// The rate at the end stays as near rest as b is to that one; what b moves
// from the planned one is a step of the rate at the piece's start, where
// the rate is the ramp's own and the step a share of it in the order of
// the rounding.
bool land_piece(const ramp_problem_t &p, double to, bool onto_bound, int farthest_b_ulps,
                std::vector<design_piece_t> *pieces) {
  design_piece_t &last = pieces->back();
  const double T = seconds_of(last.k1 - last.k0), b0 = last.b, a0 = last.a;
  const std::vector<double> as = around(a0, 64);
  for (double b : around(b0, 32))
    for (double a : as)
      if (lands_with(p, to, onto_bound, pieces, b, a))
        return true;
  const long double rise = static_cast<long double>(to) - last.c;
  const double at_rest = static_cast<double>(2.0L * rise / T);
  double up = at_rest, down = at_rest;
  for (int k = 0; k < farthest_b_ulps; k++) {
    for (double b : {up, down}) {
      for (double a : around(static_cast<double>((rise / T - b) / T), 4))
        if (lands_with(p, to, onto_bound, pieces, b, a))
          return true;
      if (k == 0)
        break;
    }
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
  }
  return false;
}

// Lands the ramp's last piece exactly on `to` (land_piece), or false. Its
// end c + (b + a T) T can reach `to` only where the steps of that sum's
// rounding are no coarser than to's spacing, which they are not where the
// piece starts far from `to` beside to's own size (a ramp from 100 down to
// 0.001, or from -90 up to 90). The end of the piece is then split off as a
// piece of its own, the longest that starts within a quarter of |to| of
// `to` (1 ms at least), where the steps are finer and the rate's step at
// the split a share of the rate in the order of the rounding.
bool land(const ramp_problem_t &p, double to, bool onto_bound,
          std::vector<design_piece_t> *pieces) {
  // How far b may move from where it ends at rest, in units in its last
  // place: the whole piece is taken only where a few do; the piece split
  // off lands within a few hundred.
  constexpr int FARTHEST_B_ULPS = 64, FARTHEST_B_ULPS_SPLIT = 4096;
  if (land_piece(p, to, onto_bound, FARTHEST_B_ULPS, pieces))
    return true;
  const design_piece_t last = pieces->back();
  const int64_t ms = last.k1 - last.k0;
  if (ms < 2)
    return false;
  // A parabola at rest at its end is |a| tau^2 from it tau before.
  double tau_ms = 1000.0 * std::sqrt(std::fabs(to) / (4.0 * std::fabs(last.a)));
  int64_t tail = !(tau_ms >= 1.0)                        ? 1
                 : tau_ms >= static_cast<double>(ms - 1) ? ms - 1
                                                         : static_cast<int64_t>(tau_ms);
  design_piece_t &head = pieces->back();
  head.k1 -= tail;
  const design_piece_t split{last.segment,          head.number + 1,      head.k1, last.k1,
                             piece_end_value(head), piece_end_rate(head), last.a};
  pieces->push_back(split);
  if (land_piece(p, to, onto_bound, FARTHEST_B_ULPS_SPLIT, pieces))
    return true;
  pieces->pop_back();
  pieces->back() = last;
  return false;
}

// The plan over p.distance: see the top of the file.
bool plan_ramp(const ramp_problem_t &p, int64_t longest_ms, design_ramp_plan_t *plan) {
  // The continuous profile's duration, a lower bound for the grid's.
  long double D = p.distance, a = p.acc, d = p.dec, r = p.rate;
  long double u = std::sqrt(2.0L * D * a * d / (a + d));
  long double total_ms;
  if (std::isfinite(p.rate) && u > r)
    total_ms = 1000.0L * (r / a + r / d + (D / r - r / (2 * a) - r / (2 * d)));
  else
    total_ms = 1000.0L * (u / a + u / d);
  if (!(total_ms <= static_cast<long double>(longest_ms)))
    return false;
  int64_t N = std::max<int64_t>(2, static_cast<int64_t>(std::floor(total_ms * (1.0L - 1e-9L))));

  // Without a load: the phases each rounded up meet every limit, so the
  // first feasible N comes within a few steps.
  ramp_problem_t free = p;
  free.load = nullptr;
  while (!plan_at(free, N, plan))
    if (++N > longest_ms)
      return false;
  if (p.load == nullptr || plan_at(p, N, plan))
    return true;

  int64_t infeasible = N, step = 1, feasible = 0;
  for (;;) {
    int64_t next = N + step;
    if (next > longest_ms) {
      if (infeasible == longest_ms || !plan_at(p, longest_ms, plan))
        return false;
      feasible = longest_ms;
      break;
    }
    if (plan_at(p, next, plan)) {
      feasible = next;
      break;
    }
    infeasible = next;
    step *= 2;
  }
  while (feasible - infeasible > 1) {
    int64_t mid = infeasible + (feasible - infeasible) / 2;
    if (plan_at(p, mid, plan))
      feasible = mid;
    else
      infeasible = mid;
  }
  return plan_at(p, feasible, plan);
}

// The problem, or false for limits no ramp can have.
bool make_problem(double from, double distance, int direction, double rate, double acceleration,
                  double deceleration, const design_load_t *load, int64_t longest_record_ms,
                  ramp_problem_t *p) {
  if (!(distance > 0) || !std::isfinite(distance) || !(acceleration > 0) || !(deceleration > 0) ||
      !(rate > 0) || !std::isfinite(acceleration) || !std::isfinite(deceleration))
    return false;
  *p = ramp_problem_t{};
  p->from = from;
  p->distance = distance;
  p->direction = direction >= 0 ? 1 : -1;
  p->rate = rate;
  p->acc = acceleration;
  p->dec = deceleration;
  p->load = load != nullptr && load->present ? load : nullptr;
  p->longest_record_ms = longest_record_ms;
  long double D = distance;
  p->alpha = 1e6L * D / acceleration;
  p->beta = 1e6L * D / deceleration;
  p->rate_ms = std::isfinite(rate) ? 1000.0L * D / rate : 0.0L;
  p->symmetric = acceleration == deceleration;
  return true;
}

} // namespace

bool design_plan_ramp(double from, double distance, int direction, double rate, double acceleration,
                      double deceleration, const design_load_t *load, int64_t longest_ms,
                      design_ramp_plan_t *plan) {
  ramp_problem_t p;
  return make_problem(from, distance, direction, rate, acceleration, deceleration, load,
                      std::numeric_limits<int64_t>::max(), &p) &&
         plan_ramp(p, longest_ms, plan);
}

namespace design_detail {

design_error_t ramp_pieces(const design_description_t &d, int segment, cursor_t *at,
                           std::vector<design_piece_t> *pieces, int64_t longest_record_ms) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  double rate = !std::isnan(s.rate)   ? s.rate
                : !std::isnan(d.rate) ? d.rate
                                      : std::numeric_limits<double>::infinity();
  double acc = !std::isnan(s.acceleration) ? s.acceleration : d.acceleration;
  double dec = !std::isnan(s.deceleration) ? s.deceleration : acc;
  double distance = std::fabs(s.to - at->value);
  if (distance == 0)
    return {}; // already there: a ramp of no time
  int direction = s.to > at->value ? 1 : -1;
  design_ramp_plan_t plan;
  ramp_problem_t p;
  if (!make_problem(at->value, distance, direction, rate, acc, dec,
                    d.load.present ? &d.load : nullptr, longest_record_ms, &p) ||
      !plan_ramp(p, MAX_RAMP_MS, &plan)) {
    std::string why =
        d.load.present ? " with |R v + L v'| within " + num(d.load.voltage) + " V" : "";
    return fail(d, DESIGN_ERR_SIZE, segment, "to", key_line(s, "to"),
                "no ramp from " + num(at->value) + " to " + num(s.to) + " " + unit_of(d) +
                    " within " + num(seconds_of(MAX_RAMP_MS)) + " s" + why,
                NOT_GIVEN, seconds_of(MAX_RAMP_MS));
  }
  std::vector<design_piece_t> own;
  build(p, plan, segment, longest_record_ms, &own);
  // A ramp that does not end on `to` would hand the next segment another
  // value and a rate not at rest: none is written.
  if (!land(p, s.to, s.to == d.lower || s.to == d.upper, &own)) {
    design_error_t e = fail(d, DESIGN_ERR_SIZE, segment, "to", key_line(s, "to"),
                            "no ramp from " + num(at->value) + " to " + num(s.to) + " " +
                                unit_of(d) + " is found whose last piece ends on it exactly",
                            piece_end_value(own.back()), s.to);
    e.time = seconds_of(at->k + own.back().k1);
    return e;
  }
  for (design_piece_t &piece : own) {
    piece.k0 += at->k;
    piece.k1 += at->k;
    pieces->push_back(piece);
  }
  at->k = pieces->back().k1;
  at->value = piece_end_value(pieces->back());
  at->rate = piece_end_rate(pieces->back());
  return {};
}

} // namespace design_detail
