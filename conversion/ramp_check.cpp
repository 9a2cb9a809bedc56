// Checking a ramp fragment by fragment; see ramp_check.h.
#include "ramp_check.h"

#include "convert.h"
#include "own_sets.h"
#include "record_lines.h"
#include "text_printf.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Steps of a frequency tag's period in seconds: whole nanoseconds, the
// quotient rounded once.
double seconds(int64_t steps, int8_t frequency) {
  return static_cast<double>(steps * accu_step_ns(static_cast<accu_freq_e>(frequency))) / 1e9;
}

void say(checker_t *c, const char *text) {
  if (c->sink.problem != nullptr)
    c->sink.problem(c->sink.context, text);
}

// Hands on a record whose every fragment knows its hand-over.
void emit(checker_t *c, fragment_list_t &frags, record_report_t &rec) {
  rec.fragments = frags.count;
  rec.max_abs_dev = 0;
  rec.fragment_at_max = 0;
  rec.t_at_max = 0;
  rec.max_end_dev = 0;
  rec.max_handover = 0;
  rec.source_jump = 0;
  rec.status = CHECK_OK;
  for (int i = 0; i < frags.count; i++) {
    const fragment_report_t &f = frags.at[i];
    const accu_check_t &r = f.figures;
    if (r.max_abs_dev > rec.max_abs_dev || i == 0) {
      rec.max_abs_dev = r.max_abs_dev;
      rec.fragment_at_max = i;
      rec.t_at_max = fragment_time(f, r.max_step);
    }
    double end = std::fabs(r.end_dev);
    rec.max_end_dev = end > rec.max_end_dev ? end : rec.max_end_dev;
    double jump = std::fabs(f.handover);
    if (f.has_handover && jump > rec.max_handover)
      rec.max_handover = jump;
    // Within a record the curve's jump is 0: the last fragment's is the
    // record's.
    if (f.has_handover && i == frags.count - 1)
      rec.source_jump = f.source_jump;
    rec.status = f.status > rec.status ? f.status : rec.status;
    c->worse += f.worse ? 1 : 0;
    if (c->sink.fragment != nullptr)
      c->sink.fragment(c->sink.context, f);
  }
  if (c->sink.record != nullptr)
    c->sink.record(c->sink.context, rec);

  c->records++;
  c->fragments += rec.fragments;
  if (rec.max_abs_dev > c->max_abs_dev || c->records == 1) {
    c->max_abs_dev = rec.max_abs_dev;
    c->line_at_max = rec.line;
    c->fragment_at_max = rec.fragment_at_max;
    c->t_at_max = rec.t_at_max;
    c->t_min_at_max = rec.t_min;
  }
  c->max_handover = rec.max_handover > c->max_handover ? rec.max_handover : c->max_handover;
  c->max_source_jump = std::fmax(c->max_source_jump, std::fabs(rec.source_jump));
  c->status = rec.status > c->status ? rec.status : c->status;
  frags.count = 0;
}

void emit_pending(checker_t *c) {
  if (c->has_pending) {
    emit(c, c->pending, c->pending_record);
    c->has_pending = false;
  }
}

} // namespace

double fragment_time(const fragment_report_t &f, int step) {
  return f.t0 + seconds(step, f.params.frequency);
}

const char *check_status_name(check_status_e status) {
  switch (status) {
  case CHECK_TIMELINE:
    return "timeline";
  case CHECK_WORSE:
    return "worse";
  case CHECK_TOLERANCE:
    return "tolerance";
  case CHECK_EXCURSION:
    return "excursion";
  case CHECK_WRAP:
    return "wrap";
  default:
    return "ok";
  }
}

void checker_init(checker_t *c, const checker_sink_t &sink, double tolerance, int flags) {
  *c = checker_t{};
  c->sink = sink;
  c->tolerance = tolerance;
  c->flags = flags;
}

void checker_interface(checker_t *c, const file_limits_t &limits, accu_sign_e sign) {
  c->has_interface = true;
  c->sign = sign;
  c->range = limits.range;
  c->value_max = limits.value_max;
}

void checker_record(checker_t *c, int line, double t_min, double t_max) {
  c->current.count = 0;
  c->current_record = record_report_t{};
  c->current_record.line = line;
  c->current_record.t_min = t_min;
  c->current_record.t_max = t_max;

  timeline_report_t &t = c->current_record.timeline;
  if (!c->timeline_started) {
    c->timeline_started = true;
    c->first_t_min = t_min;
  } else if (t_min != c->last_t_max) {
    t.gap = true;
    t.gap_size = t_min - c->last_t_max;
    (t.gap_size > 0 ? c->gaps : c->overlaps)++;
  }
  t.played_t_min = c->first_t_min + static_cast<double>(c->played_ms) / 1000.0;
  if (accu_interval_msec(t_min, t_max, &t.msec) != ACCU_RET_OK)
    t.msec = 0;
  double tolerance = std::ldexp(1000.0 * (std::fabs(t_min) + std::fabs(t_max)), -50);
  if (t.msec > 0 && std::fabs((t_max - t_min) * 1000.0 - t.msec) > tolerance) {
    t.not_whole = true;
    t.length_off = t.msec / 1000.0 - (t_max - t_min);
    c->drift += t.length_off;
    c->lengths_not_whole++;
  }
  t.drift = c->drift;
  c->played_ms += t.msec;
  c->last_t_max = t_max;
}

accu_ret_e checker_fragment(checker_t *c, const accu_params_t &params, const accu_curve_t &curve,
                            double bound) {
  // The fragment before this one, if any, waits for this one's start.
  fragment_report_t *previous = !c->current.empty() ? &c->current.back()
                                : c->has_pending    ? &c->pending.back()
                                                    : nullptr;
  accu_check_t r;
  accu_ret_e rc = accu_check_fragment(&params, &curve, c->flags, &r);
  // Within a record both fragments play the same curve at the same time:
  // its jump is 0 and the hand-over the generator's. Where a record
  // begins, the curve jumps as far as the file's records do not meet; the
  // hand-over, generator's jump less the curve's, is then the deviation
  // at the end less the deviation at the start.
  double jump = 0, handover = 0;
  if (rc == ACCU_RET_OK && previous != nullptr) {
    handover = r.start_generated - previous->figures.end_generated;
    if (c->current.empty()) {
      double end_exact = 0, start_exact = 0, start_dev = 0;
      rc = accu_replay(&previous->params, &previous->curve, previous->figures.steps, 1, nullptr,
                       &end_exact, nullptr, nullptr);
      if (rc == ACCU_RET_OK)
        rc = accu_replay(&params, &curve, 0, 1, nullptr, &start_exact, nullptr, &start_dev);
      jump = start_exact - end_exact;
      handover = previous->figures.end_dev - start_dev;
    }
  }
  if (rc != ACCU_RET_OK) {
    c->failed = true;
    return rc;
  }
  if (previous != nullptr) {
    previous->has_handover = true;
    previous->handover = handover;
    previous->source_jump = jump;
  }
  if (c->current.empty())
    emit_pending(c);

  fragment_report_t &f = c->current.take();
  f.figures = r;
  f.line = c->current_record.line;
  f.t_min = c->current_record.t_min;
  f.fragment = c->current.count - 1;
  f.params = params;
  f.curve = curve;
  f.t0 = seconds(curve.start_step, params.frequency);
  f.t1 = seconds(curve.start_step + r.steps, params.frequency);
  f.played_t_min = c->current_record.timeline.played_t_min;
  f.has_handover = false;
  f.handover = 0;
  f.source_jump = 0;
  // With a tolerance, the tolerance alone decides how far is too far.
  f.bound = c->tolerance >= 0 ? NO_BOUND : bound;
  f.worse = r.max_abs_dev > f.bound;
  f.status = r.wraps                                                              ? CHECK_WRAP
             : r.excursion                                                        ? CHECK_EXCURSION
             : c->tolerance >= 0 && r.max_abs_dev > c->tolerance                  ? CHECK_TOLERANCE
             : f.worse                                                            ? CHECK_WORSE
             : c->strict_timeline && timeline_differs(c->current_record.timeline) ? CHECK_TIMELINE
                                                                                  : CHECK_OK;

  if (r.wraps)
    say(c, travok::text_printf("line %d, fragment %d, t=%g: the generator's accumulator leaves its "
                               "span and wraps around\n",
                               f.line, f.fragment, fragment_time(f, r.wrap_step))
               .c_str());
  if (r.excursion) {
    double low = curve.sign_type == ACCU_SIGNED ? -curve.value_max : 0.0;
    say(c, travok::text_printf(
               "line %d, fragment %d, t=%g: the curve lies beyond the permitted span [%g, %g]\n",
               f.line, f.fragment, fragment_time(f, r.excursion_step), low, curve.value_max)
               .c_str());
  }
  return ACCU_RET_OK;
}

void checker_end_record(checker_t *c) {
  if (c->current.empty())
    return;
  emit_pending(c);
  std::swap(c->pending, c->current);
  c->pending_record = c->current_record;
  c->has_pending = true;
  c->current.count = 0;
}

void checker_finish(checker_t *c) {
  checker_end_record(c);
  emit_pending(c);
}

namespace {

// A problem of the input, as a line for the checker's sink; any length
// (a path can be long).
[[gnu::format(printf, 2, 3)]] void problem(checker_t *c, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = travok::vtext_printf(format, args) + "\n";
  va_end(args);
  say(c, line.c_str());
}

// The check ends there, its work done: what it checked stands.
void refusal_problem(checker_t *c, const poly_record_t &rec, const accu_refusal_t &why) {
  c->refused = true;
  c->refused_line = rec.line;
  c->refused_t_min = rec.tmin;
  c->refused_t_max = rec.tmax;
  c->refusal = why;
  problem(c, "invalid polynome in line %d: %s; %s%s", rec.line, accu_strerror(why.code),
          accu_refusal_text(why.reason), refusal_place(why).c_str());
}

struct conversion_t {
  checker_t *checker;
  const accu_data_t *accu;
  accu_sign_e sign;
};

void conversion_limits(void *context, const file_limits_t &limits) {
  auto *run = static_cast<conversion_t *>(context);
  checker_interface(run->checker, limits, run->sign);
}

void conversion_message(void *context, message_kind_e kind, const char *text, size_t len) {
  if (kind == MESSAGE_FAILURE || kind == MESSAGE_DETAIL)
    problem(static_cast<conversion_t *>(context)->checker, "%.*s", static_cast<int>(len - 1), text);
}

bool conversion_record(void *context, const poly_record_t &rec, const accu_poly_t *, int n,
                       const deviation_report_t &) {
  auto *run = static_cast<conversion_t *>(context);
  return checker_engine_record(run->checker, run->accu, rec, n);
}

// A refused record, named with the engine's reason. Where the accumulator
// would leave its span, the fragments up to the refused one are checked:
// the last of them, whose whole parameter set the engine made, wraps and is
// named with the step where it lies farthest beyond.
void conversion_refused(void *context, const poly_record_t &rec, accu_ret_e,
                        const accu_data_t *accu) {
  conversion_t *run = static_cast<conversion_t *>(context);
  accu_refusal_t why;
  if (accu_refusal_of(accu, &why) != ACCU_RET_OK)
    return;
  refusal_problem(run->checker, rec, why);
  if (why.reason == ACCU_REFUSAL_SPAN_ABOVE || why.reason == ACCU_REFUSAL_SPAN_BELOW)
    checker_engine_record(run->checker, accu, rec, why.fragment + 1);
}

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
  c_sample_t sample;
};

// The bound of a line from `start_ns` to `end_ns`: the largest deviation of
// travok's own sets that play while it does, and a step of c, by which two
// sets of one curve may differ where both start from the upper half of the
// same value. Where travok refuses the record, none passes.
double own_bound(const holding_t &hold, const conversion_settings_t &settings,
                 const file_limits_t &limits, int64_t start_ns, int64_t end_ns) {
  if (!hold.on)
    return NO_BOUND;
  if (hold.own.refused)
    return -HUGE_VAL;
  return own_figure_over(hold.own, start_ns, end_ns) + c_step(settings.sign, limits.range);
}

// Keeps a checked line, and the first one that is worse.
void hold_line(holding_t *hold, const fragment_report_t &f, int line, int64_t start_ns,
               int64_t end_ns) {
  hold->lines.push_back({f.params, f.curve.start_step});
  keep_larger_sample(&hold->sample, f.params, f.curve, static_cast<long long>(hold->lines.size()));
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
                     hold->sample.present,
                     hold->sample.c,
                     hold->sample.exact};
  std::string why = explain_lines(hold->accu.get(), in);
  int line = hold->records[static_cast<size_t>(hold->worse_record)].line;
  if (hold->worse_refused) {
    const accu_refusal_t &r = hold->worse_why;
    problem(c,
            "line %d: travok refuses the record with these options (%s; %s), so its record "
            "lines (%s, line %d on) are not as travok writes them; %s",
            line, accu_strerror(r.code), accu_refusal_text(r.reason), lines_name, hold->worse_line,
            why.c_str());
    return;
  }
  problem(c,
          "line %d, fragment %d (%s, line %d) deviates by up to %g, travok's own set with these "
          "options by %g (a step of c more, %g, is let pass): not as travok writes it; %s",
          line, hold->worse_fragment, lines_name, hold->worse_line, hold->worse_figure,
          hold->worse_own, c_step(settings.sign, limits.range), why.c_str());
}

// Record lines until their steps fill the record's length; false when the
// lines do not fit.
bool check_record(checker_t *c, const poly_record_t &rec, const char *file, lines_t *lines,
                  const conversion_settings_t &settings, const file_limits_t &limits,
                  holding_t *hold) {
  int msec = 0;
  accu_ret_e rc = accu_interval_msec(rec.tmin, rec.tmax, &msec);
  if (rc != ACCU_RET_OK) {
    refusal_problem(c, rec, accu_refusal_t{ACCU_REFUSAL_INTERVAL, rc, -1, 0.0, 0.0});
    return false;
  }
  if (hold->on) {
    rc = own_sets_of(hold->accu.get(), limits, settings, rec, c->flags, &hold->own);
    if (rc != ACCU_RET_OK) {
      problem(c, "line %d cannot be held against travok's own sets: %s", rec.line,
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
      problem(c, "%s ends before the record in line %d of %s is complete", lines->name, rec.line,
              file);
      ok = false;
      break;
    }
    accu_params_t p;
    if (const char *why = parse_record_line(lines->text.data(), lines->text.size(), &p)) {
      problem(c, "%s, line %d: not a record line: %s", lines->name, lines->line, why);
      ok = false;
      break;
    }
    int64_t period = accu_step_ns(static_cast<accu_freq_e>(p.frequency));
    int64_t length = accu_steps_of(static_cast<accu_step_e>(p.stepnumber)) * period;
    if (have + length > need || have % period != 0) {
      problem(c, "%s, line %d: its steps run beyond the record in line %d of %s", lines->name,
              lines->line, rec.line, file);
      ok = false;
      break;
    }
    // The record's polynomial on the file's interface, from the step where
    // the line starts.
    accu_curve_t curve{settings.sign, limits.range, limits.value_max, rec.A,
                       rec.B,         rec.C,        have / period};
    rc = checker_fragment(c, p, curve, own_bound(*hold, settings, limits, have, have + length));
    if (rc != ACCU_RET_OK) {
      problem(c, "%s, line %d cannot be checked: %s", lines->name, lines->line, accu_strerror(rc));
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

bool checker_engine_record(checker_t *c, const accu_data_t *accu, const poly_record_t &rec, int n) {
  checker_record(c, rec.line, rec.tmin, rec.tmax);
  bool ok = true;
  for (int i = 0; i < n && ok; i++) {
    accu_params_t p;
    accu_curve_t curve;
    accu_ret_e rc = accu_params_of(&accu->poly[i], &p);
    if (rc == ACCU_RET_OK)
      rc = accu_curve_of(accu, i, &curve);
    if (rc == ACCU_RET_OK)
      rc = checker_fragment(c, p, curve);
    if (rc != ACCU_RET_OK) {
      problem(c, "line %d, fragment %d cannot be checked: %s", rec.line, i, accu_strerror(rc));
      ok = false;
    }
  }
  checker_end_record(c);
  return ok;
}

int check_conversion(FILE *fp, const char *file, const conversion_settings_t &settings,
                     checker_t *checker) {
  static accu_data_t accu; // about half a megabyte
  std::memset(&accu, 0, sizeof accu);
  conversion_t run{checker, &accu, settings.sign};
  convert_sink_t sink{&run, conversion_message, conversion_limits, conversion_record,
                      conversion_refused};
  return convert_stream(fp, file, settings, &accu, sink).status == CONVERT_DONE ? 0 : 1;
}

namespace {

// Record lines checked against the records of a file as it is read.
struct lines_check_t {
  checker_t *checker;
  const char *file;
  lines_t *lines;
  const conversion_settings_t &settings;
  file_limits_t limits;
  std::unique_ptr<holding_t> hold;
  bool stopped_at_record; // a record's check stopped the reading
};

// The limits as the conversion sets the engine up with them.
bool lines_header(void *context, const file_limits_t &limits) {
  auto *run = static_cast<lines_check_t *>(context);
  run->limits = limits;
  checker_interface(run->checker, limits, run->settings.sign);
  if (limits.check != ACCU_RET_OK) {
    problem(run->checker, "accu_init()=%d,%s", static_cast<int>(limits.check),
            accu_strerror(limits.check));
    return false;
  }
  return true;
}

bool lines_record(void *context, const poly_record_t &rec) {
  auto *run = static_cast<lines_check_t *>(context);
  if (check_record(run->checker, rec, run->file, run->lines, run->settings, run->limits,
                   run->hold.get()))
    return true;
  run->stopped_at_record = true;
  return false;
}

} // namespace

int check_record_lines(FILE *fp, const char *file, FILE *lines_fp, const char *lines_name,
                       const conversion_settings_t &settings, checker_t *checker) {
  lines_t lines{lines_fp, lines_name, 0, {}};
  lines_check_t run{checker, file, &lines, settings, {}, std::make_unique<holding_t>(), false};
  run.hold->on = checker->tolerance < 0;
  checker->held = run.hold->on;
  auto pf = std::make_unique<polyfile_t>();
  polyfile_status_e st =
      polyfile_read(pf.get(), fp, file, settings, {&run, lines_header, lines_record});
  if (!pf->at_records && st != POLYFILE_STOPPED) {
    std::string text = polyfile_problem(pf.get(), st);
    text.pop_back();
    problem(checker, "%s", text.c_str());
    return 1;
  }
  if (st == POLYFILE_STOPPED) {
    if (run.stopped_at_record)
      name_worse(checker, run.hold.get(), lines_name, settings, run.limits, false);
    return 1;
  }
  name_worse(checker, run.hold.get(), lines_name, settings, run.limits, true);
  if (st != POLYFILE_END) {
    // As travok: text that is not a record ends the file; said where.
    std::string why = polyfile_problem(pf.get(), st);
    say(checker, why.c_str());
    return 1;
  }
  if (lines.next()) {
    problem(checker, "%s, line %d: more record lines than the records of %s take", lines.name,
            lines.line, file);
    return 1;
  }
  return 0;
}

void keep_larger_sample(c_sample_t *s, const accu_params_t &p, const accu_curve_t &curve,
                        long long line) {
  uint32_t size = curve.sign_type == ACCU_SIGNED
                      ? static_cast<uint32_t>(p.c < 0 ? -static_cast<int64_t>(p.c) : p.c)
                      : static_cast<uint32_t>(p.c);
  double exact = 0;
  if (size > s->size &&
      accu_replay(&p, &curve, 0, 1, nullptr, &exact, nullptr, nullptr) == ACCU_RET_OK) {
    s->present = true;
    s->size = size;
    s->c = p.c;
    s->exact = exact;
    s->line = line;
  }
}

std::string checker_summary_line(const checker_t &c, bool complete) {
  std::string line = travok::text_printf(
      "checked %d records, %lld fragments: largest deviation %g at line %d, t=%g; largest "
      "hand-over %g; largest source jump %g; %s",
      c.records, c.fragments, c.max_abs_dev, c.line_at_max, c.t_at_max, c.max_handover,
      c.max_source_jump, check_status_name(c.status));
  if (c.refused)
    line +=
        travok::text_printf("; refused: line %d: %s; %s", c.refused_line,
                            accu_strerror(c.refusal.code), accu_refusal_text(c.refusal.reason)) +
        refusal_place(c.refusal);
  else if (!complete)
    line += "; input error";
  return line;
}

std::string checker_timeline_line(const checker_t &c) {
  if (c.gaps + c.overlaps + c.lengths_not_whole == 0)
    return "timeline: as the file's: no gap, no overlap, every length whole milliseconds";
  double end = c.first_t_min + static_cast<double>(c.played_ms) / 1000.0 - c.last_t_max;
  char line[512];
  snprintf(line, sizeof line,
           "timeline: %d gap%s, %d overlap%s, %d length%s not whole milliseconds (drift %+g s); "
           "the generator ends %g s %s the file's last t_max%s",
           c.gaps, c.gaps == 1 ? "" : "s", c.overlaps, c.overlaps == 1 ? "" : "s",
           c.lengths_not_whole, c.lengths_not_whole == 1 ? "" : "s", c.drift, std::fabs(end),
           end < 0 ? "before" : "after", c.strict_timeline ? "; --strict-timeline fails them" : "");
  return line;
}

std::string refusal_place(const accu_refusal_t &why) {
  if (why.fragment < 0)
    return "";
  return travok::text_printf(", fragment %d, t=%g, value %g", why.fragment, why.t, why.value);
}
