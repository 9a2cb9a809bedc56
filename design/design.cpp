// The design of a whole description: every segment's pieces one after the
// other, each starting where the last ended, the rate jumps at the joins,
// the records, and the proof of every limit.
#include "design_internal.h"

#include <cmath>

using namespace design_detail;

namespace design_detail {

double piece_end_value(const design_piece_t &p) {
  return design_value_at(p.c, p.b, p.a, seconds_of(p.k1 - p.k0));
}

double piece_end_rate(const design_piece_t &p) {
  return design_rate_at(p.b, p.a, seconds_of(p.k1 - p.k0));
}

void add_piece(std::vector<design_piece_t> *pieces, cursor_t *at, int segment, int64_t ms, double c,
               double b, double a, int64_t longest_record_ms) {
  int number =
      !pieces->empty() && pieces->back().segment == segment ? pieces->back().number + 1 : 0;
  // A record longer than its fragments allow goes into several, each
  // starting from the last one's end value and rate as it evaluates them.
  for (int64_t done = 0; done < ms;) {
    int64_t n = std::min(ms - done, longest_record_ms);
    design_piece_t p{segment, number++, at->k, at->k + n, c, b, a};
    pieces->push_back(p);
    c = piece_end_value(p);
    b = piece_end_rate(p);
    at->k += n;
    at->value = c;
    at->rate = b;
    done += n;
  }
}

void split_pieces_at(std::vector<design_piece_t> *pieces, const std::vector<int64_t> &breaks) {
  if (breaks.empty())
    return;
  std::vector<design_piece_t> out;
  out.reserve(pieces->size() + breaks.size());
  for (design_piece_t p : *pieces) {
    for (int64_t k : breaks) {
      if (!(k > p.k0 && k < p.k1))
        continue;
      // The part after the break starts where the part before ends, as it
      // evaluates itself: the curve is the same quadratic, re-based.
      design_piece_t before = p;
      before.k1 = k;
      out.push_back(before);
      p.c = piece_end_value(before);
      p.b = piece_end_rate(before);
      p.k0 = k;
    }
    out.push_back(p);
  }
  for (size_t i = 0; i < out.size(); i++)
    out[i].number = i > 0 && out[i - 1].segment == out[i].segment ? out[i - 1].number + 1 : 0;
  pieces->swap(out);
}

} // namespace design_detail

namespace {

// The allowance of a stated start: JOIN_ULPS units in the last place of
// the larger bound.
double join_allowance(const design_description_t &d) {
  double scale = std::fmax(std::fabs(d.lower), std::fabs(d.upper));
  return JOIN_ULPS * (std::nextafter(scale, INFINITY) - scale);
}

design_error_t join_error(const design_description_t &d, int segment, const std::string &key,
                          const cursor_t &at, double stated) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  design_error_t e =
      fail(d, DESIGN_ERR_JOIN, segment, key, key_line(s, key),
           "it starts at " + num(stated) + " " + unit_of(d) + ", but the curve stands at " +
               num(at.value) + " " + unit_of(d) + " at t=" + num(seconds_of(at.k)) + " s");
  e.time = seconds_of(at.k);
  e.value = stated;
  e.limit = at.value;
  return e;
}

// A plateau that cannot hold until its event: the curve reaches it, or
// leaves it after its least duration `least` ms, after the event.
design_error_t late_error(const design_description_t &d, int segment, const cursor_t &at,
                          int64_t least) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  const int64_t ready = at.k + least;
  std::string text = "late for the event '" + s.until_event +
                     "' at t=" + num(seconds_of(s.until_ms)) + " s by " +
                     num(seconds_of(ready - s.until_ms)) +
                     " s: the curve reaches this plateau at t=" + num(seconds_of(at.k)) + " s";
  if (least > 0)
    text += " and holds it " + num(seconds_of(least)) +
            " s at least, to t=" + num(seconds_of(ready)) + " s";
  design_error_t e =
      fail(d, DESIGN_ERR_LATE, segment, "at", s.until_line > 0 ? s.until_line : s.line, text,
           seconds_of(ready - s.until_ms), seconds_of(s.until_ms));
  e.time = seconds_of(ready);
  return e;
}

// A table with parabolic corners: straight lines between the points, each
// interior corner cut symmetrically about its point by a parabola of 2h ms
// tangent to both lines, h the least whole ms that keeps the parabola's
// acceleration |s1 - s0| / (2h) within the limit. The parabola passes the
// point's time |s1 - s0| h / 4 off the point (the report's max error); the
// first and last points are met.
design_error_t rounded_table(const design_description_t &d, int i, cursor_t *at,
                             std::vector<design_piece_t> *pieces, int64_t longest_record,
                             double *corner_cut) {
  const design_segment_t &s = d.segments[static_cast<size_t>(i)];
  piece_limits_t lim = segment_limits(d, i);
  size_t n = s.points.size();
  std::vector<int64_t> t(n);
  for (size_t p = 0; p < n; p++) {
    int64_t below = 0, above = 0;
    grid_ms(s.points[p].t, &t[p], &below, &above);
  }
  std::vector<double> slope(n - 1);
  for (size_t p = 0; p + 1 < n; p++)
    slope[p] = (s.points[p + 1].value - s.points[p].value) / seconds_of(t[p + 1] - t[p]);
  std::vector<int64_t> h(n, 0);
  for (size_t p = 1; p + 1 < n; p++) {
    double jump = std::fabs(slope[p] - slope[p - 1]);
    if (jump == 0)
      continue;
    if (std::isinf(lim.acceleration))
      return fail(d, DESIGN_ERR_MISSING_KEY, i, "corners", key_line(s, "corners"),
                  "parabolic corners need an acceleration limit: 'acceleration' in [limits]");
    h[p] = whole_ms(std::ceil(jump / (2 * lim.acceleration) * 1000), 1, MAX_DESIGN_MS);
    while (jump / (2 * seconds_of(h[p])) > lim.acceleration && h[p] < MAX_DESIGN_MS)
      h[p]++;
  }
  for (size_t p = 0; p + 1 < n; p++)
    if (h[p] + h[p + 1] > t[p + 1] - t[p]) {
      // The corner named: the one that does not fit, or the later of two.
      size_t c = h[p + 1] > 0 ? p + 1 : p;
      std::string key = "points[" + std::to_string(c) + "]";
      std::string what =
          h[p] > 0 && h[p + 1] > 0
              ? "the corners at " + num(s.points[p].t) + " s and " + num(s.points[p + 1].t) +
                    " s need " + num(seconds_of(h[p] + h[p + 1]))
              : "the corner at " + num(s.points[c].t) + " s needs " + num(seconds_of(h[c]));
      return fail(d, DESIGN_ERR_VALUE, i, key, key_line(s, key),
                  what + " s of parabola between " + num(s.points[p].t) + " s and " +
                      num(s.points[p + 1].t) + " s within the acceleration limit, more than the " +
                      num(seconds_of(t[p + 1] - t[p])) + " s there");
    }
  *corner_cut = 0;
  for (size_t p = 0; p + 1 < n; p++) {
    // The line from the end of this point's corner to the start of the next.
    int64_t from = t[p] + h[p], to = t[p + 1] - h[p + 1];
    if (to > from) {
      double target = s.points[p + 1].value - slope[p] * seconds_of(h[p + 1]);
      if (p + 2 == n)
        target = s.points[p + 1].value;
      double b = (target - at->value) / seconds_of(to - from);
      add_piece(pieces, at, i, to - from, at->value, b, 0.0, longest_record);
    }
    if (p + 2 < n && h[p + 1] > 0) {
      // The corner: from the line's end with its rate, onto the next line.
      double T = seconds_of(2 * h[p + 1]);
      double target = s.points[p + 1].value + slope[p + 1] * seconds_of(h[p + 1]);
      double b = at->rate;
      double a = (target - at->value - b * T) / (T * T);
      add_piece(pieces, at, i, 2 * h[p + 1], at->value, b, a, longest_record);
      *corner_cut =
          std::fmax(*corner_cut, std::fabs(slope[p + 1] - slope[p]) * seconds_of(h[p + 1]) / 4);
    }
  }
  return {};
}

// A chain of edges and holds (square, steps): each edge the fastest ramp
// rest to rest, each hold a plateau.
struct edge_t {
  double to;
  int64_t hold_until; // ms from the segment's start the hold lasts to; < 0: `hold` ms after
  int64_t hold;
};

design_error_t edges(const design_description_t &d, int i, const std::vector<edge_t> &plan,
                     cursor_t *at, std::vector<design_piece_t> *pieces, int64_t longest_record,
                     ramp_cache_t *cache) {
  const design_segment_t &s = d.segments[static_cast<size_t>(i)];
  int64_t start = at->k;
  for (const edge_t &e : plan) {
    ramp_outcome_t out;
    if (design_error_t err =
            ramp_pieces(d, i, {e.to, false, 0.0}, at, pieces, longest_record, &out, cache);
        !err.ok())
      return err;
    int64_t until = e.hold_until >= 0 ? start + e.hold_until : at->k + e.hold;
    if (until < at->k) {
      const char *key = s.kind == KIND_SQUARE ? "period" : "duration";
      return fail(d, DESIGN_ERR_VALUE, i, key, key_line(s, key),
                  "the edge to " + num(e.to) + " " + unit_of(d) +
                      " ends at t=" + num(seconds_of(at->k)) +
                      " s, after the half period it belongs to (t=" + num(seconds_of(until)) +
                      " s): the limits need a longer period");
    }
    if (until > at->k)
      add_piece(pieces, at, i, until - at->k, at->value, 0.0, 0.0, longest_record);
  }
  return {};
}

// The s-curve's duration where none is given: the shortest on the grid
// whose pieces, as written, keep every limit; from the continuous bound
// (1.5 D / T within the rate, 6 D / T^2 within the acceleration) up.
design_error_t s_curve_duration(const design_description_t &d, int i, const cursor_t &at,
                                const conversion_budget_t &budget, int64_t longest, int64_t *ms) {
  const design_segment_t &s = d.segments[static_cast<size_t>(i)];
  piece_limits_t lim = segment_limits(d, i);
  double D = std::fabs(s.to - at.value);
  *ms = 0;
  if (D == 0)
    return {};
  if (std::isinf(lim.rate) && std::isinf(lim.acceleration))
    return fail(d, DESIGN_ERR_MISSING_KEY, i, "duration", s.line,
                "an s-curve without 'duration' needs a rate or an acceleration limit");
  double T0 = 0;
  if (!std::isinf(lim.rate))
    T0 = std::fmax(T0, 1.5 * D / lim.rate);
  if (!std::isinf(lim.acceleration))
    T0 = std::fmax(T0, std::sqrt(6 * D / lim.acceleration));
  auto fits = [&](int64_t N) {
    std::vector<design_piece_t> trial;
    cursor_t c = at;
    double err = 0;
    design_segment_t copy = s;
    copy.duration = seconds_of(N);
    design_description_t one = d;
    one.segments[static_cast<size_t>(i)] = copy;
    if (!approx_pieces(one, i, N, &c, &trial, &err, s.to, budget, longest).ok())
      return false;
    for (const design_piece_t &p : trial)
      if (!check_piece(p, lim, nullptr, nullptr))
        return false;
    return true;
  };
  int64_t N = whole_ms(std::floor(T0 * 1000), 1, MAX_DESIGN_MS + 1);
  int64_t tries = 0;
  while (!fits(N)) {
    if (++tries > 64 || N > MAX_DESIGN_MS)
      return fail(d, DESIGN_ERR_SIZE, i, "to", key_line(s, "to"),
                  "no s-curve from " + num(at.value) + " to " + num(s.to) + " " + unit_of(d) +
                      " of " + num(seconds_of(N)) + " s or less keeps every limit");
    N += std::max<int64_t>(1, N / 64);
  }
  // Down again one ms at a time to the shortest.
  while (N > 1 && fits(N - 1))
    N--;
  *ms = N;
  return {};
}

design_error_t segment_pieces(const design_description_t &d, int i, cursor_t *at,
                              std::vector<design_piece_t> *pieces, design_segment_report_t *rep,
                              ramp_cache_t *cache, approx_cache_t *approx,
                              const conversion_budget_t &budget) {
  const design_segment_t &s = d.segments[static_cast<size_t>(i)];
  int64_t longest_record =
      DESIGN_FRAGMENTS_PER_RECORD * static_cast<int64_t>(d.longest_fragment_ms);
  if (s.record_ms > 0)
    longest_record = std::min(longest_record, s.record_ms);
  int64_t ms = 0, below = 0, above = 0;
  rep->max_error = 0;
  switch (s.kind) {
  case KIND_PLATEAU:
    if (!std::isnan(s.duration))
      grid_ms(s.duration, &ms, &below, &above);
    if (s.until_ms >= 0) {
      // Stretched to its event: what it holds at least is its duration.
      if (at->k + ms > s.until_ms)
        return late_error(d, i, *at, ms);
      ms = s.until_ms - at->k;
    }
    add_piece(pieces, at, i, ms, at->value, 0.0, 0.0, longest_record);
    return {};
  case KIND_RAMP: {
    ramp_outcome_t out;
    design_error_t e =
        ramp_pieces(d, i, {s.to, s.take_over, std::isnan(s.end_rate) ? 0.0 : s.end_rate}, at,
                    pieces, longest_record, &out, cache);
    rep->limited_by = out.limited_by;
    rep->unloaded = out.unloaded_ms >= 0 ? seconds_of(out.unloaded_ms) : NAN;
    rep->max_error = out.max_error;
    return e;
  }
  case KIND_SQUARE: {
    int64_t period = 0;
    grid_ms(s.period, &period, &below, &above);
    double base = at->value;
    std::vector<edge_t> plan;
    for (int64_t c = 0; c < s.cycles; c++) {
      plan.push_back({base + s.amplitude, c * period + period / 2, 0});
      plan.push_back({base, (c + 1) * period, 0});
    }
    return edges(d, i, plan, at, pieces, longest_record, cache);
  }
  case KIND_STEPS: {
    grid_ms(s.duration, &ms, &below, &above);
    std::vector<edge_t> plan;
    for (double level : s.levels)
      plan.push_back({level, -1, ms});
    return edges(d, i, plan, at, pieces, longest_record, cache);
  }
  case KIND_TABLE: {
    if (std::fabs(s.points[0].value - at->value) > join_allowance(d))
      return join_error(d, i, "points[0]", *at, s.points[0].value);
    if (s.parabolic_corners)
      return rounded_table(d, i, at, pieces, longest_record, &rep->corner_cut);
    int64_t last = 0;
    for (size_t p = 1; p < s.points.size(); p++) {
      grid_ms(s.points[p].t, &ms, &below, &above);
      // The slope from where the curve stands: each point is met again,
      // whatever the rounding before it.
      double b = (s.points[p].value - at->value) / seconds_of(ms - last);
      add_piece(pieces, at, i, ms - last, at->value, b, 0.0, longest_record);
      last = ms;
    }
    return {};
  }
  case KIND_POLYNOMIAL:
    if (s.has_c && std::fabs(s.c - at->value) > join_allowance(d))
      return join_error(d, i, "coefficients", *at, s.c);
    grid_ms(s.duration, &ms, &below, &above);
    add_piece(pieces, at, i, ms, at->value, s.b, s.a, longest_record);
    return {};
  default: {
    const approx_key_t key{i, at->k, at->value, at->rate, s.to, longest_record};
    for (const approx_cache_t::entry_t &e : approx->entries)
      if (e.key == key) {
        pieces->insert(pieces->end(), e.pieces.begin(), e.pieces.end());
        rep->max_error = e.max_error;
        at->k = pieces->back().k1;
        at->value = piece_end_value(pieces->back());
        at->rate = piece_end_rate(pieces->back());
        return {};
      }
    const size_t first = pieces->size();
    double seconds = s.duration;
    if (s.kind == KIND_SINE || s.kind == KIND_COSINE)
      seconds = s.period * static_cast<double>(s.cycles);
    if (s.kind == KIND_S_CURVE && std::isnan(s.duration)) {
      if (design_error_t e = s_curve_duration(d, i, *at, budget, longest_record, &ms);
          !e.ok() || ms == 0)
        return e;
    } else {
      grid_ms(seconds, &ms, &below, &above);
    }
    design_error_t e =
        approx_pieces(d, i, ms, at, pieces, &rep->max_error, s.to, budget, longest_record);
    if (e.ok())
      approx->entries.push_back(
          {key,
           std::vector<design_piece_t>(pieces->begin() + static_cast<std::ptrdiff_t>(first),
                                       pieces->end()),
           rep->max_error});
    return e;
  }
  }
}

// A jump of the rate worth naming: beyond the rounding of the two rates.
// RATE_JUMP_SHARE of the larger rate: the ramps' rates are clamped onto
// their limits and landed by units in the last place, which moves a rate by
// 2^-40 of itself at most; RATE_JUMP_FLOOR of the bounds' magnitude per
// second for rates near 0, where a landing's unit in the last place of the
// value over a piece of a millisecond is some 2^-43 of it.
constexpr double RATE_JUMP_SHARE = 1e-9;
constexpr double RATE_JUMP_FLOOR = 1e-12;
} // namespace

namespace design_detail {

bool rate_jumps(const design_description_t &d, double before, double after) {
  double scale = std::fmax(1.0, std::fmax(std::fabs(d.lower), std::fabs(d.upper)));
  return std::fabs(after - before) >
         RATE_JUMP_SHARE * std::fmax(std::fabs(before), std::fabs(after)) + RATE_JUMP_FLOOR * scale;
}

} // namespace design_detail

namespace {

void find_rate_jumps(const design_description_t &d, design_result_t *r) {
  double before = 0.0; // the design starts from rest
  for (size_t i = 0; i <= r->pieces.size(); i++) {
    bool end = i == r->pieces.size();
    double after = end ? 0.0 : r->pieces[i].b; // and ends at rest
    int64_t k = end ? (r->pieces.empty() ? 0 : r->pieces.back().k1) : r->pieces[i].k0;
    bool inside = !end && i > 0 && r->pieces[i - 1].segment == r->pieces[i].segment;
    int segment = end ? -1 : r->pieces[i].segment;
    if (inside && design_kind_is_approximated(d.segments[static_cast<size_t>(segment)].kind)) {
      double &step = r->segments[static_cast<size_t>(segment)].max_rate_step;
      step = std::fmax(step, std::fabs(after - before));
    } else if (rate_jumps(d, before, after)) {
      r->notes.push_back({segment, seconds_of(k), before, after});
    }
    if (!end)
      before = piece_end_rate(r->pieces[i]);
  }
}

} // namespace

design_result_t design_run(const design_description_t &d) {
  if (d.has_conversion || d.has_converter)
    return design_for_converter(d);
  return design_core(d, conversion_budget_t{});
}

design_result_t design_detail::design_core(const design_description_t &d,
                                           const conversion_budget_t &budget,
                                           design_cache_t *shared) {
  design_result_t r;
  r.lower = d.lower;
  r.upper = d.upper;
  r.duration = 0;
  r.peak_voltage = 0;
  r.max_error = 0;
  r.error = design_check(d);
  if (!r.ok())
    return r;
  cursor_t at{0, d.start, 0.0};
  design_cache_t own;
  design_cache_t &cache = shared != nullptr ? *shared : own;
  for (size_t i = 0; i < d.segments.size(); i++) {
    const design_segment_t &s = d.segments[i];
    design_segment_report_t rep{};
    rep.kind = s.kind;
    rep.name = segment_word(d, static_cast<int>(i));
    rep.line = s.line;
    rep.t0 = seconds_of(at.k);
    rep.v0 = at.value;
    rep.unloaded = NAN;
    rep.corner_cut = 0;
    rep.played = NAN;
    rep.record_ms = s.record_ms;
    rep.landing = 0;
    size_t first = r.pieces.size();
    r.error = segment_pieces(d, static_cast<int>(i), &at, &r.pieces, &rep, &cache.ramps,
                             &cache.approx, budget);
    if (r.ok() && r.pieces.size() > MAX_PIECES)
      r.error = fail(d, DESIGN_ERR_SIZE, static_cast<int>(i), "", s.line,
                     "the design needs more than " + std::to_string(MAX_PIECES) + " pieces",
                     NOT_GIVEN, static_cast<double>(MAX_PIECES));
    if (!r.ok())
      return r;
    rep.t1 = seconds_of(at.k);
    rep.v1 = at.value;
    rep.pieces = static_cast<int>(r.pieces.size() - first);
    r.max_error = std::fmax(r.max_error, rep.max_error);
    r.segments.push_back(rep);
  }
  if (!d.breaks_ms.empty()) {
    split_pieces_at(&r.pieces, d.breaks_ms);
    for (design_segment_report_t &rep : r.segments)
      rep.pieces = 0;
    for (const design_piece_t &p : r.pieces)
      r.segments[static_cast<size_t>(p.segment)].pieces++;
  }
  r.duration = seconds_of(at.k);
  if (at.k == 0) {
    r.error = fail(d, DESIGN_ERR_VALUE, -1, "segment", top_line(d, "segment"),
                   "the design lasts 0 ms: every segment is already where it would go");
    return r;
  }
  find_rate_jumps(d, &r);
  for (const design_piece_t &p : r.pieces)
    r.records.push_back({seconds_of(p.k0), seconds_of(p.k1), p.c, p.b, p.a,
                         segment_word(d, p.segment) + "." + std::to_string(p.number), p.segment,
                         p.number});
  r.error = prove(d, &r);
  if (!r.ok()) {
    // Nothing of a refused design is to be written.
    r.pieces.clear();
    r.records.clear();
    r.notes.clear();
  }
  return r;
}
