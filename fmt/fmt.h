// Formatting of single fields, shared by the engine and its front ends.
//
// travok writes about seven diagnostic lines and one record line per
// fragment, so a file of long ramps produces hundreds of megabytes of text.
// Each helper here appends one field to a caller's buffer and reproduces
// exactly what the C library's printf prints for the conversion named with
// it; std::to_chars with a precision is defined to format as printf does.
// Each returns the position after what it wrote. They keep no state.
//
// Some helpers store whole words: the caller's buffer must have room for
// FMT_FIELD_MAX bytes from the position of any field.
//
// Built with TRAVOK_FMT_PORTABLE defined, no SIMD instruction is used (the
// test suite builds its format tests both ways).
#ifndef TRAVOK_FMT_H
#define TRAVOK_FMT_H

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <string>
#if defined(__SSE2__) && !defined(TRAVOK_FMT_PORTABLE)
#include <emmintrin.h>
#endif

namespace travok {

// Room a field may use behind its position: the longest %g ("-1.79769e+308",
// 13 characters), a signed 64-bit decimal (20) and the words stored past a
// field's end all fit.
constexpr int FMT_FIELD_MAX = 32;

// A literal text, without its terminating NUL.
template <size_t N> inline char *put(char *p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + N - 1;
}

// Two upper-case hexadecimal digits per byte value.
struct hex_pairs_t {
  char text[512];
};
constexpr hex_pairs_t make_hex_pairs() {
  hex_pairs_t t{};
  const char *digits = "0123456789ABCDEF";
  for (int i = 0; i < 256; i++) {
    t.text[2 * i] = digits[i >> 4];
    t.text[2 * i + 1] = digits[i & 0xF];
  }
  return t;
}
inline constexpr hex_pairs_t hex_pairs = make_hex_pairs();

// Stores the eight bytes of w, its lowest byte first: digits are assembled
// in words with the first one lowest. The system's byte-order conversion
// makes it one store on any host.
inline void store_word(char *p, uint64_t w) {
  w = htole64(w);
  std::memcpy(p, &w, 8);
}

// The same with the four bytes of w.
inline void store_word4(char *p, uint32_t w) {
  w = htole32(w);
  std::memcpy(p, &w, 4);
}

// The eight upper-case hexadecimal digits of a 32-bit value in a word, the
// first (most significant) one lowest, computed eight at a time: the
// nibbles are spread into the bytes of a 64-bit word (most significant
// first once the bytes are reversed), and 7 more is added to those of 10 and
// above to reach 'A'.
inline uint64_t hex8_word(uint32_t v) {
  uint64_t x = v;
  x = ((x & 0xFFFF0000u) << 16) | (x & 0x0000FFFFu);
  x = ((x & UINT64_C(0x0000FF000000FF00)) << 8) | (x & UINT64_C(0x000000FF000000FF));
  x = ((x & UINT64_C(0x00F000F000F000F0)) << 4) | (x & UINT64_C(0x000F000F000F000F));
  uint64_t letters = ((x + UINT64_C(0x0606060606060606)) >> 4) & UINT64_C(0x0101010101010101);
  x += UINT64_C(0x3030303030303030) + letters * 7;
  return __builtin_bswap64(x);
}

// %08X: eight upper-case hexadecimal digits of a 32-bit value.
inline char *put_hex8(char *p, uint32_t v) {
  store_word(p, hex8_word(v));
  return p + 8;
}

#if defined(__SSE2__) && !defined(TRAVOK_FMT_PORTABLE)
// Sixteen upper-case hexadecimal digits at once: the bytes, most significant
// first, are split into high and low nibbles, interleaved, and turned into
// '0'..'9' or 'A'..'F' lane by lane.
inline char *put_hex16_digits(char *p, uint64_t v) {
  __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(v)));
  __m128i mask = _mm_set1_epi8(0x0F);
  __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), mask);
  __m128i low = _mm_and_si128(bytes, mask);
  __m128i nibbles = _mm_unpacklo_epi8(high, low);
  __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
  __m128i text = _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), text);
  return p + 16;
}
#else
inline char *put_hex16_digits(char *p, uint64_t v) {
  put_hex8(p, static_cast<uint32_t>(v >> 32));
  return put_hex8(p + 8, static_cast<uint32_t>(v));
}
#endif

// Upper-case hexadecimal with exactly `digits` (an even number) digits of
// v's low bits: %016lX (16), %08X (8), %04hX (4).
inline char *put_hex(char *p, uint64_t v, int digits) {
  if (digits == 16)
    return put_hex16_digits(p, v);
  if (digits == 8)
    return put_hex8(p, static_cast<uint32_t>(v));
  for (int k = digits - 2; k >= 0; k -= 2) {
    std::memcpy(p + k, &hex_pairs.text[2 * (v & 0xFF)], 2);
    v >>= 8;
  }
  return p + digits;
}

// %016lX of a signed value: its 64-bit two's-complement pattern.
inline char *put_hex64(char *p, int64_t v) {
  return put_hex16_digits(p, static_cast<uint64_t>(v));
}

// Two decimal digits per value 0..99.
struct dec_pairs_t {
  char text[200];
};
constexpr dec_pairs_t make_dec_pairs() {
  dec_pairs_t t{};
  for (int i = 0; i < 100; i++) {
    t.text[2 * i] = static_cast<char>('0' + i / 10);
    t.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
inline constexpr dec_pairs_t dec_pairs = make_dec_pairs();

// %d, %ld, %hd: signed decimal. Shifts, tags, counts and fragment numbers
// are mostly below 10000 and take table digits.
inline char *put_dec(char *p, int64_t v) {
  if (v < 0 || v >= 10000)
    return std::to_chars(p, p + 24, v).ptr;
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, &dec_pairs.text[2 * v], 2);
    return p + 2;
  }
  if (v < 1000) {
    *p = static_cast<char>('0' + v / 100);
    std::memcpy(p + 1, &dec_pairs.text[2 * (v % 100)], 2);
    return p + 3;
  }
  std::memcpy(p, &dec_pairs.text[2 * (v / 100)], 2);
  std::memcpy(p + 2, &dec_pairs.text[2 * (v % 100)], 2);
  return p + 4;
}

// %3d: blanks in front up to three characters, never cut.
inline char *put_dec_w3(char *p, int64_t v) {
  if (v >= 0 && v < 10) {
    std::memcpy(p, "  ", 2);
    p[2] = static_cast<char>('0' + v);
    return p + 3;
  }
  if (v >= 10 && v < 100) {
    *p = ' ';
    return put_dec(p + 1, v);
  }
  if (v > -10 && v < 0)
    *p++ = ' ';
  return put_dec(p, v);
}

// Exact powers of ten as doubles: 10^22 is the largest one.
inline constexpr double exact_pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^k * 2^32 and 10^k / 2^32 for k = 0..22, exact as well (a power of two
// changes only the exponent): scaling by them gives six digits as a number
// with 32 binary places, whose whole part and fraction come from one
// conversion to an integer.
struct pow10_fixed_t {
  double up[23];
  double down[23];
};
constexpr pow10_fixed_t make_pow10_fixed() {
  pow10_fixed_t t{};
  for (int k = 0; k < 23; k++) {
    t.up[k] = exact_pow10[k] * 4294967296.0;
    t.down[k] = exact_pow10[k] / 4294967296.0;
  }
  return t;
}
inline constexpr pow10_fixed_t pow10_fixed = make_pow10_fixed();

// 10^-17 to 10^27, each the double nearest to it: where a magnitude's
// decimal exponent changes, to within one unit in the last place.
inline constexpr double pow10_bounds[45] = {
    1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,
    1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15, 1e16, 1e17, 1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27};

// Per binary exponent of the magnitudes 1e-17 <= |v| < 1e6 (biased 966 to
// 1042): the decimal exponent x of its smallest values, floor(e2 * log10 2),
// the bound from which on it is x + 1, and the exact scale factors that put
// six digits before the binary point of a 32.32 fixed-point number for
// either exponent. Both products are formed and one is kept, so that the
// multiplication does not wait for the comparison.
constexpr int G_FIRST_EXPONENT = 966;
constexpr int G_EXPONENTS = 1043 - G_FIRST_EXPONENT;
struct g_scale_t {
  double bound[G_EXPONENTS];
  double low[G_EXPONENTS];  // 10^(5 - x) * 2^32, from 1e-17 on
  double high[G_EXPONENTS]; // 10^(4 - x) * 2^32; below 1e6 only where x < 5
  int8_t x[G_EXPONENTS];
};
constexpr g_scale_t make_g_scale() {
  g_scale_t t{};
  for (int b = 0; b < G_EXPONENTS; b++) {
    int x = ((b + G_FIRST_EXPONENT - 1023) * 78913) >> 18;
    t.x[b] = static_cast<int8_t>(x);
    t.bound[b] = pow10_bounds[x + 18];
    t.low[b] = 5 - x <= 22 ? pow10_fixed.up[5 - x] : 0.0; // below 1e-17: never used
    t.high[b] = 4 - x >= 0 ? pow10_fixed.up[4 - x] : 0.0;
  }
  return t;
}
inline constexpr g_scale_t g_scale = make_g_scale();

// The three digits of 0..999 in a word, the first one lowest: 4 KiB that
// turn a six-digit number into text with one division and two loads.
struct dec_triple_words_t {
  uint32_t word[1000];
};
constexpr dec_triple_words_t make_dec_triple_words() {
  dec_triple_words_t t{};
  for (uint32_t i = 0; i < 1000; i++)
    t.word[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 | ('0' + i % 10) << 16;
  return t;
}
inline constexpr dec_triple_words_t dec_triple_words = make_dec_triple_words();

// The six decimal digits of n < 10^6 in a word, the first one lowest, with
// two zero bytes above them. They stay in a register: read back from memory
// right after being stored piecewise, they would wait for the stores.
inline uint64_t six_digits(uint32_t n) {
  uint32_t high = n / 1000;
  return dec_triple_words.word[high] | uint64_t{dec_triple_words.word[n - high * 1000]} << 24;
}

// How many of the six digits in w are left without trailing zeros, when the
// first is not '0': up to the highest byte that is not '0'.
inline int significant_digits(uint64_t w) {
  return (71 - std::countl_zero(w ^ 0x303030303030u)) >> 3;
}

// %g's fast path: six significant digits, the shorter of %e and %f style,
// trailing zeros removed, as printf prints them; "0" and "-0" too. Returns
// the position after the field, or null where it declines and has written
// nothing that counts: magnitudes below 1e-17 or from 1e27 on, infinities,
// NaNs, and values within reach of a rounding boundary.
//
// printf rounds the exact binary value to six significant digits. For
// magnitudes from 1e-17 to 1e27 the six digits are found by one
// multiplication or division by an exact power of ten (times 2^32), which
// puts the value into [1e5, 1e6) with an error below 2^-33; dropping all but
// 32 binary places adds less than 2^-32. Unless the scaled value lies within
// 2^-29 (about 1.9e-9) of a rounding boundary, rounding it gives printf's
// digits.
inline char *put_g_fast(char *p, double v) {
  double av = std::fabs(v);
  if (!(av >= 1e-17 && av < 1e27)) {
    if (av != 0.0)
      return nullptr;
    if (std::signbit(v))
      *p++ = '-';
    *p++ = '0';
    return p;
  }

  // The decimal exponent x: floor(e2 * log10(2)) from the binary exponent
  // e2, or one more when the magnitude reaches the next power of ten. Next to
  // a power of ten the digits are 999999.5 or more before rounding, which
  // rounds up to that power either way. Then six digits with 32 binary places.
  int x;
  double m;
  if (av < 1e6) {
    int b = static_cast<int>(std::bit_cast<uint64_t>(av) >> 52) - G_FIRST_EXPONENT;
    double low = av * g_scale.low[b];
    double high = av * g_scale.high[b];
    bool up = av >= g_scale.bound[b];
    x = g_scale.x[b] + (up ? 1 : 0);
    m = up ? high : low;
  } else {
    int e2 = static_cast<int>((std::bit_cast<uint64_t>(av) >> 52) & 0x7FF) - 1023;
    x = (e2 * 78913) >> 18; // 5 to 26 here
    x += av >= pow10_bounds[x + 18] ? 1 : 0;
    m = av / pow10_fixed.down[x - 5];
  }
  if (!(m < 0x1p53)) // not reached; keeps the conversion defined
    return nullptr;
  uint64_t q = static_cast<uint64_t>(static_cast<int64_t>(m));
  uint32_t frac = static_cast<uint32_t>(q);
  uint64_t n = (q >> 32) + (frac > 0x80000000u ? 1 : 0);
  if (frac - 0x80000000u + 8u <= 16u || n - 100000 > 900000)
    return nullptr;
  if (n == 1000000) { // rounded up to the next power of ten
    n = 100000;
    x++;
  }

  uint64_t w = six_digits(static_cast<uint32_t>(n));
  int nd = significant_digits(w);

  // Digit runs are stored eight bytes at a time: the caller's line has room
  // for more than the field (FMT_FIELD_MAX).
  *p = '-';
  p += std::signbit(v) ? 1 : 0;
  if (x < -4 || x >= 6) {
    *p = static_cast<char>(w);
    p[1] = '.';
    store_word(p + 2, w >> 8);
    p += nd > 1 ? nd + 1 : 1;
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    std::memcpy(p, &dec_pairs.text[2 * (x < 0 ? -x : x)], 2);
    return p + 2;
  }
  if (x < 0) {
    // "0." and -x - 1 zeros in front of the digits.
    std::memcpy(p, "0.000000", 8);
    store_word(p + 1 - x, w);
    return p + 1 - x + nd;
  }
  // x + 1 digits before the point, the point only where digits follow.
  store_word(p, w);
  p[x + 1] = '.';
  store_word(p + x + 2, w >> (8 * (x + 1)));
  return p + (nd > x + 1 ? nd + 1 : x + 1);
}

// %g: the fast path where it succeeds, else the exact conversion, which
// to_chars defines to round as printf does. The fast path prints "0" and
// "-0" itself and declines infinities and NaNs, which the exact conversion
// prints as printf does ("inf", "-nan").
inline char *put_g(char *p, double v) {
  if (char *e = put_g_fast(p, v))
    return e;
  return std::to_chars(p, p + FMT_FIELD_MAX, v, std::chars_format::general, 6).ptr;
}

// The shortest text that reads back as the very same double ("100", not
// "1e+02"; "0.1"; "1e+16"; "inf"): std::to_chars with no format, which the
// standard defines as the shortest round trip (the fixed or the scientific
// form, whichever is shorter). For the texts that are read back: polynomial
// files, and values quoted in messages that a user may type again.
inline std::string shortest_text(double v) {
  char text[FMT_FIELD_MAX];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

} // namespace travok

#endif
