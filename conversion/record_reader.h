// A polynomial file read from a stream as the C library's fscanf reads it
// with the file's three formats,
//   "%*s%*s : %lf\n"                  each bound line
//   "%*s\n"                           the third line's word
//   "[%lf,%lf,%lf,%lf,%lf]%*s\n"      each record
// character for character, but from a block buffer of its own and with a
// fast path for plain decimal numbers. It counts the lines it passes, and
// where a record does not match it keeps what is needed to say so.
#ifndef TRAVOK_RECORD_READER_H
#define TRAVOK_RECORD_READER_H

#include <cstddef>
#include <cstdio>
#include <string>

// What a record's format expected where the text stopped matching it.
enum reader_expect_e {
  READER_OPEN,   // '[' that opens a record
  READER_NUMBER, // the number `index`
  READER_COMMA,  // ',' after the number `index`
  READER_CLOSE,  // ']' after the fifth number
};

struct record_reader_t {
  FILE *fp;            // read in blocks from its current position on
  size_t pos;          // next character in text
  size_t len;          // characters in text
  bool eof;            // the stream has no more characters (or failed)
  bool word_is_record; // the word the last record's %*s skipped begins with '['
  int line;            // the line the next character stands on, from 1
  int close_line;      // the line of the last record's closing bracket
  int word_line;       // the line where that record's word began
  // Where the last read_record() that returned fewer than 5 stopped.
  reader_expect_e expected;
  int index;  // the number expected, or read before the comma (0 to 4)
  bool ended; // the input ended there
  // The numbers before it were read as a record all the same: its bracket
  // is missing after the fifth, and scanf counts the values it read.
  bool read_as_record;
  bool unclosed; // the last record read has no bracket after its fifth number
  // The character that did not match was a line end, which scanf takes
  // where "nan" or "inf" is cut short.
  bool took_line_end;
  // The record being read, as text: from `mark` in `text` on, and before
  // that in `record` (at most reader_kept_max characters). After a record
  // that lost its word, `record` holds it up to its bracket; after a text
  // that is not a record, up to where it stopped.
  size_t mark;  // npos: no record is being read
  size_t close; // just after the record's closing bracket in text, or npos
  std::string record;
  std::string num; // the characters of the number being read
  char text[65536];
};

// White space of the "C" locale: what ends a word and what the formats'
// blanks and line ends skip.
inline bool reader_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The longest text of a record kept for a message.
constexpr size_t reader_kept_max = 4096;

// Starts reading `fp` where it stands, on line 1. Nothing else may read
// `fp` afterwards.
void reader_init(record_reader_t *r, FILE *fp);

// Whether no character at all is left.
bool reader_at_end(record_reader_t *r);

// One bound line: two words, white space, a colon, a number, white space.
// False where it does not match (or the input ends first).
bool read_bound_line(record_reader_t *r, double *bound);

// The third line: one word and the white space after it. False where no
// word is left.
bool skip_word_line(record_reader_t *r);

// Reads one record into t_min, t_max, C, B, A (in file order). Returns what
// fscanf returns: the number of values read (5 for a record), or EOF when
// the input ends before the first. word_is_record tells whether the word
// after the record's bracket, which %*s skips, begins with '[': then it is
// the next record, which this one swallowed because it lost its own word.
int read_record(record_reader_t *r, double values[5]);

// After read_record() returned fewer than 5 values, or a record that lost
// its word: the line where the text stopped being a record, and that line's
// text from the record's start (or the line's, where the record began on an
// earlier line) to the line's end, without the white space around it. A
// text that is not a record is read on to its line's end for it; a record
// that lost its word is the line of its bracket, up to the bracket; at the
// end of the input it is the last line that has text. Of a very long line,
// the text is its first few thousand characters.
int reader_stop_line(record_reader_t *r, bool lost_word, std::string *text);

#endif
