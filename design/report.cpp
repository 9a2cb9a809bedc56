// What a design is shown as: the report of its segments, and a gnuplot
// script of its value, rate, acceleration and voltage against time.
#include "design_internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

using namespace design_detail;

namespace {

[[gnu::format(printf, 1, 2)]] std::string format(const char *fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (n < 0)
    return {};
  if (static_cast<size_t>(n) < sizeof text)
    return std::string(text, static_cast<size_t>(n));
  std::string long_text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, fmt);
  vsnprintf(long_text.data(), long_text.size(), fmt, args);
  va_end(args);
  long_text.resize(static_cast<size_t>(n));
  return long_text;
}

// "peak (margin)", the margin to the limit, or the peak alone without one.
std::string with_margin(double peak, double limit) {
  if (std::isnan(limit))
    return format("%.6g (-)", peak);
  return format("%.6g (%.3g)", peak, limit - peak);
}

} // namespace

std::string design_report(const design_description_t &d, const design_result_t &r) {
  const std::string u = unit_of(d);
  std::string out =
      format("%s: %zu segments, %zu records, %.9g s; values in %s, bounds [%.9g, %.9g]\n",
             d.source.empty() ? "design" : d.source.c_str(), r.segments.size(), r.records.size(),
             r.duration, u.c_str(), d.lower, d.upper);
  out += "Per segment: the peaks over its pieces as written, with the margin to each limit in "
         "brackets.\n";
  out += format("%4s %-16s %-11s %11s %11s %12s %12s %6s %22s %22s %22s %10s %10s\n", "seg", "name",
                "kind", "t0 (s)", "t1 (s)", "v0", "v1", "pieces", "|rate| (/s)",
                "|acceleration| (/s^2)", d.load.present ? "|voltage| (V)" : "voltage", "max error",
                "rate step");
  for (size_t i = 0; i < r.segments.size(); i++) {
    const design_segment_report_t &s = r.segments[i];
    out += format("%4zu %-16s %-11s %11.9g %11.9g %12.9g %12.9g %6d %22s %22s %22s %10.3g %10.3g\n",
                  i + 1, s.name.c_str(), design_kind_name(s.kind), s.t0, s.t1, s.v0, s.v1, s.pieces,
                  with_margin(s.peak_rate, s.rate_limit).c_str(),
                  with_margin(s.peak_acceleration, s.acceleration_limit).c_str(),
                  d.load.present ? with_margin(s.peak_voltage, s.voltage_limit).c_str() : "-",
                  s.max_error, s.max_rate_step);
  }
  if (r.notes.empty()) {
    out += "The rate is continuous at every join.\n";
  } else {
    out += format("The rate jumps at %zu joins (the generator's increment changes there in one "
                  "step):\n",
                  r.notes.size());
    for (const design_note_t &n : r.notes) {
      std::string where = n.segment < 0 ? std::string("after the last segment (to rest)")
                                        : "segment " + std::to_string(n.segment + 1) + " (" +
                                              r.segments[static_cast<size_t>(n.segment)].name + ")";
      // (+ 0.0: a rate of -0 is shown as 0.)
      out += format("  t=%.9g s, %s: %.9g -> %.9g %s/s\n", n.time, where.c_str(),
                    n.rate_before + 0.0, n.rate_after + 0.0, u.c_str());
    }
  }
  double peak_rate = 0, peak_acc = 0;
  for (const design_segment_report_t &s : r.segments) {
    peak_rate = std::fmax(peak_rate, s.peak_rate);
    peak_acc = std::fmax(peak_acc, s.peak_acceleration);
  }
  out += format("Total: %.9g s, %zu records; largest |rate| %.9g %s/s, |acceleration| %.9g "
                "%s/s^2",
                r.duration, r.records.size(), peak_rate, u.c_str(), peak_acc, u.c_str());
  if (d.load.present)
    out += format(", |voltage| %.9g V (limit %.9g V)", r.peak_voltage, d.load.voltage);
  out += format("; largest approximation error %.3g %s", r.max_error, u.c_str());
  if (!std::isnan(d.tolerance))
    out += format(" (tolerance %.3g)", d.tolerance);
  out += "\n";
  return out;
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

// One curve's points, inline; `per_piece` points of each piece, or the
// piece's two ends for what is linear over it.
void data_block(std::string *out, const char *name, const design_result_t &r, int per_piece,
                double (*f)(const design_description_t &, const design_piece_t &, double),
                const design_description_t &d) {
  *out += format("$%s << EOD\n", name);
  for (const design_piece_t &p : r.pieces) {
    double T = seconds_of(p.k1 - p.k0);
    double t0 = seconds_of(p.k0);
    for (int j = 0; j < per_piece; j++) {
      double t = T * j / (per_piece - 1);
      *out += format("%.12g %.12g\n", t0 + t, f(d, p, t));
    }
  }
  *out += "EOD\n";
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

// "plot $block ..., the limit lines"
std::string panel(const char *block, const std::string &ylabel, const char *colour, double limit,
                  bool both_signs, double lower) {
  std::string out = "set ylabel '" + ylabel + "'\n";
  out += format("plot $%s using 1:2 with lines linewidth 2 linecolor rgb '%s' title '%s'", block,
                colour, block);
  if (!std::isnan(limit)) {
    out += format(", %.12g with lines dashtype 2 linecolor rgb '#d0402a' title 'limit'", limit);
    double other = both_signs ? -limit : lower;
    out += format(", %.12g with lines dashtype 2 linecolor rgb '#d0402a' notitle", other);
  }
  return out + "\n";
}

} // namespace

std::string design_gnuplot_script(const design_description_t &d, const design_result_t &r,
                                  bool png) {
  // At most about this many points per curve: a design of many thousand
  // pieces is drawn with three points a piece.
  constexpr size_t most_points = 60000;
  int per_piece = r.pieces.size() * 9 <= most_points ? 9 : 3;
  int panels = d.load.present ? 4 : 3;
  std::string out;
  out += png ? format("set terminal pngcairo size 1200,%d font 'sans,10'\n", 260 * panels)
             : format("set terminal svg size 1200,%d font 'sans,10' background rgb 'white'\n",
                      260 * panels);
  data_block(&out, "value", r, per_piece, value_of, d);
  data_block(&out, "rate", r, per_piece, rate_of, d);
  data_block(&out, "acceleration", r, 2, acceleration_of, d);
  if (d.load.present)
    data_block(&out, "voltage", r, per_piece, voltage_of, d);
  double rate_limit = NAN, acc_limit = NAN;
  for (const design_segment_report_t &s : r.segments) {
    rate_limit = std::isnan(s.rate_limit) ? rate_limit : std::fmax(s.rate_limit, rate_limit);
    acc_limit =
        std::isnan(s.acceleration_limit) ? acc_limit : std::fmax(s.acceleration_limit, acc_limit);
  }
  if (!std::isnan(d.rate))
    rate_limit = d.rate;
  if (!std::isnan(d.acceleration))
    acc_limit = d.acceleration;
  const std::string u = quoted(unit_of(d));
  out += format("set multiplot layout %d,1\n", panels);
  out += "set grid\nset key top right opaque\nset xlabel 't (s)'\n";
  // The file's name as it is: no underscore made a subscript.
  out += "set title '" + quoted(d.source.empty() ? "design" : d.source) + "' noenhanced\n";
  out += format("set ylabel 'value (%s)'\n", u.c_str());
  out += format("plot $value using 1:2 with lines linewidth 2 linecolor rgb '#1f5fa8' title "
                "'value', %.12g with lines dashtype 2 linecolor rgb '#d0402a' title 'bounds', "
                "%.12g with lines dashtype 2 linecolor rgb '#d0402a' notitle\n",
                d.upper, d.lower);
  out += "unset title\n";
  out += panel("rate", "rate (" + u + "/s)", "#3a8f3a", rate_limit, true, 0);
  out += panel("acceleration", "acceleration (" + u + "/s^2)", "#8f3a8f", acc_limit, true, 0);
  if (d.load.present)
    out += panel("voltage", "voltage (V)", "#c07000", d.load.voltage, true, 0);
  out += "unset multiplot\n";
  return out;
}
