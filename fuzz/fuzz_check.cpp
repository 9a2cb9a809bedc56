// Fuzz harness: any bytes as record lines, checked against a fixed
// polynomial file as travok-check --records does. Every fragment that is
// checked by the closed form is walked step by step as well: the figures
// must agree (to the last bits of long double where steps tie).
//
// Without a tolerance every line is held against travok's own sets: a
// fragment is worse exactly when its largest deviation over every step is
// beyond the largest of the own sets that overlap it plus a step of c
// (every line of a record travok refuses is), decided here from the figures
// where they lie far from the bound and by a walk over every step in
// rationals where they do not; and the first is named (with what explains
// the lines) exactly when one is. With a tolerance none is.
//
// Input: one settings byte (bit 0: unsigned interface, bit 1: microsecond
// units, bit 2: a tolerance, bit 3: -z, bit 4: -n, bits 5 to 7: the longest
// fragment, 32 ms down to 1 ms, or 6 and 7 the closest sets at 32 and
// 4 ms), then the record lines.
#include "exact_walk.h"
#include "own_sets.h"
#include "ramp_check.h"
#include "require.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Curved, linear and flat records, one whose accumulator wraps and one
// whose curve leaves the span between its ends, for both signednesses; and a
// flat one (2^20 + 1/4) steps of c up on the signed interface, where lines a
// step of c from travok's own set lie exactly on the bound and the figures'
// rounding can fall either way.
const char polynomials[] = "Lower bound : -10\n"
                           "Upper bound : 10\n"
                           "ramps\n"
                           "[0,0.048,2,0.5,1000] parabola\n"
                           "[0,0.003,0.5,100,0] linear\n"
                           "[0,0.002,3,0,0] flat\n"
                           "[0,0.032,0,1375,-42968.75] wraps\n"
                           "[0,0.032,0,875,-25390.625] excursion\n"
                           "[0,0.016,0.02,-12.5,781.25] dip\n"
                           "[0,0.032,0.0049316418007947505,0,0] far\n";

// Two figures agree: equal, or within the rounding of long double
// evaluations of values of the range's size.
bool near(double x, double y, double range) {
  return x == y || std::fabs(x - y) <= 1e-15 * range + 1e-12 * std::fabs(x);
}

double deviation_at(const fragment_report_t &f, int step) {
  double d = 0;
  REQUIRE(accu_replay(&f.params, &f.curve, step, 1, nullptr, nullptr, nullptr, &d) == ACCU_RET_OK);
  return d;
}

bool with_tolerance = false;
bool named = false;

// travok's own sets for each record of the file, by the record's line, under
// the input's settings.
constexpr int records = 7;
own_sets_t own_of[records];
int own_line[records];
int own_count = 0;

// The file read as the check reads it: its limits, then its records, each
// given its own sets.
struct own_reading_t {
  const conversion_settings_t &settings;
  file_limits_t limits;
};

void make_own_sets(const conversion_settings_t &settings) {
  std::vector<char> poly(polynomials, polynomials + sizeof polynomials - 1);
  FILE *fp = fmemopen(poly.data(), poly.size(), "r");
  if (fp == nullptr)
    std::abort();
  static polyfile_t pf;
  own_reading_t reading{settings, {}};
  own_count = 0;
  polyfile_sink_t sink{&reading,
                       [](void *context, const file_limits_t &limits) {
                         static_cast<own_reading_t *>(context)->limits = limits;
                         return limits.check == ACCU_RET_OK;
                       },
                       [](void *context, const poly_record_t &rec) {
                         static accu_data_t accu;
                         auto *r = static_cast<own_reading_t *>(context);
                         if (own_count == records)
                           return false;
                         std::memset(&accu, 0, sizeof accu);
                         REQUIRE(own_sets_of(&accu, r->limits, r->settings, rec, 0,
                                             &own_of[own_count]) == ACCU_RET_OK);
                         own_line[own_count++] = rec.line;
                         return true;
                       }};
  polyfile_read(&pf, fp, "ramps.txt", settings, sink);
  std::fclose(fp);
}

// Whether a line is beyond travok's own sets for its time by more than a
// step of c. Far from the bound (2^-40 of the figures, the curve's terms and
// the span, some thousand times the figures' rounding) the figures decide;
// near it the largest deviations walked over every step in rationals.
bool beyond_own(const fragment_report_t &f) {
  const own_sets_t *own = nullptr;
  for (int i = 0; i < own_count; i++)
    if (own_line[i] == f.line)
      own = &own_of[i];
  REQUIRE(own != nullptr);
  if (own->refused)
    return true;
  const accu_curve_t &c = f.curve;
  int64_t period = accu_step_ns(static_cast<accu_freq_e>(f.params.frequency));
  int64_t start = c.start_step * period, end = start + f.figures.steps * period;
  double own_figure = 0;
  for (int i = 0; i < own->count; i++)
    if (own->at[i].start_ns < end && start < own->at[i].end_ns)
      own_figure = std::fmax(own_figure, own->at[i].figure);
  double step = std::ldexp(c.range, c.sign_type == ACCU_SIGNED ? -31 : -32);
  double t = static_cast<double>(end) / 1e9;
  double terms = (std::fabs(c.A) * t + std::fabs(c.B)) * t + std::fabs(c.C);
  double span = c.sign_type == ACCU_SIGNED ? 2 * c.range : c.range;
  double line_figure = f.figures.max_abs_dev;
  double margin = line_figure - own_figure - step;
  if (std::fabs(margin) > 0x1p-40 * (line_figure + own_figure + step + terms + span))
    return margin > 0;
  mpq_class own_exact = 0;
  for (int i = 0; i < own->count; i++) {
    const own_fragment_t &o = own->at[i];
    if (!(o.start_ns < end && start < o.end_ns))
      continue;
    accu_curve_t oc = c;
    oc.start_step = o.start_ns / accu_step_ns(static_cast<accu_freq_e>(o.params.frequency));
    mpq_class x = walked_figure(o.params, oc);
    if (x > own_exact)
      own_exact = x;
  }
  return walked_figure(f.params, c) > own_exact + exact_c_step(c.sign_type, c.range);
}

void worse_named(void *, const char *text) {
  if (std::strstr(text, "not as travok writes") != nullptr)
    named = true;
}

void agree(void *, const fragment_report_t &f) {
  if (with_tolerance)
    REQUIRE(!f.worse && std::isnan(f.bound));
  else
    REQUIRE(f.worse == beyond_own(f));
  accu_check_t w;
  REQUIRE(accu_check_fragment(&f.params, &f.curve, ACCU_CHECK_EXHAUSTIVE, &w) == ACCU_RET_OK);
  const accu_check_t &c = f.figures;
  double range = f.curve.range;
  REQUIRE(c.steps == w.steps);
  REQUIRE(c.wraps == w.wraps && c.wrap_step == w.wrap_step);
  REQUIRE(c.start_generated == w.start_generated && c.end_generated == w.end_generated);
  REQUIRE(c.end_dev == w.end_dev);
  REQUIRE(c.min_generated == w.min_generated && c.max_generated == w.max_generated);
  REQUIRE(near(c.max_abs_dev, w.max_abs_dev, range));
  REQUIRE(near(c.min_dev, w.min_dev, range) && near(c.max_dev, w.max_dev, range));
  REQUIRE(near(c.min_exact, w.min_exact, range) && near(c.max_exact, w.max_exact, range));
  // A step named by one is as far off for the other.
  REQUIRE(c.max_step == w.max_step ||
          near(std::fabs(deviation_at(f, c.max_step)), w.max_abs_dev, range));
  REQUIRE(c.excursion == w.excursion || near(c.max_exact, f.curve.value_max, range) ||
          near(c.min_exact, f.curve.sign_type == ACCU_SIGNED ? -f.curve.value_max : 0, range));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  conversion_settings_t settings = default_settings();
  set_signedness(&settings, (data[0] & 1) != 0 ? ACCU_UNSIGNED : ACCU_SIGNED);
  set_si(&settings, (data[0] & 2) != 0);
  with_tolerance = (data[0] & 4) != 0;
  if ((data[0] & 8) != 0)
    set_rounding(&settings, ACCU_PREC_ZERO);
  int longest = data[0] >> 5;
  set_correction(&settings, longest >= 6          ? CORRECTION_MINIMAX
                            : (data[0] & 16) != 0 ? CORRECTION_NONE
                                                  : CORRECTION_END);
  set_longest_ms(&settings, longest == 7 ? 4 : longest == 6 ? 32 : 32 >> longest);
  // The engine makes travok's own sets silently.
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  named = false;
  if (!with_tolerance)
    make_own_sets(settings);

  std::vector<char> poly(polynomials, polynomials + sizeof polynomials - 1);
  // A copy of exactly the input's length, so that a read past it is caught.
  std::vector<char> lines(data + 1, data + size);
  static char empty[1];
  FILE *pf = fmemopen(poly.data(), poly.size(), "r");
  FILE *lf = fmemopen(lines.empty() ? empty : lines.data(), lines.size(), "r");
  if (pf == nullptr || lf == nullptr)
    std::abort();
  static checker_t checker;
  checker_init(&checker, {nullptr, agree, nullptr, worse_named}, with_tolerance ? 1e-6 : -1, 0);
  int rc = check_record_lines(pf, "ramps.txt", lf, "lines", settings, &checker);
  checker_finish(&checker);
  REQUIRE(rc == 0 || rc == 1);
  REQUIRE(!checker.failed || rc == 1);
  REQUIRE(checker.held == !with_tolerance);
  REQUIRE(named == (checker.worse > 0));
  std::fclose(pf);
  std::fclose(lf);
  return 0;
}
