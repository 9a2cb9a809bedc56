// A cycle's channel designed: a master as any description, a follower from
// its master's design. The follower's function is its map applied to the
// master's designed function: the master's pieces where its segment is an
// exact quadratic (plateau, ramp, table, polynomial, square, steps), the
// true sine, cosine, s-curve or exponential where it is approximated. Where
// that function is itself a quadratic (the map linear over the values a
// master's piece takes), the follower's piece is that quadratic; elsewhere
// (a table map's corner crossed, a polynomial map, an approximated master)
// it is approximated within the follower's tolerance by the designer's own
// approximation (approx.cpp), evaluated at every generator step. Every
// limit of the follower's own description is then proven on its pieces as
// for any design.
#include "design_internal.h"
#include "travok_cycle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

using namespace design_detail;

namespace {

// Around a corner of the map crossed inside an exact piece, the follower is
// approximated over this many ms on either side of the crossing's ms: the
// approximation's pieces there need room to take the rate's jump up.
constexpr int64_t CORNER_WINDOW_MS = 4;

// The master's designed function, segment by segment.
struct master_fn_t {
  const design_description_t *d;
  const design_result_t *r;
  struct section_t {
    int64_t k0, k1;      // ms
    size_t first, end;   // its pieces in r->pieces
    bool exact;          // the pieces are the function
    design_function_t f; // else this, t from k0
  };
  std::vector<section_t> sections;

  // The value at step s (1 us steps from the design's start) of section i.
  double at(size_t i, int64_t s) const {
    const section_t &sec = sections[i];
    if (!sec.exact)
      return sec.f.at_step(s - sec.k0 * STEPS_PER_MS);
    const design_piece_t *p = &r->pieces[sec.first];
    const design_piece_t *e = &r->pieces[0] + sec.end;
    // The last piece that starts at or before s.
    const design_piece_t *q = std::upper_bound(
        p, e, s, [](int64_t v, const design_piece_t &x) { return v < x.k0 * STEPS_PER_MS; });
    q = q == p ? p : q - 1;
    return design_value_at(q->c, q->b, q->a,
                           static_cast<double>(s - q->k0 * STEPS_PER_MS) / STEPS_PER_SECOND);
  }
  double rate_at(size_t i, double t) const {
    const section_t &sec = sections[i];
    if (!sec.exact)
      return sec.f.rate(t - seconds_of(sec.k0));
    for (size_t k = sec.first; k < sec.end; k++) {
      const design_piece_t &p = r->pieces[k];
      if (t <= seconds_of(p.k1) || k + 1 == sec.end)
        return design_rate_at(p.b, p.a, t - seconds_of(p.k0));
    }
    return 0;
  }
};

master_fn_t master_function(const design_description_t &d, const design_result_t &r) {
  master_fn_t m{&d, &r, {}};
  size_t next = 0;
  for (size_t i = 0; i < r.segments.size(); i++) {
    const design_segment_report_t &rep = r.segments[i];
    master_fn_t::section_t sec{};
    sec.k0 = std::llround(rep.t0 * 1000);
    sec.k1 = std::llround(rep.t1 * 1000);
    sec.first = next;
    while (next < r.pieces.size() && r.pieces[next].segment == static_cast<int>(i))
      next++;
    sec.end = next;
    sec.exact = !design_kind_is_approximated(d.segments[i].kind);
    if (!sec.exact)
      sec.f = segment_function(d, static_cast<int>(i), rep.v0, sec.k1 - sec.k0, d.segments[i].to);
    m.sections.push_back(sec);
  }
  return m;
}

// What a follower's design knows while it runs.
struct follower_t {
  const cycle_t *cycle;
  const cycle_channel_t *ch;
  const master_fn_t *master;
  design_description_t *fd;
  design_result_t *r;
  // A master's value beyond the map's table: the first place.
  bool beyond = false;
  double beyond_t = 0, beyond_value = 0;
  // Corners crossed inside approximated stretches: step and corner.
  std::set<std::pair<int64_t, size_t>> crossed;
  // Made for a converter: what its conversion takes of the tolerance, and
  // the approximated stretches [k0, k1) ms, for the play.
  conversion_budget_t budget;
  std::vector<std::pair<int64_t, int64_t>> stretches;

  double lo() const {
    return ch->map.points.front().t;
  }
  double hi() const {
    return ch->map.points.back().t;
  }
  void note_beyond(double t, double x) {
    if (!beyond || t < beyond_t) {
      beyond = true;
      beyond_t = t;
      beyond_value = x;
    }
  }
};

// The followed function over a stretch of one section, from step `base`.
struct stretch_t {
  follower_t *f;
  size_t section;
  int64_t base;
  mutable int64_t last_step = -2;
  mutable double last_x = 0;
};

double stretch_at(const void *context, int64_t j) {
  const stretch_t &s = *static_cast<const stretch_t *>(context);
  follower_t &f = *s.f;
  const int64_t step = s.base + j;
  double x = f.master->at(s.section, step);
  const cycle_map_t &m = f.ch->map;
  if (m.kind == MAP_TABLE) {
    if (x < f.lo() || x > f.hi())
      f.note_beyond(static_cast<double>(step) / STEPS_PER_SECOND, x);
    // A corner between this step and the one before: where the rate jumps.
    if (s.last_step == step - 1)
      for (size_t c = 1; c + 1 < m.points.size(); c++)
        if ((s.last_x < m.points[c].t) != (x < m.points[c].t))
          f.crossed.insert({step, c});
    s.last_step = step;
    s.last_x = x;
  }
  return cycle_map_value(m, x);
}

// The times (s from the piece's start, inside it) where a quadratic piece
// takes the value x.
std::vector<double> crossings(const design_piece_t &p, double x) {
  std::vector<double> out;
  const double T = seconds_of(p.k1 - p.k0);
  const double c = p.c - x;
  if (p.a == 0) {
    if (p.b != 0)
      out.push_back(-c / p.b);
  } else {
    double disc = p.b * p.b - 4 * p.a * c;
    if (disc >= 0) {
      double sq = std::sqrt(disc);
      out.push_back((-p.b - sq) / (2 * p.a));
      out.push_back((-p.b + sq) / (2 * p.a));
    }
  }
  std::vector<double> inside;
  for (double t : out)
    if (t > 0 && t < T)
      inside.push_back(t);
  std::sort(inside.begin(), inside.end());
  return inside;
}

// The map's piece that holds the values of a stretch whose middle value is
// `mid`: its value and slope as a line through (x0, y0).
struct line_t {
  double x0, y0, slope;
};
line_t map_line(const cycle_map_t &m, double mid) {
  if (m.kind == MAP_LINEAR)
    return {0.0, m.offset, m.scale};
  size_t i = 1;
  while (i + 1 < m.points.size() && mid > m.points[i].t)
    i++;
  const design_point_t &a = m.points[i - 1], &b = m.points[i];
  return {a.t, a.value, (b.value - a.value) / (b.t - a.t)};
}

// The exact piece of master piece `p` over [k0, k1] ms (inside it), mapped
// through the map's line there.
void mapped_piece(follower_t &f, int segment, const design_piece_t &p, int64_t k0, int64_t k1,
                  cursor_t *at, int64_t longest_record) {
  const double t0 = seconds_of(k0 - p.k0), tm = seconds_of(k0 + k1 - 2 * p.k0) / 2;
  const double c = design_value_at(p.c, p.b, p.a, t0), b = design_rate_at(p.b, p.a, t0);
  line_t l = map_line(f.ch->map, design_value_at(p.c, p.b, p.a, tm));
  at->k = k0;
  add_piece(&f.r->pieces, at, segment, k1 - k0, l.y0 + l.slope * (c - l.x0), l.slope * b,
            l.slope * p.a, longest_record);
}

design_error_t approximated(follower_t &f, int segment, size_t section, int64_t k0, int64_t k1,
                            cursor_t *at, double *max_error) {
  stretch_t s{&f, section, k0 * STEPS_PER_MS, -2, 0};
  design_function_t::sampled_t sampled{
      stretch_at, &s, "the function it follows",
      4 * std::fmax(std::fabs(f.fd->lower), std::fabs(f.fd->upper))};
  design_function_t fn{};
  fn.kind = KIND_SINE;
  fn.T = seconds_of(k1 - k0);
  fn.follow = &sampled;
  at->k = k0;
  double err = 0;
  f.stretches.push_back({k0, k1});
  design_error_t e =
      approx_function_pieces(*f.fd, segment, fn, k1 - k0, at, &f.r->pieces, &err, f.budget,
                             DESIGN_FRAGMENTS_PER_RECORD * int64_t{f.fd->longest_fragment_ms});
  *max_error = std::fmax(*max_error, err);
  return e;
}

// The followed function of a whole section: the map of the master's
// function, at steps from the section's start.
struct section_fn_t {
  const follower_t *f;
  size_t section;
};

double section_at(const void *context, int64_t j) {
  const section_fn_t &s = *static_cast<const section_fn_t *>(context);
  const master_fn_t &m = *s.f->master;
  return cycle_map_value(s.f->ch->map,
                         m.at(s.section, m.sections[s.section].k0 * STEPS_PER_MS + j));
}

// The follower played on its converter against its function: the
// approximated stretches' pieces against the map of the master's function
// at every step, the mapped pieces (the function itself) by their closed
// form (played.cpp).
design_error_t play_follower(follower_t &f) {
  const master_fn_t &m = *f.master;
  const size_t n = m.sections.size();
  std::vector<section_fn_t> contexts(n);
  std::vector<design_function_t::sampled_t> sampled(n);
  std::vector<design_function_t> functions(n);
  const double scale = 4 * std::fmax(std::fabs(f.fd->lower), std::fabs(f.fd->upper));
  for (size_t i = 0; i < n; i++) {
    contexts[i] = {&f, i};
    sampled[i] = {section_at, &contexts[i], "the function it follows", scale};
    functions[i] = design_function_t{};
    functions[i].kind = KIND_SINE;
    functions[i].T = seconds_of(m.sections[i].k1 - m.sections[i].k0);
    functions[i].follow = &sampled[i];
  }
  std::vector<bool> approximated;
  for (const design_piece_t &p : f.r->pieces)
    approximated.push_back(std::any_of(
        f.stretches.begin(), f.stretches.end(),
        [&](const std::pair<int64_t, int64_t> &s) { return s.first <= p.k0 && p.k1 <= s.second; }));
  return play_followed(*f.fd, f.r, functions, approximated);
}

// Where an exact piece of the master, whose extreme `far` stands beyond the
// map's `edge` (above it when `above`), first leaves the table: the first
// 1 us step after its crossing of the edge at which its value is beyond.
void note_leaving(follower_t &f, const design_piece_t &p, double edge, bool above,
                  const extreme_t &far) {
  auto beyond = [&](double v) { return above ? v > edge : v < edge; };
  double t = 0;
  if (!beyond(p.c))
    for (double c : crossings(p, edge))
      if (c < far.t) {
        t = c;
        break;
      }
  // The crossing is a root in floating point: the step beyond is at most a
  // few steps on; past those the extreme itself is named.
  const int64_t far_step = static_cast<int64_t>(std::floor(far.t * STEPS_PER_SECOND));
  for (int64_t j = static_cast<int64_t>(std::floor(t * STEPS_PER_SECOND)), tries = 0;
       j <= far_step && tries < 4; j++, tries++) {
    const double tj = static_cast<double>(j) / STEPS_PER_SECOND;
    const double v = design_value_at(p.c, p.b, p.a, tj);
    if (beyond(v)) {
      f.note_beyond(seconds_of(p.k0) + tj, v);
      return;
    }
  }
  f.note_beyond(seconds_of(p.k0) + far.t, far.value);
}

design_error_t domain_error(follower_t &f) {
  const cycle_map_t &m = f.ch->map;
  const bool below = f.beyond_value < f.lo();
  const size_t end = below ? 0 : m.points.size() - 1;
  const cycle_channel_t &master = f.cycle->channels[static_cast<size_t>(f.ch->master)];
  design_error_t e =
      fail(*f.fd, DESIGN_ERR_DOMAIN, -1, "map",
           end < m.point_lines.size() && m.point_lines[end] > 0 ? m.point_lines[end] : m.line,
           "the master '" + master.name + "' stands at " + num(f.beyond_value) + " " +
               unit_of(master.description) + " at t=" + num(f.beyond_t) + " s, " +
               (below ? "below the map's first" : "beyond the map's last") + " master value, " +
               num(m.points[end].t));
  e.time = f.beyond_t;
  e.value = f.beyond_value;
  e.limit = m.points[end].t;
  return e;
}

design_result_t follow(const cycle_t &c, const cycle_channel_t &ch, const design_description_t &md,
                       const design_result_t &mr, design_description_t *fd) {
  design_result_t r;
  r.lower = fd->lower;
  r.upper = fd->upper;
  r.duration = mr.duration;
  r.peak_voltage = 0;
  r.max_error = 0;
  const master_fn_t m = master_function(md, mr);
  // A polynomial map of degree 1 or 0 is a line: exact pieces map exactly.
  cycle_channel_t own = ch;
  if (own.map.kind == MAP_POLYNOMIAL && own.map.coefficients.size() <= 2) {
    own.map.kind = MAP_LINEAR;
    own.map.offset = ch.map.coefficients[0];
    own.map.scale = ch.map.coefficients.size() > 1 ? ch.map.coefficients[1] : 0.0;
  }
  follower_t f{&c, &own, &m, fd, &r, false, 0, 0, {}, {}, {}};
  if (fd->has_conversion || fd->has_converter) {
    r.error = converter_budget(*fd, &f.budget);
    if (!r.ok())
      return r;
  }
  // One segment per segment of the master, named after it.
  fd->segments.clear();
  for (size_t i = 0; i < md.segments.size(); i++) {
    design_segment_t s;
    s.kind = md.segments[i].kind;
    s.name = segment_word(md, static_cast<int>(i));
    s.line = ch.map.line > 0 ? ch.map.line : ch.follows_line;
    fd->segments.push_back(s);
  }
  const int64_t longest_record =
      DESIGN_FRAGMENTS_PER_RECORD * static_cast<int64_t>(fd->longest_fragment_ms);
  const cycle_map_t &map = own.map;
  const bool linear_pieces = map.kind != MAP_POLYNOMIAL;
  cursor_t at{0, cycle_map_value(map, md.start), 0.0};
  for (size_t i = 0; i < m.sections.size(); i++) {
    const master_fn_t::section_t &sec = m.sections[i];
    design_segment_report_t rep{};
    rep.kind = fd->segments[i].kind;
    rep.name = fd->segments[i].name;
    rep.line = fd->segments[i].line;
    rep.t0 = seconds_of(sec.k0);
    rep.v0 = at.value;
    rep.unloaded = NAN;
    const size_t first = r.pieces.size();
    design_error_t e;
    const int seg = static_cast<int>(i);
    if (sec.exact && linear_pieces) {
      for (size_t k = sec.first; k < sec.end && e.ok(); k++) {
        const design_piece_t &p = mr.pieces[k];
        // The master's value range over the piece, for the map's table.
        piece_extremes_t x;
        piece_extremes(p, design_load_t(), &x);
        if (map.kind == MAP_TABLE) {
          if (x.low.value < f.lo())
            note_leaving(f, p, f.lo(), false, x.low);
          if (x.high.value > f.hi())
            note_leaving(f, p, f.hi(), true, x.high);
        }
        // The corners the piece crosses, each with the ms around it that
        // are approximated.
        std::vector<std::pair<int64_t, int64_t>> windows;
        if (map.kind == MAP_TABLE)
          for (size_t cn = 1; cn + 1 < map.points.size(); cn++)
            for (double t : crossings(p, map.points[cn].t)) {
              double tc = seconds_of(p.k0) + t;
              double before = cycle_map_slope(map, map.points[cn].t, false);
              double after = cycle_map_slope(map, map.points[cn].t, true);
              double rate = design_rate_at(p.b, p.a, t);
              if (rate < 0)
                std::swap(before, after);
              r.notes.push_back({seg, tc, before * rate, after * rate});
              int64_t ms = static_cast<int64_t>(std::floor(tc * 1000));
              windows.push_back({std::max(p.k0, ms - CORNER_WINDOW_MS),
                                 std::min(p.k1, ms + 1 + CORNER_WINDOW_MS)});
            }
        std::sort(windows.begin(), windows.end());
        std::vector<std::pair<int64_t, int64_t>> merged;
        for (auto w : windows)
          if (!merged.empty() && w.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, w.second);
          else
            merged.push_back(w);
        int64_t from = p.k0;
        for (auto w : merged) {
          if (w.first > from)
            mapped_piece(f, seg, p, from, w.first, &at, longest_record);
          if (f.beyond)
            break;
          e = approximated(f, seg, i, w.first, w.second, &at, &rep.max_error);
          // The corner is named at its exact time, above.
          f.crossed.clear();
          if (!e.ok())
            break;
          from = w.second;
        }
        if (e.ok() && !f.beyond && from < p.k1)
          mapped_piece(f, seg, p, from, p.k1, &at, longest_record);
      }
    } else if (sec.k1 > sec.k0 && !f.beyond) {
      e = approximated(f, seg, i, sec.k0, sec.k1, &at, &rep.max_error);
    }
    if (f.beyond) {
      r.error = domain_error(f);
      return r;
    }
    if (!e.ok()) {
      r.error = e;
      return r;
    }
    for (const auto &[step, corner] : f.crossed) {
      double tc = static_cast<double>(step) / STEPS_PER_SECOND;
      double rate = m.rate_at(i, tc);
      double before = cycle_map_slope(map, map.points[corner].t, false);
      double after = cycle_map_slope(map, map.points[corner].t, true);
      if (rate < 0)
        std::swap(before, after);
      r.notes.push_back({seg, tc, before * rate, after * rate});
    }
    f.crossed.clear();
    at.k = sec.k1;
    rep.t1 = seconds_of(sec.k1);
    rep.v1 = at.value;
    rep.pieces = static_cast<int>(r.pieces.size() - first);
    r.max_error = std::fmax(r.max_error, rep.max_error);
    r.segments.push_back(rep);
  }
  split_pieces_at(&r.pieces, fd->breaks_ms);
  for (design_segment_report_t &rep : r.segments)
    rep.pieces = 0;
  for (const design_piece_t &p : r.pieces)
    r.segments[static_cast<size_t>(p.segment)].pieces++;
  // The rate's jumps: at the joins of the master's segments, at its own
  // joins that jump (a table's corners), and inside an approximated stretch
  // summed up in its segment's figures.
  std::set<int64_t> master_joins;
  for (const design_note_t &n : mr.notes)
    master_joins.insert(std::llround(n.time * 1000));
  double before = 0.0;
  for (size_t i = 0; i <= r.pieces.size(); i++) {
    const bool end = i == r.pieces.size();
    const double after = end ? 0.0 : r.pieces[i].b;
    const int64_t k = end ? r.pieces.back().k1 : r.pieces[i].k0;
    const int segment = end ? -1 : r.pieces[i].segment;
    const bool join = end || i == 0 || r.pieces[i - 1].segment != segment || master_joins.count(k);
    if (join && rate_jumps(*fd, before, after))
      r.notes.push_back({segment, seconds_of(k), before, after});
    else if (!join)
      r.segments[static_cast<size_t>(segment)].max_rate_step = std::fmax(
          r.segments[static_cast<size_t>(segment)].max_rate_step, std::fabs(after - before));
    if (!end)
      before = piece_end_rate(r.pieces[i]);
  }
  std::stable_sort(r.notes.begin(), r.notes.end(),
                   [](const design_note_t &a, const design_note_t &b) { return a.time < b.time; });
  for (const design_piece_t &p : r.pieces)
    r.records.push_back({seconds_of(p.k0), seconds_of(p.k1), p.c, p.b, p.a,
                         segment_word(*fd, p.segment) + "." + std::to_string(p.number), p.segment,
                         p.number});
  r.error = prove(*fd, &r);
  if (r.ok() && (fd->has_conversion || fd->has_converter))
    r.error = play_follower(f);
  if (!r.ok()) {
    r.pieces.clear();
    r.records.clear();
    r.notes.clear();
  }
  return r;
}

} // namespace

cycle_design_t cycle_design_channel(const cycle_t &c, int i, const cycle_design_t *master) {
  const cycle_channel_t &ch = c.channels[static_cast<size_t>(i)];
  cycle_design_t out;
  out.description = ch.description;
  if (ch.master < 0) {
    out.result = design_run(out.description);
  } else if (master == nullptr || !master->result.ok()) {
    out.result.error = fail(out.description, DESIGN_ERR_VALUE, -1, "follows", ch.follows_line,
                            "its master '" + c.channels[static_cast<size_t>(ch.master)].name +
                                "' was not designed");
  } else {
    out.result = follow(c, ch, master->description, master->result, &out.description);
  }
  if (!out.result.ok()) {
    cycle_name_channel(&out.result.error, c.source, ch.name);
    for (design_error_t &v : out.result.violations)
      cycle_name_channel(&v, c.source, ch.name);
  }
  return out;
}
