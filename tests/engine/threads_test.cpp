// Engines on several threads at once, built with ThreadSanitizer: the
// engine's defaults record is filled by whichever thread makes the first
// accu_init(), while the others may be making theirs; every thread's
// progress lines are its own. The sanitizer reports any data race and the
// test then fails; the results are checked as well.
#include "travokDR.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int threads = 8;
accu_data_t objects[threads];
std::atomic<int> waiting{threads};
std::atomic<int> failures{0};

void fail(int k, const char *what) {
  std::fprintf(stderr, "thread %d: %s\n", k, what);
  failures++;
}

void work(int k) {
  std::memset(&objects[k], 0, sizeof objects[k]);
  std::string lines;
  // Half the threads keep their lines, half format none.
  if (k % 2 == 0)
    accu_diag_set(
        ACCU_DIAG_CALLBACK,
        [](void *c, const char *t, size_t n) { static_cast<std::string *>(c)->append(t, n); },
        &lines);
  else
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  // All start their first accu_init() together.
  waiting--;
  while (waiting.load() > 0) {
  }
  if (accu_init(&objects[k], 10.0, 10.0, ACCU_SIGNED) != ACCU_RET_OK)
    return fail(k, "accu_init refused");
  if (objects[k].prec != ACCU_PREC_ROUND || objects[k].corr != ACCU_CORR_AANDB ||
      objects[k].maxstep != ACCU_STEP_16000 || objects[k].minstep != ACCU_STEP_1000)
    return fail(k, "defaults not set");
  accu_poly_t *frag = nullptr;
  int n = 0;
  if (accu_poly(&objects[k], 0.0, 0.016, 1000.0, 0.5, -2.0, &frag, &n) != ACCU_RET_OK || n != 1 ||
      frag[0].a != 0x6DF3 || frag[0].b != 0x6BA6 || frag[0].shift_b != 24)
    return fail(k, "wrong fragment");
  bool has_lines =
      lines.find("value1d=E9C779A6B50B0F00,valuedd=E9C775E8F6400000\n") != std::string::npos;
  if (has_lines != (k % 2 == 0))
    fail(k, "lines of another thread's setting");
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
}

} // namespace

int main() {
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; k++)
    pool.emplace_back(work, k);
  for (std::thread &t : pool)
    t.join();
  if (failures != 0)
    return 1;
  std::puts("all threads agree");
  return 0;
}
