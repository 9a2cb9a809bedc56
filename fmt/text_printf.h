// A printf format into a string of whatever length it takes: lines of
// scripts and messages are built with this, never in a buffer of a fixed
// size that a long number or name would cut.
#ifndef TRAVOK_TEXT_PRINTF_H
#define TRAVOK_TEXT_PRINTF_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace travok {

[[gnu::format(printf, 1, 0)]] inline std::string vtext_printf(const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

[[gnu::format(printf, 1, 2)]] inline std::string text_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vtext_printf(format, args);
  va_end(args);
  return text;
}

} // namespace travok

#endif
