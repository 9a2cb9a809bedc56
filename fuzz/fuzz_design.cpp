// Fuzz harness: any bytes as a ramp description. Reading must never crash,
// leak or hang; a refusal is a normal outcome and must say where. A
// description that reads is designed when its size keeps a run short, and
// a design must be what the file promises: pieces on the grid, one after
// the other, each starting where the last ended, every record reading back
// as the same doubles.
#include "travok_design.h"

#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    // the load's time constants.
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
  design_result_t r = design_run(d);
  if (!r.ok()) {
    REQUIRE(!r.error.message.empty());
    REQUIRE(r.records.empty());
    return 0;
  }
  REQUIRE(r.records.size() == r.pieces.size());
  for (size_t i = 0; i < r.pieces.size(); i++) {
    const design_piece_t &p = r.pieces[i];
    REQUIRE(p.k1 > p.k0);
    REQUIRE(p.k1 - p.k0 <= 2047 * 32);
    if (design_kind_is_approximated(d.segments[static_cast<size_t>(p.segment)].kind))
      REQUIRE(p.k1 - p.k0 <= 32);
    if (i > 0) {
      const design_piece_t &q = r.pieces[i - 1];
      REQUIRE(q.k1 == p.k0);
      REQUIRE(design_value_at(q.c, q.b, q.a, static_cast<double>(q.k1 - q.k0) / 1000.0) == p.c);
    }
    REQUIRE(p.c >= d.lower && p.c <= d.upper);
  }
  // The file reads back as the same doubles, record for record.
  std::string file = design_polyfile(r);
  size_t at = 0;
  for (int skip = 0; skip < 3; skip++)
    at = file.find('\n', at) + 1;
  for (const design_record_t &rec : r.records) {
    double v[5];
    REQUIRE(sscanf(file.c_str() + at, "[%lf,%lf,%lf,%lf,%lf]", &v[0], &v[1], &v[2], &v[3], &v[4]) ==
            5);
    REQUIRE(v[0] == rec.t_min && v[1] == rec.t_max && v[2] == rec.c && v[3] == rec.b &&
            v[4] == rec.a);
    REQUIRE(std::round((v[1] - v[0]) * 1000.0) ==
            static_cast<double>(r.pieces[static_cast<size_t>(&rec - r.records.data())].k1 -
                                r.pieces[static_cast<size_t>(&rec - r.records.data())].k0));
    at = file.find('\n', at) + 1;
  }
  (void)design_report(d, r);
  (void)design_csv(d, r);
  (void)design_gnuplot_script(d, r, true);
  return 0;
}
