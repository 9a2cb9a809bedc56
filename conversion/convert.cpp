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

// Why reading stopped, as the line that says so, and the conversion's end.
convert_result_t stop_reading(const convert_sink_t &sink, const polyfile_t *pf,
                              polyfile_status_e st, int err) {
  std::string text = polyfile_problem(pf, st, err);
  message_kind_e kind = st == POLYFILE_LOST_WORD ? MESSAGE_DETAIL : MESSAGE_FAILURE;
  if (!text.empty() && sink.message != nullptr)
    sink.message(sink.context, kind, text.data(), text.size());
  // The line after the last one read is the one that does not match.
  if (st == POLYFILE_READ_FAILED)
    return {CONVERT_READ_FAILED, ACCU_RET_OK, err, 0};
  return {CONVERT_BAD_INPUT, ACCU_RET_OK, 0, pf->line + 1};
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

} // namespace

convert_result_t convert_stream(FILE *fp, const char *file, const conversion_settings_t &settings,
                                accu_data_t *accu, const convert_sink_t &sink) {
  std::unique_ptr<polyfile_t> pf(new polyfile_t);
  polyfile_init(pf.get(), fp, file, settings.si);

  file_limits_t limits;
  polyfile_status_e st = polyfile_header(pf.get(), settings, &limits);
  if (st != POLYFILE_OK)
    return stop_reading(sink, pf.get(), st, errno);
  say(sink, MESSAGE_PROGRESS, "Lower: %g, Upper: %g\n", limits.minv, limits.maxv);
  say(sink, MESSAGE_PROGRESS, "maxv=%g,range=%g\n", limits.value_max, limits.range);
  if (sink.limits != nullptr)
    sink.limits(sink.context, limits);

  accu_ret_e rc = accu_init(accu, limits.range, limits.value_max, settings.sign);
  say(sink, rc == ACCU_RET_OK ? MESSAGE_PROGRESS : MESSAGE_FAILURE, "accu_init()=%d,%s\n",
      static_cast<int>(rc), accu_strerror(rc));
  if (rc != ACCU_RET_OK)
    return refused(rc);
  rc = configure_engine(accu, settings);
  if (rc != ACCU_RET_OK) {
    say(sink, MESSAGE_FAILURE, "settings refused: %s\n", accu_strerror(rc));
    return refused(rc);
  }

  st = polyfile_skip_word(pf.get());
  if (st != POLYFILE_OK)
    return stop_reading(sink, pf.get(), st, errno);

  deviation_report_t report{0, 0, 0, 0.0, 0.0};
  for (;;) {
    poly_record_t rec;
    st = polyfile_next(pf.get(), &rec);
    if (st != POLYFILE_OK) {
      int err = errno;
      say(sink, st == POLYFILE_END ? MESSAGE_PROGRESS : MESSAGE_FAILURE,
          "invalid input in line %d or end of input\n", pf->line);
      // Text that is not a record: the records after it would be lost.
      if (st == POLYFILE_END)
        return {CONVERT_DONE, ACCU_RET_OK, 0, 0};
      return stop_reading(sink, pf.get(), st, err);
    }

    accu_poly_t *poly = nullptr;
    int poly_no = 0;
    rc = accu_poly(accu, rec.tmin, rec.tmax, rec.A, rec.B, rec.C, &poly, &poly_no);
    if (rc != ACCU_RET_OK) {
      // Without this line, the reason would be lost among the engine's lines.
      say(sink, MESSAGE_REFUSAL, "invalid polynome in line %d: %s\n", rec.line, accu_strerror(rc));
      if (sink.refused != nullptr)
        sink.refused(sink.context, rec, rc, accu);
      return refused(rc, rec.line);
    }

    int64_t old_max = report.max_dev_units;
    int64_t old_min = report.min_dev_units;
    fold_deviations(accu, poly, poly_no, &report);
    if (report.max_dev_units != old_max || report.min_dev_units != old_min) {
      report.linedev = rec.line;
      report.tmindev = rec.tmin;
      report.tmaxdev = rec.tmax;
    }
    if (sink.record != nullptr && !sink.record(sink.context, rec, poly, poly_no, report))
      return {CONVERT_STOPPED, ACCU_RET_OK, 0, 0};
  }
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
