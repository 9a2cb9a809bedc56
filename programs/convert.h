// A polynomial file, read and converted record by record: the one way
// through that travok, travok-check and the Python module share.
//
// The file: two header lines "<word> <word> : <number>" with the lower and
// the upper bound, one word, then records "[t_min,t_max,C,B,A]" each
// followed by one word, read with the C library's scanf rules.
#ifndef TRAVOK_CONVERT_H
#define TRAVOK_CONVERT_H

#include "record_reader.h"
#include "settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What convert_stream() returns besides 0 (every record up to the end of
// the file was converted) and the engine's codes of a refused set-up or
// record.
enum proc_result_e {
  PROC_OPEN_FAILED = -1,  // the file could not be opened
  PROC_BAD_INPUT = -2,    // a header line does not match, or reading stopped at text
                          // that is not a record, or reading failed
  PROC_WRITE_FAILED = -3, // a record's output could not be written
};

// ---- Reading ----------------------------------------------------------

// An open polynomial file and where reading stands. Large (the reader's
// block): not for a small stack.
struct polyfile_t {
  FILE *fp;
  const char *path; // as shown in messages
  int line;         // the last line read successfully; the header is lines 1 to 3
  bool si;          // records are in microsecond-based units
  bool at_end;      // the last read found the clean end of the file
  record_reader_t reader;
};

// One record as the engine gets it: times in seconds, after unit conversion.
struct poly_record_t {
  int line;
  double tmin, tmax, A, B, C;
};

// Why reading stopped; see polyfile_message().
enum polyfile_status_e {
  POLYFILE_OK,
  POLYFILE_END,          // the clean end of the file, after a record or the header
  POLYFILE_NOT_A_RECORD, // text that is not a record
  POLYFILE_BAD_BOUND_1,  // the lower-bound header line does not match
  POLYFILE_BAD_BOUND_2,  // the upper-bound one
  POLYFILE_BAD_WORD,     // the third header line has no word
  POLYFILE_READ_FAILED,  // the system could not read the file (errno kept)
};

// Starts reading `fp`; `path` is the name in messages, `si` whether records
// are in microsecond-based units.
void polyfile_init(polyfile_t *pf, FILE *fp, const char *path, bool si);

// The two bounds of the header.
polyfile_status_e polyfile_bounds(polyfile_t *pf, double *minv, double *maxv);

// The third header line's word, skipped.
polyfile_status_e polyfile_skip_word(polyfile_t *pf);

// The next record, in seconds. POLYFILE_END at the clean end.
polyfile_status_e polyfile_next(polyfile_t *pf, poly_record_t *rec);

// The line that says why reading stopped at `st` (a header that does not
// match, a failed read with the system's error `err`), with its newline;
// empty for the other statuses.
std::string polyfile_problem(const polyfile_t *pf, polyfile_status_e st, int err);

// Whether a path marks its records as microsecond-based: it contains
// "nonsi." anywhere.
bool path_marks_si(const char *path);

// ---- Conversion -------------------------------------------------------

// The limits a file's run works with: the command line's, or derived from
// the upper bound where it left them open.
struct file_limits_t {
  double minv, maxv;       // the header's bounds
  double value_max, range; // what the engine is given
};
file_limits_t derive_limits(const gl_data &settings, double minv, double maxv);

// The running deviation figures over a file's records so far.
struct deviation_report_t {
  int64_t maxdev; // largest corrected deviation, never below 0
  int64_t mindev; // smallest, never above 0
  int linedev;    // line of the last record that moved one of them
  double tmindev; // and its interval, after unit conversion
  double tmaxdev;
};

// Lines for standard error: progress (the bounds, the limits, the engine's
// set-up, the end of input) or a failure.
enum message_kind_e { MESSAGE_PROGRESS, MESSAGE_FAILURE };

// Where a conversion's results go. Any function may be null.
struct convert_sink_t {
  void *context;
  // One whole line with its newline.
  void (*message)(void *context, message_kind_e kind, const char *text, size_t len);
  // The limits, before the engine is set up with them.
  void (*limits)(void *context, const file_limits_t &limits);
  // A record converted, with its fragments and the report after it. A
  // nonzero result ends the file with that result.
  int (*record)(void *context, const poly_record_t &rec, const accu_poly_t *poly, int poly_no,
                const deviation_report_t &report);
  // A record the engine refused with `rc`; its fragments, as far as they
  // got, are in `accu`. The file ends with rc after it.
  void (*refused)(void *context, const poly_record_t &rec, accu_ret_e rc, const accu_data_t *accu);
};

// Converts the polynomial file open at `fp` (its name `file`, in messages)
// with `settings` on `accu`, an engine object cleared to zero by the
// caller. Returns 0 when every record up to the end was converted, else a
// proc_result_e or the engine's code.
int convert_stream(FILE *fp, const char *file, const gl_data &settings, accu_data_t *accu,
                   const convert_sink_t &sink);

// The same for the file at `file`, which it opens; a path marked as
// microsecond-based converts as with settings.scaleSI.
int convert_file(const char *file, const gl_data &settings, accu_data_t *accu,
                 const convert_sink_t &sink);

#endif
