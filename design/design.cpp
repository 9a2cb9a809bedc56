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

} // namespace design_detail

namespace {

// How far a segment's stated start may be from the value the curve reached
// (the rounding of the curve so far), in the unit.
double join_slack(const design_description_t &d) {
  double scale = std::fmax(1.0, std::fmax(std::fabs(d.lower), std::fabs(d.upper)));
  double slack = 1e-9 * scale;
  return std::isnan(d.tolerance) ? slack : std::fmax(slack, d.tolerance);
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

design_error_t segment_pieces(const design_description_t &d, int i, cursor_t *at,
                              std::vector<design_piece_t> *pieces, double *max_error) {
  const design_segment_t &s = d.segments[static_cast<size_t>(i)];
  int64_t longest_record =
      DESIGN_FRAGMENTS_PER_RECORD * static_cast<int64_t>(d.longest_fragment_ms);
  int64_t ms = 0, below = 0, above = 0;
  *max_error = 0;
  switch (s.kind) {
  case KIND_PLATEAU:
    grid_ms(s.duration, &ms, &below, &above);
    add_piece(pieces, at, i, ms, at->value, 0.0, 0.0, longest_record);
    return {};
  case KIND_RAMP:
    return ramp_pieces(d, i, at, pieces, longest_record);
  case KIND_TABLE: {
    if (std::fabs(s.points[0].value - at->value) > join_slack(d))
      return join_error(d, i, "points[0]", *at, s.points[0].value);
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
    if (s.has_c && std::fabs(s.c - at->value) > join_slack(d))
      return join_error(d, i, "coefficients", *at, s.c);
    grid_ms(s.duration, &ms, &below, &above);
    add_piece(pieces, at, i, ms, at->value, s.b, s.a, longest_record);
    return {};
  default:
    return approx_pieces(d, i, at, pieces, max_error);
  }
}

// A jump of the rate worth naming: beyond the rounding of the two rates.
bool rate_jumps(const design_description_t &d, double before, double after) {
  double scale = std::fmax(1.0, std::fmax(std::fabs(d.lower), std::fabs(d.upper)));
  return std::fabs(after - before) >
         1e-9 * std::fmax(std::fabs(before), std::fabs(after)) + 1e-12 * scale;
}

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
  for (size_t i = 0; i < d.segments.size(); i++) {
    const design_segment_t &s = d.segments[i];
    design_segment_report_t rep{};
    rep.kind = s.kind;
    rep.name = segment_word(d, static_cast<int>(i));
    rep.line = s.line;
    rep.t0 = seconds_of(at.k);
    rep.v0 = at.value;
    size_t first = r.pieces.size();
    r.error = segment_pieces(d, static_cast<int>(i), &at, &r.pieces, &rep.max_error);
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
  r.duration = seconds_of(at.k);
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
