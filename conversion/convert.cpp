// Polynomial file conversion: header, limits, engine set-up, and the record
// loop that digitizes every polynomial and keeps the running deviations.
#include "convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A line for the sink, formatted; any length (a path can be long).
[[gnu::format(printf, 3, 4)]] void say(const convert_sink_t &sink, message_kind_e kind,
                                       const char *format, ...) {
  if (sink.message == nullptr)
    return;
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0)
    return;
  if (static_cast<size_t>(n) < sizeof line) {
    sink.message(sink.context, kind, line, static_cast<size_t>(n));
    return;
  }
  std::string long_line(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(long_line.data(), long_line.size(), format, args);
  va_end(args);
  sink.message(sink.context, kind, long_line.data(), static_cast<size_t>(n));
}

convert_result_t refused(accu_ret_e rc, int line = 0) {
  return {CONVERT_REFUSED, rc, 0, line};
}

// Folds a record's fragments into the running deviations: the corrected
// end deviations by default. A closest set is chosen for its deviation over
// every step, so there the report follows that deviation's extremes, which
// the engine leaves in valuecd and uvaluecd (the latter a signed value's
// bits); accu_find_max_deviation() still runs for the engine line it
// writes, which keeps the engine's lines the same in both modes.
void fold_deviations(const accu_data_t *accu, const accu_poly_t *poly, int poly_no,
                     deviation_report_t *report) {
  if (accu->choice != ACCU_CHOICE_MINIMAX) {
    accu_find_max_deviation(poly, poly_no, &report->max_dev_units);
    accu_find_min_deviation(poly, poly_no, &report->min_dev_units);
    return;
  }
  int64_t ends = 0;
  accu_find_max_deviation(poly, poly_no, &ends);
  for (int i = 0; i < poly_no; i++) {
    report->max_dev_units = std::max(report->max_dev_units, poly[i].valuecd);
    report->min_dev_units = std::min(report->min_dev_units, static_cast<int64_t>(poly[i].uvaluecd));
  }
}

// One conversion under way: the reading hands it the header and the
// records.
struct conversion_t {
  const convert_sink_t &sink;
  const conversion_settings_t &settings;
  accu_data_t *accu;
  deviation_report_t report;
  convert_result_t result; // where the engine or the sink stopped it
};

// The limits, and the engine set up with them.
bool on_header(void *context, const file_limits_t &limits) {
  auto *c = static_cast<conversion_t *>(context);
  const convert_sink_t &sink = c->sink;
  say(sink, MESSAGE_PROGRESS, "Lower: %g, Upper: %g\n", limits.minv, limits.maxv);
  say(sink, MESSAGE_PROGRESS, "maxv=%g,range=%g\n", limits.value_max, limits.range);
  if (sink.limits != nullptr)
    sink.limits(sink.context, limits);

  accu_ret_e rc = accu_init(c->accu, limits.range, limits.value_max, c->settings.sign);
  say(sink, rc == ACCU_RET_OK ? MESSAGE_PROGRESS : MESSAGE_FAILURE, "accu_init()=%d,%s\n",
      static_cast<int>(rc), accu_strerror(rc));
  if (rc != ACCU_RET_OK) {
    c->result = refused(rc);
    return false;
  }
  rc = configure_engine(c->accu, c->settings);
  if (rc != ACCU_RET_OK) {
    say(sink, MESSAGE_FAILURE, "settings refused: %s\n", accu_strerror(rc));
    c->result = refused(rc);
    return false;
  }
  return true;
}

// One record digitized, its deviations folded into the report.
bool on_record(void *context, const poly_record_t &rec) {
  auto *c = static_cast<conversion_t *>(context);
  const convert_sink_t &sink = c->sink;
  accu_poly_t *poly = nullptr;
  int poly_no = 0;
  accu_ret_e rc = accu_poly(c->accu, rec.tmin, rec.tmax, rec.A, rec.B, rec.C, &poly, &poly_no);
  if (rc != ACCU_RET_OK) {
    // Without this line, the reason would be lost among the engine's lines.
    say(sink, MESSAGE_REFUSAL, "invalid polynome in line %d: %s\n", rec.line, accu_strerror(rc));
    if (sink.refused != nullptr)
      sink.refused(sink.context, rec, rc, c->accu);
    c->result = refused(rc, rec.line);
    return false;
  }

  deviation_report_t &report = c->report;
  int64_t old_max = report.max_dev_units;
  int64_t old_min = report.min_dev_units;
  fold_deviations(c->accu, poly, poly_no, &report);
  if (report.max_dev_units != old_max || report.min_dev_units != old_min) {
    report.linedev = rec.line;
    report.tmindev = rec.tmin;
    report.tmaxdev = rec.tmax;
  }
  if (sink.record != nullptr && !sink.record(sink.context, rec, poly, poly_no, report)) {
    c->result = {CONVERT_STOPPED, ACCU_RET_OK, 0, 0};
    return false;
  }
  return true;
}

} // namespace

convert_result_t convert_stream(FILE *fp, const char *file, const conversion_settings_t &settings,
                                accu_data_t *accu, const convert_sink_t &sink) {
  std::unique_ptr<polyfile_t> pf(new polyfile_t);
  conversion_t c{sink, settings, accu, {0, 0, 0, 0.0, 0.0}, {}};
  polyfile_status_e st = polyfile_read(pf.get(), fp, file, settings, {&c, on_header, on_record});
  if (st == POLYFILE_STOPPED)
    return c.result;
  // travok's own line where the records end, in the last record's count;
  // what it does not say (where a text stops being a record, a record
  // that lost its word) comes after it for the others.
  if (pf->at_records)
    say(sink, MESSAGE_PROGRESS, "invalid input in line %d or end of input\n", pf->line);
  if (st == POLYFILE_END)
    return {CONVERT_DONE, ACCU_RET_OK, 0, 0};
  std::string text = polyfile_problem(pf.get(), st);
  bool record = st == POLYFILE_NOT_A_RECORD || st == POLYFILE_LOST_WORD;
  if (sink.message != nullptr)
    sink.message(sink.context, record ? MESSAGE_DETAIL : MESSAGE_FAILURE, text.data(), text.size());
  if (st == POLYFILE_READ_FAILED)
    return {CONVERT_READ_FAILED, ACCU_RET_OK, pf->err, 0};
  // Where it stopped: the header line that does not match, or the file's
  // line where the text stops being a record.
  int line = record ? pf->stop_line : pf->line + 1;
  return {CONVERT_BAD_INPUT, ACCU_RET_OK, 0, line};
}

convert_result_t convert_file(const char *file, const conversion_settings_t &settings,
                              accu_data_t *accu, const convert_sink_t &sink) {
  FILE *fp = fopen(file, "r");
  if (fp == nullptr) {
    int err = errno;
    say(sink, MESSAGE_FAILURE, "error opening %s, %s\n", file, strerror(err));
    return {CONVERT_OPEN_FAILED, ACCU_RET_OK, err, 0};
  }
  conversion_settings_t s = settings;
  if (path_marks_si(file))
    set_si(&s, true);
  convert_result_t result = convert_stream(fp, file, s, accu, sink);
  fclose(fp);
  return result;
}
