// The fastest ramp within the rate, acceleration, bounds and voltage limits,
// as a parabola, a linear phase and a parabola, each whole milliseconds.
//
// The shape. A ramp from value v0 with rate r0 (0 from rest, or the rate
// taken over) to v1 with rate r1 (0, or `end_rate`) in phases of n1, n2, n3
// ms (t_i = n_i / 1000 s) is fixed by them: the linear phase's rate
//   u = (D - r0 t1/2 - r1 t3/2) / (t1/2 + t2 + t3/2),   D = v1 - v0,
// since the parabolas cover (r0 + u) t1/2 and (u + r1) t3/2 and the linear
// phase u t2; the parabolas' accelerations are (u - r0) / t1 and
// (r1 - u) / t3, each on its own: the ramp may stop more gently than it
// starts, as a load that takes more voltage at higher values needs. The
// limits: |u| within the rate limit; each parabola's acceleration within
// the acceleration limit while |rate| grows, the deceleration limit while
// it falls (the tighter where the rate passes 0); the values within the
// bounds; R v + L v' within the load's voltage range. On each phase the
// value and the voltage are quadratic in t, so their extremes are at the
// ends and the vertex.
//
// The search. For a total N = n1 + n2 + n3 and a stop of n3 ms, write
// K = D - r1 t3/2 and M = N/1000 - t3/2; then u - r0 = (K - r0 M)/(M - t1/2)
// and the first acceleration (K - r0 M) / (t1 (M - t1/2)), whose magnitude
// falls as t1 grows. Its limit a gives the least t1,
//   t1 >= M - sqrt(M^2 - 2 |K - r0 M| / a),
// and a larger t1 only moves u farther from r0: where the first parabola
// speeds up, that raises |u|, the stop's acceleration and the voltage, so
// that least n1 is the one to try; where it slows down, the next few are
// tried too. A total N is feasible when some n3 has a feasible n1: O(N)
// per N. The totals tried:
//   - from the continuous optimum without the load (a lower bound: the grid
//     and the load only add constraints) upwards, until one meets the rate
//     and acceleration limits;
//   - with the load and the bounds, that total, and then doubling the step
//     until one is feasible and halving the interval (feasibility grows with
//     N for the ramps tested; the tests hold the result against an
//     exhaustive search of the grid).
// Each n3 is tried with the least n1 its first parabola allows (more only
// where that parabola slows the curve); among those splits of the least
// total, the one with the longest parabolas (the shortest linear phase),
// then the most even, then the one found first (the shorter n3).
//
// The pieces. The phases are written with the accelerations and the rate
// clamped onto their limits where the ideal ramp meets a limit within the
// rounding (PLAN_ROUNDING), each piece starting at the value and rate the
// one before ends at as evaluated, the last moved by a few units in the
// last place to end on the target as evaluated. Each candidate is then
// checked exactly as the proof checks it, and the next one taken where the
// doubles are beyond a limit. A ramp whose last piece, checked exactly,
// leaves the bounds (a ramp onto a bound) ends in a record of 125 ms, whose
// length 1/8 s is exact in binary: its B is computed exactly so that it
// ends on the target exactly, in rationals and as evaluated.
#include "design_internal.h"

#include <gmpxx.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace design_detail;

namespace {

constexpr long double inf_ld = std::numeric_limits<long double>::infinity();

// A limit that the ideal ramp meets to within this share of it is met: the
// ideal figures are long double quotients of the description's doubles
// (within some 2^-62 of the exact ones), and the doubles written are
// clamped onto the limit, which moves them by a share of 2^-40 at most.
// The exact check of the doubles has the last word.
constexpr long double PLAN_ROUNDING = 0x1p-40L;
// The continuous optimum, computed in long double with a few roundings, is
// a lower bound on the grid's total once lowered by this many ms: far
// above its error (some 2^-60 of a total below 2^30 ms).
constexpr long double CONTINUOUS_SLACK_MS = 0x1p-20L;
// Where the first parabola slows the curve down, this many n1 beyond the
// least are tried for each n3.
constexpr int64_t SLOWING_TRIES = 64;
// A limit reached within this share is what holds a ramp back (the report's
// `limited by`); the grid lowers a figure from its limit by less than one
// ms in the phase's length, below it for phases of a second and more.
constexpr double LIMIT_REACHED_SHARE = 1e-3;
// The length of the record a ramp onto a bound ends with: 1/8 s, exact in
// binary, so that its end value can be made the target exactly.
constexpr int64_t LANDING_MS = 125;
// Units in the last place a landing piece's coefficients are moved by at
// most, looking for doubles that end exactly on the target.
constexpr int LANDING_TRIES = 64;
// Splits within every limit that miss the target tried before the ramp is
// refused: each costs some 10^5 evaluations of its last piece (about a
// millisecond), and a total has as many splits as ms. A ramp onto a bound
// too short for the 125 ms landing record may miss on a few dozen (the
// booster's example, 100 to 850 A onto its upper bound, lands on the 17th
// to 32nd).
constexpr int LANDING_SPLITS = 256;

struct request_t {
  double from, to;     // values
  double r0, r1;       // rates at the start and the end
  double rate;         // |rate| limit; may be infinite
  double acc, dec;     // > 0
  double lower, upper; // values
  const design_load_t *load;
  int64_t longest_record_ms;
};

struct plan_t {
  int64_t n1 = 0, n2 = 0, n3 = 0;
  long double u = 0, a1 = 0, a3 = 0;
};

int sign_of(long double x) {
  return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// The limit of a phase that goes from rate p to rate q: as the proof
// classifies its piece.
long double phase_limit(const request_t &q, long double p, long double r, long double acc) {
  if (acc == 0)
    return inf_ld;
  int sp = sign_of(p), sr = sign_of(r);
  if (sp != 0 && sr != 0 && sp != sr)
    return std::min<long double>(q.acc, q.dec);
  int moving = sp != 0 ? sp : sr;
  return moving == sign_of(acc) ? q.acc : q.dec;
}

bool within(long double x, long double limit) {
  return x <= limit * (1 + PLAN_ROUNDING);
}

// The ideal figures of a split; false when u cannot be formed.
bool figures(const request_t &q, int64_t n1, int64_t n2, int64_t n3, plan_t *p) {
  long double t1 = n1 / 1000.0L, t2 = n2 / 1000.0L, t3 = n3 / 1000.0L;
  long double tau = t1 / 2 + t2 + t3 / 2;
  if (!(tau > 0) || n1 < 1 || n3 < 1 || n2 < 0)
    return false;
  long double D = static_cast<long double>(q.to) - static_cast<long double>(q.from);
  p->n1 = n1;
  p->n2 = n2;
  p->n3 = n3;
  p->u = (D - q.r0 * t1 / 2 - q.r1 * t3 / 2) / tau;
  p->a1 = (p->u - q.r0) / t1;
  p->a3 = (q.r1 - p->u) / t3;
  return true;
}

// Rate and accelerations of the ideal split within their limits.
bool kinematics_within(const request_t &q, const plan_t &p) {
  if (std::isfinite(q.rate) && !within(std::fabs(p.u), q.rate))
    return false;
  return within(std::fabs(p.a1), phase_limit(q, q.r0, p.u, p.a1)) &&
         within(std::fabs(p.a3), phase_limit(q, p.u, q.r1, p.a3));
}

// Values and voltage of the ideal split within the bounds and the load's
// range: each phase's extremes at its ends and vertex.
bool values_within(const request_t &q, const plan_t &p) {
  long double scale = std::max<long double>(std::fabs(q.lower), std::fabs(q.upper));
  long double vslack = PLAN_ROUNDING * scale;
  long double v = q.from;
  struct phase_t {
    long double T, r, acc;
  } phases[3] = {
      {p.n1 / 1000.0L, q.r0, p.a1}, {p.n2 / 1000.0L, p.u, 0}, {p.n3 / 1000.0L, p.u, p.a3}};
  long double R = 0, L = 0, vmin = 0, vmax = 0, vscale = 0;
  if (q.load != nullptr) {
    R = q.load->resistance;
    L = q.load->inductance;
    vmin = load_vmin(*q.load);
    vmax = load_vmax(*q.load);
    vscale = PLAN_ROUNDING * std::max(std::fabs(vmin), std::fabs(vmax));
  }
  for (const phase_t &ph : phases) {
    auto value = [&](long double t) { return v + ph.r * t + ph.acc * t * t / 2; };
    auto volt = [&](long double t) { return R * value(t) + L * (ph.r + ph.acc * t); };
    long double ts[3] = {0, ph.T, -1};
    if (ph.acc != 0) {
      long double tv = -ph.r / ph.acc;
      if (tv > 0 && tv < ph.T)
        ts[2] = tv;
    }
    for (long double t : ts)
      if (t >= 0) {
        long double x = value(t);
        if (x < q.lower - vslack || x > q.upper + vslack)
          return false;
      }
    if (q.load != nullptr) {
      long double vs[3] = {0, ph.T, -1};
      if (R * ph.acc != 0) {
        long double tv = -(R * ph.r + L * ph.acc) / (R * ph.acc);
        if (tv > 0 && tv < ph.T)
          vs[2] = tv;
      }
      for (long double t : vs)
        if (t >= 0) {
          long double x = volt(t);
          if (x < vmin - vscale || x > vmax + vscale)
            return false;
        }
    }
    v = value(ph.T);
  }
  return true;
}

// The least n1 whose first acceleration is within its limit, for N and n3;
// 0 when none is.
int64_t least_n1(const request_t &q, int64_t N, int64_t n3) {
  long double t3 = n3 / 1000.0L, T = N / 1000.0L;
  long double D = static_cast<long double>(q.to) - static_cast<long double>(q.from);
  long double K = D - q.r1 * t3 / 2, M = T - t3 / 2;
  long double G = K - q.r0 * M;
  int64_t top = N - n3;
  if (top < 1)
    return 0;
  if (G == 0)
    return 1;
  long double lim = (q.r0 == 0 || sign_of(G) == sign_of(q.r0)) ? q.acc : q.dec;
  long double disc = M * M - 2 * std::fabs(G) / (lim * (1 + PLAN_ROUNDING));
  if (disc < 0)
    return 0;
  long double t1 = M - std::sqrt(disc);
  int64_t n1 = std::max<int64_t>(1, static_cast<int64_t>(std::floor(t1 * 1000.0L)) - 1);
  plan_t p;
  // The formula's rounding: step to the least n1 whose figures meet it.
  for (; n1 <= top; n1++)
    if (figures(q, n1, N - n1 - n3, n3, &p) &&
        within(std::fabs(p.a1), phase_limit(q, q.r0, p.u, p.a1)))
      return n1;
  return 0;
}

// The feasible splits of N: every one when `all`, else the first found.
// `full`: the bounds and the load too.
bool splits_of(const request_t &q, int64_t N, bool full, bool all, std::vector<plan_t> *out) {
  out->clear();
  for (int64_t n3 = 1; n3 < N; n3++) {
    int64_t lo = least_n1(q, N, n3);
    if (lo == 0)
      continue;
    plan_t p;
    figures(q, lo, N - lo - n3, n3, &p);
    bool slowing = q.r0 != 0 && sign_of(p.a1) != sign_of(q.r0);
    int64_t last = slowing ? std::min(N - n3, lo + SLOWING_TRIES) : lo;
    for (int64_t n1 = lo; n1 <= last; n1++) {
      if (!figures(q, n1, N - n1 - n3, n3, &p) || !kinematics_within(q, p))
        continue;
      if (full && !values_within(q, p))
        continue;
      out->push_back(p);
      if (!all)
        return true;
      break;
    }
  }
  return !out->empty();
}

bool feasible(const request_t &q, int64_t N, bool full) {
  std::vector<plan_t> found;
  return splits_of(q, N, full, false, &found);
}

// The continuous optimum without the load, in ms, where it has the simple
// form (the curve moving towards the target at both ends, no slower than
// either end rate between): accelerate at the limit to u, hold it, stop at
// the deceleration limit. Otherwise 1: no bound but the trivial one.
int64_t continuous_bound(const request_t &q) {
  long double D = static_cast<long double>(q.to) - static_cast<long double>(q.from);
  long double s = D < 0 ? -1 : 1;
  long double d = s * D, r0 = s * q.r0, r1 = s * q.r1, a = q.acc, b = q.dec, r = q.rate;
  if (r0 < 0 || r1 < 0 || d <= 0)
    return 1;
  long double u =
      std::sqrt((d + r0 * r0 / (2 * a) + r1 * r1 / (2 * b)) / (1 / (2 * a) + 1 / (2 * b)));
  if (u < std::max(r0, r1))
    return 1;
  long double T;
  if (std::isfinite(q.rate) && u > r)
    T = (r - r0) / a + (r - r1) / b +
        (d - (r * r - r0 * r0) / (2 * a) - (r * r - r1 * r1) / (2 * b)) / r;
  else
    T = (u - r0) / a + (u - r1) / b;
  long double ms = std::ceil(T * 1000.0L - CONTINUOUS_SLACK_MS);
  return whole_ms(ms, 2, MAX_RAMP_MS + 1);
}

// The least feasible total from `N` on (`full`: with the bounds and the
// load too), at most `longest`; longest + 1 where none is. Each ms is tried
// for the first LINEAR_TOTALS, then the step doubles until one is feasible
// and the interval is halved (feasibility grows with N for the ramps
// tested; the tests hold the result against an exhaustive search of the
// grid): a search of O(N log N), where a ramp that cannot be had (a stop
// taking over a rate away from its target) would otherwise try every total
// up to the longest.
int64_t first_feasible(const request_t &q, int64_t N, int64_t longest, bool full) {
  constexpr int64_t LINEAR_TOTALS = 64;
  for (int64_t end = N + LINEAR_TOTALS; N <= longest && N < end; N++)
    if (feasible(q, N, full))
      return N;
  if (N > longest)
    return longest + 1;
  int64_t infeasible = N - 1, step = 1, found = 0;
  for (;;) {
    int64_t next = std::min(N + step, longest);
    if (feasible(q, next, full)) {
      found = next;
      break;
    }
    if (next == longest)
      return longest + 1;
    infeasible = next;
    step *= 2;
  }
  while (found - infeasible > 1) {
    int64_t mid = infeasible + (found - infeasible) / 2;
    if (feasible(q, mid, full))
      found = mid;
    else
      infeasible = mid;
  }
  return found;
}

// The least total meeting the rate and acceleration limits alone.
int64_t unloaded_total(const request_t &q) {
  return first_feasible(q, continuous_bound(q), MAX_RAMP_MS, false);
}

// The least total within `longest`, or 0.
int64_t least_total(const request_t &q, int64_t longest, int64_t *unloaded) {
  int64_t N = first_feasible(q, continuous_bound(q), longest, false);
  *unloaded = N;
  if (N > longest)
    return 0;
  N = first_feasible(q, N, longest, true);
  return N > longest ? 0 : N;
}

double clamp_onto(long double x, double limit) {
  double v = static_cast<double>(x);
  if (std::fabs(v) > limit)
    v = std::copysign(limit, v);
  return v;
}

piece_limits_t limits_of(const request_t &q) {
  return {q.lower, q.upper, q.rate, q.acc, q.dec, q.load};
}

bool all_within(const request_t &q, const std::vector<design_piece_t> &pieces) {
  piece_limits_t l = limits_of(q);
  for (const design_piece_t &p : pieces)
    if (!check_piece(p, l, nullptr, nullptr))
      return false;
  return true;
}

// Lands the ramp's last piece exactly on `to` as evaluated (land_last_piece), or
// false. Its end c + (b + a T) T can reach `to` only where the steps of
// that sum's rounding are no coarser than to's spacing, which they are not
// where the piece starts far from `to` beside to's own size (a ramp from
// 100 down to 0.001, or from -90 up to 90). The end of the piece is then
// split off as a piece of its own, the longest that starts within a quarter
// of |to| of `to` (1 ms at least), where the steps are finer and the rate's
// step at the split a share of the rate in the order of the rounding.
bool land(const request_t &q, std::vector<design_piece_t> *pieces) {
  // How far b may move from where it ends at r1, in units in its last
  // place: the whole piece is taken only where a few do; the piece split
  // off lands within a few hundred.
  constexpr int FARTHEST_B_ULPS = 64, FARTHEST_B_ULPS_SPLIT = 4096;
  if (land_last_piece(limits_of(q), q.to, q.r1, FARTHEST_B_ULPS, nullptr, pieces))
    return true;
  const design_piece_t last = pieces->back();
  const int64_t ms = last.k1 - last.k0;
  if (ms < 2)
    return false;
  // A parabola at rest at its end is |a| tau^2 from it tau before.
  double tau_ms = 1000.0 * std::sqrt(std::fabs(q.to) / (4.0 * std::fabs(last.a)));
  int64_t tail = !(tau_ms >= 1.0)                        ? 1
                 : tau_ms >= static_cast<double>(ms - 1) ? ms - 1
                                                         : static_cast<int64_t>(tau_ms);
  design_piece_t &head = pieces->back();
  head.k1 -= tail;
  const design_piece_t split{last.segment,          head.number + 1,      head.k1, last.k1,
                             piece_end_value(head), piece_end_rate(head), last.a};
  pieces->push_back(split);
  if (land_last_piece(limits_of(q), q.to, q.r1, FARTHEST_B_ULPS_SPLIT, nullptr, pieces))
    return true;
  pieces->pop_back();
  pieces->back() = last;
  return false;
}

// A last record of LANDING_MS whose end is `to` exactly: c as the curve
// stands, a near the phase's, b = 8 (to - c) - a / 8 computed exactly.
bool land_exactly(const request_t &q, std::vector<design_piece_t> *pieces) {
  design_piece_t last = pieces->back();
  int64_t n = last.k1 - last.k0;
  if (n < LANDING_MS)
    return false;
  std::vector<design_piece_t> trial(*pieces);
  design_piece_t tail = last;
  if (n > LANDING_MS) {
    trial.back().k1 = last.k1 - LANDING_MS;
    tail.k0 = trial.back().k1;
    tail.number = last.number + 1;
    tail.c = piece_end_value(trial.back());
    trial.push_back(tail);
  }
  piece_limits_t l = limits_of(q);
  const mpq_class c(tail.c), to(q.to);
  double a = last.a;
  for (int i = 0; i < LANDING_TRIES; i++, a = std::nextafter(a, 0.0)) {
    mpq_class b = 8 * (to - c) - mpq_class(a) / 8;
    double bd = b.get_d();
    if (mpq_class(bd) != b)
      continue;
    design_piece_t &t = trial.back();
    t.b = bd;
    t.a = a;
    if (piece_end_value(t) != q.to || exact_end_compare(t, q.to) != 0)
      continue;
    if (check_piece(t, l, nullptr, nullptr) &&
        (trial.size() == pieces->size() ||
         check_piece(trial[trial.size() - 2], l, nullptr, nullptr))) {
      *pieces = trial;
      return true;
    }
  }
  return false;
}

// The pieces of a split, from ms 0: true when every piece is within every
// limit and the last ends exactly on `to` as evaluated (onto a bound, also
// exactly in rationals). Where they are within the limits but do not land,
// false with *unlanded set: a ramp that does not end on `to` would hand the
// next segment another value.
bool build(const request_t &q, const plan_t &p, int segment, std::vector<design_piece_t> *out,
           bool *unlanded) {
  out->clear();
  *unlanded = false;
  cursor_t at{0, q.from, q.r0};
  double a1 = clamp_onto(p.a1, static_cast<double>(phase_limit(q, q.r0, p.u, p.a1)));
  double a3 = clamp_onto(p.a3, static_cast<double>(phase_limit(q, p.u, q.r1, p.a3)));
  double u = std::isfinite(q.rate) ? clamp_onto(p.u, q.rate) : static_cast<double>(p.u);
  add_piece(out, &at, segment, p.n1, q.from, q.r0, a1 / 2.0, q.longest_record_ms);
  if (p.n2 > 0)
    add_piece(out, &at, segment, p.n2, at.value, u, 0.0, q.longest_record_ms);
  add_piece(out, &at, segment, p.n3, at.value, u, a3 / 2.0, q.longest_record_ms);
  const bool landed = land(q, out);
  // A ramp onto a bound lands on it exactly; any other where it would not
  // land otherwise, or its last piece would leave the bounds.
  const bool on_bound = q.to == q.lower || q.to == q.upper;
  const bool within = all_within(q, *out);
  if (within && landed && !(on_bound && exact_end_compare(out->back(), q.to) != 0))
    return true;
  std::vector<design_piece_t> head(out->begin(), out->end() - 1), as_landed(*out);
  if (!all_within(q, head))
    return false;
  if (land_exactly(q, out) && all_within(q, *out))
    return true;
  *out = as_landed;
  // Onto a bound with no room for that record (a ramp shorter than it):
  // its end on the bound as evaluated and every value of it within the
  // bounds in exact arithmetic, a hair inside at its end, is what the
  // bound asks; the next segment starts on the bound as evaluated.
  if (within && landed)
    return true;
  *unlanded = within;
  return false;
}

// Which limits the written ramp meets (within LIMIT_REACHED_SHARE).
std::string limited_by(const request_t &q, const std::vector<design_piece_t> &pieces,
                       bool load_lengthened) {
  bool rate = false, acc = false;
  piece_limits_t l = limits_of(q);
  for (const design_piece_t &p : pieces) {
    piece_extremes_t x;
    design_load_t none;
    piece_extremes(p, none, &x);
    if (std::isfinite(l.rate) && std::fabs(x.rate.value) >= l.rate * (1 - LIMIT_REACHED_SHARE))
      rate = true;
    double a = std::fabs(x.acceleration);
    if (a > 0 && a >= std::min(l.acceleration, l.deceleration) * (1 - LIMIT_REACHED_SHARE) &&
        (a >= l.acceleration * (1 - LIMIT_REACHED_SHARE) ||
         a >= l.deceleration * (1 - LIMIT_REACHED_SHARE)))
      acc = true;
  }
  std::string out;
  auto add = [&](const char *w) { out += out.empty() ? w : std::string(", ") + w; };
  if (rate)
    add("rate");
  if (acc)
    add("acceleration");
  if (load_lengthened)
    add("voltage");
  return out.empty() ? "grid" : out;
}

// The fastest three phases, built; false when none is found (*unlanded
// then set where some split was within every limit but none landed on
// `to`, its pieces in *out).
bool three_phase(const request_t &q, int segment, std::vector<design_piece_t> *out,
                 int64_t *unloaded, bool *unlanded = nullptr, int64_t longest = MAX_RAMP_MS) {
  int64_t N = least_total(q, longest, unloaded);
  bool built = false;
  std::vector<design_piece_t> missed;
  int misses = 0;
  // The least total's splits, best first; a later total where the doubles
  // of every split are beyond a limit or miss the target (a few).
  for (int64_t end = N + 64; N > 0 && N <= MAX_RAMP_MS && N < end && !built; N++) {
    std::vector<plan_t> splits;
    if (!splits_of(q, N, true, true, &splits))
      continue;
    std::stable_sort(splits.begin(), splits.end(), [](const plan_t &x, const plan_t &y) {
      int64_t sx = x.n1 + x.n3, sy = y.n1 + y.n3;
      if (sx != sy)
        return sx > sy;
      return std::llabs(x.n1 - x.n3) < std::llabs(y.n1 - y.n3);
    });
    for (const plan_t &p : splits) {
      bool missed_it = false;
      if (build(q, p, segment, out, &missed_it)) {
        built = true;
        break;
      }
      if (missed_it && missed.empty())
        missed = *out;
      if (missed_it && ++misses >= LANDING_SPLITS)
        break;
    }
    if (misses >= LANDING_SPLITS)
      break;
  }
  if (!built && !missed.empty())
    *out = missed;
  if (unlanded != nullptr)
    *unlanded = !built && !missed.empty();
  return built;
}

// ---- A ramp down on a converter that cannot reverse its voltage -------------
//
// With v_min >= 0 the current falls no faster than L v' + R v = v_min lets
// it: towards v_inf = v_min / R with the load's time constant tau = L / R,
// v' = -(v - v_inf) / tau. The fastest ramp down is then a parabola at the
// acceleration limit until the voltage reaches v_min (or the rate limit, and
// a linear phase until it does), that exponential, and a stop. The
// exponential is laid in quadratics c + b t + a t^2 that each start where
// the curve stands and keep R q + L q' >= v_min all along: with V0 =
// R c + L b, the voltage is V0 + (R b + 2 L a) t + R a t^2, and each piece
// takes the least a that keeps its least value at v_min + EXPONENTIAL_ROOM
// (found by halving), so that it hugs the limit without the drift a Taylor
// piece (a = -R b / 2L, the voltage's slope 0 at the start) would add. Each
// piece lasts as long as keeps it within the tolerance of the exponential
// through its start (its third derivative b / tau^2 bounds that: |b| T^3 /
// (6 tau^2)), at most a record; the error to the exponential through the
// phase's start is measured at every millisecond and eight points between.
// The stop is the fastest three-phase ramp taking over the rate it has,
// begun at the first knot whose stopping distance at the deceleration limit
// reaches what is left.

// The stop is looked for up to this many times its continuous optimum
// without the load, and this many ms more. Where it is feasible at all its voltage
// rises off v_min as it slows (L v'' against R |v'|), so that the load
// lengthens it little; one that is not within that began at a knot where
// the exponential was still too steep to stop from, and the search up to
// MAX_RAMP_MS (the planner's O(N) per total, some seconds) found nothing
// better there.
constexpr int64_t STOP_LONGEST_TIMES = 16, STOP_LONGEST_MS = 1000;
// The voltage's least value over a piece is kept this far above v_min (V):
// the halving's doubles are within a few units in the last place of the
// voltage's magnitude; the exact check has the last word.
constexpr double EXPONENTIAL_ROOM_ULPS = 64;

double voltage_low(double R, double L, double c, double b, double a, double T) {
  double V0 = R * c + L * b, V1 = R * b + 2 * L * a, V2 = R * a;
  double low = std::fmin(V0, V0 + (V1 + V2 * T) * T);
  if (V2 > 0) {
    double tv = -V1 / (2 * V2);
    if (tv > 0 && tv < T)
      low = std::fmin(low, V0 - V1 * V1 / (4 * V2));
  }
  return low;
}

bool exponential_ramp(const request_t &q, double tolerance, int segment,
                      std::vector<design_piece_t> *out, double *max_error, double shorter) {
  const double R = q.load->resistance, L = q.load->inductance, vmin = load_vmin(*q.load);
  const double vinf = vmin / R, tau = L / R;
  out->clear();
  *max_error = 0;
  if (!(q.to > vinf) || !(q.from > q.to) || q.r0 != 0 || q.r1 != 0)
    return false;
  const double room = EXPONENTIAL_ROOM_ULPS * DBL_EPSILON *
                      std::fmax(std::fabs(vmin), std::fabs(load_vmax(*q.load)) + R * q.from);
  cursor_t at{0, q.from, 0.0};
  // The parabola: to where the voltage reaches v_min, in whole ms and so a
  // little more gently than the limit (R (v0 - a t^2/2) - L a t = v_min);
  // or to the rate limit, where that comes first.
  double acc = q.acc;
  double tv =
      (-L * acc + std::sqrt(L * L * acc * acc + 2 * R * acc * (R * q.from - vmin))) / (R * acc);
  bool rate_first = std::isfinite(q.rate) && q.rate / acc < tv;
  int64_t n1 = rate_first ? whole_ms(std::floor(q.rate / acc * 1000), 0, MAX_RAMP_MS + 1)
                          : whole_ms(std::ceil(tv * 1000), 0, MAX_RAMP_MS + 1);
  if (n1 > MAX_RAMP_MS)
    return false;
  if (n1 < 1)
    return false;
  double t1 = seconds_of(n1);
  if (!rate_first)
    acc = std::fmin(acc, (R * q.from - vmin - 2 * room) / (R * t1 * t1 / 2 + L * t1));
  add_piece(out, &at, segment, n1, q.from, 0.0, -acc / 2, q.longest_record_ms);
  // The linear phase where the rate limit came first.
  double y = at.value, b = at.rate;
  if (rate_first) {
    double t2 = (y - vinf - tau * std::fabs(b)) / std::fabs(b);
    int64_t n2 = whole_ms(std::floor(t2 * 1000), 0, MAX_RAMP_MS);
    if (n2 > 0)
      add_piece(out, &at, segment, n2, y, b, 0.0, q.longest_record_ms);
  }
  // The exponential, until the stop must begin.
  const int64_t start_k = at.k;
  const double e0 = at.value;
  // The exponential through the phase's start: v_inf + (e0 - v_inf) exp(-t / tau).
  const double tau_e = tau;
  for (int guard = 0; guard < 1000000; guard++) {
    y = at.value;
    b = at.rate;
    if (!(b < 0) || b * b / (2 * q.dec) >= y - q.to)
      break;
    double T = shorter * std::cbrt(6 * tolerance * tau * tau / (2 * std::fabs(b)));
    int64_t n = whole_ms(T * 1000, 1, q.longest_record_ms);
    double Ts = seconds_of(n);
    // Not past the point where the stop must begin: the piece's end still
    // farther from the target than its stopping distance.
    auto past = [&](double t) {
      double a = -R * b / (2 * L), ye = y + (b + a * t) * t, be = b + 2 * a * t;
      return ye - q.to <= be * be / (2 * q.dec);
    };
    while (n > 1 && past(Ts))
      n /= 2, Ts = seconds_of(n);
    if (past(Ts))
      break;
    // The Taylor piece keeps the voltage at its start or above; where that
    // is more than the room above v_min, the least a that keeps the room.
    double hi = -R * b / (2 * L), lo = 0;
    if (voltage_low(R, L, y, b, hi, Ts) < vmin)
      return false;
    if (voltage_low(R, L, y, b, hi, Ts) >= vmin + room)
      for (int i = 0; i < 80; i++) {
        double mid = (lo + hi) / 2;
        (voltage_low(R, L, y, b, mid, Ts) >= vmin + room ? hi : lo) = mid;
      }
    if (2 * hi > q.dec)
      return false;
    add_piece(out, &at, segment, n, y, b, hi, q.longest_record_ms);
    const design_piece_t &p = out->back();
    for (int j = 0; j <= 8; j++) {
      double t = Ts * j / 8;
      double since = seconds_of(p.k0 - start_k) + t;
      double ideal = vinf + (e0 - vinf) * std::exp(-since / tau_e);
      *max_error = std::fmax(*max_error, std::fabs(design_value_at(p.c, p.b, p.a, t) - ideal));
    }
    if (out->size() > MAX_PIECES)
      return false;
  }
  // The stop: the fastest ramp taking over the rate reached.
  request_t stop = q;
  stop.from = at.value;
  stop.r0 = at.rate;
  int64_t unloaded = 0;
  std::vector<design_piece_t> tail;
  // Past the target, or not falling towards it, no stop reaches it.
  if (!(stop.from > q.to) || !(stop.r0 < 0))
    return false;
  const int64_t stop_longest =
      std::min(MAX_RAMP_MS, STOP_LONGEST_TIMES * continuous_bound(stop) + STOP_LONGEST_MS);
  if (!three_phase(stop, segment, &tail, &unloaded, nullptr, stop_longest))
    return false;
  int first = out->back().number + 1;
  for (design_piece_t p : tail) {
    p.k0 += at.k;
    p.k1 += at.k;
    p.number += first;
    out->push_back(p);
  }
  return *max_error <= tolerance && all_within(q, *out);
}

} // namespace

namespace design_detail {

// v and the doubles `count` units in the last place either side of it,
// nearest first.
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

namespace {

// Whether the last piece with b and a ends exactly on `to` as evaluated,
// every limit of `l` proven on it exactly (onto a bound: no value inside it
// beyond the bound) and what `keep` asks of it; left as it was where not.
bool lands_with(const piece_limits_t &l, double to, const piece_keep_t &keep,
                std::vector<design_piece_t> *pieces, double b, double a) {
  design_piece_t &last = pieces->back();
  if (design_value_at(last.c, b, a, seconds_of(last.k1 - last.k0)) != to)
    return false;
  const double b0 = last.b, a0 = last.a;
  last.b = b;
  last.a = a;
  if (check_piece(last, l, nullptr, nullptr) && (!keep || keep(last)))
    return true;
  last.b = b0;
  last.a = a0;
  return false;
}

} // namespace

// Each b and a first by a few units in the last place of the planned ones;
// then b from the one that ends at the end rate r1, 2 (to - c) / T - r1,
// outward by up to `farthest_b_ulps` units, each with the a that puts the
// end on `to`. The rate at the end stays as near r1 as b is to that one;
// what b moves from the planned one is a step of the rate at the piece's
// start, a share of the rate in the order of the rounding.
bool land_last_piece(const piece_limits_t &l, double to, double r1, int farthest_b_ulps,
                     const piece_keep_t &keep, std::vector<design_piece_t> *pieces) {
  design_piece_t &last = pieces->back();
  const double T = seconds_of(last.k1 - last.k0), b0 = last.b, a0 = last.a;
  if (design_value_at(last.c, b0, a0, T) == to && lands_with(l, to, keep, pieces, b0, a0))
    return true;
  const std::vector<double> as = around(a0, 64);
  for (double b : around(b0, 32))
    for (double a : as)
      if (lands_with(l, to, keep, pieces, b, a))
        return true;
  const long double rise = static_cast<long double>(to) - last.c;
  const double ends_at_r1 = static_cast<double>(2.0L * rise / T - r1);
  double up = ends_at_r1, down = ends_at_r1;
  for (int k = 0; k < farthest_b_ulps; k++) {
    for (double b : {up, down}) {
      for (double a : around(static_cast<double>((rise / T - b) / T), 4))
        if (lands_with(l, to, keep, pieces, b, a))
          return true;
      if (k == 0)
        break;
    }
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
  }
  return false;
}

design_error_t ramp_pieces(const design_description_t &d, int segment, const ramp_goal_t &goal,
                           cursor_t *at, std::vector<design_piece_t> *pieces,
                           int64_t longest_record_ms, ramp_outcome_t *outcome,
                           ramp_cache_t *cache) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  piece_limits_t lim = segment_limits(d, segment);
  request_t q{at->value,        goal.to,          goal.take_over ? at->rate : 0.0,
              goal.end_rate,    lim.rate,         lim.acceleration,
              lim.deceleration, d.lower,          d.upper,
              lim.load,         longest_record_ms};
  *outcome = ramp_outcome_t{};
  if (q.from == q.to && q.r0 == 0 && q.r1 == 0)
    return {}; // already there: a ramp of no time
  // The key that sets the target: a ramp's own, a square wave's edges'
  // amplitude, the steps' level.
  const char *target_key = s.kind == KIND_SQUARE  ? "amplitude"
                           : s.kind == KIND_STEPS ? "levels"
                                                  : "to";
  if (q.to > q.upper || q.to < q.lower) {
    bool above = q.to > q.upper;
    // Refused before any ramp is looked for: the planner would look for as
    // long as the limits let it for a ramp that cannot be written.
    std::string target = s.kind == KIND_SQUARE  ? "the square wave's edge's target itself, "
                         : s.kind == KIND_STEPS ? "the level itself, "
                                                : "the target itself, 'to' = ";
    return fail(d, DESIGN_ERR_LIMIT_VALUE, segment, target_key, key_line(s, target_key),
                target + num(q.to) + " " + unit_of(d) + ", is beyond the " +
                    (above ? "upper" : "lower") + " bound " + num(above ? q.upper : q.lower) + " " +
                    unit_of(d),
                q.to, above ? q.upper : q.lower);
  }
  if (q.load != nullptr) {
    // Where the ramp starts, at the rate it takes over or at rest, its first
    // piece has R v + L v' exactly this: outside the range no ramp is
    // within it, and the planner would look for one for as long as the
    // limits let it.
    const mpq_class V0 = mpq_class(q.load->resistance) * mpq_class(q.from) +
                         mpq_class(q.load->inductance) * mpq_class(q.r0);
    const bool below = V0 < mpq_class(load_vmin(*q.load));
    if (below || V0 > mpq_class(load_vmax(*q.load)))
      return fail(d, DESIGN_ERR_LIMIT_VOLTAGE, segment, "", s.line,
                  "the ramp starts at " + num(q.from) + " " + unit_of(d) +
                      (q.r0 != 0 ? " and " + num(q.r0) + " " + unit_of(d) + "/s" : "") +
                      ", where R v + L v' = " + num(nearest_double(V0)) + " V, outside [" +
                      num(load_vmin(*q.load)) + ", " + num(load_vmax(*q.load)) + "] V",
                  nearest_double(V0), below ? load_vmin(*q.load) : load_vmax(*q.load));
    // Where the ramp ends, with its end rate, the load needs this voltage.
    double V = q.load->resistance * q.to + q.load->inductance * q.r1;
    if (V < load_vmin(*q.load) || V > load_vmax(*q.load)) {
      design_error_t e =
          fail(d, DESIGN_ERR_LIMIT_VOLTAGE, segment, target_key, key_line(s, target_key),
               "the target " + num(q.to) + " " + unit_of(d) + " needs R v + L v' = " + num(V) +
                   " V where the ramp ends, outside [" + num(load_vmin(*q.load)) + ", " +
                   num(load_vmax(*q.load)) + "] V");
      e.value = V;
      e.limit = V < load_vmin(*q.load) ? load_vmin(*q.load) : load_vmax(*q.load);
      return e;
    }
  }
  for (double r : {q.r0, q.r1})
    if (std::fabs(r) > q.rate) {
      const char *key = r == q.r1 && goal.end_rate != 0 ? "end_rate" : "take_over";
      design_error_t e = fail(
          d, DESIGN_ERR_LIMIT_RATE, segment, key, key_line(s, key),
          std::string(r == q.r1 && goal.end_rate != 0 ? "the end rate " : "the rate taken over ") +
              num(r) + " " + unit_of(d) + "/s is beyond the rate limit " + num(q.rate) + " " +
              unit_of(d) + "/s");
      e.value = r;
      e.limit = q.rate;
      return e;
    }
  int64_t unloaded = 0;
  std::vector<design_piece_t> own;
  bool built = false;
  outcome->max_error = 0;
  // (No tolerance is -1 in the key: NaN equals nothing.)
  double tolerance_key = std::isnan(segment_tolerance(d, s)) ? -1.0 : segment_tolerance(d, s);
  const ramp_key_t key{q.from, q.to,    q.r0,    q.r1,          q.rate,           q.acc,
                       q.dec,  q.lower, q.upper, tolerance_key, longest_record_ms};
  const ramp_cache_t::entry_t *hit = nullptr;
  for (const ramp_cache_t::entry_t &e : cache->entries)
    if (e.key == key)
      hit = &e;
  if (hit != nullptr) {
    own = hit->pieces;
    *outcome = hit->outcome;
    built = true;
  }
  // A ramp down on a converter that cannot reverse its voltage: the
  // exponential, where no three phases of its length or less are feasible.
  // Not where three phases of the least total without the load are within
  // every limit: no ramp is faster than that (the exponential's own stop
  // would be looked for, and where it cannot be had, for as long as the
  // limits let it).
  double tolerance = segment_tolerance(d, s);
  if (!built && lim.load != nullptr && load_vmin(*lim.load) >= 0 &&
      !std::isnan(d.load.voltage_min) && !std::isnan(tolerance) && lim.load->resistance > 0 &&
      lim.load->inductance > 0 && !feasible(q, unloaded_total(q), true)) {
    double err = 0;
    // The voltage sits a little above v_min between a piece's ends, and the
    // curve lags the exponential by that: shorter pieces where the
    // tolerance asks for them.
    bool found = false;
    for (double shorter = 1; !found && shorter >= 1.0 / 64; shorter /= 2)
      found = exponential_ramp(q, tolerance, segment, &own, &err, shorter);
    if (found && !feasible(q, own.back().k1, true)) {
      built = true;
      outcome->max_error = err;
      unloaded = unloaded_total(q);
    }
  }
  bool unlanded = false;
  if (!built)
    built = three_phase(q, segment, &own, &unloaded, &unlanded);
  if (!built && unlanded) {
    // A ramp that does not end on `to` would hand the next segment another
    // value: none is written.
    design_error_t e = fail(d, DESIGN_ERR_SIZE, segment, target_key, key_line(s, target_key),
                            "no ramp from " + num(at->value) + " to " + num(goal.to) + " " +
                                unit_of(d) + " is found whose last piece ends on it exactly",
                            piece_end_value(own.back()), goal.to);
    e.time = seconds_of(at->k + own.back().k1);
    return e;
  }
  if (!built) {
    std::string why = d.load.present ? " with R v + L v' within [" + num(load_vmin(d.load)) + ", " +
                                           num(load_vmax(d.load)) + "] V"
                                     : "";
    return fail(d, DESIGN_ERR_SIZE, segment, target_key, key_line(s, target_key),
                "no ramp from " + num(at->value) + " to " + num(goal.to) + " " + unit_of(d) +
                    " within " + num(seconds_of(MAX_RAMP_MS)) + " s" + why,
                NOT_GIVEN, seconds_of(MAX_RAMP_MS));
  }
  if (hit == nullptr) {
    int64_t total = own.back().k1;
    outcome->limited_by = limited_by(q, own, total > unloaded);
    outcome->unloaded_ms = d.load.present ? unloaded : -1;
    cache->entries.push_back({key, own, *outcome});
  }
  int first = pieces->empty() || pieces->back().segment != segment ? 0 : pieces->back().number + 1;
  for (design_piece_t &piece : own) {
    piece.segment = segment; // (a ramp met before was another segment's)
    piece.k0 += at->k;
    piece.k1 += at->k;
    piece.number += first;
    pieces->push_back(piece);
  }
  at->k = pieces->back().k1;
  at->value = piece_end_value(pieces->back());
  at->rate = piece_end_rate(pieces->back());
  return {};
}

} // namespace design_detail
