// The engine's progress lines: the per-thread line buffer and where its
// blocks go, and the text cache of recurring values.
//
// Every line of the engine is formatted in place at diag_begin() and ended
// with diag_end(); a line costs a copy, not a call into a stream. Lines are
// handed on in blocks (see accu_diag_set() and accu_diag_hold()): when the
// buffer is full, and at diag_release(), which every public operation that
// writes lines calls before it returns. With ACCU_DIAG_NONE a line site
// formats nothing: every one of them asks diag_off() first.
#ifndef TRAVOK_DIAG_H
#define TRAVOK_DIAG_H

#include "fmt.h"
#ifndef ACCU_STATIC_LINKING_ONLY
#define ACCU_STATIC_LINKING_ONLY
#endif
#include "travokDR.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace travok {

// Room for one engine line: the longest has four %g fields; a path never
// comes here except through diag_text().
constexpr size_t DIAG_LINE_MAX = ACCU_DIAG_LINE_MAX;
// The buffer of a thread that does not hold its lines in its own.
constexpr size_t DIAG_BLOCK = 64 * 1024;

struct diag_state_t {
  char *text;             // where the lines go: `own` or the holder's buffer; null before the first
  size_t len;             // bytes of lines in it
  size_t limit;           // a line may start below it; 0 before the first line
  size_t size;            // bytes in the buffer
  accu_diag_e to;         // standard error, callback (or hold, with `sink`), none
  accu_diag_fn fn;        // the callback
  accu_diag_sink_fn sink; // the holder's sink; null unless held
  void *context;          // for either
  uint64_t flushes;       // counts writings out: a line's text stays where it was until the next
  char own[DIAG_BLOCK + DIAG_LINE_MAX];
};
// Zero: standard error, nothing gathered.
inline thread_local diag_state_t diag_state;

// Whether this thread's lines go nowhere, so that none is formatted.
inline bool diag_off() {
  return diag_state.to == ACCU_DIAG_NONE;
}

// Hands on the lines gathered: all of them, or as many as a holder's sink
// takes. Out of line: once per block, it need not take room in every caller.
void diag_write_out(bool all);

// The end of a public operation: the lines go on, unless held.
inline void diag_release() {
  if (diag_state.sink == nullptr && diag_state.len != 0)
    diag_write_out(true);
}

// Where the next line goes; room for DIAG_LINE_MAX characters.
inline char *diag_begin() {
  if (diag_state.len >= diag_state.limit)
    diag_write_out(false);
  return diag_state.text + diag_state.len;
}

// Ends the line that diag_begin() started at `end`.
inline void diag_end(char *end) {
  diag_state.len = static_cast<size_t>(end - diag_state.text);
}

// Text of any length, such as a path: in pieces that fill the buffer.
void diag_text(const char *s, size_t n);

// The fields of a line, each formatted as printf's conversion for its
// type: literal text; %d / %ld of an int or int64_t; %g of a double;
// %016lX of a hex64_t; %g of a recurring_t, whose text is kept.
struct hex64_t {
  int64_t v;
};
struct recurring_t {
  double v;
};
template <size_t N> inline char *put_field(char *p, const char (&s)[N]) {
  return put(p, s);
}
inline char *put_field(char *p, int v) {
  return put_dec(p, v);
}
inline char *put_field(char *p, int64_t v) {
  return put_dec(p, v);
}
inline char *put_field(char *p, double v) {
  return put_g(p, v);
}
inline char *put_field(char *p, hex64_t v) {
  return put_hex64(p, v.v);
}
inline char *put_field(char *p, recurring_t v);

// One line of the engine, from its fields; the caller has asked diag_off().
template <typename... T> inline void diag_line(const T &...fields) {
  char *p = diag_begin();
  ((p = put_field(p, fields)), ...);
  diag_end(p);
}

// %g of values that recur. The boundary times of a polynomial's fragments
// are sums of the same few step lengths from 0, in every polynomial, so a
// file has only some hundreds of them: their text is kept, per thread, in a
// small table indexed by a hash of the value's bits. Any value may come; one
// that is not in the table is formatted and takes its place.
struct g_text_t {
  uint64_t bits;
  uint32_t len; // 0: empty
  char text[20];
};
inline thread_local g_text_t g_texts[256];

inline char *put_g_recurring(char *p, double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  g_text_t &slot = g_texts[(bits * UINT64_C(0x9E3779B97F4A7C15)) >> 56];
  if (slot.bits == bits && slot.len != 0) {
    // Every text is at most 13 characters; the line has room for 16.
    std::memcpy(p, slot.text, 16);
    return p + slot.len;
  }
  char *e = put_g(p, v);
  slot.bits = bits;
  slot.len = static_cast<uint32_t>(e - p);
  std::memcpy(slot.text, p, 16);
  return e;
}

inline char *put_field(char *p, recurring_t v) {
  return put_g_recurring(p, v.v);
}

} // namespace travok

#endif
