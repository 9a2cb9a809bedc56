// Polynomial file reading with the C library's scanf rules.
//
// A polynomial file of long ramps holds numbers of seventeen digits, which
// the library's scanf converts through its multi-precision path. This reader
// follows the same rules for what it consumes (one character of look-ahead,
// given back where scanf gives it back) and converts plain decimal numbers
// with std::from_chars; both round correctly, so the value is the same. Every
// other number text (hexadecimal, inf, nan, a leading '+', an exponent
// without digits) goes to strtod as scanf's own conversion does.
#include "record_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

constexpr int eof = EOF;
constexpr size_t npos = std::string::npos;

// Adds text[r->mark, end) to the record's kept text, as far as it has room.
void keep_until(record_reader_t *r, size_t end) {
  size_t room = reader_kept_max - std::min(r->record.size(), reader_kept_max);
  r->record.append(r->text + r->mark, std::min(end - r->mark, room));
}

int inchar(record_reader_t *r) {
  if (r->pos == r->len) {
    if (r->eof)
      return eof;
    // The block is about to be replaced: the record read so far is kept,
    // up to its bracket where it has one.
    if (r->mark != npos) {
      keep_until(r, r->close != npos ? r->close : r->len);
      r->mark = r->close != npos ? npos : 0;
      r->close = npos;
    }
    r->len = fread(r->text, 1, sizeof r->text, r->fp);
    r->pos = 0;
    if (r->len == 0) {
      r->eof = true;
      return eof;
    }
  }
  return static_cast<unsigned char>(r->text[r->pos++]);
}

// Gives back the character just read; the end of the input is not given back.
void unget(record_reader_t *r, int c) {
  if (c != eof)
    r->pos--;
}

int lower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool digit(int c) {
  return c >= '0' && c <= '9';
}

bool xdigit(int c) {
  return digit(c) || (lower(c) >= 'a' && lower(c) <= 'f');
}

enum scan_e { SCAN_OK, SCAN_MISMATCH, SCAN_END };

// Reads the rest of `word` (case-insensitive) after its first letter.
bool rest_of(record_reader_t *r, const char *word) {
  for (const char *w = word; *w != '\0'; w++) {
    int c = inchar(r);
    if (c == eof || lower(c) != *w) {
      // scanf takes the character that does not match here.
      r->took_line_end = c == '\n';
      return false;
    }
    r->num.push_back(static_cast<char>(c));
  }
  return true;
}

// Collects the characters scanf takes for %lf, after the white space.
scan_e collect_number(record_reader_t *r) {
  std::string &buf = r->num;
  buf.clear();
  int c = inchar(r);
  if (c == eof)
    return SCAN_END;
  size_t sign = 0;
  if (c == '+' || c == '-') {
    sign = 1;
    buf.push_back(static_cast<char>(c));
    c = inchar(r);
    if (c == eof)
      return SCAN_MISMATCH;
  }
  if (lower(c) == 'n') {
    buf.push_back(static_cast<char>(c));
    return rest_of(r, "an") ? SCAN_OK : SCAN_MISMATCH;
  }
  if (lower(c) == 'i') {
    buf.push_back(static_cast<char>(c));
    if (!rest_of(r, "nf"))
      return SCAN_MISMATCH;
    c = inchar(r);
    if (c == eof)
      return SCAN_OK;
    if (lower(c) != 'i') {
      unget(r, c);
      return SCAN_OK;
    }
    buf.push_back(static_cast<char>(c));
    return rest_of(r, "nity") ? SCAN_OK : SCAN_MISMATCH;
  }

  char exp_char = 'e';
  bool hexa = false;
  bool got_digit = false, got_dot = false, got_e = false;
  if (c == '0') {
    buf.push_back('0');
    c = inchar(r);
    if (lower(c) == 'x') {
      buf.push_back(static_cast<char>(c));
      hexa = true;
      exp_char = 'p';
      c = inchar(r);
    } else {
      got_digit = true;
    }
  }
  for (;;) {
    if (digit(c)) {
      buf.push_back(static_cast<char>(c));
      got_digit = true;
    } else if (!got_e && hexa && xdigit(c)) {
      buf.push_back(static_cast<char>(c));
      got_digit = true;
    } else if (got_e && buf.back() == exp_char && (c == '+' || c == '-')) {
      buf.push_back(static_cast<char>(c));
    } else if (got_digit && !got_e && lower(c) == exp_char) {
      buf.push_back(exp_char);
      got_e = got_dot = true;
    } else if (!got_dot && c == '.') {
      buf.push_back('.');
      got_dot = true;
    } else {
      unget(r, c);
      break;
    }
    c = inchar(r);
    if (c == eof)
      break;
  }
  if (buf.size() == sign || (hexa && buf.size() == 2 + sign))
    return SCAN_MISMATCH;
  return SCAN_OK;
}

// The value of the collected text, as strtod gives it; a text of which not
// even a prefix is a number does not match.
bool convert(const std::string &text, double *value) {
  const char *b = text.data();
  const char *e = b + text.size();
  const char *first = b + (*b == '-' ? 1 : 0);
  if (first < e && (digit(*first) || *first == '.')) {
    std::from_chars_result res = std::from_chars(b, e, *value);
    if (res.ec == std::errc() && res.ptr == e)
      return true;
  }
  char *end = nullptr;
  *value = strtod(text.c_str(), &end);
  return end != text.c_str();
}

// The usual number, converted where it stands: plain decimal digits with an
// optional sign, point and exponent with digits, followed by a character
// that cannot continue it, all inside the block. There scanf's rules reduce
// to taking the longest such text. Anything else (hexadecimal, inf, nan, a
// '+', an exponent without digits, a number running to the block's end) is
// left to the general path; nothing is consumed then.
bool plain_number(record_reader_t *r, double *value) {
  const char *b = r->text + r->pos;
  const char *end = r->text + r->len;
  const char *p = b;
  if (p < end && *p == '-')
    p++;
  const char *mantissa = p;
  while (p < end && digit(*p))
    p++;
  if (p < end && *p == '.')
    for (p++; p < end && digit(*p);)
      p++;
  if (p == mantissa || (p - mantissa == 1 && *mantissa == '.'))
    return false; // no digits
  if (p < end && lower(*p) == 'x' && p - mantissa == 1 && *mantissa == '0')
    return false; // hexadecimal
  if (p < end && lower(*p) == 'e') {
    const char *q = p + 1;
    if (q < end && (*q == '+' || *q == '-'))
      q++;
    if (!(q < end && digit(*q)))
      return false;
    while (q < end && digit(*q))
      q++;
    p = q;
  }
  if (p == end)
    return false;
  std::from_chars_result res = std::from_chars(b, p, *value);
  if (res.ec != std::errc() || res.ptr != p)
    return false;
  r->pos += static_cast<size_t>(p - b);
  return true;
}

// The three below run for every number and word: they walk the block
// where they can and are inlined where they are used (as calls, they cost
// a few per cent of the instructions of a file of a million short records).
//
// White space, with the lines it ends counted. Numbers and literals never
// take a line end, so these loops and a word's end are where lines pass.
[[gnu::always_inline]] inline void skip_space(record_reader_t *r) {
  for (; r->pos < r->len; r->pos++) {
    char ch = r->text[r->pos];
    if (!reader_space(ch))
      return;
    r->line += ch == '\n' ? 1 : 0;
  }
  int c;
  for (;;) {
    c = inchar(r);
    if (!reader_space(c))
      break;
    if (c == '\n')
      r->line++;
  }
  unget(r, c);
}

// The rest of a word after its first character, and the white space that
// ends it. glibc gives that character back to the stream; every format
// here skips white space next, so taking it is the same.
[[gnu::always_inline]] inline void rest_of_word(record_reader_t *r, int c) {
  while (!reader_space(c)) {
    while (r->pos < r->len && !reader_space(r->text[r->pos]))
      r->pos++;
    c = inchar(r);
    if (c == eof)
      return;
  }
  if (c == '\n')
    r->line++;
}

// One %lf: white space, then the number.
[[gnu::always_inline]] inline scan_e scan_double(record_reader_t *r, double *value) {
  skip_space(r);
  if (plain_number(r, value))
    return SCAN_OK;
  scan_e s = collect_number(r);
  if (s != SCAN_OK)
    return s;
  return convert(r->num, value) ? SCAN_OK : SCAN_MISMATCH;
}

// An ordinary character of the format.
scan_e literal(record_reader_t *r, int want) {
  int c = inchar(r);
  if (c == eof)
    return SCAN_END;
  if (c != want) {
    unget(r, c);
    return SCAN_MISMATCH;
  }
  return SCAN_OK;
}

// %*s: white space, then a word of one character or more. False at the
// end of the input.
bool skip_word(record_reader_t *r) {
  skip_space(r);
  int c = inchar(r);
  if (c == eof)
    return false;
  rest_of_word(r, c);
  return true;
}

} // namespace

void reader_init(record_reader_t *r, FILE *fp) {
  r->fp = fp;
  r->pos = 0;
  r->len = 0;
  r->eof = false;
  r->word_is_record = false;
  r->line = 1;
  r->close_line = 0;
  r->word_line = 0;
  r->expected = READER_OPEN;
  r->index = 0;
  r->ended = false;
  r->unclosed = false;
  r->read_as_record = false;
  r->took_line_end = false;
  r->mark = npos;
  r->close = npos;
  r->record.clear();
  r->num.clear();
}

bool reader_at_end(record_reader_t *r) {
  int c = inchar(r);
  unget(r, c);
  return c == eof;
}

bool read_bound_line(record_reader_t *r, double *bound) {
  // "%*s%*s : %lf\n": the blank before the colon is any white space or
  // none, %lf skips white space itself.
  if (!skip_word(r) || !skip_word(r))
    return false;
  skip_space(r);
  if (literal(r, ':') != SCAN_OK || scan_double(r, bound) != SCAN_OK)
    return false;
  skip_space(r);
  return true;
}

bool skip_word_line(record_reader_t *r) {
  if (!skip_word(r))
    return false;
  skip_space(r);
  return true;
}

int read_record(record_reader_t *r, double values[5]) {
  int done = 0;
  r->word_is_record = false;
  // A record whose bracket is missing counts as read, as scanf counts five
  // values, and the next read starts where the bracket should be: its text
  // goes on from the record's.
  bool after_unclosed = r->unclosed;
  r->unclosed = false;
  r->took_line_end = false;
  size_t own_text = after_unclosed ? r->record.size() : 0;
  if (!after_unclosed)
    r->record.clear();
  r->mark = r->pos;
  r->close = npos;
  // What scanf returns when it stops: the count, or EOF when the input ended
  // before any value. The text read so far is kept for the message.
  auto stop = [r, &done, after_unclosed, own_text](scan_e s, reader_expect_e expected, int index) {
    r->read_as_record = after_unclosed && expected == READER_OPEN;
    // Past the bracket's place, the text that stops is this record's own.
    if (!r->read_as_record)
      r->record.erase(0, own_text);
    r->expected = r->read_as_record ? READER_CLOSE : expected;
    r->index = r->read_as_record ? 4 : index;
    r->ended = s == SCAN_END;
    r->unclosed = done == 5;
    keep_until(r, r->pos);
    r->mark = npos;
    return s == SCAN_END && done == 0 ? EOF : done;
  };

  scan_e s = literal(r, '[');
  if (s != SCAN_OK)
    return stop(s, READER_OPEN, 0);
  for (int k = 0; k < 5; k++) {
    if (k > 0 && (s = literal(r, ',')) != SCAN_OK)
      return stop(s, READER_COMMA, k - 1);
    if ((s = scan_double(r, &values[k])) != SCAN_OK)
      return stop(s, READER_NUMBER, k);
    done++;
  }
  if ((s = literal(r, ']')) != SCAN_OK)
    return stop(s, READER_CLOSE, 4);
  r->close = r->pos;
  r->close_line = r->line;

  // %*s: white space, then a word; then the white space of the format's end.
  skip_space(r);
  int c = inchar(r);
  if (c == eof) {
    r->mark = npos;
    return done;
  }
  r->word_is_record = c == '[';
  if (r->word_is_record) {
    // Unless a new block began since, the record up to its bracket is in
    // this one.
    if (r->mark != npos)
      keep_until(r, r->close);
    r->word_line = r->line;
  }
  r->mark = npos;
  rest_of_word(r, c);
  skip_space(r);
  return done;
}

int reader_stop_line(record_reader_t *r, bool lost_word, std::string *text) {
  std::string t = r->record;
  int line = lost_word ? r->close_line : r->line;
  if (lost_word) {
    // The record ends at its bracket; its line may go on with the next.
  } else if (r->ended) {
    // The text ended at its last character: white space after it belongs
    // to no line's text.
    while (!t.empty() && reader_space(static_cast<unsigned char>(t.back()))) {
      if (t.back() == '\n')
        line--;
      t.pop_back();
    }
  } else if (r->took_line_end) {
    // The line end was the character that did not match: the line ended
    // there.
    t.pop_back();
  } else {
    for (int c = inchar(r); c != eof && c != '\n'; c = inchar(r))
      if (t.size() < 2 * reader_kept_max)
        t.push_back(static_cast<char>(c));
  }
  size_t nl = t.rfind('\n');
  if (nl != npos)
    t.erase(0, nl + 1);
  size_t first = 0;
  while (first < t.size() && reader_space(static_cast<unsigned char>(t[first])))
    first++;
  size_t last = t.size();
  while (last > first && reader_space(static_cast<unsigned char>(t[last - 1])))
    last--;
  *text = t.substr(first, last - first);
  return line;
}
