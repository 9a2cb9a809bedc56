// Polynomial records read from a stream as the C library's
//   fscanf(fp, "[%lf,%lf,%lf,%lf,%lf]%*s\n", ...)
// reads them, character for character, but from a block buffer of its own
// and with a fast path for plain decimal numbers.
#ifndef TRAVOK_RECORD_READER_H
#define TRAVOK_RECORD_READER_H

#include <cstddef>
#include <cstdio>
#include <string>

struct record_reader_t {
  FILE *fp;            // read in blocks from its current position on
  size_t pos;          // next character in text
  size_t len;          // characters in text
  bool eof;            // the stream has no more characters (or failed)
  bool word_is_record; // the word the last record's %*s skipped begins with '['
  std::string num;     // the characters of the number being read
  char text[65536];
};

// Starts reading `fp` where it stands. Nothing else may read `fp` afterwards.
void reader_init(record_reader_t *r, FILE *fp);

// Whether no character at all is left.
bool reader_at_end(record_reader_t *r);

// Reads one record into t_min, t_max, C, B, A (in file order). Returns what
// fscanf returns: the number of values read (5 for a record), or EOF when
// the input ends before the first. word_is_record tells whether the word
// after the record's bracket, which %*s skips, begins with '[': then it is
// the next record, which this one swallowed because it lost its own word.
int read_record(record_reader_t *r, double values[5]);

#endif
