// Where the engine's progress lines go: the destinations of a thread's
// lines and the public functions that choose them.
#include "diag.h"

#include <cstdio>

namespace travok {

namespace {

// The thread's own buffer, for every destination but a hold.
void use_own_buffer(diag_state_t &d) {
  d.text = d.own;
  d.size = sizeof d.own;
  d.limit = DIAG_BLOCK;
}

// What the destination takes of the `len` bytes at the buffer's start.
size_t hand_on(diag_state_t &d, size_t len, bool all) {
  if (d.sink != nullptr)
    return d.sink(d.context, d.text, len, all ? 1 : 0);
  switch (d.to) {
  case ACCU_DIAG_CALLBACK:
    d.fn(d.context, d.text, len);
    break;
  case ACCU_DIAG_NONE:
    break;
  default:
    std::fwrite(d.text, 1, len, stderr);
    break;
  }
  return len;
}

} // namespace

void diag_write_out(bool all) {
  diag_state_t &d = diag_state;
  if (d.text == nullptr)
    use_own_buffer(d);
  if (d.len != 0) {
    size_t done = hand_on(d, d.len, all);
    if (done > d.len)
      done = d.len;
    if (done < d.len)
      std::memmove(d.text, d.text + done, d.len - done);
    d.len -= done;
    // A sink that kept more than it may would leave no room for a line: it
    // is asked for all of it.
    if (d.len >= d.limit || d.len > ACCU_DIAG_KEEP_MAX) {
      hand_on(d, d.len, true);
      d.len = 0;
    }
  }
  d.flushes++;
}

void diag_text(const char *s, size_t n) {
  diag_state_t &d = diag_state;
  for (;;) {
    if (d.text == nullptr || d.len == d.size)
      diag_write_out(false);
    size_t room = d.size - d.len;
    size_t part = n < room ? n : room;
    std::memcpy(d.text + d.len, s, part);
    d.len += part;
    if (part == n)
      return;
    s += part;
    n -= part;
  }
}

} // namespace travok

using namespace travok;

accu_ret_e accu_diag_set(accu_diag_e to, accu_diag_fn fn, void *context) {
  if (to != ACCU_DIAG_STDERR && to != ACCU_DIAG_CALLBACK && to != ACCU_DIAG_NONE)
    return ACCU_RET_WRONG_PARAM;
  if (to == ACCU_DIAG_CALLBACK && fn == nullptr)
    return ACCU_RET_WRONG_PARAM;
  diag_write_out(true);
  diag_state_t &d = diag_state;
  d.len = 0; // a sink must take all; nothing stays behind for the new destination
  d.to = to;
  d.fn = fn;
  d.context = context;
  d.sink = nullptr;
  use_own_buffer(d);
  return ACCU_RET_OK;
}

accu_ret_e accu_diag_hold(accu_diag_sink_fn sink, void *context, char *buffer, size_t size) {
  if (sink == nullptr || buffer == nullptr || size < ACCU_DIAG_HOLD_MIN)
    return ACCU_RET_WRONG_PARAM;
  diag_write_out(true);
  diag_state_t &d = diag_state;
  d.len = 0;
  d.to = ACCU_DIAG_CALLBACK;
  d.fn = nullptr;
  d.sink = sink;
  d.context = context;
  d.text = buffer;
  d.size = size;
  d.limit = size - DIAG_LINE_MAX;
  return ACCU_RET_OK;
}

void accu_diag_write(const char *text, size_t len) {
  if (diag_off() || len == 0)
    return;
  diag_text(text, len);
  diag_release();
}

void accu_diag_flush(void) {
  diag_write_out(true);
}
