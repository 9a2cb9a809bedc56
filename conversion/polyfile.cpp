// Polynomial file reading: the header with the limits it gives, and the
// records; and the file's text written.
#include "polyfile.h"

#include "fmt.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The reader's error, or where the stream itself failed.
polyfile_status_e failed(polyfile_t *pf, polyfile_status_e mismatch) {
  if (!ferror(pf->fp))
    return mismatch;
  pf->err = errno;
  return POLYFILE_READ_FAILED;
}

// A bound line. One that does not match refuses the file: bounds taken from
// a broken header would set a meaningless range.
polyfile_status_e read_bound(polyfile_t *pf, double *bound, polyfile_status_e mismatch) {
  errno = 0;
  if (read_bound_line(&pf->reader, bound))
    return POLYFILE_OK;
  return failed(pf, mismatch);
}

polyfile_status_e read_header(polyfile_t *pf, const conversion_settings_t &settings,
                              file_limits_t *limits) {
  double minv = 0.0, maxv = 0.0;
  polyfile_status_e st = read_bound(pf, &minv, POLYFILE_BAD_BOUND_1);
  if (st != POLYFILE_OK)
    return st;
  pf->line = 1;
  st = read_bound(pf, &maxv, POLYFILE_BAD_BOUND_2);
  if (st != POLYFILE_OK)
    return st;
  pf->line = 2;
  *limits = derive_limits(minv, maxv, settings);
  return POLYFILE_OK;
}

polyfile_status_e skip_word(polyfile_t *pf) {
  errno = 0;
  if (!skip_word_line(&pf->reader))
    return failed(pf, POLYFILE_BAD_WORD);
  pf->line = 3;
  pf->at_records = true;
  return POLYFILE_OK;
}

polyfile_status_e next_record(polyfile_t *pf, poly_record_t *rec) {
  // A record starts right where the previous read stopped, after the white
  // space behind its trailing word: nothing left there is the clean end.
  double v[5];
  errno = 0;
  if (reader_at_end(&pf->reader))
    return failed(pf, POLYFILE_END);
  if (read_record(&pf->reader, v) < 5)
    return failed(pf, POLYFILE_NOT_A_RECORD);
  // The word after a record's bracket is required where another record
  // follows; where it was lost, the skip took the next record for it. Both
  // records would be lost from what the generator plays, so reading stops
  // at the first, as at text that is not a record.
  if (pf->reader.word_is_record)
    return POLYFILE_LOST_WORD;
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

const char *const ordinals[5] = {"1st", "2nd", "3rd", "4th", "5th"};

// What a record has where the text stopped being one.
std::string expectation(const record_reader_t &r) {
  std::string n = std::string(ordinals[r.index]) + " number";
  switch (r.expected) {
  case READER_OPEN:
    return "expected '[' to open a record";
  case READER_NUMBER:
    return "expected the " + n;
  case READER_COMMA:
    return "expected ',' after the " + n;
  case READER_CLOSE:
    break;
  }
  return "expected ']' after the " + n;
}

// A line's text as a message shows it: control characters escaped, and
// cut after a screen's width.
std::string shown(const std::string &text) {
  constexpr size_t width = 120;
  std::string out;
  for (size_t i = 0; i < text.size() && i < width; i++) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch < 0x20 || ch == 0x7F) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\x%02X", ch);
      out += esc;
    } else {
      out += static_cast<char>(ch);
    }
  }
  if (text.size() > width)
    out += "...";
  return out;
}

} // namespace

polyfile_status_e polyfile_read(polyfile_t *pf, FILE *fp, const char *path,
                                const conversion_settings_t &settings,
                                const polyfile_sink_t &sink) {
  pf->fp = fp;
  pf->path = path;
  pf->line = 0;
  pf->si = settings.si;
  pf->at_records = false;
  pf->err = 0;
  pf->stop_line = 0;
  pf->stop_text.clear();
  reader_init(&pf->reader, fp);

  file_limits_t limits;
  polyfile_status_e st = read_header(pf, settings, &limits);
  if (st != POLYFILE_OK)
    return st;
  if (sink.header != nullptr && !sink.header(sink.context, limits))
    return POLYFILE_STOPPED;
  if ((st = skip_word(pf)) != POLYFILE_OK)
    return st;
  for (;;) {
    poly_record_t rec;
    if ((st = next_record(pf, &rec)) != POLYFILE_OK) {
      if (st == POLYFILE_NOT_A_RECORD || st == POLYFILE_LOST_WORD)
        pf->stop_line = reader_stop_line(&pf->reader, st == POLYFILE_LOST_WORD, &pf->stop_text);
      return st;
    }
    if (sink.record != nullptr && !sink.record(sink.context, rec))
      return POLYFILE_STOPPED;
  }
}

file_limits_t derive_limits(double minv, double maxv, const conversion_settings_t &settings) {
  // Limits the settings leave open derive from the upper bound alone.
  file_limits_t l{minv, maxv, settings.value_max, settings.range, ACCU_RET_OK};
  if (l.range < 0)
    l.range = std::fabs(maxv) + std::fabs(maxv) / 100.0;
  if (l.value_max < 0) {
    l.value_max = std::fabs(maxv) + std::fabs(maxv) / 101.0;
    if (settings.value_max_within_range && l.value_max > l.range)
      l.value_max = l.range;
  }
  l.check = accu_limits_check(l.range, l.value_max, settings.sign);
  return l;
}

std::string polyfile_problem(const polyfile_t *pf, polyfile_status_e st) {
  std::string path = pf->path;
  switch (st) {
  case POLYFILE_BAD_BOUND_1:
  case POLYFILE_BAD_BOUND_2:
    return "invalid header in line " + std::to_string(st == POLYFILE_BAD_BOUND_1 ? 1 : 2) + " of " +
           path + ": expected two words, a colon and a number\n";
  case POLYFILE_BAD_WORD:
    return "invalid header in line 3 of " + path + ": expected one word\n";
  case POLYFILE_READ_FAILED:
    return "error reading " + path + ", " + strerror(pf->err) + "\n";
  case POLYFILE_NOT_A_RECORD:
  case POLYFILE_LOST_WORD: {
    const record_reader_t &r = pf->reader;
    std::string what =
        st == POLYFILE_LOST_WORD
            ? "the record lost its word: expected a word after ']', not the record in line " +
                  std::to_string(r.word_line) + ", which would be skipped"
            : "not a record: " + expectation(r) +
                  (r.read_as_record ? " (the five numbers before it were read as a record)" : "") +
                  (r.ended ? ", but the file ended" : "");
    return "line " + std::to_string(pf->stop_line) + ": " + what + ": " + shown(pf->stop_text) +
           "\n";
  }
  default:
    return "";
  }
}

bool path_marks_si(const char *path) {
  return strstr(path, "nonsi.") != nullptr;
}

bool polyfile_word_ok(const std::string &word) {
  if (word.empty() || word[0] == '[')
    return false;
  for (char ch : word)
    if (reader_space(static_cast<unsigned char>(ch)) || ch == '\0')
      return false;
  return true;
}

void polyfile_write_header(std::string *out, double lower, double upper, const std::string &word) {
  // Each bound line is two words, a colon set off by a blank, and a number.
  *out += "Lower bound : " + travok::shortest_text(lower) + "\n";
  *out += "Upper bound : " + travok::shortest_text(upper) + "\n";
  *out += word;
  *out += '\n';
}

void polyfile_write_record(std::string *out, double t_min, double t_max, double C, double B,
                           double A, const std::string &word) {
  *out += '[';
  for (double v : {t_min, t_max, C, B}) {
    *out += travok::shortest_text(v);
    *out += ',';
  }
  *out += travok::shortest_text(A);
  *out += "] ";
  *out += word;
  *out += '\n';
}
