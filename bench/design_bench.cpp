// travok-design's library: a description read, designed, proven and
// written as the polynomial file, per iteration. The magnet cycle of
// examples/ (1,240 s, 29 segments, ramps within a load's voltage) and the
// README's example (a ramp slowed by the load, a table, a sine, an s-curve
// and an exponential laid in quadratics within 1e-5 at every 1 us step),
// and the ramp down of a converter that cannot reverse its voltage (its
// exponential phase, within 1e-3).
#include "settings.h"
#include "travok_design.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string example(const char *name) {
  std::string path = std::string(TRAVOK_SOURCE_DIR) + "/examples/" + name;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  std::string text;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0)
    text.append(block, n);
  fclose(f);
  return text;
}

// `for_converter`: made for travok's default conversion, as
// `travok-design --convert` makes it (converted and played at every step).
void design_text(benchmark::State &state, const char *name, bool for_converter = false) {
  const std::string text = example(name);
  size_t records = 0;
  for (auto _ : state) {
    design_description_t d;
    design_error_t e = design_parse(text, name, &d);
    if (for_converter) {
      d.has_conversion = true;
      d.conversion = default_settings();
      d.longest_fragment_ms = ms_of_step_tag(d.conversion.longest);
    }
    design_result_t r = design_run(d);
    std::string file = design_polyfile(r);
    if (!e.ok() || !r.ok()) {
      state.SkipWithError("refused");
      break;
    }
    records = r.records.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["records"] = static_cast<double>(records);
}

void BM_DesignMagnetRamp(benchmark::State &state) {
  design_text(state, "magnet_ramp.toml");
}
BENCHMARK(BM_DesignMagnetRamp)->Unit(benchmark::kMillisecond);

void BM_DesignReadmeExample(benchmark::State &state) {
  design_text(state, "ramp_design.toml");
}
BENCHMARK(BM_DesignReadmeExample)->Unit(benchmark::kMillisecond);

void BM_DesignReadmeExampleForConverter(benchmark::State &state) {
  design_text(state, "ramp_design.toml", true);
}
BENCHMARK(BM_DesignReadmeExampleForConverter)->Unit(benchmark::kMillisecond);

void BM_DesignOneQuadrantRampDown(benchmark::State &state) {
  design_text(state, "one_quadrant.toml");
}
BENCHMARK(BM_DesignOneQuadrantRampDown)->Unit(benchmark::kMillisecond);

} // namespace
