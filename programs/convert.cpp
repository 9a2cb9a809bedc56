// Polynomial file conversion: header, limits, engine set-up, and the record
// loop that digitizes every polynomial and keeps the running deviations.
#include "convert.h"

#include <cerrno>
#include <cmath>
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

// Why reading stopped, as the line that says so.
void say_stop(const convert_sink_t &sink, const polyfile_t *pf, polyfile_status_e st, int err) {
  std::string text = polyfile_problem(pf, st, err);
  if (!text.empty() && sink.message != nullptr)
    sink.message(sink.context, MESSAGE_FAILURE, text.data(), text.size());
}

// "<two words> : <number>". A line that does not match refuses the file:
// bounds taken from a broken header would set a meaningless range.
polyfile_status_e read_bound(polyfile_t *pf, double *bound, polyfile_status_e mismatch) {
  errno = 0;
  if (fscanf(pf->fp, "%*s%*s : %lf\n", bound) == 1)
    return POLYFILE_OK;
  return ferror(pf->fp) ? POLYFILE_READ_FAILED : mismatch;
}

} // namespace

void polyfile_init(polyfile_t *pf, FILE *fp, const char *path, bool si) {
  pf->fp = fp;
  pf->path = path;
  pf->line = 0;
  pf->si = si;
  pf->at_end = false;
  // The reader takes over after the header, which fscanf reads.
  reader_init(&pf->reader, fp);
}

polyfile_status_e polyfile_bounds(polyfile_t *pf, double *minv, double *maxv) {
  polyfile_status_e st = read_bound(pf, minv, POLYFILE_BAD_BOUND_1);
  if (st != POLYFILE_OK)
    return st;
  pf->line = 1;
  st = read_bound(pf, maxv, POLYFILE_BAD_BOUND_2);
  if (st == POLYFILE_OK)
    pf->line = 2;
  return st;
}

polyfile_status_e polyfile_skip_word(polyfile_t *pf) {
  int consumed = -1;
  errno = 0;
  if (fscanf(pf->fp, "%*s%n\n", &consumed) >= 0 && consumed >= 0) {
    pf->line = 3;
    return POLYFILE_OK;
  }
  return ferror(pf->fp) ? POLYFILE_READ_FAILED : POLYFILE_BAD_WORD;
}

polyfile_status_e polyfile_next(polyfile_t *pf, poly_record_t *rec) {
  // A record starts right where the previous read stopped, after the white
  // space behind its trailing word: nothing left there is the clean end.
  double v[5];
  int no = EOF;
  errno = 0;
  pf->at_end = reader_at_end(&pf->reader);
  if (!pf->at_end)
    no = read_record(&pf->reader, v);
  if (no < 5) {
    if (ferror(pf->fp))
      return POLYFILE_READ_FAILED;
    return pf->at_end ? POLYFILE_END : POLYFILE_NOT_A_RECORD;
  }
  pf->line++;
  rec->line = pf->line;
  rec->tmin = v[0];
  rec->tmax = v[1];
  rec->C = v[2];
  rec->B = v[3];
  rec->A = v[4];
  if (pf->si) {
    // Microsecond-based units to seconds, in this order; C stays.
    rec->A = rec->A * 1e12;
    rec->B = rec->B * 1e6;
    rec->tmin = rec->tmin / 1e6;
    rec->tmax = rec->tmax / 1e6;
  }
  return POLYFILE_OK;
}

std::string polyfile_problem(const polyfile_t *pf, polyfile_status_e st, int err) {
  std::string path = pf->path;
  switch (st) {
  case POLYFILE_BAD_BOUND_1:
  case POLYFILE_BAD_BOUND_2:
    return "invalid header in line " + std::to_string(st == POLYFILE_BAD_BOUND_1 ? 1 : 2) + " of " +
           path + ": expected two words, a colon and a number\n";
  case POLYFILE_BAD_WORD:
    return "invalid header in line 3 of " + path + ": expected one word\n";
  case POLYFILE_READ_FAILED:
    return "error reading " + path + ", " + strerror(err) + "\n";
  default:
    return "";
  }
}

bool path_marks_si(const char *path) {
  return strstr(path, "nonsi.") != nullptr;
}

file_limits_t derive_limits(const gl_data &settings, double minv, double maxv) {
  // Limits the command line left open derive from the upper bound alone.
  file_limits_t l{minv, maxv, settings.maxv, settings.range};
  if (l.value_max < 0)
    l.value_max = std::fabs(maxv) + std::fabs(maxv) / 101.0;
  if (l.range < 0)
    l.range = std::fabs(maxv) + std::fabs(maxv) / 100.0;
  return l;
}

int convert_stream(FILE *fp, const char *file, const gl_data &settings, accu_data_t *accu,
                   const convert_sink_t &sink) {
  std::unique_ptr<polyfile_t> pf(new polyfile_t);
  polyfile_init(pf.get(), fp, file, settings.scaleSI == 1);

  double minv = 0.0, maxv = 0.0;
  polyfile_status_e st = polyfile_bounds(pf.get(), &minv, &maxv);
  if (st != POLYFILE_OK) {
    say_stop(sink, pf.get(), st, errno);
    return PROC_BAD_INPUT;
  }
  say(sink, MESSAGE_PROGRESS, "Lower: %g, Upper: %g\n", minv, maxv);
  file_limits_t limits = derive_limits(settings, minv, maxv);
  say(sink, MESSAGE_PROGRESS, "maxv=%g,range=%g\n", limits.value_max, limits.range);
  if (sink.limits != nullptr)
    sink.limits(sink.context, limits);

  accu_ret_e rc = accu_init(accu, limits.range, limits.value_max, settings.sign);
  say(sink, rc == ACCU_RET_OK ? MESSAGE_PROGRESS : MESSAGE_FAILURE, "accu_init()=%d,%s\n",
      static_cast<int>(rc), accu_strerror(rc));
  if (rc != ACCU_RET_OK)
    return rc;
  accu_prec_set(accu, settings.prec);
  accu_corr_set(accu, settings.corr);
  accu_maxstep_set(accu, settings.intervall);

  st = polyfile_skip_word(pf.get());
  if (st != POLYFILE_OK) {
    say_stop(sink, pf.get(), st, errno);
    return PROC_BAD_INPUT;
  }

  deviation_report_t report{0, 0, 0, 0.0, 0.0};
  for (;;) {
    poly_record_t rec;
    st = polyfile_next(pf.get(), &rec);
    if (st != POLYFILE_OK) {
      int err = errno;
      say(sink, st == POLYFILE_END ? MESSAGE_PROGRESS : MESSAGE_FAILURE,
          "invalid input in line %d or end of input\n", pf->line);
      say_stop(sink, pf.get(), st, err);
      // Text that is not a record: the records after it would be lost.
      return st == POLYFILE_END ? 0 : PROC_BAD_INPUT;
    }

    accu_poly_t *poly = nullptr;
    int poly_no = 0;
    rc = accu_poly(accu, rec.tmin, rec.tmax, rec.A, rec.B, rec.C, &poly, &poly_no);
    if (rc != ACCU_RET_OK) {
      // Without this line, the reason would be lost among the engine's lines.
      say(sink, MESSAGE_FAILURE, "invalid polynome in line %d: %s\n", rec.line, accu_strerror(rc));
      if (sink.refused != nullptr)
        sink.refused(sink.context, rec, rc, accu);
      return rc;
    }

    int64_t oldmaxdev = report.maxdev;
    int64_t oldmindev = report.mindev;
    accu_find_max_deviation(poly, poly_no, &report.maxdev);
    accu_find_min_deviation(poly, poly_no, &report.mindev);
    if (report.maxdev != oldmaxdev || report.mindev != oldmindev) {
      report.linedev = rec.line;
      report.tmindev = rec.tmin;
      report.tmaxdev = rec.tmax;
    }
    if (sink.record != nullptr) {
      int r = sink.record(sink.context, rec, poly, poly_no, report);
      if (r != 0)
        return r;
    }
  }
}

int convert_file(const char *file, const gl_data &settings, accu_data_t *accu,
                 const convert_sink_t &sink) {
  FILE *fp = fopen(file, "r");
  if (fp == nullptr) {
    say(sink, MESSAGE_FAILURE, "error opening %s, %s\n", file, strerror(errno));
    return PROC_OPEN_FAILED;
  }
  gl_data s = settings;
  if (path_marks_si(file))
    s.scaleSI = 1;
  int rc = convert_stream(fp, file, s, accu, sink);
  fclose(fp);
  return rc;
}
