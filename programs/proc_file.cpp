// Polynomial file processing: header, limits, engine set-up, and the record
// loop that digitizes every polynomial and reports the running deviations.
#include "travok.h"
#include "fmt.h"
#include "record_reader.h"

#include <cerrno>
#include <cmath>
#include <cstring>

using namespace travok;

namespace {

// Running state of one file, kept across its records.
struct run_t {
  const char *file;
  accu_data_t *accu;
  int64_t maxdev; // largest corrected deviation so far, never below 0
  int64_t mindev; // smallest, never above 0
  int linedev;    // line of the last record that moved an extreme
  double tmindev; // and its interval, after unit conversion
  double tmaxdev;
};

void read_failure(const char *file, int err) {
  err_printf("error reading %s, %s\n", file, strerror(err));
}

// "<two words> : <number>". A line that does not match refuses the file:
// bounds taken from a broken header would set a meaningless range.
bool read_bound(FILE *fp, const char *file, int line, double *bound) {
  errno = 0;
  if (fscanf(fp, "%*s%*s : %lf\n", bound) == 1)
    return true;
  if (ferror(fp))
    read_failure(file, errno);
  else
    err_printf("invalid header in line %d of %s: expected two words, a colon and a number\n", line,
               file);
  return false;
}

// The third header line: one word, skipped.
bool skip_word(FILE *fp, const char *file) {
  int consumed = -1;
  errno = 0;
  if (fscanf(fp, "%*s%n\n", &consumed) >= 0 && consumed >= 0)
    return true;
  if (ferror(fp))
    read_failure(file, errno);
  else
    err_printf("invalid header in line 3 of %s: expected one word\n", file);
  return false;
}

// "file=<path>, " in front of both report lines; the path can be any length.
void put_file_prefix(const char *file) {
  diag_write("file=", 5);
  diag_write(file, strlen(file));
  diag_write(", ", 2);
}

// Digitizes one record, prints its record lines and the two report lines.
int record_step(run_t *run, int line, double tmin, double tmax, double A, double B, double C) {
  accu_poly_t *poly = nullptr;
  int poly_no = 0;
  accu_ret_e rc = accu_poly(run->accu, tmin, tmax, A, B, C, &poly, &poly_no);
  if (rc != ACCU_RET_OK) {
    // Without this line, the reason would be lost among the engine's lines.
    err_printf("invalid polynome in line %d: %s\n", line, accu_strerror(rc));
    return rc;
  }

  int64_t oldmaxdev = run->maxdev;
  int64_t oldmindev = run->mindev;
  accu_find_max_deviation(poly, poly_no, &run->maxdev);
  accu_find_min_deviation(poly, poly_no, &run->mindev);
  if (run->maxdev != oldmaxdev || run->mindev != oldmindev) {
    run->linedev = line;
    run->tmindev = tmin;
    run->tmaxdev = tmax;
  }

  output_switch(stderr);
  output_records(poly, poly_no);
  output_switch(stdout);
  if (output_failed())
    return PROC_WRITE_FAILED;

  put_file_prefix(run->file);
  char *p = put(diag_begin(), "maxdev=");
  p = put_hex64(p, run->maxdev);
  p = put(p, ", mindev=");
  p = put_hex64(p, run->mindev);
  p = put(p, "\n");
  diag_end(p);

  put_file_prefix(run->file);
  p = put(diag_begin(), "line=");
  p = put_dec(p, run->linedev);
  p = put(p, ", tmindev=");
  p = put_g(p, run->tmindev);
  p = put(p, ", tmaxdev=");
  p = put_g(p, run->tmaxdev);
  p = put(p, "\n");
  diag_end(p);
  return 0;
}

} // namespace

int proc_stream(FILE *fp, const char *file) {
  // One engine object serves the whole file. It is large (2048 fragment
  // records), so it does not live on the stack. It starts out zero and is
  // cleared again only for a later file: clearing touches all of its pages,
  // most of which a file of short records never reaches, and every page
  // touched first costs the system a fault.
  static accu_data_t accu;
  static bool used = false;
  if (used)
    memset(&accu, 0, sizeof accu);
  used = true;

  double minv = 0.0;
  double maxv = 0.0;
  if (!read_bound(fp, file, 1, &minv) || !read_bound(fp, file, 2, &maxv))
    return PROC_BAD_INPUT;
  err_printf("Lower: %g, Upper: %g\n", minv, maxv);

  // Limits the command line left open derive from the upper bound alone.
  if (data_g.maxv < 0)
    data_g.maxv = std::fabs(maxv) + std::fabs(maxv) / 101.0;
  if (data_g.range < 0)
    data_g.range = std::fabs(maxv) + std::fabs(maxv) / 100.0;
  err_printf("maxv=%g,range=%g\n", data_g.maxv, data_g.range);

  accu_ret_e rc = accu_init(&accu, data_g.range, data_g.maxv, data_g.sign);
  err_printf("accu_init()=%d,%s\n", static_cast<int>(rc), accu_strerror(rc));
  if (rc != ACCU_RET_OK)
    return rc;
  accu_prec_set(&accu, data_g.prec);
  accu_corr_set(&accu, data_g.corr);
  accu_maxstep_set(&accu, data_g.intervall);

  if (!skip_word(fp, file))
    return PROC_BAD_INPUT;

  // From here on the records are read in blocks of the reader's own.
  static record_reader_t reader;
  reader_init(&reader, fp);

  run_t run = {file, &accu, 0, 0, 0, 0.0, 0.0};
  int line = 3;
  for (;;) {
    // A record starts right where the previous read stopped, after the white
    // space behind its trailing word: nothing left there is the clean end.
    double v[5];
    int no = EOF;
    errno = 0;
    bool at_end = reader_at_end(&reader);
    if (!at_end)
      no = read_record(&reader, v);
    if (no < 5) {
      int err = errno;
      err_printf("invalid input in line %d or end of input\n", line);
      if (ferror(fp)) {
        read_failure(file, err);
        return PROC_BAD_INPUT;
      }
      // Text that is not a record: the records after it would be lost.
      return at_end ? 0 : PROC_BAD_INPUT;
    }
    double tmin = v[0], tmax = v[1], C = v[2], B = v[3], A = v[4];
    line = line + 1;

    if (data_g.scaleSI == 1) {
      // Microsecond-based units to seconds.
      A = A * 1e12;
      B = B * 1e6;
      tmin = tmin / 1e6;
      tmax = tmax / 1e6;
    }
    int step = record_step(&run, line, tmin, tmax, A, B, C);
    if (step != 0)
      return step;
  }
}

int proc_file(const char *file) {
  FILE *fp = fopen(file, "r");
  if (fp == nullptr) {
    err_printf("error opening %s, %s\n", file, strerror(errno));
    return PROC_OPEN_FAILED;
  }
  if (strstr(file, "nonsi.") != nullptr)
    data_g.scaleSI = 1;
  int rc = proc_stream(fp, file);
  fclose(fp);
  return rc;
}
