// A design made for a converter: what the generator plays at every 1 us
// step against the designed function, and the design shaped so that the
// converter plays it within the tolerance.
//
// The played value. Each record is converted as travok converts it (the
// engine, with the converter's settings and the limits travok derives from
// the file's bounds); each fragment's parameter set is played by the
// engine's own replay of the accumulator (accu_check_fragment(),
// accu_replay(): the record fields in 64-bit wrapping integers, as the
// generator adds them). The designed function is the segment's: the true
// sine, cosine, s-curve or exponential an approximated segment follows, or
// the quadratics as designed for the kinds written exactly. At a step n of
// a fragment
//   played - designed = (written - designed) + (played - written),
// the approximation's part and the conversion's; an exactly written kind
// has no approximation, and its largest deviation over every step comes
// from the closed form. An approximated segment is walked step by step.
//
// The margins. The figures are doubles and long doubles; each has a
// derived bound on its distance from the exact one:
//   - the conversion's part, the engine's replay in long double:
//     figure_error_bound() (line_verdict.h);
//   - the written quadratic in double (Horner's form, 6 roundings of terms
//     at most M = |c| + |b| t + |a| t^2): 8 u M, u = 2^-53, with room;
//   - the designed function in double: FUNCTION_ULPS units in the last
//     place of its scale (libm's sin, cos and exp within an ulp or two, the
//     argument rounded from t); in long double, anew where the double's
//     bound leaves the verdict in doubt: FUNCTION_ULPS units of 2^-64;
//   - the sum: 4 u of the figure.
// A fragment of an exactly written kind whose figure lies within its
// bound of the tolerance is decided exactly (figure_beyond(), GMP); an
// approximated step still in doubt after the long double is counted as
// beyond: the verdict "within" is always true.
//
// The shaping. Where the conversion refuses a record whose segment lands
// on the interface's edge (the unsigned interface's 0, the value limit:
// the engine's fragment times and the accumulator's quantised steps leave
// the curve a hair beyond), or whose curve the proof finds a hair beyond
// a bound that is that edge, the segment's targets on that edge are moved
// inside by as many steps of c as the curve went beyond until it converts;
// where a segment is
// played beyond its tolerance, its records are cut shorter, halving their
// length down to 1 ms (the conversion's deviation grows with a fragment's
// length); where neither helps, the design is refused with the least its
// segment is played off with records of 1 ms, and whether the closest sets
// would meet the tolerance.
#include "design_internal.h"

#include "line_verdict.h"
#include "polyfile.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace design_detail;

namespace {

constexpr double UNIT_ROUNDOFF = 0x1p-53;
// A quadratic evaluated in double by Horner's form: 6 roundings of terms at
// most M; 8 u M covers them with room.
constexpr double HORNER_ROUNDINGS = 8;
// The designed function anew in long double: FUNCTION_ULPS units of 2^-64
// of its scale (sinl, cosl and expl within an ulp or two).
constexpr long double LONG_UNIT_ROUNDOFF = 0x1p-64L;
// Rounds of shaping at most: landings moved by what the curve went beyond
// (twice as far where that did not help) up to MAX_LANDING_STEPS steps of
// c, records halved from 32 ms to 1, on a few segments at a time.
constexpr int MAX_ROUNDS = 48;
// A landing is moved at most this many steps of c inside where the
// segment has no tolerance: the conversion leaves a ramp onto the edge some
// 8 steps beyond it, an s-curve's last fragment of 32 ms some 32. Where it
// has one, as far as the tolerance: the default sets' correction leaves a
// fast ramp's end up to about its played figure beyond (7.5 A at 75 A/s,
// 1.2e-5 A, 6,700 steps of c of a 7.5 A range).
constexpr int64_t MAX_LANDING_STEPS = 1024;
// The largest landing in steps of c held to: 2^40 (a tolerance of the
// range itself is 2^32 steps of it).
constexpr double LANDING_STEPS_CAP = 0x1p40;

struct interface_t {
  conversion_settings_t settings;
  file_limits_t limits;
  double c_step;
  double low, high; // the interface's edges: 0 or -value_max, value_max
};

// What one play found.
struct play_t {
  int refused_piece = -1; // a record the engine refused, its reason in `why`
  accu_refusal_t why{};
  std::vector<double> segment_played; // largest |played - designed| per segment
  std::vector<bool> segment_beyond;   // a step beyond its tolerance (or in doubt)
  std::vector<double> segment_t;      // where the largest is, s from the design's start
  design_played_t whole;
};

// One segment's figures: its largest and where, its parts there, the
// largest of each part, the figures' error bound, its steps, and whether a
// step is beyond its tolerance (or in doubt).
struct segment_play_t {
  double largest = -1, t = 0, approximation = 0, conversion = 0;
  double max_approximation = 0, max_conversion = 0, error_bound = 0;
  int64_t steps = 0;
  bool beyond = false;
};

// Segments played before, by everything their figures depend on: the
// pieces (the records are made from them alone, and the engine lays out a
// record from its own fields alone), the tolerance, and the designed
// function's start value and target (a landing moved changes the target).
// The rounds of a design change a few segments only.
struct play_cache_t {
  struct entry_t {
    int segment;
    double tolerance, v0, to;
    std::vector<design_piece_t> pieces;
    segment_play_t figures;
  };
  std::vector<entry_t> entries;
};

double tolerance_of(const design_description_t &d, int segment) {
  return segment_tolerance(d, d.segments[static_cast<size_t>(segment)]);
}

// A design's functions given rather than its description's: a followed
// function for each segment (t from the segment's start) and, per piece,
// whether it approximates it (else it is written as designed).
struct given_t {
  const std::vector<design_function_t> *functions;
  const std::vector<bool> *approximated;
};

// Plays the pieces [first, end) of one segment; the piece the engine
// refuses, or -1.
int play_segment(const design_description_t &d, const design_result_t &r, size_t first, size_t end,
                 accu_data_t *accu, std::vector<double> *dev, segment_play_t *out,
                 accu_refusal_t *why, const given_t *given) {
  segment_play_t &g = *out;
  auto take = [&](double total, double approx, double conv, double t, double bound) {
    g.max_approximation = std::fmax(g.max_approximation, approx);
    g.max_conversion = std::fmax(g.max_conversion, conv);
    if (total > g.largest) {
      g.largest = total;
      g.t = t;
      g.approximation = approx;
      g.conversion = conv;
    }
    g.error_bound = std::fmax(g.error_bound, bound);
  };
  for (size_t i = first; i < end; i++) {
    const design_piece_t &p = r.pieces[i];
    const design_record_t &rec = r.records[i];
    const int seg = p.segment;
    const design_segment_report_t &rep = r.segments[static_cast<size_t>(seg)];
    accu_poly_t *frag = nullptr;
    int n = 0;
    if (accu_poly(accu, rec.t_min, rec.t_max, rec.a, rec.b, rec.c, &frag, &n) != ACCU_RET_OK) {
      accu_refusal_of(accu, why);
      return static_cast<int>(i);
    }
    const double tol = tolerance_of(d, seg);
    const bool approximated =
        given != nullptr ? (*given->approximated)[i] : design_kind_is_approximated(rep.kind);
    const int64_t seg_k0 = static_cast<int64_t>(std::llround(rep.t0 * 1000.0));
    design_function_t f{};
    double f_bound = 0;
    if (approximated) {
      int64_t total = static_cast<int64_t>(std::llround((rep.t1 - rep.t0) * 1000.0));
      f = given != nullptr
              ? (*given->functions)[static_cast<size_t>(seg)]
              : segment_function(d, seg, rep.v0, total, d.segments[static_cast<size_t>(seg)].to);
      f_bound = FUNCTION_ULPS * DBL_EPSILON * f.scale();
    }
    for (int j = 0; j < n; j++) {
      accu_params_t params;
      accu_curve_t curve;
      if (accu_params_of(&frag[j], &params) != ACCU_RET_OK ||
          accu_curve_of(accu, j, &curve) != ACCU_RET_OK)
        continue;
      accu_check_t fig;
      if (accu_check_fragment(&params, &curve, 0, &fig) != ACCU_RET_OK)
        continue;
      const double piece_t0 = seconds_of(p.k0);
      g.steps += fig.steps;
      if (!approximated) {
        // Written as designed: the conversion's figure is the whole one.
        double bound = figure_error_bound(params, curve, fig.max_abs_dev);
        double t = piece_t0 + static_cast<double>(curve.start_step + fig.max_step) * 1e-6;
        take(fig.max_abs_dev, 0.0, fig.max_abs_dev, t, bound);
        if (!std::isnan(tol) && figure_beyond(params, curve, fig, tol))
          g.beyond = true;
        continue;
      }
      // Every step: the function against the written piece, and the
      // conversion's deviation from the engine's replay.
      const int N = fig.steps;
      accu_replay(&params, &curve, 0, N + 1, nullptr, nullptr, nullptr, dev->data());
      const double T = seconds_of(p.k1 - p.k0);
      const double M = std::fabs(p.c) + (std::fabs(p.b) + std::fabs(p.a) * T) * T;
      const double replay_bound = figure_error_bound(params, curve, fig.max_abs_dev);
      const double base = f_bound + HORNER_ROUNDINGS * UNIT_ROUNDOFF * M + replay_bound;
      const int64_t first_step = (p.k0 - seg_k0) * STEPS_PER_MS + curve.start_step;
      double best = -1, best_a = 0, best_c = 0, max_a = 0, max_c = 0;
      int64_t best_step = 0;
      for (int m = 0; m <= N; m++) {
        const int64_t js = first_step + m;
        const double tl = static_cast<double>(curve.start_step + m) / STEPS_PER_SECOND;
        const double ts = static_cast<double>(js) / STEPS_PER_SECOND;
        const double approx = (f.follow != nullptr ? f.at_step(js) : f.value(ts)) -
                              design_value_at(p.c, p.b, p.a, tl);
        const double conv = (*dev)[static_cast<size_t>(m)];
        double total = std::fabs(approx + conv);
        if (!std::isnan(tol) && total + base + 4 * UNIT_ROUNDOFF * total > tol) {
          // In doubt or beyond: the function and the piece anew in long
          // double; the conversion's part as the replay has it.
          // (A followed function is known in double alone: its bound
          // in double stands.)
          long double fl = f.follow != nullptr
                               ? static_cast<long double>(f.at_step(js))
                               : f.value_as<long double>(static_cast<long double>(js) / 1e6L);
          long double tq = static_cast<long double>(curve.start_step + m) / 1e6L;
          long double ql =
              static_cast<long double>(p.c) +
              (static_cast<long double>(p.b) + static_cast<long double>(p.a) * tq) * tq;
          long double tot = std::fabs(fl - ql + static_cast<long double>(conv));
          long double lbound = FUNCTION_ULPS *
                                   (f.follow != nullptr ? static_cast<long double>(DBL_EPSILON)
                                                        : LONG_UNIT_ROUNDOFF) *
                                   f.scale() +
                               HORNER_ROUNDINGS * LONG_UNIT_ROUNDOFF * M + replay_bound +
                               4 * LONG_UNIT_ROUNDOFF * tot;
          total = static_cast<double>(tot);
          if (tot + lbound > static_cast<long double>(tol))
            g.beyond = true;
        }
        if (total > best) {
          best = total;
          best_step = js;
          best_a = std::fabs(approx);
          best_c = std::fabs(conv);
        }
        max_a = std::fabs(approx) > max_a ? std::fabs(approx) : max_a;
        max_c = std::fabs(conv) > max_c ? std::fabs(conv) : max_c;
      }
      g.max_approximation = std::fmax(g.max_approximation, max_a);
      g.max_conversion = std::fmax(g.max_conversion, max_c);
      take(best, best_a, best_c, rep.t0 + static_cast<double>(best_step) / STEPS_PER_SECOND,
           base + 4 * UNIT_ROUNDOFF * best);
    }
  }
  return -1;
}

// Plays every record of `r` on the converter, segment by segment (those
// played before as they were).
void play(const design_description_t &d, const interface_t &in, const design_result_t &r,
          play_cache_t *cache, play_t *out, const given_t *given = nullptr) {
  const size_t nseg = r.segments.size();
  out->segment_played.assign(nseg, 0.0);
  out->segment_beyond.assign(nseg, false);
  out->segment_t.assign(nseg, 0.0);
  design_played_t &w = out->whole;
  w = design_played_t{};
  w.measured = true;
  w.sign = in.settings.sign;
  w.range = in.limits.range;
  w.value_max = in.limits.value_max;
  w.c_step = in.c_step;
  w.correction = correction_of(in.settings.correction, in.settings.choice);
  auto accu = std::make_unique<accu_data_t>();
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  accu_init(accu.get(), in.limits.range, in.limits.value_max, in.settings.sign);
  configure_engine(accu.get(), in.settings);
  std::vector<double> dev(static_cast<size_t>(ACCU_STEPS_OF_TAG(ACCU_STEP_32000)) + 1);
  for (size_t first = 0; first < r.pieces.size();) {
    const int seg = r.pieces[first].segment;
    size_t end = first;
    while (end < r.pieces.size() && r.pieces[end].segment == seg)
      end++;
    const double tol = tolerance_of(d, seg);
    const std::vector<design_piece_t> pieces(r.pieces.begin() + static_cast<std::ptrdiff_t>(first),
                                             r.pieces.begin() + static_cast<std::ptrdiff_t>(end));
    const double v0 = r.segments[static_cast<size_t>(seg)].v0;
    const double to = d.segments[static_cast<size_t>(seg)].to;
    // (NaN, no tolerance or no target, equals nothing: compared as such.)
    auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    segment_play_t g;
    bool known = false;
    for (const play_cache_t::entry_t &e : cache->entries)
      if (e.segment == seg && same(e.tolerance, tol) && same(e.v0, v0) && same(e.to, to) &&
          e.pieces.size() == pieces.size() &&
          std::equal(pieces.begin(), pieces.end(), e.pieces.begin(),
                     [](const design_piece_t &x, const design_piece_t &y) {
                       return x.k0 == y.k0 && x.k1 == y.k1 && x.c == y.c && x.b == y.b &&
                              x.a == y.a;
                     })) {
        g = e.figures;
        known = true;
        break;
      }
    if (!known) {
      int refused = play_segment(d, r, first, end, accu.get(), &dev, &g, &out->why, given);
      if (refused >= 0) {
        out->refused_piece = refused;
        return;
      }
      cache->entries.push_back({seg, tol, v0, to, pieces, g});
    }
    const size_t k = static_cast<size_t>(seg);
    out->segment_played[k] = std::fmax(g.largest, 0.0);
    out->segment_t[k] = g.t;
    out->segment_beyond[k] = g.beyond;
    w.max_approximation = std::fmax(w.max_approximation, g.max_approximation);
    w.max_conversion = std::fmax(w.max_conversion, g.max_conversion);
    w.error_bound = std::fmax(w.error_bound, g.error_bound);
    w.steps += g.steps;
    if (g.largest > w.largest || w.segment < 0) {
      w.largest = std::fmax(g.largest, 0.0);
      w.segment = seg;
      w.t = g.t;
      w.approximation = g.approximation;
      w.conversion = g.conversion;
    }
    if (g.beyond)
      w.within = false;
    first = end;
  }
}

// Where a landing on the edge v is moved `by` inside: at least `by`, and
// on to the next multiple of a power of two no coarser than by / 8. A curve
// lands exactly only on a value its last piece's sum c + (b + a T) T can
// round to; near 0 that sum's steps are those of c, far coarser than the
// spacing of an arbitrary tiny target (8 steps of c of a 10.1 A range,
// 1.88e-8, was out of reach of a ramp from 1 A), not of such a multiple.
double moved_landing(const interface_t &in, double v, double by) {
  if (!(by > 0) || (v != in.low && v != in.high))
    return v;
  const double grid = std::ldexp(1.0, std::ilogb(by) - 3);
  return v == in.low ? std::ceil((in.low + by) / grid) * grid
                     : std::floor((in.high - by) / grid) * grid;
}

// The segment's targets on the interface's edge moved `by` inside.
void move_landings(const design_segment_t &original, const interface_t &in, double by,
                   design_segment_t *s) {
  auto moved = [&](double v) { return moved_landing(in, v, by); };
  s->to = moved(original.to);
  for (size_t i = 0; i < s->points.size(); i++)
    s->points[i].value = moved(original.points[i].value);
  for (size_t i = 0; i < s->levels.size(); i++)
    s->levels[i] = moved(original.levels[i]);
}

// The first of a segment's targets on the interface's edge, or NaN.
double edge_target(const design_segment_t &s, const interface_t &in) {
  auto on = [&](double v) { return v == in.low || v == in.high; };
  if (on(s.to))
    return s.to;
  for (const design_point_t &p : s.points)
    if (on(p.value))
      return p.value;
  for (double v : s.levels)
    if (on(v))
      return v;
  return NAN;
}

// Whether a segment has a target on the interface's edge to move.
bool lands_on_edge(const design_segment_t &s, const interface_t &in) {
  return !std::isnan(edge_target(s, in));
}

std::string unit_text(const design_description_t &d) {
  // Appended, not concatenated: GCC 12 takes " " + a string for an
  // overlapping copy in a Release build (-Wrestrict).
  std::string t(1, ' ');
  t += unit_of(d);
  return t;
}

std::string interface_text(const interface_t &in) {
  const char *corr =
      setting_name(correction_names, correction_of(in.settings.correction, in.settings.choice));
  return std::string("range ") + num(in.limits.range) + ", " +
         (in.settings.sign == ACCU_SIGNED ? "signed" : "unsigned") + ", value_max " +
         num(in.limits.value_max) + ", correction \"" + corr + "\"";
}

} // namespace

// Whether the closest sets meet the tolerance the sets of `in` do not
// (`unplayable`: or play a record those sets cannot): the text appended to
// the refusal ("" where `in` has them already).
static std::string closest_sets_text(const design_description_t &d, const interface_t &in,
                                     bool unplayable = false) {
  if (correction_of(in.settings.correction, in.settings.choice) == CORRECTION_MINIMAX)
    return "";
  design_description_t closest = d;
  closest.has_conversion = true;
  closest.conversion = in.settings;
  set_correction(&closest.conversion, CORRECTION_MINIMAX);
  design_result_t m = design_detail::design_for_converter(closest);
  if (m.ok())
    return std::string("; with correction = \"minimax\" (the closest sets) the design ") +
           (unplayable ? "converts and is played within its tolerance, "
                       : "is played within it, ") +
           num(m.played.largest) + unit_text(d) + " at most";
  return unplayable ? "; correction = \"minimax\" (the closest sets) does not make it playable "
                      "within its tolerance either"
                    : "; correction = \"minimax\" (the closest sets) does not meet it either";
}

namespace {

// The interface of d's converter and the budget its conversion takes of the
// tolerance; the converter's refusal of its limits, or ok.
design_error_t interface_of(const design_description_t &d, interface_t *out,
                            conversion_budget_t *budget) {
  interface_t &in = *out;
  in.settings =
      d.has_conversion ? d.conversion : converter_settings(d.converter, default_settings());
  in.limits = derive_limits(d.lower, d.upper, in.settings);
  if (in.limits.check != ACCU_RET_OK)
    return fail(d, DESIGN_ERR_CONVERTER, -1, "", 0,
                "the converter's limits (range " + num(in.limits.range) + ", value_max " +
                    num(in.limits.value_max) + ") are refused: " + accu_strerror(in.limits.check));
  in.c_step = c_step(in.settings.sign, in.limits.range);
  in.low = in.settings.sign == ACCU_UNSIGNED ? 0.0 : -in.limits.value_max;
  in.high = in.limits.value_max;
  budget->present = true;
  budget->c_step = in.c_step;
  budget->rho = in.settings.rounding == ACCU_PREC_ZERO ? 0x1p-14 : 0x1p-15;
  budget->longest_ms = ms_of_step_tag(in.settings.longest);
  return {};
}

// Whether the engine refused a record for leaving the interface's span.
bool at_edge(accu_refusal_e reason) {
  return reason == ACCU_REFUSAL_BELOW_ZERO || reason == ACCU_REFUSAL_BEYOND_MAX ||
         reason == ACCU_REFUSAL_SPAN_ABOVE || reason == ACCU_REFUSAL_SPAN_BELOW ||
         reason == ACCU_REFUSAL_CURVE_BEYOND;
}

// A record the engine refuses, as a refusal of the design; with whether
// the closest sets play it where `closest` (a description's
// own segments, which can be designed again) and the engine refused it at
// the interface's edge.
design_error_t refused_record(const design_description_t &d, const interface_t &in,
                              const design_result_t &r, const play_t &pl, bool closest) {
  const design_piece_t &p = r.pieces[static_cast<size_t>(pl.refused_piece)];
  const size_t seg = static_cast<size_t>(p.segment);
  const design_record_t &rec = r.records[static_cast<size_t>(pl.refused_piece)];
  design_error_t e =
      fail(d, DESIGN_ERR_CONVERTER, static_cast<int>(seg), "", d.segments[seg].line,
           "the converter (" + interface_text(in) + ") cannot play its record " + rec.word +
               " at t=" + num(rec.t_min) + " s: " + accu_strerror(pl.why.code) + ", " +
               accu_refusal_text(pl.why.reason) + " at t=" + num(rec.t_min + pl.why.t) +
               " s, value " + num(pl.why.value) + unit_text(d) +
               (closest && at_edge(pl.why.reason) ? closest_sets_text(d, in, true) : ""));
  e.time = rec.t_min + pl.why.t;
  e.value = pl.why.value;
  return e;
}

// Segment i played beyond its tolerance with records of `record_ms`, as a
// refusal of the design; with whether the closest sets meet it where
// `closest` (a description's own segments, which can be designed again).
design_error_t played_beyond(const design_description_t &d, const interface_t &in, const play_t &pl,
                             size_t i, int64_t record_ms, bool closest) {
  const double tol = tolerance_of(d, static_cast<int>(i));
  std::string text = "the generator plays it up to " + num(pl.segment_played[i]) + unit_text(d) +
                     " off the designed curve at t=" + num(pl.segment_t[i]) +
                     " s with records of " + std::to_string(record_ms) +
                     " ms, beyond its tolerance " + num(tol) + unit_text(d) +
                     ": the least this converter (" + interface_text(in) + ") plays there is " +
                     num(pl.segment_played[i]) + unit_text(d);
  if (closest)
    text += closest_sets_text(d, in);
  design_error_t e = fail(d, DESIGN_ERR_PLAYED, static_cast<int>(i), "tolerance",
                          key_line(d.segments[i], "tolerance"), text, pl.segment_played[i], tol);
  e.time = pl.segment_t[i];
  return e;
}

} // namespace

design_error_t design_detail::converter_budget(const design_description_t &d,
                                               conversion_budget_t *budget) {
  interface_t in;
  return interface_of(d, &in, budget);
}

design_error_t design_detail::play_followed(const design_description_t &d, design_result_t *r,
                                            const std::vector<design_function_t> &functions,
                                            const std::vector<bool> &approximated) {
  interface_t in;
  conversion_budget_t budget;
  if (design_error_t e = interface_of(d, &in, &budget); !e.ok())
    return e;
  play_cache_t cache;
  play_t pl;
  const given_t given{&functions, &approximated};
  play(d, in, *r, &cache, &pl, &given);
  if (pl.refused_piece >= 0)
    return refused_record(d, in, *r, pl, false);
  for (size_t i = 0; i < pl.segment_beyond.size(); i++)
    if (pl.segment_beyond[i])
      return played_beyond(d, in, pl, i, budget.longest_ms, false);
  r->played = pl.whole;
  for (size_t i = 0; i < r->segments.size(); i++)
    r->segments[i].played = pl.segment_played[i];
  return {};
}

design_result_t design_detail::design_for_converter(const design_description_t &d) {
  interface_t in;
  conversion_budget_t budget;
  if (design_error_t e = interface_of(d, &in, &budget); !e.ok()) {
    design_result_t r;
    r.error = e;
    return r;
  }
  design_description_t work = d;
  work.longest_fragment_ms = ms_of_step_tag(in.settings.longest);

  const size_t nseg = d.segments.size();
  std::vector<int64_t> landing(nseg, 0);
  std::vector<double> last_beyond(nseg, 0.0);
  design_result_t r;
  design_cache_t cache;
  play_cache_t played;
  for (int round = 0; round < MAX_ROUNDS; round++) {
    for (size_t i = 0; i < nseg; i++)
      move_landings(d.segments[i], in, static_cast<double>(landing[i]) * in.c_step,
                    &work.segments[i]);
    // The segment to move for a refusal in segment `seg`: its own, or the
    // one before where `seg` holds what that one landed on.
    auto moving_for = [&](size_t seg) {
      if (!lands_on_edge(d.segments[seg], in) && seg > 0 && lands_on_edge(d.segments[seg - 1], in))
        return seg - 1;
      return seg;
    };
    // Moved inside by as many steps of c as the curve was found beyond the
    // edge (`beyond`, in the value's unit; 0 where not known), one at
    // least; by twice as far where the move before did not bring it a
    // quarter closer (a curve the move does not shift alike).
    auto move = [&](size_t seg, double beyond) {
      const double tol = tolerance_of(d, static_cast<int>(seg));
      const int64_t most = std::isnan(tol)
                               ? MAX_LANDING_STEPS
                               : static_cast<int64_t>(std::clamp(std::floor(tol / in.c_step), 1.0,
                                                                 LANDING_STEPS_CAP));
      if (!lands_on_edge(d.segments[seg], in) || landing[seg] >= most)
        return false;
      double steps = std::isfinite(beyond) ? std::ceil(beyond / in.c_step) : 0.0;
      int64_t by = static_cast<int64_t>(std::clamp(steps, 1.0, static_cast<double>(most)));
      if (landing[seg] > 0 && beyond > 0.75 * last_beyond[seg])
        by = std::max(by, landing[seg]);
      last_beyond[seg] = beyond;
      landing[seg] = std::min(landing[seg] + by, most);
      return true;
    };
    r = design_core(work, budget, &cache);
    if (!r.ok()) {
      // A curve landing on a bound that is the interface's edge, proven a
      // hair beyond it (its last piece's end rounded onto the target as
      // evaluated, the exact value beyond): moved inside as for the engine.
      const int seg = r.error.segment - 1;
      if (r.error.kind == DESIGN_ERR_LIMIT_VALUE && seg >= 0 && static_cast<size_t>(seg) < nseg &&
          (r.error.limit == in.low || r.error.limit == in.high) &&
          move(moving_for(static_cast<size_t>(seg)), std::fabs(r.error.value - r.error.limit)))
        continue;
      // An approximated segment no piece of which fits within the
      // tolerance less the conversion's allowance: whether the closest sets
      // meet it.
      if (r.error.kind == DESIGN_ERR_TOLERANCE)
        r.error.message += closest_sets_text(d, in);
      return r;
    }
    play_t pl;
    play(work, in, r, &played, &pl);
    if (pl.refused_piece >= 0) {
      const design_piece_t &p = r.pieces[static_cast<size_t>(pl.refused_piece)];
      size_t seg = static_cast<size_t>(p.segment);
      const bool edge_reason = at_edge(pl.why.reason);
      // How far beyond the edge the engine found the curve.
      const double beyond = pl.why.value < in.low    ? in.low - pl.why.value
                            : pl.why.value > in.high ? pl.why.value - in.high
                                                     : 0.0;
      if (edge_reason && move(moving_for(seg), beyond))
        continue;
      design_result_t refused;
      refused.error = refused_record(d, in, r, pl, true);
      return refused;
    }
    // Segments played beyond their tolerance: their records cut shorter.
    bool changed = false;
    for (size_t i = 0; i < nseg; i++) {
      if (!pl.segment_beyond[i])
        continue;
      int64_t now = work.segments[i].record_ms;
      if (now == 0)
        now = work.longest_fragment_ms;
      if (now > 1) {
        work.segments[i].record_ms = now / 2 > 0 ? now / 2 : 1;
        changed = true;
        continue;
      }
      // Records of 1 ms: nothing shorter is there to cut.
      design_result_t refused;
      refused.error = played_beyond(d, in, pl, i, 1, true);
      return refused;
    }
    if (changed)
      continue;
    r.played = pl.whole;
    for (size_t i = 0; i < nseg && i < r.segments.size(); i++) {
      r.segments[i].played = pl.segment_played[i];
      r.segments[i].record_ms = work.segments[i].record_ms;
      const double edge = edge_target(d.segments[i], in);
      r.segments[i].landing =
          std::isnan(edge)
              ? 0.0
              : std::fabs(moved_landing(in, edge, static_cast<double>(landing[i]) * in.c_step) -
                          edge);
    }
    return r;
  }
  design_result_t refused;
  refused.error =
      fail(d, DESIGN_ERR_CONVERTER, -1, "", 0,
           "no records of it found that the converter (" + interface_text(in) +
               ") plays within the tolerance in " + std::to_string(MAX_ROUNDS) + " rounds");
  return refused;
}
