// What a design is shown as: the report of its segments, and a gnuplot
// script of its value, rate, acceleration and voltage against time.
#include "design_internal.h"

#include <charconv>
#include <cmath>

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

std::string design_report(const design_description_t &d, const design_result_t &r) {
  const std::string u = unit_of(d);
  text_t t;
  t << (d.source.empty() ? "design" : d.source) << ": " << std::to_string(r.segments.size())
    << " segments, " << std::to_string(r.records.size()) << " records, ";
  t.g(r.duration, 9) << " s; values in " << u << ", bounds [";
  t.g(d.lower, 9) << ", ";
  t.g(d.upper, 9) << "]\n";
  t << "Per segment: the peaks over its pieces as written, with the margin to each limit in "
       "brackets.\n";
  const int widths[] = {4, -16, -11, 11, 11, 12, 12, 6, 22, 22, 22, 10, 10, -22, 12};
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
                               "unloaded (s)"};
  constexpr int columns = 15;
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
  t << "Limits proven on every piece as written: " << std::to_string(r.proof_filter)
    << " checks decided in double within their error bound, " << std::to_string(r.proof_exact)
    << " in exact rational arithmetic.\n";
  return t.s;
}

namespace {

// Text for gnuplot's single-quoted strings: no quote, no backslash.
std::string quoted(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != '\'' && c != '\\' && c != '\n')
      out += c;
  return out;
}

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

// One curve's points, inline: `per_piece` points of each piece, evenly in
// its time.
void data_block(text_t &t, const char *name, const design_result_t &r, int per_piece,
                double (*f)(const design_description_t &, const design_piece_t &, double),
                const design_description_t &d) {
  t << "$" << name << " << EOD\n";
  for (const design_piece_t &p : r.pieces) {
    double T = seconds_of(p.k1 - p.k0);
    double t0 = seconds_of(p.k0);
    for (int j = 0; j < per_piece; j++) {
      double at = T * j / (per_piece - 1);
      t.g(t0 + at, 12) << " ";
      t.g(f(d, p, at), 12) << "\n";
    }
  }
  t << "EOD\n";
}

// The plot of one data block, with its limits at `low` and `high` (NaN:
// none).
void panel(text_t &t, const char *block, const std::string &ylabel, const char *colour, double low,
           double high) {
  t << "set ylabel '" << ylabel << "'\n";
  t << "plot $" << block << " using 1:2 with lines linewidth 2 linecolor rgb '" << colour
    << "' title '" << block << "'";
  if (!std::isnan(high)) {
    t << ", ";
    t.g(high, 12) << " with lines dashtype 2 linecolor rgb '#d0402a' title 'limit', ";
    t.g(low, 12) << " with lines dashtype 2 linecolor rgb '#d0402a' notitle";
  }
  t << "\n";
}

} // namespace

std::string design_gnuplot_script(const design_description_t &d, const design_result_t &r,
                                  bool png) {
  // At most about this many points per curve: a design of many thousand
  // pieces is drawn with three points a piece.
  constexpr size_t most_points = 60000;
  int per_piece = r.pieces.size() * 9 <= most_points ? 9 : 3;
  int panels = d.load.present ? 4 : 3;
  text_t t;
  t << (png ? "set terminal pngcairo size 1200," : "set terminal svg size 1200,")
    << std::to_string(260 * panels)
    << (png ? " font 'sans,10'\n" : " font 'sans,10' background rgb 'white'\n");
  data_block(t, "value", r, per_piece, value_of, d);
  data_block(t, "rate", r, per_piece, rate_of, d);
  data_block(t, "acceleration", r, 2, acceleration_of, d);
  if (d.load.present)
    data_block(t, "voltage", r, per_piece, voltage_of, d);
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
  const std::string u = quoted(unit_of(d));
  t << "set multiplot layout " << std::to_string(panels) << ",1\n";
  t << "set grid\nset key top right opaque\nset xlabel 't (s)'\n";
  // The file's name as it is: no underscore made a subscript.
  t << "set title '" << quoted(d.source.empty() ? "design" : d.source) << "' noenhanced\n";
  t << "set ylabel 'value (" << u << ")'\n";
  t << "plot $value using 1:2 with lines linewidth 2 linecolor rgb '#1f5fa8' title 'value', ";
  t.g(d.upper, 12) << " with lines dashtype 2 linecolor rgb '#d0402a' title 'bounds', ";
  t.g(d.lower, 12) << " with lines dashtype 2 linecolor rgb '#d0402a' notitle\n";
  t << "unset title\n";
  panel(t, "rate", "rate (" + u + "/s)", "#3a8f3a", -rate_limit, rate_limit);
  panel(t, "acceleration", "acceleration (" + u + "/s^2)", "#8f3a8f", -acc_limit, acc_limit);
  if (d.load.present)
    panel(t, "voltage", "voltage (V)", "#c07000", load_vmin(d.load), load_vmax(d.load));
  t << "unset multiplot\n";
  return t.s;
}
