// A polynomial file converted record by record: the one way through that
// travok, travok-check and the Python module share. The reading is
// polyfile.h's; this is the driver that sets the engine up with the file's
// limits, digitizes every record and keeps the running deviations.
#ifndef TRAVOK_CONVERT_H
#define TRAVOK_CONVERT_H

#include "polyfile.h"
#include "settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How a conversion ended.
enum convert_status_e {
  CONVERT_DONE,        // every record up to the end of the file was converted
  CONVERT_OPEN_FAILED, // the file could not be opened (err)
  CONVERT_BAD_INPUT,   // a header line does not match, or text that is not a record
  CONVERT_READ_FAILED, // the system could not read the file (err)
  CONVERT_REFUSED,     // the engine refused the limits, a setting or a record (code)
  CONVERT_STOPPED,     // the sink's record function asked to stop
};

struct convert_result_t {
  convert_status_e status;
  accu_ret_e code; // the engine's code for CONVERT_REFUSED, else ACCU_RET_OK
  int err;         // the system's error number for an open or read failure, else 0
  int line;        // where it stopped: the header line (1 to 3), or the file's line where
                   // the text stops being a record (CONVERT_BAD_INPUT), the refused
                   // record (CONVERT_REFUSED); else 0
};

// The running deviation figures over a file's records so far, in
// accumulator units: of the corrected end values by default; with the
// closest sets (ACCU_CHOICE_MINIMAX), which are chosen for it, of every
// step (exact minus generated, rounded toward 0).
struct deviation_report_t {
  int64_t max_dev_units; // largest deviation, never below 0
  int64_t min_dev_units; // smallest, never above 0
  int linedev;           // line of the last record that moved one of them
  double tmindev;        // and its interval, after unit conversion
  double tmaxdev;
};

// Lines for standard error: progress (the bounds, the limits, the engine's
// set-up, and the end of input, which travok writes where the records end
// whatever ended them), the line that names a refused record, another
// failure, or a line that says more about a failure than travok's own
// lines do (travok leaves it out: its standard error stays as it always
// was): where a text stops being a record, or a record lost its word.
enum message_kind_e { MESSAGE_PROGRESS, MESSAGE_REFUSAL, MESSAGE_FAILURE, MESSAGE_DETAIL };

// Where a conversion's results go. Any function may be null.
struct convert_sink_t {
  void *context;
  // One whole line with its newline.
  void (*message)(void *context, message_kind_e kind, const char *text, size_t len);
  // The limits, before the engine is set up with them.
  void (*limits)(void *context, const file_limits_t &limits);
  // A record converted, with its fragments and the report after it. False
  // ends the file (CONVERT_STOPPED); the sink knows why.
  bool (*record)(void *context, const poly_record_t &rec, const accu_poly_t *poly, int poly_no,
                 const deviation_report_t &report);
  // A record the engine refused with `rc`; accu_refusal_of(accu) says why
  // and where, and its fragments, as far as they got, are in `accu`. The
  // file ends after it.
  void (*refused)(void *context, const poly_record_t &rec, accu_ret_e rc, const accu_data_t *accu);
};

// Converts the polynomial file open at `fp` (its name `file`, in messages)
// with `settings` on `accu`, an engine object cleared to zero by the caller.
convert_result_t convert_stream(FILE *fp, const char *file, const conversion_settings_t &settings,
                                accu_data_t *accu, const convert_sink_t &sink);

// The same for the file at `file`, which it opens; a path marked as
// microsecond-based converts as with settings.si.
convert_result_t convert_file(const char *file, const conversion_settings_t &settings,
                              accu_data_t *accu, const convert_sink_t &sink);

#endif
