// Line formatting for the engine's and the front end's output.
//
// travok writes about seven diagnostic lines and one record line per
// fragment, so a file of long ramps produces hundreds of megabytes of text.
// These helpers append one field to a caller's buffer and reproduce exactly
// what the C library's printf prints for the conversion named with each;
// std::to_chars with a precision is defined to format as printf does.
// Each returns the position after what it wrote.
#ifndef TRAVOK_FMT_H
#define TRAVOK_FMT_H

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace travok {

// Room for any single line the engine or the front end formats with these
// helpers: the longest has four %g fields and a path is never put here.
constexpr int FMT_LINE_MAX = 512;

// A literal text, without its terminating NUL.
template <size_t N> inline char *put(char *p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + N - 1;
}

inline char *put_str(char *p, const char *s, size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}

// %d, %ld, %hd: signed decimal.
inline char *put_dec(char *p, int64_t v) {
  return std::to_chars(p, p + 24, v).ptr;
}

// %*d with a minimum width: blanks in front, never cut.
inline char *put_dec_w(char *p, int64_t v, int width) {
  char tmp[24];
  char *e = std::to_chars(tmp, tmp + sizeof tmp, v).ptr;
  int n = static_cast<int>(e - tmp);
  for (; n < width; width--)
    *p++ = ' ';
  return put_str(p, tmp, static_cast<size_t>(e - tmp));
}

// Upper-case hexadecimal with exactly `digits` digits of v's low bits:
// %016lX (16), %08X (8), %04hX (4).
inline char *put_hex(char *p, uint64_t v, int digits) {
  static const char hexdig[] = "0123456789ABCDEF";
  for (int k = digits - 1; k >= 0; k--) {
    p[k] = hexdig[v & 0xF];
    v >>= 4;
  }
  return p + digits;
}

// %016lX of a signed value: its 64-bit two's-complement pattern.
inline char *put_hex64(char *p, int64_t v) {
  return put_hex(p, static_cast<uint64_t>(v), 16);
}

// %X without width: as many digits as the value needs, at least one.
inline char *put_hex_min(char *p, uint32_t v) {
  int digits = 1;
  for (uint32_t r = v >> 4; r != 0; r >>= 4)
    digits++;
  return put_hex(p, v, digits);
}

// %g: six significant digits, the shorter of %e and %f style, trailing
// zeros removed; "inf", "-nan" and "-0" as printf prints them.
inline char *put_g(char *p, double v) {
  return std::to_chars(p, p + 32, v, std::chars_format::general, 6).ptr;
}

// Writes the formatted bytes [b, e) to a stream in one call.
inline void emit(FILE *stream, const char *b, const char *e) {
  std::fwrite(b, 1, static_cast<size_t>(e - b), stream);
}

} // namespace travok

#endif
