// A check of the fuzz harnesses: a broken promise is named on descriptor 2
// (libFuzzer's and the sanitizers' output), then the process traps, and
// libFuzzer records the input.
#ifndef TRAVOK_FUZZ_REQUIRE_H
#define TRAVOK_FUZZ_REQUIRE_H

#include <cstdio>

[[noreturn]] inline void require_failed(const char *file, int line, const char *what) {
  dprintf(2, "%s:%d: violated: %s\n", file, line, what);
  __builtin_trap();
}

#define REQUIRE(cond)                                                                              \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      require_failed(__FILE__, __LINE__, #cond);                                                   \
  } while (0)

#endif
