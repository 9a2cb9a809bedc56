// Fuzz harness: any bytes as a ramp description. Reading must never crash,
// leak or hang; a refusal is a normal outcome and must say where. A
// description that reads is designed when its size keeps a run short, and
// an accepted design must keep every promise the program makes of it,
// checked here in the harness's own arithmetic, never by the design's own
// proof:
//   - its pieces lie on the grid one after the other, each starting where
//     the last ended, and every record reads back through travok's reader
//     as the same doubles;
//   - every limit holds at every piece's extremes (its ends and the
//     vertices of the value and of the voltage), in exact rational
//     arithmetic (GMP) from the very doubles written: the value within the
//     bounds, |rate|, |acceleration| (a ramp's slowing pieces against its
//     deceleration) and |R v + L v'| within theirs;
//   - an approximated segment is within its tolerance at the steps sampled,
//     the function evaluated in long double;
//   - every ramp ends exactly on its target, at rest;
//   - the file converts with the options it was designed for: the signed
//     interface with the limits travok derives from the header (or, where
//     the lower bound lies below minus the upper one, derived from the
//     lower one, as the README tells a user to give them), and the longest
//     fragment it was cut for (varied with the input);
//   - made again for a converter whose interface's edge is a bound (an
//     unsigned one of range and value limit the upper bound where the
//     lower one is 0 or above, else a signed one whose value limit is the
//     larger bound, varied with the input), an accepted design converts
//     with that converter's settings, record for record, and every
//     fragment is played within the tolerance of the designed function:
//     an exactly written kind's largest deviation over every step (the
//     engine's closed form), an approximated kind's at sampled steps
//     against the harness's own function in long double.
#include "travok_design.h"

#include "convert.h"
#include "converter.h"
#include "polyfile.h"
#include "require.h"
#include "settings.h"

#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Whether designing `d` stays quick: a few seconds of curve, ramps that
// the limits keep short, a load that does not hold them back for long.
bool small_enough(const design_description_t &d) {
  double span = d.upper - d.lower;
  if (!(span <= 1e6))
    return false;
  double seconds = 0;
  for (const design_segment_t &s : d.segments) {
    // A ramp's edges: ramps, the square's and the steps' (each edge at most
    // a ramp over the span); a one-quadrant load's ramp down takes a few of
    // the load's time constants. (A target beyond the bounds is refused
    // before the planner looks for a ramp to it.)
    double a = !std::isnan(s.acceleration) ? s.acceleration : d.acceleration;
    double r = !std::isnan(s.rate) ? s.rate : d.rate;
    double edge = 2 * std::sqrt(span / a) + (std::isnan(r) ? 0 : span / r);
    if (d.load.present && (s.kind == KIND_RAMP || s.kind == KIND_SQUARE || s.kind == KIND_STEPS)) {
      double vmax = d.load.voltage;
      double vmin = std::isnan(d.load.voltage_min) ? -vmax : d.load.voltage_min;
      double room = std::fmin(vmax, -vmin);
      double reach = d.load.resistance * std::fmax(std::fabs(d.lower), std::fabs(d.upper));
      if (vmin >= 0 && d.load.resistance > 0)
        edge += 8 * d.load.inductance / d.load.resistance;
      else if (!(reach <= room / 2))
        return false;
      else
        edge += span * d.load.inductance / (room / 2);
    }
    switch (s.kind) {
    case KIND_RAMP:
      seconds += edge;
      break;
    case KIND_SQUARE:
      seconds += s.period * static_cast<double>(s.cycles);
      break;
    case KIND_STEPS:
      seconds += static_cast<double>(s.levels.size()) * (edge + s.duration);
      break;
    case KIND_TABLE:
      seconds += s.points.back().t;
      break;
    case KIND_SINE:
    case KIND_COSINE:
      seconds += s.period * static_cast<double>(s.cycles);
      break;
    case KIND_S_CURVE:
      // Without a duration: about as long as a ramp over the span.
      seconds += std::isnan(s.duration) ? edge : s.duration;
      break;
    default:
      seconds += s.duration;
    }
    if (!(seconds <= 20))
      return false;
  }
  return true;
}

double ms_seconds(int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}

mpq_class exact(double v) {
  return mpq_class(v);
}

// |x| <= limit, exactly; an infinite limit is none.
bool within(const mpq_class &x, double limit) {
  if (std::isinf(limit))
    return true;
  return abs(x) <= exact(limit);
}

// A quadratic's exact extremes over [0, T]: its ends and, inside, its
// vertex, checked against [low, high].
bool quadratic_within(const mpq_class &c, const mpq_class &b, const mpq_class &a,
                      const mpq_class &T, const mpq_class &low, const mpq_class &high) {
  auto at = [&](const mpq_class &t) { return mpq_class(c + b * t + a * t * t); };
  auto ok = [&](const mpq_class &v) { return v >= low && v <= high; };
  if (!ok(at(0)) || !ok(at(T)))
    return false;
  if (sgn(a) != 0) {
    mpq_class tv = -b / (2 * a);
    if (tv > 0 && tv < T && !ok(at(tv)))
      return false;
  }
  return true;
}

// The limits a piece of segment `s` is held to, as the man page states
// them (infinite: none). Kept apart from the proof's own reading of them
// on purpose: a fault there is one this harness is to find. The kinds with
// a ramp's edges: a ramp, a square wave, steps.
bool has_edges(const design_segment_t &s) {
  return s.kind == KIND_RAMP || s.kind == KIND_SQUARE || s.kind == KIND_STEPS;
}

// [limits] rate, or the segment's own (tighter) rate.
double rate_limit(const design_description_t &d, const design_segment_t &s) {
  if (has_edges(s) && !std::isnan(s.rate))
    return s.rate;
  return std::isnan(d.rate) ? INFINITY : d.rate;
}

// [limits] acceleration, or the segment's own: the acceleration limit while
// |rate| grows, the deceleration limit (the acceleration where none is
// given) while it falls, the tighter of both where the rate passes 0.
// `r0` and `r1`: the piece's rate at its ends, `a` its acceleration's sign.
double acceleration_limit(const design_description_t &d, const design_segment_t &s, int r0, int r1,
                          int a) {
  double global = std::isnan(d.acceleration) ? INFINITY : d.acceleration;
  if (!has_edges(s))
    return global;
  double acc = std::isnan(s.acceleration) ? global : s.acceleration;
  double dec = std::isnan(s.deceleration) ? acc : s.deceleration;
  if (a == 0)
    return INFINITY;
  if (r0 != 0 && r1 != 0 && r0 != r1)
    return std::fmin(acc, dec);
  return (r0 != 0 ? r0 : r1) == a ? acc : dec;
}

// Every limit at the piece's extremes, exactly: the proof is exact, so no
// allowance for its rounding.
void check_limits(const design_description_t &d, const design_piece_t &p) {
  const design_segment_t &s = d.segments[static_cast<size_t>(p.segment)];
  const mpq_class c = exact(p.c), b = exact(p.b), a = exact(p.a), T(p.k1 - p.k0, 1000);
  REQUIRE(quadratic_within(c, b, a, T, exact(d.lower), exact(d.upper)));
  const mpq_class end_rate = b + 2 * a * T;
  REQUIRE(within(b, rate_limit(d, s)));
  REQUIRE(within(end_rate, rate_limit(d, s)));
  REQUIRE(within(mpq_class(2 * a), acceleration_limit(d, s, sgn(b), sgn(end_rate), sgn(a))));
  if (d.load.present) {
    const mpq_class R = exact(d.load.resistance), L = exact(d.load.inductance);
    const mpq_class high = exact(d.load.voltage);
    const mpq_class low =
        std::isnan(d.load.voltage_min) ? mpq_class(-high) : exact(d.load.voltage_min);
    // R q + L q' = (R c + L b) + (R b + 2 L a) t + R a t^2.
    REQUIRE(quadratic_within(R * c + L * b, R * b + 2 * L * a, R * a, T, low, high));
  }
}

// The function an approximated segment follows, from the value it starts
// at, t seconds from its start; T its duration (an s-curve's may be the
// designer's own choice).
long double function_at(const design_segment_t &s, long double v0, long double t, long double T) {
  const long double pi = std::numbers::pi_v<long double>;
  // The window: sin^2 rising over the first period and falling over the
  // last; a single cycle under sin^2(pi t / period).
  auto window = [&]() -> long double {
    if (!s.window)
      return 1;
    long double w = 1;
    if (s.cycles == 1)
      w = std::sin(pi * t / s.period);
    else if (t < s.period)
      w = std::sin(pi * t / (2 * s.period));
    else if (t > T - s.period)
      w = std::sin(pi * (T - t) / (2 * s.period));
    return w * w;
  };
  switch (s.kind) {
  case KIND_SINE:
    return v0 + s.amplitude * window() * std::sin(2 * pi * t / s.period);
  case KIND_COSINE:
    return v0 + s.amplitude * window() * (1 - std::cos(2 * pi * t / s.period));
  case KIND_S_CURVE: {
    long double x = t / T;
    return v0 + (s.to - v0) * (x * x * (3 - 2 * x));
  }
  default:
    return s.to + (v0 - s.to) * std::exp(-t / s.tau);
  }
}

// The function's own rounding in the design's double evaluation (an
// argument of sin or exp of size X rounded to a relative 2^-53 moves the
// result by the slope times that, and the terms round once or twice more),
// which the design's share kept back does not cover where the argument is
// large: 4 units of 2^-53 of the terms and of the argument's reach.
long double function_rounding(const design_segment_t &s, long double v0, long double t) {
  long double u = DBL_EPSILON / 2, size = std::fabs(v0) + std::fabs(s.to);
  if (s.kind == KIND_SINE || s.kind == KIND_COSINE)
    size = std::fabs(v0) + std::fabs(s.amplitude) * (2 + 2 * std::numbers::pi * t / s.period);
  if (s.kind == KIND_EXPONENTIAL)
    size += std::fabs(v0 - s.to) * t / s.tau;
  return 4 * u * size;
}

// An approximated segment's pieces within its tolerance at a few steps of
// each: its ends, its middle and steps between.
void check_tolerance(const design_description_t &d, const design_result_t &r, size_t first,
                     size_t end) {
  const design_piece_t &p0 = r.pieces[first];
  const design_segment_t &s = d.segments[static_cast<size_t>(p0.segment)];
  const long double v0 = p0.c;
  const long double T = static_cast<long double>(r.pieces[end - 1].k1 - p0.k0) / 1000.0L;
  // The segment's own tolerance, else the description's.
  const double tolerance = std::isnan(s.tolerance) ? d.tolerance : s.tolerance;
  for (size_t i = first; i < end; i++) {
    const design_piece_t &p = r.pieces[i];
    const int64_t steps = (p.k1 - p.k0) * DESIGN_STEPS_PER_MS;
    for (int64_t j :
         {int64_t{0}, steps / 7, steps / 3, steps / 2, 2 * steps / 3, steps - 1, steps}) {
      long double tl = static_cast<long double>(j) / (1000.0L * DESIGN_STEPS_PER_MS);
      long double t = static_cast<long double>((p.k0 - p0.k0) * DESIGN_STEPS_PER_MS + j) /
                      (1000.0L * DESIGN_STEPS_PER_MS);
      long double q = p.c + (p.b + p.a * tl) * tl;
      long double f = function_at(s, v0, t, T);
      long double own = 16 * LDBL_EPSILON * (std::fabs(q) + std::fabs(f));
      REQUIRE(std::fabs(f - q) <= tolerance + function_rounding(s, v0, t) + own);
    }
  }
}

// The conversion of the file as it was designed to be converted.
struct converted_t {
  size_t records = 0;
};

bool count_record(void *context, const poly_record_t &, const accu_poly_t *, int,
                  const deviation_report_t &) {
  static_cast<converted_t *>(context)->records++;
  return true;
}

void check_conversion(const design_description_t &d, const design_result_t &r,
                      const std::string &file) {
  conversion_settings_t s = default_settings();
  REQUIRE(set_signedness(&s, ACCU_SIGNED) == ACCU_RET_OK);
  REQUIRE(set_longest_ms(&s, d.longest_fragment_ms) == ACCU_RET_OK);
  // travok's own limits come from the upper bound: |upper| + |upper|/101
  // and /100. A lower bound beyond minus the upper one needs them given.
  if (std::fabs(d.lower) > std::fabs(d.upper)) {
    double m = std::fabs(d.lower);
    set_value_max(&s, m + m / 101);
    set_range(&s, m + m / 100);
  }
  FILE *fp = fmemopen(const_cast<char *>(file.data()), file.size(), "r");
  REQUIRE(fp != nullptr);
  static accu_data_t accu; // about half a megabyte
  std::memset(&accu, 0, sizeof accu);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  converted_t got;
  convert_result_t rc =
      convert_stream(fp, "fuzz.txt", s, &accu, {&got, nullptr, nullptr, count_record, nullptr});
  fclose(fp);
  if (rc.status != CONVERT_DONE || got.records != r.records.size())
    dprintf(2, "conversion: status %d, engine code %d, line %d, %zu of %zu records\n",
            static_cast<int>(rc.status), static_cast<int>(rc.code), rc.line, got.records,
            r.records.size());
  REQUIRE(rc.status == CONVERT_DONE);
  REQUIRE(got.records == r.records.size());
}

// The fragments of every record as the conversion for a converter made
// them, with their curves.
struct played_t {
  std::vector<std::vector<std::pair<accu_params_t, accu_curve_t>>> records;
  const accu_data_t *accu;
};

bool keep_fragments(void *context, const poly_record_t &, const accu_poly_t *poly, int n,
                    const deviation_report_t &) {
  played_t *p = static_cast<played_t *>(context);
  p->records.emplace_back();
  for (int j = 0; j < n; j++) {
    accu_params_t params;
    accu_curve_t curve;
    REQUIRE(accu_params_of(&poly[j], &params) == ACCU_RET_OK);
    REQUIRE(accu_curve_of(p->accu, j, &curve) == ACCU_RET_OK);
    p->records.back().push_back({params, curve});
  }
  return true;
}

void check_for_converter(design_description_t d, size_t size) {
  converter_profile_t p;
  const bool is_unsigned = d.lower >= 0 && (size & 8) != 0;
  const double edge = is_unsigned ? d.upper : std::fmax(std::fabs(d.lower), std::fabs(d.upper));
  if (!(edge > 1e-9))
    return;
  p.is_signed = !is_unsigned;
  p.range = edge;
  p.value_max = edge; // the value limit is the bound
  p.longest_ms = d.longest_fragment_ms;
  p.source = "fuzz";
  d.has_converter = true;
  d.converter = p;
  design_result_t r = design_run(d);
  if (!r.ok()) {
    REQUIRE(!r.error.message.empty());
    return;
  }
  REQUIRE(r.played.measured);
  const std::string file = design_polyfile(r);
  FILE *fp = fmemopen(const_cast<char *>(file.data()), file.size(), "r");
  REQUIRE(fp != nullptr);
  static accu_data_t accu; // about half a megabyte
  std::memset(&accu, 0, sizeof accu);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  played_t got{{}, &accu};
  convert_result_t rc = convert_stream(fp, "fuzz.txt", converter_settings(p, default_settings()),
                                       &accu, {&got, nullptr, nullptr, keep_fragments, nullptr});
  fclose(fp);
  if (rc.status != CONVERT_DONE)
    dprintf(2, "conversion for the converter: status %d, engine code %d, line %d\n",
            static_cast<int>(rc.status), static_cast<int>(rc.code), rc.line);
  REQUIRE(rc.status == CONVERT_DONE);
  REQUIRE(got.records.size() == r.records.size());
  for (size_t i = 0; i < r.pieces.size(); i++) {
    const design_piece_t &piece = r.pieces[i];
    const size_t k = static_cast<size_t>(piece.segment);
    const design_segment_t &s = d.segments[k];
    const double tolerance = std::isnan(s.tolerance) ? d.tolerance : s.tolerance;
    if (std::isnan(tolerance))
      continue;
    const design_segment_report_t &seg = r.segments[k];
    for (const auto &[params, curve] : got.records[i]) {
      accu_check_t fig;
      REQUIRE(accu_check_fragment(&params, &curve, 0, &fig) == ACCU_RET_OK);
      // The replay's own rounding: 2^-52 of the figure and of the terms.
      long double terms =
          std::fabs(piece.c) + std::fabs(piece.b) + std::fabs(piece.a) + curve.range;
      long double slack = 4 * DBL_EPSILON * (terms + fig.max_abs_dev) + seg.landing;
      if (!design_kind_is_approximated(s.kind)) {
        REQUIRE(fig.max_abs_dev <= tolerance + slack);
        continue;
      }
      const int N = fig.steps;
      const long double v0 = seg.v0, T = seg.t1 - seg.t0;
      for (int m : {0, N / 5, N / 3, N / 2, 2 * N / 3, N - 1, N, fig.max_step}) {
        if (m < 0 || m > N)
          continue;
        double played = 0;
        REQUIRE(accu_replay(&params, &curve, m, 1, nullptr, nullptr, &played, nullptr) ==
                ACCU_RET_OK);
        long double t = static_cast<long double>(
                            (piece.k0 - static_cast<int64_t>(std::llround(seg.t0 * 1000))) *
                                DESIGN_STEPS_PER_MS +
                            curve.start_step + m) /
                        (1000.0L * DESIGN_STEPS_PER_MS);
        long double f = function_at(s, v0, t, T);
        long double own = 16 * LDBL_EPSILON * std::fabs(f) + DBL_EPSILON * std::fabs(played);
        REQUIRE(std::fabs(f - played) <= tolerance + function_rounding(s, v0, t) + own + slack);
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  design_description_t d;
  design_error_t e = design_parse(text, "fuzz.toml", &d);
  if (!e.ok()) {
    REQUIRE(!e.message.empty());
    REQUIRE(e.message.rfind("fuzz.toml:", 0) == 0);
    REQUIRE(e.segment >= 0 && static_cast<size_t>(e.segment) <= d.segments.size());
    return 0;
  }
  if (!small_enough(d))
    return 0;
  // The longest fragment it is cut for, varied with the input.
  static const int longest[] = {32, 16, 8, 4, 2, 1};
  d.longest_fragment_ms = longest[size % 6];
  design_result_t r = design_run(d);
  if (!r.ok()) {
    REQUIRE(!r.error.message.empty());
    REQUIRE(r.records.empty());
    return 0;
  }
  REQUIRE(r.records.size() == r.pieces.size());
  size_t segment_first = 0;
  for (size_t i = 0; i < r.pieces.size(); i++) {
    const design_piece_t &p = r.pieces[i];
    const design_segment_t &s = d.segments[static_cast<size_t>(p.segment)];
    REQUIRE(p.k1 > p.k0);
    REQUIRE(p.k1 - p.k0 <=
            DESIGN_FRAGMENTS_PER_RECORD * static_cast<int64_t>(d.longest_fragment_ms));
    if (design_kind_is_approximated(s.kind))
      REQUIRE(p.k1 - p.k0 <= DESIGN_LONGEST_FRAGMENT_MS);
    if (i > 0) {
      const design_piece_t &q = r.pieces[i - 1];
      REQUIRE(q.k1 == p.k0);
      REQUIRE(design_value_at(q.c, q.b, q.a, ms_seconds(q.k1 - q.k0)) == p.c);
    }
    if (i == 0 || r.pieces[i - 1].segment != p.segment)
      segment_first = i;
    check_limits(d, p);
    bool last = i + 1 == r.pieces.size() || r.pieces[i + 1].segment != p.segment;
    if (!last)
      continue;
    if (design_kind_is_approximated(s.kind))
      check_tolerance(d, r, segment_first, i + 1);
    if (s.kind == KIND_RAMP) {
      // On the target as the curve evaluates itself, and at its end rate
      // (at rest where it gives none): within what the report calls
      // continuous of its peak.
      REQUIRE(design_value_at(p.c, p.b, p.a, ms_seconds(p.k1 - p.k0)) == s.to);
      double peak = 0;
      for (size_t k = segment_first; k <= i; k++)
        peak = std::fmax(peak, std::fabs(r.pieces[k].b));
      const double end_rate = std::isnan(s.end_rate) ? 0.0 : s.end_rate;
      REQUIRE(std::fabs(design_rate_at(p.b, p.a, ms_seconds(p.k1 - p.k0)) - end_rate) <=
              1e-9 * std::fmax(peak, std::fabs(end_rate)));
    }
  }
  // A ramp to where the curve stands writes nothing, and stands on it.
  for (size_t k = 0; k < r.segments.size(); k++)
    if (d.segments[k].kind == KIND_RAMP)
      REQUIRE(r.segments[k].v1 == d.segments[k].to);
  // The file reads back through travok's own reader to its end, as the
  // same doubles, record for record, each of a whole number of ms.
  std::string file = design_polyfile(r);
  FILE *fp = fmemopen(file.data(), file.size(), "r");
  REQUIRE(fp != nullptr);
  static polyfile_t pf;
  std::vector<poly_record_t> read;
  polyfile_sink_t sink{&read, nullptr, [](void *context, const poly_record_t &rec) {
                         static_cast<std::vector<poly_record_t> *>(context)->push_back(rec);
                         return true;
                       }};
  REQUIRE(polyfile_read(&pf, fp, "design", default_settings(), sink) == POLYFILE_END);
  fclose(fp);
  REQUIRE(read.size() == r.records.size());
  for (size_t i = 0; i < read.size(); i++) {
    const design_record_t &rec = r.records[i];
    const poly_record_t &v = read[i];
    REQUIRE(v.tmin == rec.t_min && v.tmax == rec.t_max && v.C == rec.c && v.B == rec.b &&
            v.A == rec.a);
    REQUIRE(std::round((v.tmax - v.tmin) * 1000.0) ==
            static_cast<double>(r.pieces[i].k1 - r.pieces[i].k0));
  }
  check_conversion(d, r, file);
  check_for_converter(d, size);
  (void)design_report(d, r);
  (void)design_csv(d, r);
  (void)design_gnuplot_script(d, r, travok::PLOT_PNG);
  return 0;
}
