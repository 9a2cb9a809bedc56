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

// Messages go through here so that a sink without a problem handler simply drops them; the callers
// need no check of their own.
void say(checker_t *c, const char *text) {
  if (c->sink.problem != nullptr)
    c->sink.problem(c->sink.context, text);
}

// Hands on a record whose every fragment knows its hand-over.
void emit(checker_t *c, fragment_list_t &frags, record_report_t &rec) {
  // The line, interval and timeline in rec were set by checker_record(); everything from here to
  // the status is worked out afresh from the fragments.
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
    // The first fragment is taken even when its deviation is 0, so that the place and time always
    // belong to a real fragment. After that only a strictly larger value replaces it, so the
    // earliest of equals is kept.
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
    // Verdicts are compared as numbers, which works only while check_status_e lists them in
    // increasing severity.
    rec.status = f.status > rec.status ? f.status : rec.status;
    // Counted apart from the status, because a worse fragment that also wraps or leaves the span
    // carries the graver verdict and would not show there.
    c->worse += f.worse ? 1 : 0;
    if (c->sink.fragment != nullptr)
      c->sink.fragment(c->sink.context, f);
  }
  // The record's report follows those of its fragments, so a sink has seen them all when the
  // totals arrive.
  if (c->sink.record != nullptr)
    c->sink.record(c->sink.context, rec);

  // Raised before the comparison below, where a count of 1 marks the first record and lets it set
  // the place of the maximum even with a deviation of 0.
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
  // The jump keeps its sign in the record's report, so its size is taken here; with jumps of -3
  // and 2 the file's largest is 3.
  c->max_source_jump = std::fmax(c->max_source_jump, std::fabs(rec.source_jump));
  c->status = rec.status > c->status ? rec.status : c->status;
  // Only the count is reset. The slots keep their storage and old contents for the next record.
  frags.count = 0;
}

// Clearing has_pending makes a second call do nothing, so a record is handed on once, whichever
// caller comes first.
void emit_pending(checker_t *c) {
  if (c->has_pending) {
    emit(c, c->pending, c->pending_record);
    c->has_pending = false;
  }
}

} // namespace

// The step counts from the fragment's own start, while t0 already holds the time from the record's
// start to there.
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

// The whole object is replaced, which also discards any fragments, totals and strict_timeline
// setting from an earlier use. A tolerance of 0 is a real one; only a negative value means none.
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

// Must come before the record's fragments, which copy their line, interval and played start from
// here. The timeline moves on even when no fragment of the record is kept afterwards.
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
    // With the previous t_max at 10, a t_min of 9.5 gives a gap_size of -0.5 and counts as an
    // overlap, one of 10.5 gives 0.5 and counts as a gap.
    t.gap = true;
    t.gap_size = t_min - c->last_t_max;
    (t.gap_size > 0 ? c->gaps : c->overlaps)++;
  }
  // Taken before this record's own milliseconds are added below. The sum is kept in whole
  // milliseconds, so no rounding builds up over many records: a first t_min of 5 and 2500 ms
  // played give 7.5.
  t.played_t_min = c->first_t_min + static_cast<double>(c->played_ms) / 1000.0;
  if (accu_interval_msec(t_min, t_max, &t.msec) != ACCU_RET_OK)
    t.msec = 0;
  // For an interval from 0 to 1000 s this is 1e6 * 2^-50, about 9e-10 ms.
  double tolerance = std::ldexp(1000.0 * (std::fabs(t_min) + std::fabs(t_max)), -50);
  // A refused interval has 0 ms and is left out, so it adds nothing to the drift. A length of
  // 1.0004 s played as 1000 ms has a length_off of -0.0004 s.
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
                            const fragment_bound_t *bound) {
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
    // This holds inside a record; where a record begins, both values are replaced below.
    handover = r.start_generated - previous->figures.end_generated;
    // No fragment of this record is kept yet, so the previous one is the last of the pending
    // record and lies on another curve.
    if (c->current.empty()) {
      double end_exact = 0, start_exact = 0, start_dev = 0;
      // One step is replayed at each side of the border: the previous fragment's last, then this
      // one's step 0. Deviations of 0.3 at the end and 0.1 at the start make a hand-over of 0.2,
      // whatever the curve's jump.
      rc = accu_replay(&previous->params, &previous->curve, previous->figures.steps, 1, nullptr,
                       &end_exact, nullptr, nullptr);
      if (rc == ACCU_RET_OK)
        rc = accu_replay(&params, &curve, 0, 1, nullptr, &start_exact, nullptr, &start_dev);
      jump = start_exact - end_exact;
      handover = previous->figures.end_dev - start_dev;
    }
  }
  // Leaves before the previous fragment is changed or a slot is taken, so a failure alters nothing
  // but the failed flag.
  if (rc != ACCU_RET_OK) {
    c->failed = true;
    return rc;
  }
  // Must precede emit_pending(): the previous fragment may be the pending record's last, and its
  // report goes out there.
  if (previous != nullptr) {
    previous->has_handover = true;
    previous->handover = handover;
    previous->source_jump = jump;
  }
  if (c->current.empty())
    emit_pending(c);

  // The slot may still hold a fragment of an earlier record, so every field has to be assigned
  // below. take() has already raised the count, hence the index of count - 1.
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
  f.bound = NO_BOUND;
  // With a tolerance the test stops at its first condition, so the bound is not consulted and
  // f.bound stays NO_BOUND.
  f.worse = c->tolerance < 0 && bound != nullptr &&
            bound->beyond(bound->context, params, curve, r, &f.bound);
  // The tests run from the gravest verdict down and the first that holds wins, so a fragment that
  // both wraps and exceeds the tolerance is a wrap.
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
  // Independent of the wrap above: a fragment with both findings gets both messages, though its
  // status names only the wrap.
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
  // A record with no kept fragment is not reported, and the one before it stays pending, to get
  // its hand-over from a later record.
  if (c->current.empty())
    return;
  // The swap below puts this record in the pending place, so whatever is held there has to go out
  // first.
  emit_pending(c);
  // Exchanges the two arrays instead of copying fragments; the emptied one is used for the next
  // record.
  std::swap(c->pending, c->current);
  c->pending_record = c->current_record;
  c->has_pending = true;
  c->current.count = 0;
}

// Needed after the last record, whichever way the checker was fed: without it that record stays
// pending and is missing from the totals and the summary.
void checker_finish(checker_t *c) {
  checker_end_record(c);
  emit_pending(c);
}

void checker_problem(checker_t *c, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = travok::vtext_printf(format, args) + "\n";
  va_end(args);
  say(c, line.c_str());
}

// Keeps the refusal for checker_summary_line() and names it at once through the sink.
void checker_refusal(checker_t *c, const poly_record_t &rec, const accu_refusal_t &why) {
  c->refused = true;
  c->refused_line = rec.line;
  c->refused_t_min = rec.tmin;
  c->refused_t_max = rec.tmax;
  c->refusal = why;
  checker_problem(c, "invalid polynome in line %d: %s; %s%s", rec.line, accu_strerror(why.code),
                  accu_refusal_text(why.reason), refusal_place(why).c_str());
}

namespace {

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
  // Other kinds of message are dropped, which keeps the conversion silent. The text's last
  // character is cut off because checker_problem() ends the line itself.
  if (kind == MESSAGE_FAILURE || kind == MESSAGE_DETAIL)
    checker_problem(static_cast<conversion_t *>(context)->checker, "%.*s",
                    static_cast<int>(len - 1), text);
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
  // Without a reason from the engine nothing is recorded, and the summary then reports an input
  // error instead of a refusal.
  if (accu_refusal_of(accu, &why) != ACCU_RET_OK)
    return;
  checker_refusal(run->checker, rec, why);
  // The fragment index counts from 0, so a refusal at fragment 3 checks four fragments, 0 to 3.
  if (why.reason == ACCU_REFUSAL_SPAN_ABOVE || why.reason == ACCU_REFUSAL_SPAN_BELOW)
    checker_engine_record(run->checker, accu, rec, why.fragment + 1);
}

} // namespace

bool checker_engine_record(checker_t *c, const accu_data_t *accu, const poly_record_t &rec, int n) {
  checker_record(c, rec.line, rec.tmin, rec.tmax);
  bool ok = true;
  for (int i = 0; i < n && ok; i++) {
    accu_params_t p;
    accu_curve_t curve;
    // Each of the three calls runs only if the one before succeeded, so rc names the first
    // failure.
    accu_ret_e rc = accu_params_of(&accu->poly[i], &p);
    if (rc == ACCU_RET_OK)
      rc = accu_curve_of(accu, i, &curve);
    if (rc == ACCU_RET_OK)
      rc = checker_fragment(c, p, curve);
    if (rc != ACCU_RET_OK) {
      checker_problem(c, "line %d, fragment %d cannot be checked: %s", rec.line, i,
                      accu_strerror(rc));
      ok = false;
    }
  }
  // Reached after a failure too, so the fragments checked before it are still reported.
  checker_end_record(c);
  return ok;
}

int check_conversion(FILE *fp, const char *file, const conversion_settings_t &settings,
                     checker_t *checker) {
  // About half a megabyte, cleared; one for each call, which a cycle's
  // manifests make on several threads at once.
  std::unique_ptr<accu_data_t> accu{new accu_data_t{}};
  conversion_t run{checker, accu.get(), settings.sign};
  convert_sink_t sink{&run, conversion_message, conversion_limits, conversion_record,
                      conversion_refused};
  // The last record is still pending on return; the caller has to call checker_finish() before
  // reading the totals.
  return convert_stream(fp, file, settings, accu.get(), sink).status == CONVERT_DONE ? 0 : 1;
}

void keep_larger_sample(c_sample_t *s, const accu_params_t &p, const accu_curve_t &curve,
                        long long line) {
  // Widened to 64 bits before the sign is changed, since the lowest 32-bit value has no positive
  // counterpart: it gives 2147483648. Read as unsigned, a c of -1 is 4294967295.
  uint32_t size = curve.sign_type == ACCU_SIGNED
                      ? static_cast<uint32_t>(p.c < 0 ? -static_cast<int64_t>(p.c) : p.c)
                      : static_cast<uint32_t>(p.c);
  double exact = 0;
  // The size is compared first, so the replay runs only for a new largest c. A tie keeps the
  // earlier line, a c of 0 is never taken, and a failed replay leaves the sample as it was.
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
  // A refusal also leaves the input incomplete, so it is tested first and the more exact reason is
  // given.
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
  // Below 0 the generator finishes early: a first t_min of 0, 9000 ms played and a last t_max of
  // 9.5 give -0.5, printed as 0.5 s before.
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
  // A negative index means the refusal belongs to no single fragment, so its time and value are
  // not printed.
  if (why.fragment < 0)
    return "";
  return travok::text_printf(", fragment %d, t=%g, value %g", why.fragment, why.t, why.value);
}
