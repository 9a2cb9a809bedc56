// Record lines checked against a polynomial file, each held against
// travok's own sets for its record; see ramp_check.h.
#include "ramp_check.h"

#include "line_verdict.h"
#include "own_sets.h"
#include "record_lines.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct lines_t {
  FILE *fp;
  const char *name;
  int line;
  std::string text;

  // The next line without its newline (or a carriage return before it).
  bool next() {
    text.clear();
    int ch;
    while ((ch = getc(fp)) != EOF && ch != '\n')
      text.push_back(static_cast<char>(ch));
    if (ch == EOF && text.empty())
      return false;
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    line++;
    return true;
  }
};

// Record lines held against travok's own sets, across the records.
struct holding_t {
  bool on = false; // no tolerance: the own sets decide
  std::unique_ptr<accu_data_t> accu{new accu_data_t{}};
  own_sets_t own; // the record's
  // Every record read and its lines, for what explains lines that are worse:
  // a reading of the bits that fits one record may not fit the next.
  std::vector<poly_record_t> records;
  std::vector<int> first_line;
  std::vector<line_set_t> lines;
  // The first worse fragment: its record (index), fragment, line in the
  // record lines, figures, and the refusal where travok refuses the record.
  bool has_worse = false;
  int worse_record = 0, worse_fragment = 0, worse_line = 0;
  double worse_figure = 0, worse_own = 0;
  bool worse_refused = false;
  accu_refusal_t worse_why{};
  // The line of the largest |c| so far and the exact value at its start.
  bool has_sample = false;
  uint32_t sample_size = 0;
  int32_t sample_c = 0;
  double sample_exact = 0;
};

// A line's own sets and its time, [start_ns, end_ns) from the interval's
// start, for beyond_own_sets().
struct line_bound_t {
  const own_sets_t *own;
  int64_t start_ns, end_ns;
};

// Whether a line lies beyond travok's own sets for its time by more than a
// step of c (by which two sets of one curve may differ where both start
// from the upper half of the same value), decided exactly. Where travok
// refuses the record, every one does.
bool beyond_own_sets(const void *context, const accu_params_t &params, const accu_curve_t &curve,
                     const accu_check_t &figures, double *figure) {
  auto *b = static_cast<const line_bound_t *>(context);
  if (b->own->refused) {
    *figure = -HUGE_VAL;
    return true;
  }
  return line_beyond_own(params, curve, figures, *b->own, b->start_ns, b->end_ns, figure);
}

// Keeps the line of the largest |c| (as the interface reads it) and the
// curve's exact value at its start.
void keep_sample(holding_t *hold, const accu_params_t &p, const accu_curve_t &curve) {
  uint32_t size = curve.sign_type == ACCU_SIGNED
                      ? static_cast<uint32_t>(p.c < 0 ? -static_cast<int64_t>(p.c) : p.c)
                      : static_cast<uint32_t>(p.c);
  double exact = 0;
  if (size > hold->sample_size &&
      accu_replay(&p, &curve, 0, 1, nullptr, &exact, nullptr, nullptr) == ACCU_RET_OK) {
    hold->has_sample = true;
    hold->sample_size = size;
    hold->sample_c = p.c;
    hold->sample_exact = exact;
  }
}

// Keeps a checked line, and the first one that is worse.
void hold_line(holding_t *hold, const fragment_report_t &f, int line, int64_t start_ns,
               int64_t end_ns) {
  hold->lines.push_back({f.params, f.curve.start_step});
  keep_sample(hold, f.params, f.curve);
  if (!f.worse || hold->has_worse)
    return;
  hold->has_worse = true;
  hold->worse_record = static_cast<int>(hold->records.size()) - 1;
  hold->worse_fragment = f.fragment;
  hold->worse_line = line;
  hold->worse_figure = f.figures.max_abs_dev;
  hold->worse_own = own_figure_over(hold->own, start_ns, end_ns);
  hold->worse_refused = hold->own.refused;
  hold->worse_why = hold->own.why;
}

// Names the first worse fragment, with what explains the lines read, once
// the check is over: a reading of the lines must hold for all of them.
void name_worse(checker_t *c, holding_t *hold, const char *lines_name,
                const conversion_settings_t &settings, const file_limits_t &limits, bool complete) {
  if (!hold->has_worse)
    return;
  hold->first_line.push_back(static_cast<int>(hold->lines.size()));
  explain_input_t in{hold->records.data(),
                     static_cast<int>(hold->records.size()),
                     hold->first_line.data(),
                     hold->lines.data(),
                     complete,
                     limits,
                     settings,
                     c->flags,
                     hold->has_sample,
                     hold->sample_c,
                     hold->sample_exact};
  std::string why = explain_lines(hold->accu.get(), in);
  int line = hold->records[static_cast<size_t>(hold->worse_record)].line;
  if (hold->worse_refused) {
    const accu_refusal_t &r = hold->worse_why;
    checker_problem(c,
                    "line %d: travok refuses the record with these options (%s; %s), so its record "
                    "lines (%s, line %d on) are not as travok writes them; %s",
                    line, accu_strerror(r.code), accu_refusal_text(r.reason), lines_name,
                    hold->worse_line, why.c_str());
    return;
  }
  checker_problem(
      c,
      "line %d, fragment %d (%s, line %d) deviates by up to %g, travok's own set with these "
      "options by %g (a step of c more, %g, is let pass): not as travok writes it; %s",
      line, hold->worse_fragment, lines_name, hold->worse_line, hold->worse_figure, hold->worse_own,
      c_step(settings.sign, limits.range), why.c_str());
}

// Record lines until their steps fill the record's length; false when the
// lines do not fit.
bool check_record(checker_t *c, const poly_record_t &rec, const char *file, lines_t *lines,
                  const conversion_settings_t &settings, const file_limits_t &limits,
                  holding_t *hold) {
  int msec = 0;
  accu_ret_e rc = accu_interval_msec(rec.tmin, rec.tmax, &msec);
  if (rc != ACCU_RET_OK) {
    checker_refusal(c, rec.line, accu_refusal_t{ACCU_REFUSAL_INTERVAL, rc, -1, 0.0, 0.0});
    return false;
  }
  if (hold->on) {
    rc = own_sets_of(hold->accu.get(), limits, settings, rec, c->flags, &hold->own);
    if (rc != ACCU_RET_OK) {
      checker_problem(c, "line %d cannot be held against travok's own sets: %s", rec.line,
                      accu_strerror(rc));
      c->failed = true;
      return false;
    }
    hold->records.push_back(rec);
    hold->first_line.push_back(static_cast<int>(hold->lines.size()));
  }
  int64_t need = int64_t{msec} * 1000000, have = 0;
  checker_record(c, rec.line, rec.tmin, rec.tmax);
  bool ok = true;
  while (ok && have < need) {
    if (!lines->next()) {
      checker_problem(c, "%s ends before the record in line %d of %s is complete", lines->name,
                      rec.line, file);
      ok = false;
      break;
    }
    accu_params_t p;
    if (const char *why = parse_record_line(lines->text.data(), lines->text.size(), &p)) {
      checker_problem(c, "%s, line %d: not a record line: %s", lines->name, lines->line, why);
      ok = false;
      break;
    }
    int64_t period = accu_step_ns(static_cast<accu_freq_e>(p.frequency));
    int64_t length = accu_steps_of(static_cast<accu_step_e>(p.stepnumber)) * period;
    // The generator counts a line's steps from the interval's start in the
    // line's own period: a line after lines of another frequency tag can
    // begin between two of its steps, where it has no curve to play.
    if (have % period != 0) {
      checker_problem(
          c,
          "%s, line %d: it starts %lld ns into the record in line %d of %s, between two "
          "steps of its own period of %lld ns",
          lines->name, lines->line, static_cast<long long>(have), rec.line, file,
          static_cast<long long>(period));
      ok = false;
      break;
    }
    if (have + length > need) {
      checker_problem(c, "%s, line %d: its steps run beyond the record in line %d of %s",
                      lines->name, lines->line, rec.line, file);
      ok = false;
      break;
    }
    // The record's polynomial on the file's interface, from the step where
    // the line starts.
    accu_curve_t curve{settings.sign, limits.range, limits.value_max, rec.A,
                       rec.B,         rec.C,        have / period};
    line_bound_t own{&hold->own, have, have + length};
    fragment_bound_t bound{beyond_own_sets, &own};
    rc = checker_fragment(c, p, curve, hold->on ? &bound : nullptr);
    if (rc != ACCU_RET_OK) {
      checker_problem(c, "%s, line %d cannot be checked: %s", lines->name, lines->line,
                      accu_strerror(rc));
      ok = false;
      break;
    }
    if (hold->on)
      hold_line(hold, c->current.back(), lines->line, have, have + length);
    have += length;
  }
  checker_end_record(c);
  return ok;
}

} // namespace

int check_record_lines(FILE *fp, const char *file, FILE *lines_fp, const char *lines_name,
                       const conversion_settings_t &settings, checker_t *checker) {
  lines_t lines{lines_fp, lines_name, 0, {}};
  auto pf = std::make_unique<polyfile_t>();
  polyfile_init(pf.get(), fp, file, settings.si);
  // The limits as the conversion sets the engine up with them.
  file_limits_t limits;
  polyfile_status_e st = polyfile_header(pf.get(), settings, &limits);
  if (st == POLYFILE_OK) {
    checker_interface(checker, limits, settings.sign);
    st = polyfile_skip_word(pf.get());
  }
  if (st != POLYFILE_OK) {
    std::string text = polyfile_problem(pf.get(), st, errno);
    text.pop_back();
    checker_problem(checker, "%s", text.c_str());
    return 1;
  }
  if (limits.check != ACCU_RET_OK) {
    checker_problem(checker, "accu_init()=%d,%s", static_cast<int>(limits.check),
                    accu_strerror(limits.check));
    return 1;
  }
  auto hold = std::make_unique<holding_t>();
  hold->on = checker->tolerance < 0;
  checker->held = hold->on;
  poly_record_t rec;
  while ((st = polyfile_next(pf.get(), &rec)) == POLYFILE_OK)
    if (!check_record(checker, rec, file, &lines, settings, limits, hold.get())) {
      name_worse(checker, hold.get(), lines_name, settings, limits, false);
      return 1;
    }
  name_worse(checker, hold.get(), lines_name, settings, limits, true);
  if (st != POLYFILE_END) {
    // As travok: text that is not a record ends the file, and a record that
    // lost its word is named.
    checker_problem(checker, "invalid input in line %d or end of input", pf->line);
    std::string why = polyfile_problem(pf.get(), st, errno);
    if (!why.empty()) {
      why.pop_back();
      checker_problem(checker, "%s", why.c_str());
    }
    return 1;
  }
  if (lines.next()) {
    checker_problem(checker, "%s, line %d: more record lines than the records of %s take",
                    lines.name, lines.line, file);
    return 1;
  }
  return 0;
}
