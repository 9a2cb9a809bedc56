// What the manifest's making and its verifying share (manifest.cpp,
// manifest_verify.cpp): the sample's slack, bytes read as a stream, a
// record file's lines. Not installed.
#ifndef TRAVOK_MANIFEST_INTERNAL_H
#define TRAVOK_MANIFEST_INTERNAL_H

#include "settings.h"

#include <cstdio>
#include <string>

namespace manifest_detail {

// How far, in steps of c, a record line may start from the value the
// manifest's sample names before it is taken for another interface's: sets
// of one curve on one interface start within a step or two of each other
// (travok's c is the upper half of the start value, a closest set's within
// a step or two of it); another range or signedness moves it by a fraction
// of the value, thousands of steps for a sample of a few hundred.
constexpr double SAMPLE_C_SLACK = 4;

// A stream over bytes in memory, as the readers take their input.
struct memory_stream_t {
  FILE *fp = nullptr;
  explicit memory_stream_t(const std::string &bytes) {
    // fmemopen() takes no empty buffer everywhere: an empty text is read
    // from one byte that is never reached.
    static char nothing[1] = {0};
    fp = bytes.empty() ? fmemopen(nothing, 0, "r")
                       : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  }
  ~memory_stream_t() {
    if (fp != nullptr)
      fclose(fp);
  }
  memory_stream_t(const memory_stream_t &) = delete;
  memory_stream_t &operator=(const memory_stream_t &) = delete;
};

// The text lines of a record file: every newline, and a last line without one.
inline long long count_lines(const std::string &bytes) {
  long long n = 0;
  for (char ch : bytes)
    n += ch == '\n';
  return n + (!bytes.empty() && bytes.back() != '\n');
}

// The text of line `n` (from 1), without its newline; false beyond the last.
inline bool line_text(const std::string &bytes, long long n, std::string *out) {
  size_t at = 0;
  for (long long i = 1; i < n; i++) {
    at = bytes.find('\n', at);
    if (at == std::string::npos)
      return false;
    at++;
  }
  if (at >= bytes.size())
    return false;
  size_t end = bytes.find('\n', at);
  *out = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return true;
}

inline const char *layout_name(record_format_e f) {
  return f == RECORD_DEC ? "decimal" : "hexadecimal";
}

inline std::string short_hash(const std::string &hex) {
  return hex.substr(0, 12) + "...";
}

} // namespace manifest_detail

#endif
