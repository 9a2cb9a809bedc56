// travok's own sets for a record, and what explains lines that are not;
// see own_sets.h.
#include "own_sets.h"

#include "fmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

double accumulator_unit(accu_sign_e sign, double range) {
  return std::ldexp(range, sign == ACCU_SIGNED ? -63 : -64);
}

double c_step(accu_sign_e sign, double range) {
  return accumulator_unit(sign, range) * 4294967296.0;
}

accu_ret_e own_sets_of(accu_data_t *accu, const file_limits_t &limits,
                       const conversion_settings_t &settings, const poly_record_t &rec, int flags,
                       own_sets_t *out) {
  out->refused = false;
  out->why = accu_refusal_t{};
  out->count = 0;
  accu_ret_e rc = accu_init(accu, limits.range, limits.value_max, settings.sign);
  if (rc == ACCU_RET_OK)
    rc = configure_engine(accu, settings);
  if (rc != ACCU_RET_OK)
    return rc;
  accu_poly_t *poly = nullptr;
  int n = 0;
  if (accu_poly(accu, rec.tmin, rec.tmax, rec.A, rec.B, rec.C, &poly, &n) != ACCU_RET_OK) {
    out->refused = true;
    return accu_refusal_of(accu, &out->why);
  }
  for (int i = 0; i < n; i++) {
    own_fragment_t &f = out->at[i];
    accu_curve_t curve;
    accu_check_t r;
    rc = accu_params_of(&poly[i], &f.params);
    if (rc == ACCU_RET_OK)
      rc = accu_curve_of(accu, i, &curve);
    if (rc == ACCU_RET_OK)
      rc = accu_check_fragment(&f.params, &curve, flags, &r);
    if (rc != ACCU_RET_OK)
      return rc;
    int64_t period = accu_step_ns(static_cast<accu_freq_e>(f.params.frequency));
    f.start_ns = curve.start_step * period;
    f.end_ns = f.start_ns + accu_steps_of(static_cast<accu_step_e>(f.params.stepnumber)) * period;
    f.figure = r.max_abs_dev;
  }
  out->count = n;
  return ACCU_RET_OK;
}

double own_figure_over(const own_sets_t &own, int64_t start_ns, int64_t end_ns) {
  double figure = 0;
  for (int i = 0; i < own.count; i++)
    if (own.at[i].start_ns < end_ns && start_ns < own.at[i].end_ns)
      figure = std::fmax(figure, own.at[i].figure);
  return figure;
}

namespace {

// A value as %g writes it, for the reader.
std::string g_text(double v) {
  char text[40];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

// The number of fewest significant digits in [lo, hi]: the number nearest
// the middle at each precision is in the interval if any of that precision
// is.
double shortest_in(double lo, double hi) {
  double mid = lo + (hi - lo) / 2;
  for (int digits = 1; digits <= 17; digits++) {
    char text[40];
    snprintf(text, sizeof text, "%.*g", digits, mid);
    double v = strtod(text, nullptr);
    if (v >= lo && v <= hi)
      return v;
  }
  return mid;
}

} // namespace

// The generator starts at c * 2^32 units of 2 * range / 2^64 (signed) or
// range / 2^64 (unsigned): c * range / 2^31 or / 2^32. travok's c is the
// upper half of the start value, a closest set's within a step or two of
// it, so the range lies between the ones that c - 1 and c + 2 give.
bool range_of_c(int32_t c_bits, double exact, accu_sign_e sign, double *range) {
  double c = sign == ACCU_SIGNED ? static_cast<double>(c_bits)
                                 : static_cast<double>(static_cast<uint32_t>(c_bits));
  // A few hundred steps of c tell the range to better than a percent; the
  // engine's own conversion then decides.
  if (std::fabs(c) < 256 || !(exact * c > 0))
    return false;
  double k = sign == ACCU_SIGNED ? 2147483648.0 : 4294967296.0;
  double r1 = exact * k / (c + 2), r2 = exact * k / (c - 1);
  *range = shortest_in(std::fmin(r1, r2), std::fmax(r1, r2));
  return std::isfinite(*range);
}

namespace {

bool same_set(const accu_params_t &x, const accu_params_t &y) {
  return x.a == y.a && x.shift_a == y.shift_a && x.b == y.b && x.shift_b == y.shift_b &&
         x.c == y.c && x.stepnumber == y.stepnumber && x.frequency == y.frequency;
}

struct alternative_t {
  conversion_settings_t settings;
  std::string text; // "with -r 100", "without -z", ...
};

const char *sign_name(accu_sign_e sign) {
  return sign == ACCU_SIGNED ? "SIGNED" : "UNSIGNED";
}

bool range_of_sample(const explain_input_t &in, accu_sign_e sign, double *range,
                     std::string *text) {
  if (!in.has_sample || !range_of_c(in.sample_c, in.sample_exact, sign, range))
    return false;
  *text = travok::shortest_text(*range);
  return true;
}

std::vector<alternative_t> alternatives(const explain_input_t &in) {
  const conversion_settings_t &given = in.settings;
  accu_sign_e other = given.sign == ACCU_SIGNED ? ACCU_UNSIGNED : ACCU_SIGNED;
  std::vector<alternative_t> list;
  auto add = [&](conversion_settings_t s, std::string text) {
    list.push_back({s, std::move(text)});
  };
  // The given settings themselves: a refusal for a value beyond -m may
  // have a larger -m for its explanation (see explain_lines()).
  add(given, "with");
  conversion_settings_t s = given;
  set_signedness(&s, other);
  add(s, std::string("with -t ") + sign_name(other));
  for (accu_sign_e sign : {given.sign, other}) {
    std::string prefix = sign == given.sign ? "with" : std::string("with -t ") + sign_name(sign);
    double range = 0;
    std::string digits;
    s = given;
    set_signedness(&s, sign);
    // The file's own range first, where -r was given: the likelier slip.
    if (given.range >= 0) {
      set_range(&s, -1);
      std::string own = g_text(derive_limits(in.limits.minv, in.limits.maxv, s).range);
      add(s, (sign == given.sign ? "without" : prefix + " and without") + std::string(" -r") +
                 " (the file's own range, " + own + ")");
    }
    if (range_of_sample(in, sign, &range, &digits) && range != in.limits.range) {
      set_range(&s, range);
      add(s, prefix + " -r " + digits);
    }
  }
  s = given;
  set_rounding(&s, given.rounding == ACCU_PREC_ZERO ? ACCU_PREC_ROUND : ACCU_PREC_ZERO);
  add(s, given.rounding == ACCU_PREC_ZERO ? "without -z" : "with -z");
  correction_e correction = correction_of(given.correction, given.choice);
  if (correction != CORRECTION_MINIMAX) {
    s = given;
    set_correction(&s, correction == CORRECTION_NONE ? CORRECTION_END : CORRECTION_NONE);
    add(s, correction == CORRECTION_NONE ? "without -n" : "with -n");
  }
  for (long ms : {32, 16, 8, 4, 2, 1}) {
    s = given;
    set_longest_ms(&s, ms);
    if (s.longest != given.longest)
      add(s, "with -i " + std::to_string(ms));
  }
  if (correction != CORRECTION_NONE) {
    s = given;
    set_correction(&s, correction == CORRECTION_MINIMAX ? CORRECTION_END : CORRECTION_MINIMAX);
    add(s, correction == CORRECTION_MINIMAX ? "without --minimax" : "with --minimax");
  }
  return list;
}

// How the lines compare with travok's own sets under `s`: as they are, or
// within a step of c at every line, or neither; or a record is refused for a
// value beyond -m.
enum match_e { MATCH_NONE, MATCH_WITHIN, MATCH_EXACT, MATCH_BEYOND_MAX };

match_e match(accu_data_t *accu, const explain_input_t &in, const conversion_settings_t &s,
              const file_limits_t &limits, own_sets_t *own) {
  bool exact = true;
  double slack = c_step(s.sign, limits.range);
  for (int k = 0; k < in.record_count; k++) {
    const poly_record_t &rec = in.records[k];
    if (own_sets_of(accu, limits, s, rec, in.flags, own) != ACCU_RET_OK)
      return MATCH_NONE;
    if (own->refused)
      return own->why.reason == ACCU_REFUSAL_BEYOND_MAX ? MATCH_BEYOND_MAX : MATCH_NONE;
    int first = in.first_line[k], count = in.first_line[k + 1] - first;
    bool whole = in.complete || k + 1 < in.record_count;
    exact = exact && own->count >= count && (!whole || own->count == count);
    for (int i = 0; exact && i < count; i++)
      exact = same_set(in.lines[first + i].params, own->at[i].params);
    if (exact)
      continue;
    for (int i = 0; i < count; i++) {
      const line_set_t &l = in.lines[first + i];
      accu_curve_t curve{s.sign, limits.range, limits.value_max, rec.A, rec.B, rec.C, l.start_step};
      accu_check_t r;
      if (accu_check_fragment(&l.params, &curve, in.flags, &r) != ACCU_RET_OK || r.wraps)
        return MATCH_NONE;
      int64_t period = accu_step_ns(static_cast<accu_freq_e>(l.params.frequency));
      int64_t start = l.start_step * period;
      int64_t end = start + accu_steps_of(static_cast<accu_step_e>(l.params.stepnumber)) * period;
      if (!(r.max_abs_dev <= own_figure_over(*own, start, end) + slack))
        return MATCH_NONE;
    }
  }
  return exact ? MATCH_EXACT : MATCH_WITHIN;
}

} // namespace

std::string explain_lines(accu_data_t *accu, const explain_input_t &in) {
  auto own = std::make_unique<own_sets_t>();
  std::string exact, within;
  for (alternative_t &alt : alternatives(in)) {
    file_limits_t limits = derive_limits(in.limits.minv, in.limits.maxv, alt.settings);
    if (limits.check != ACCU_RET_OK)
      continue;
    match_e m = match(accu, in, alt.settings, limits, own.get());
    // Refused for a value beyond -m: the file's own largest value, where
    // -m was given, or else the largest the engine takes with the range.
    const std::string base = alt.text;
    for (bool own_max : {true, false}) {
      if (m != MATCH_BEYOND_MAX || (own_max && alt.settings.value_max < 0))
        continue;
      conversion_settings_t s = alt.settings;
      set_value_max(&s, own_max ? -1.0 : limits.range);
      file_limits_t l = derive_limits(in.limits.minv, in.limits.maxv, s);
      if (l.check != ACCU_RET_OK)
        continue;
      m = match(accu, in, s, l, own.get());
      if (m == MATCH_BEYOND_MAX)
        continue;
      std::string text = own_max
                             ? "out -m (the file's own largest value, " + g_text(l.value_max) + ")"
                             : " -m " + travok::shortest_text(l.value_max);
      alt.text = base == "with"                     ? "with" + text
                 : base.compare(0, 5, "with ") == 0 ? base + (own_max ? " and with" : "") + text
                                                    : base + ", with" + text;
    }
    if (alt.text == "with")
      continue;
    // Bits alike can have two readings: a signed interface of half the
    // range plays what an unsigned one plays, where c stays below 2^31.
    if (m == MATCH_EXACT)
      exact += (exact.empty() ? "travok writes exactly these lines " : ", or ") + alt.text;
    if (m == MATCH_WITHIN && within.empty())
      within = "they are within a step of c of what travok writes " + alt.text;
  }
  if (!exact.empty())
    return exact;
  if (!within.empty())
    return within;
  return "no other signedness, range, rounding, correction, fragment length or choice of set "
         "makes travok write them: from another file, or swapped or changed";
}
