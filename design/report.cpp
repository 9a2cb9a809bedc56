// What a design is shown as: the report of its segments, and a gnuplot
// script of its value, rate, acceleration and voltage against time.
#include "design_internal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

using namespace design_detail;

namespace {

// A line of text built field by field; numbers as printf's %.<p>g, which
// to_chars with a precision is defined to match.
struct text_t {
  std::string s;

  text_t &operator<<(const std::string &t) {
    s += t;
    return *this;
  }
  text_t &operator<<(const char *t) {
    s += t;
    return *this;
  }
  text_t &g(double v, int precision) {
    char t[64];
    s.append(t, std::to_chars(t, t + sizeof t, v, std::chars_format::general, precision).ptr);
    return *this;
  }
  text_t &n(size_t v) {
    s += std::to_string(v);
    return *this;
  }
  // The text of `f` padded with blanks to `width`: in front (right-aligned)
  // or, for a negative width, behind.
  template <class F> text_t &pad(int width, F f) {
    size_t from = s.size();
    f(*this);
    size_t w = static_cast<size_t>(width < 0 ? -width : width), len = s.size() - from;
    if (len < w)
      s.insert(width < 0 ? s.size() : from, w - len, ' ');
    return *this;
  }
};

// "peak (margin)", the margin to the limit, or the peak alone without one.
void with_margin(text_t &t, double peak, double limit) {
  t.g(peak, 6) << " (";
  if (std::isnan(limit))
    t << "-)";
  else
    t.g(limit - peak, 3) << ")";
}

} // namespace

std::string design_played_text(const design_description_t &d, const design_result_t &r) {
  const std::string u = unit_of(d);
  text_t t;
  const design_played_t &p = r.played;
  if (!p.measured) {
    t << "The tolerance holds for the polynomial file only: no converter plays it here (a "
         "[converter] table, or --convert, makes the design for one).";
    return t.s;
  }
  t << "Played at every 1 us step by the converter ("
    << (p.sign == ACCU_SIGNED ? "signed" : "unsigned") << ", range ";
  t.g(p.range, 9) << ", value_max ";
  t.g(p.value_max, 9) << ", correction \"" << setting_name(correction_names, p.correction)
                      << "\", a step of c ";
  t.g(p.c_step, 3) << " " << u << "): largest |played - designed| ";
  t.g(p.largest, 3) << " " << u;
  if (p.segment >= 0 && static_cast<size_t>(p.segment) < r.segments.size()) {
    t << " at t=";
    t.g(p.t, 9) << " s, segment " << std::to_string(p.segment + 1) << " ("
                << r.segments[static_cast<size_t>(p.segment)].name << ")";
  }
  t << ", of it approximation ";
  t.g(p.approximation, 3) << " and conversion ";
  t.g(p.conversion, 3) << "; over the design approximation ";
  t.g(p.max_approximation, 3) << ", conversion ";
  t.g(p.max_conversion, 3) << " " << u;
  if (!std::isnan(d.tolerance) || p.within)
    t << (p.within ? "; within the tolerance at every step" : "; beyond the tolerance");
  t << " (figures within ";
  t.g(p.error_bound, 2) << " of the exact ones)";
  return t.s;
}

std::string design_report(const design_description_t &d, const design_result_t &r) {
  const std::string u = unit_of(d);
  text_t t;
  t << (d.source.empty() ? "design" : d.source) << ": " << std::to_string(r.segments.size())
    << " segments, " << std::to_string(r.records.size()) << " records, ";
  t.g(r.duration, 9) << " s; values in " << u << ", bounds [";
  t.g(d.lower, 9) << ", ";
  t.g(d.upper, 9) << "]\n";
  if (d.has_converter) {
    // The converter as the file's bounds resolve it with travok's defaults;
    // --convert's options are echoed with the records.
    conversion_settings_t s = converter_settings(d.converter, default_settings());
    t << converter_echo(d.converter, converter_resolved(s, derive_limits(r.lower, r.upper, s)), 0)
      << "\n";
  }
  t << "Per segment: the peaks over its pieces as written, with the margin to each limit in "
       "brackets.\n";
  const int widths[] = {4, -16, -11, 11, 11, 12, 12, 6, 22, 22, 22, 10, 10, -22, 12, 10};
  const std::string heads[] = {"seg",
                               "name",
                               "kind",
                               "t0 (s)",
                               "t1 (s)",
                               "v0 (" + u + ")",
                               "v1 (" + u + ")",
                               "pieces",
                               "|rate| (" + u + "/s)",
                               "|acceleration| (" + u + "/s^2)",
                               d.load.present ? "voltage (V)" : "voltage",
                               "max error",
                               "rate step",
                               "limited by",
                               "unloaded (s)",
                               "played"};
  // The played figure's column only where a converter played the design.
  const int columns = r.played.measured ? 16 : 15;
  for (int c = 0; c < columns; c++) {
    t << (c > 0 ? " " : "");
    t.pad(widths[c], [&](text_t &x) { x << heads[c]; });
  }
  t << "\n";
  size_t next_piece = 0;
  for (size_t i = 0; i < r.segments.size(); i++) {
    const design_segment_report_t &s = r.segments[i];
    int c = 0;
    auto col = [&](auto f) {
      t << (c > 0 ? " " : "");
      t.pad(widths[c++], f);
    };
    col([&](text_t &x) { x.n(i + 1); });
    col([&](text_t &x) { x << s.name; });
    col([&](text_t &x) { x << design_kind_name(s.kind); });
    for (double v : {s.t0, s.t1, s.v0, s.v1})
      col([&](text_t &x) { x.g(v, 9); });
    col([&](text_t &x) { x.n(static_cast<size_t>(s.pieces)); });
    col([&](text_t &x) { with_margin(x, s.peak_rate, s.rate_limit); });
    col([&](text_t &x) { with_margin(x, s.peak_acceleration, s.acceleration_limit); });
    // The voltage: its largest magnitude, with the margin to the nearer
    // end of the load's range.
    double vlow = INFINITY, vhigh = -INFINITY;
    for (; next_piece < r.pieces.size() && r.pieces[next_piece].segment == static_cast<int>(i);
         next_piece++) {
      piece_extremes_t x;
      piece_extremes(r.pieces[next_piece], d.load, &x);
      vlow = std::fmin(vlow, x.voltage_low.value);
      vhigh = std::fmax(vhigh, x.voltage_high.value);
    }
    col([&](text_t &x) {
      if (!d.load.present) {
        x << "-";
        return;
      }
      x.g(s.peak_voltage, 6) << " (";
      x.g(std::fmin(load_vmax(d.load) - vhigh, vlow - load_vmin(d.load)), 3) << ")";
    });
    for (double v : {s.max_error, s.max_rate_step})
      col([&](text_t &x) { x.g(v, 3); });
    col([&](text_t &x) { x << (s.limited_by.empty() ? "-" : s.limited_by); });
    col([&](text_t &x) {
      if (std::isnan(s.unloaded))
        x << "-";
      else
        x.g(s.unloaded, 9);
    });
    if (r.played.measured)
      col([&](text_t &x) { x.g(s.played, 3); });
    t << "\n";
  }
  for (size_t i = 0; i < r.segments.size(); i++)
    if (r.segments[i].corner_cut > 0) {
      t << "Segment " << std::to_string(i + 1) << " (" << r.segments[i].name
        << "): its corners pass their points up to ";
      t.g(r.segments[i].corner_cut, 6) << " " << u << " off (cut symmetrically by parabolas).\n";
    }
  if (r.notes.empty()) {
    t << "The rate is continuous at every join.\n";
  } else {
    t << "The rate jumps at " << std::to_string(r.notes.size())
      << " joins (the generator's increment changes there in one step):\n";
    for (const design_note_t &n : r.notes) {
      t << "  t=";
      t.g(n.time, 9) << " s, ";
      if (n.segment < 0)
        t << "after the last segment (to rest)";
      else
        t << "segment " << std::to_string(n.segment + 1) << " ("
          << r.segments[static_cast<size_t>(n.segment)].name << ")";
      // (+ 0.0: a rate of -0 is shown as 0.)
      t << ": ";
      t.g(n.rate_before + 0.0, 9) << " -> ";
      t.g(n.rate_after + 0.0, 9) << " " << u << "/s\n";
    }
  }
  double peak_rate = 0, peak_acc = 0;
  for (const design_segment_report_t &s : r.segments) {
    peak_rate = std::fmax(peak_rate, s.peak_rate);
    peak_acc = std::fmax(peak_acc, s.peak_acceleration);
  }
  t << "Total: ";
  t.g(r.duration, 9) << " s, " << std::to_string(r.records.size()) << " records; largest |rate| ";
  t.g(peak_rate, 9) << " " << u << "/s, |acceleration| ";
  t.g(peak_acc, 9) << " " << u << "/s^2";
  if (d.load.present) {
    t << ", |voltage| ";
    t.g(r.peak_voltage, 9) << " V (limit ";
    if (std::isnan(d.load.voltage_min)) {
      t.g(d.load.voltage, 9) << " V)";
    } else {
      t << "[";
      t.g(load_vmin(d.load), 9) << ", ";
      t.g(load_vmax(d.load), 9) << "] V)";
    }
  }
  t << "; largest approximation error ";
  t.g(r.max_error, 3) << " " << u;
  if (!std::isnan(d.tolerance)) {
    t << " (tolerance ";
    t.g(d.tolerance, 3);
    bool own = false;
    for (const design_segment_t &s : d.segments)
      own = own || !std::isnan(s.tolerance);
    t << (own ? ", or the segment's own)" : ")");
  }
  t << "\n";
  t << design_played_text(d, r) << "\n";
  for (size_t i = 0; i < r.segments.size(); i++) {
    const design_segment_report_t &s = r.segments[i];
    if (s.record_ms > 0)
      t << "Segment " << std::to_string(i + 1) << " (" << s.name << "): records cut to "
        << std::to_string(s.record_ms)
        << " ms, where the conversion of longer ones plays it beyond "
        << "its tolerance.\n";
    if (s.landing > 0) {
      double steps = s.landing / r.played.c_step;
      t << "Segment " << std::to_string(i + 1) << " (" << s.name << "): lands ";
      t.g(steps, 6) << (steps == 1 ? " step of c (" : " steps of c (");
      t.g(s.landing, 6) << " " << u << ") inside the interface's edge, where the converter "
                        << "cannot play the curve landing on it.\n";
    }
  }
  t << "Limits proven on every piece as written: " << std::to_string(r.proof_filter)
    << " checks decided in double within their error bound, " << std::to_string(r.proof_exact)
    << " in exact rational arithmetic.\n";
  return t.s;
}

namespace {

double value_of(const design_description_t &, const design_piece_t &p, double t) {
  return design_value_at(p.c, p.b, p.a, t);
}
double rate_of(const design_description_t &, const design_piece_t &p, double t) {
  return design_rate_at(p.b, p.a, t);
}
double acceleration_of(const design_description_t &, const design_piece_t &p, double) {
  return 2.0 * p.a;
}
double voltage_of(const design_description_t &d, const design_piece_t &p, double t) {
  return d.load.resistance * design_value_at(p.c, p.b, p.a, t) +
         d.load.inductance * design_rate_at(p.b, p.a, t);
}

// The plot's canvas and the frames' place on it: every panel's frame starts
// and ends at the same x, whatever its tic labels' width.
constexpr int CANVAS_WIDTH = 1200, PANEL_HEIGHT = 260;
// The keys stand right of the frames, outside the data, as travok-check's.
constexpr double FRAME_LEFT = 0.08, FRAME_RIGHT = 0.81;
// Record starts closer than this on the canvas are thinned to one in that
// space: a comb of marks denser than the pixels hides the curve it is on.
constexpr double MARK_SPACING_PX = 30;

// The least and greatest of a panel's points.
struct extent_t {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void take(double v) {
    low = std::fmin(low, v);
    high = std::fmax(high, v);
  }
  bool empty() const {
    return !(low <= high);
  }
};

// One curve's points, inline: `per_piece` points of each piece that the
// window [from, to] holds, evenly over the part of it inside.
extent_t data_block(text_t &t, const char *name, const design_result_t &r, int per_piece,
                    double (*f)(const design_description_t &, const design_piece_t &, double),
                    const design_description_t &d, double from, double to) {
  extent_t e;
  t << "$" << name << " << EOD\n";
  for (const design_piece_t &p : r.pieces) {
    double t0 = seconds_of(p.k0), t1 = seconds_of(p.k1);
    if (t1 < from || t0 > to)
      continue;
    double a = std::fmax(t0, from) - t0, b = std::fmin(t1, to) - t0;
    for (int j = 0; j < per_piece; j++) {
      double at = a + (b - a) * j / (per_piece - 1);
      double y = f(d, p, at);
      t.g(t0 + at, 12) << " ";
      t.g(y, 12) << "\n";
      e.take(y);
    }
  }
  t << "EOD\n";
  return e;
}

// One panel: its data block (or, with no point in the window, an empty
// curve that keeps its key), its limits at `levels` as dashed lines, and a
// y range that holds every point and every limit inside the frame, so that
// no limit lies on the frame's edge and vanishes there.
void panel(text_t &t, const char *block, const std::string &ylabel, const char *colour, extent_t e,
           const std::vector<double> &levels, const char *limit_title, const std::string &extra) {
  const bool no_data = e.empty();
  for (double v : levels)
    e.take(v);
  double low = e.empty() ? -1.0 : e.low, high = e.empty() ? 1.0 : e.high;
  double pad = high > low ? 0.06 * (high - low) : std::fmax(0.06 * std::fabs(high), 1e-300);
  if (!(pad > 0) || !std::isfinite(pad))
    pad = 1;
  t << "set ylabel " << travok::gnuplot_quoted(ylabel) << "\nset yrange [";
  t.g(low - pad, 15) << ":";
  t.g(high + pad, 15) << "]\n";
  t << "plot ";
  if (no_data)
    t << "NaN";
  else
    t << "$" << block << " using 1:2";
  t << " with lines linewidth 2 linecolor rgb '" << colour << "' title '" << block << "'";
  for (size_t i = 0; i < levels.size(); i++) {
    t << ", ";
    t.g(levels[i], 17) << " with lines dashtype 2 linecolor rgb '#d0402a' ";
    if (i == 0)
      t << "title '" << limit_title << "'";
    else
      t << "notitle";
  }
  t << extra << "\n";
}

} // namespace

std::string design_gnuplot_script(const design_description_t &d, const design_result_t &r,
                                  travok::plot_format_e format, const design_window_t &window) {
  // At most about this many points per curve: a design of many thousand
  // pieces is drawn with three points a piece.
  constexpr size_t most_points = 60000;
  int per_piece = r.pieces.size() * 9 <= most_points ? 9 : 3;
  int panels = d.load.present ? 4 : 3;
  // The x axis: the window, its open end the design's.
  const double from = window.from;
  const double to = std::isfinite(window.to) ? window.to : std::fmax(r.duration, from);
  text_t t;
  t << travok::gnuplot_terminal(format, CANVAS_WIDTH, PANEL_HEIGHT * panels);
  extent_t value = data_block(t, "value", r, per_piece, value_of, d, from, to);
  extent_t rate = data_block(t, "rate", r, per_piece, rate_of, d, from, to);
  extent_t acceleration = data_block(t, "acceleration", r, 2, acceleration_of, d, from, to);
  extent_t voltage;
  if (d.load.present)
    voltage = data_block(t, "voltage", r, per_piece, voltage_of, d, from, to);
  // The limits drawn are the description's; a ramp's own, tighter ones are
  // in the report.
  double rate_limit = d.rate, acc_limit = d.acceleration;
  for (const design_segment_report_t &s : r.segments) {
    if (std::isnan(d.rate) && !std::isnan(s.rate_limit))
      rate_limit = std::isnan(rate_limit) ? s.rate_limit : std::fmax(s.rate_limit, rate_limit);
    if (std::isnan(d.acceleration) && !std::isnan(s.acceleration_limit))
      acc_limit =
          std::isnan(acc_limit) ? s.acceleration_limit : std::fmax(s.acceleration_limit, acc_limit);
  }
  auto both = [](double limit) {
    return std::isnan(limit) ? std::vector<double>{} : std::vector<double>{limit, -limit};
  };
  const std::string u = unit_of(d);
  // The file's name as it is (no underscore made a subscript), and the
  // window when it is not the whole design.
  std::string title = d.source.empty() ? "design" : d.source;
  if (from > 0 || std::isfinite(window.to)) {
    text_t w;
    w << ", t from ";
    w.g(from, 9) << " s to ";
    w.g(to, 9) << " s";
    title += w.s;
  }
  t << "set multiplot layout " << std::to_string(panels) << ",1 title "
    << travok::gnuplot_quoted(title) << " noenhanced margins ";
  t.g(FRAME_LEFT, 3) << ",";
  t.g(FRAME_RIGHT, 3) << ",";
  // Room under the last frame for its tic labels and the axis' name, and
  // between the frames for the same.
  t.g(55.0 / (PANEL_HEIGHT * panels), 4) << ",";
  t.g(1.0 - 40.0 / (PANEL_HEIGHT * panels), 4) << " spacing 0,";
  t.g(62.0 / (PANEL_HEIGHT * panels), 4) << "\n";
  t << "set grid\nset key at screen ";
  t.g(FRAME_RIGHT + 0.01, 3) << ", graph 1 left top Left reverse noenhanced\nset xlabel 't (s)'\n";
  t << "set xrange [";
  t.g(from, 17) << ":";
  t.g(to > from ? to : from + 1e-3, 17) << "]\n";
  // The records' starts inside the window, thinned to one per
  // MARK_SPACING_PX of the frame where they stand closer.
  const double px_per_s = (FRAME_RIGHT - FRAME_LEFT) * CANVAS_WIDTH / (to > from ? to - from : 1);
  size_t marks = 0, starts = 0;
  double last_px = -std::numeric_limits<double>::infinity();
  for (size_t i = 1; i < r.records.size(); i++) {
    double at = r.records[i].t_min;
    if (!(at > from && at < to))
      continue;
    starts++;
    double px = (at - from) * px_per_s;
    if (px - last_px < MARK_SPACING_PX)
      continue;
    last_px = px;
    marks++;
    t << "set arrow from ";
    t.g(at, 17) << ", graph 0 to ";
    t.g(at, 17) << ", graph 1 nohead back linewidth 0.6 linecolor rgb '#e8c890'\n";
  }
  std::string key;
  if (marks > 0)
    key = std::string(", NaN with lines linewidth 0.6 linecolor rgb '#e8c890' title '") +
          (marks == starts ? "record starts" : "record starts (thinned)") + "'";
  panel(t, "value", "value (" + u + ")", "#1f5fa8", value, {d.upper, d.lower}, "bounds", key);
  panel(t, "rate", "rate (" + u + "/s)", "#3a8f3a", rate, both(rate_limit), "limit", "");
  panel(t, "acceleration", "acceleration (" + u + "/s^2)", "#8f3a8f", acceleration, both(acc_limit),
        "limit", "");
  if (d.load.present)
    panel(t, "voltage", "voltage (V)", "#c07000", voltage, {load_vmax(d.load), load_vmin(d.load)},
          "limit", "");
  t << "unset multiplot\n";
  return t.s;
}
