// The polynomial file: its format, read and written.
//
// The file is read as a stream of words with the C library's scanf rules,
// not line by line (a line end is white space like a blank):
//   two bound lines   "<word> <word> : <number>", the lower and the upper
//                     bound; the colon set off from the second word
//   one word          skipped
//   records           "[t_min,t_max,C,B,A]" each followed by one word;
//                     white space may stand before each number, not before
//                     a comma or the closing bracket; the word is required
//                     where another record follows
// Records are numbered as lines from 4 on, one a record, whatever lines
// they really take; where a text stops being a record, the file's own line
// is named.
#ifndef TRAVOK_POLYFILE_H
#define TRAVOK_POLYFILE_H

#include "record_reader.h"
#include "settings.h"

#include <cstdio>
#include <string>

// A polynomial file being read, and where reading stands. Large (the
// reader's block): not for a small stack.
struct polyfile_t {
  FILE *fp;
  const char *path; // as shown in messages
  int line;         // the last line read successfully; the header is lines 1 to 3
  bool si;          // records are in microsecond-based units
  bool at_records;  // the header is read: what stops the reading now stops the records
  int err;          // the system's error number where a read failed
  // Where a text stopped being a record (or a record lost its word): the
  // file's line and its text (record_reader.h, reader_stop_line()).
  int stop_line;
  std::string stop_text;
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
  POLYFILE_READ_FAILED,  // the system could not read the file (err)
  POLYFILE_STOPPED,      // the reader's caller stopped it
};

// The header's bounds and the limits a file's run works with: the
// settings', or derived from the upper bound where they left them open.
struct file_limits_t {
  double minv, maxv;       // the header's lower and upper bound
  double value_max, range; // what the engine is given
  accu_ret_e check;        // accu_limits_check() of them, as accu_init() will answer
};

// What a file's reading hands on, in the file's order. Either function may
// be null; either returns false to stop the reading (POLYFILE_STOPPED).
struct polyfile_sink_t {
  void *context;
  // The bounds and the limits the settings make of them, before the third
  // line is read.
  bool (*header)(void *context, const file_limits_t &limits);
  // One record, in seconds.
  bool (*record)(void *context, const poly_record_t &rec);
};

// Reads the polynomial file open at `fp` (`path` names it in messages) to
// its end, or to where it stops: the bound lines, the limits `settings`
// make of them, the third line's word, then every record, each converted
// from microsecond-based units where settings.si says so. Returns why it
// stopped; POLYFILE_END at the clean end.
polyfile_status_e polyfile_read(polyfile_t *pf, FILE *fp, const char *path,
                                const conversion_settings_t &settings, const polyfile_sink_t &sink);

// The limits `settings` make of a header's bounds: theirs, or derived from
// the upper bound where they leave them open (negative).
file_limits_t derive_limits(double minv, double maxv, const conversion_settings_t &settings);

// The line that says why reading stopped at `st`, with its newline: a
// header that does not match, a failed read with the system's error, and
// where a text stops being a record: the file's line, what a record has
// there, and the line's text,
//   line 5: not a record: expected ',' after the 4th number: [0.1,0.2,1,0 0] b
// Empty for the other statuses.
std::string polyfile_problem(const polyfile_t *pf, polyfile_status_e st);

// Whether a path marks its records as microsecond-based: it contains
// "nonsi." anywhere.
bool path_marks_si(const char *path);

// Whether `word` reads back as a record's word, or the third line's: one
// word that does not begin with '[' (which would stand for a record).
bool polyfile_word_ok(const std::string &word);

// The file's text, written so that it reads back as the very doubles:
// every number in its shortest form that does (no blank where the reader
// takes none). The header: the bounds and the third line's word.
void polyfile_write_header(std::string *out, double lower, double upper, const std::string &word);
// One record and its word.
void polyfile_write_record(std::string *out, double t_min, double t_max, double C, double B,
                           double A, const std::string &word);

#endif
