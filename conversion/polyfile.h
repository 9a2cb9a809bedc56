// A polynomial file, read: its header, the limits a run derives from it, and
// its records, read with the C library's scanf rules.
//
// The file: two header lines "<word> <word> : <number>" with the lower and
// the upper bound, one word, then records "[t_min,t_max,C,B,A]" each
// followed by one word.
#ifndef TRAVOK_POLYFILE_H
#define TRAVOK_POLYFILE_H

#include "record_reader.h"
#include "settings.h"

#include <cstdio>
#include <string>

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

// Why reading stopped; see polyfile_problem().
enum polyfile_status_e {
  POLYFILE_OK,
  POLYFILE_END,          // the clean end of the file, after a record or the header
  POLYFILE_NOT_A_RECORD, // text that is not a record
  POLYFILE_LOST_WORD,    // a record whose word is the next record: it lost its own
  POLYFILE_BAD_BOUND_1,  // the lower-bound header line does not match
  POLYFILE_BAD_BOUND_2,  // the upper-bound one
  POLYFILE_BAD_WORD,     // the third header line has no word
  POLYFILE_READ_FAILED,  // the system could not read the file (errno kept)
};

// The header's bounds and the limits a file's run works with: the
// settings', or derived from the upper bound where they left them open.
struct file_limits_t {
  double minv, maxv;       // the header's lower and upper bound
  double value_max, range; // what the engine is given
  accu_ret_e check;        // accu_limits_check() of them, as accu_init() will answer
};

// Starts reading `fp`; `path` is the name in messages, `si` whether records
// are in microsecond-based units.
void polyfile_init(polyfile_t *pf, FILE *fp, const char *path, bool si);

// The two bound lines, and the limits `settings` make of them.
polyfile_status_e polyfile_header(polyfile_t *pf, const conversion_settings_t &settings,
                                  file_limits_t *limits);

// The limits `settings` make of a header's bounds: theirs, or derived from
// the upper bound where they leave them open (negative).
file_limits_t derive_limits(double minv, double maxv, const conversion_settings_t &settings);

// The third header line's word, skipped.
polyfile_status_e polyfile_skip_word(polyfile_t *pf);

// The next record, in seconds. POLYFILE_END at the clean end.
polyfile_status_e polyfile_next(polyfile_t *pf, poly_record_t *rec);

// The line that says why reading stopped at `st` (a header that does not
// match, a record that lost its word, a failed read with the system's error
// `err`), with its newline; empty for the other statuses.
std::string polyfile_problem(const polyfile_t *pf, polyfile_status_e st, int err);

// Whether a path marks its records as microsecond-based: it contains
// "nonsi." anywhere.
bool path_marks_si(const char *path);

#endif
