// Fuzz harness: any bytes as a ramp description. Reading must never crash,
// leak or hang; a refusal is a normal outcome and must say where. A
// description that reads is designed when its size keeps a run short, and
// a design must be what the file promises: pieces on the grid, one after
// the other, each starting where the last ended, every record reading back
// through travok's reader as the same doubles.
#include "travok_design.h"

#include "polyfile.h"
#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    switch (s.kind) {
    case KIND_RAMP: {
      double a = !std::isnan(s.acceleration) ? s.acceleration : d.acceleration;
      double r = !std::isnan(s.rate) ? s.rate : d.rate;
      double t = 2 * std::sqrt(span / a) + (std::isnan(r) ? 0 : span / r);
      if (d.load.present) {
        double reach = d.load.resistance * std::fmax(std::fabs(d.lower), std::fabs(d.upper));
        if (!(reach <= d.load.voltage / 2))
          return false;
        t += span * d.load.inductance / (d.load.voltage / 2);
      }
      seconds += t;
      break;
    }
    case KIND_TABLE:
      seconds += s.points.back().t;
      break;
    case KIND_SINE:
      seconds += s.period * static_cast<double>(s.cycles);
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
  (void)design_report(d, r);
  (void)design_csv(d, r);
  (void)design_gnuplot_script(d, r, travok::PLOT_PNG);
  return 0;
}
