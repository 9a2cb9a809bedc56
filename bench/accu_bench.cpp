// Engine micro-benchmarks: accu_poly() on one fragment and on the most a
// polynomial can have, per signedness and correction; the 16-bit reduction;
// the per-fragment deviation report. Throughput is in fragments (or values)
// per second of CPU time. On a shared machine, compare the best of several
// repetitions taken in turns:
//   accu_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include "accu_internal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// The engine's progress lines go to a discarded stream, buffered as the
// program buffers them, so that the cases pay for formatting them but not for
// a terminal. Google Benchmark's own context and warnings go to std::cerr,
// which is moved to a copy of the original descriptor first.
char stderr_buffer[256 * 1024];

struct quiet_stderr_t {
  quiet_stderr_t() {
    std::fflush(stderr);
    int saved = dup(fileno(stderr));
    if (saved >= 0) {
      static __gnu_cxx::stdio_filebuf<char> cerr_buf(saved, std::ios::out);
      std::cerr.rdbuf(&cerr_buf);
    }
    if (std::freopen("/dev/null", "w", stderr) == nullptr)
      std::abort();
    std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
  }
} quiet_stderr;

// Header bounds of +-100 give the program's default limits.
constexpr double range = 100.0 + 100.0 / 100.0;
constexpr double value_max = 100.0 + 100.0 / 101.0;

// The longest interval one call takes: 2047 fragments of 32 ms.
constexpr double full_interval = 2047 * 0.032;

struct poly_case_t {
  double t_max, A, B, C;
};

// A 32 ms piece of a parabolic round-off, and a slow ramp over 65.5 s that
// stays within range; both non-negative for the unsigned interface.
poly_case_t one_fragment(accu_sign_e sign) {
  return sign == ACCU_SIGNED ? poly_case_t{0.032, 300.0, 120.0, -50.0}
                             : poly_case_t{0.032, 300.0, 120.0, 20.0};
}
poly_case_t full_fragments(accu_sign_e sign) {
  return sign == ACCU_SIGNED ? poly_case_t{full_interval, 0.0005, 2.6, -90.0}
                             : poly_case_t{full_interval, 0.0003, 1.3, 5.0};
}

accu_data_t accu; // about half a megabyte

bool setup(benchmark::State &state, accu_sign_e sign, accu_corr_type_e corr,
           accu_choice_e choice = ACCU_CHOICE_DEFAULT) {
  std::memset(&accu, 0, sizeof accu);
  if (accu_init(&accu, range, value_max, sign) != ACCU_RET_OK ||
      accu_corr_set(&accu, corr) != ACCU_RET_OK ||
      accu_maxstep_set(&accu, ACCU_STEP_32000) != ACCU_RET_OK ||
      accu_choice_set(&accu, choice) != ACCU_RET_OK) {
    state.SkipWithError("engine set-up refused");
    return false;
  }
  return true;
}

// `to`: ACCU_DIAG_STDERR formats the progress lines and writes them to the
// discarded stream; ACCU_DIAG_NONE formats none.
void BM_accu_poly(benchmark::State &state, poly_case_t (*make)(accu_sign_e), accu_sign_e sign,
                  accu_corr_type_e corr, accu_diag_e to,
                  accu_choice_e choice = ACCU_CHOICE_DEFAULT) {
  if (!setup(state, sign, corr, choice))
    return;
  accu_diag_set(to, nullptr, nullptr);
  poly_case_t pc = make(sign);
  accu_poly_t *frag = nullptr;
  int n = 0;
  for (auto _ : state) {
    accu_ret_e rc = accu_poly(&accu, 0.0, pc.t_max, pc.A, pc.B, pc.C, &frag, &n);
    if (rc != ACCU_RET_OK) {
      state.SkipWithError(accu_strerror(rc));
      break;
    }
    benchmark::DoNotOptimize(frag);
    benchmark::ClobberMemory();
  }
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["fragments"] = n;
}

BENCHMARK_CAPTURE(BM_accu_poly, 1frag_signed_corr, one_fragment, ACCU_SIGNED, ACCU_CORR_AANDB,
                  ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 1frag_signed_nocorr, one_fragment, ACCU_SIGNED, ACCU_CORR_NONE,
                  ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 1frag_unsigned_corr, one_fragment, ACCU_UNSIGNED, ACCU_CORR_AANDB,
                  ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 1frag_unsigned_nocorr, one_fragment, ACCU_UNSIGNED, ACCU_CORR_NONE,
                  ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_signed_corr, full_fragments, ACCU_SIGNED, ACCU_CORR_AANDB,
                  ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_signed_nocorr, full_fragments, ACCU_SIGNED, ACCU_CORR_NONE,
                  ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_unsigned_corr, full_fragments, ACCU_UNSIGNED,
                  ACCU_CORR_AANDB, ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_unsigned_nocorr, full_fragments, ACCU_UNSIGNED,
                  ACCU_CORR_NONE, ACCU_DIAG_STDERR);
// The same without progress lines: what formatting them costs.
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_signed_corr_nolines, full_fragments, ACCU_SIGNED,
                  ACCU_CORR_AANDB, ACCU_DIAG_NONE);
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_unsigned_corr_nolines, full_fragments, ACCU_UNSIGNED,
                  ACCU_CORR_AANDB, ACCU_DIAG_NONE);

// The closest sets (ACCU_CHOICE_MINIMAX), without lines: the search per
// fragment against the default's arithmetic above.
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_signed_minimax, full_fragments, ACCU_SIGNED,
                  ACCU_CORR_AANDB, ACCU_DIAG_NONE, ACCU_CHOICE_MINIMAX);
BENCHMARK_CAPTURE(BM_accu_poly, 2047frag_unsigned_minimax, full_fragments, ACCU_UNSIGNED,
                  ACCU_CORR_AANDB, ACCU_DIAG_NONE, ACCU_CHOICE_MINIMAX);

// One magnet cycle as the program's benchmark file has them: a parabolic
// start from rest, a linear ramp, a parabolic round-off and a flat top, each
// about 0.8 s (25 fragments of 32 ms and shorter), within +-95.
const poly_case_t cycle[] = {
    {0.893, 34.566936672087543, 0.0, -12.764603190678116},
    {0.674, 0.0, 61.736548896348353, 14.800765891541424},
    {0.830, -37.190692106233946, 61.736548896348353, 56.411199847680216},
    {0.651, 0.0, 0.0, 82.031867639664782},
};

void BM_accu_poly_cycle(benchmark::State &state, accu_diag_e to,
                        accu_choice_e choice = ACCU_CHOICE_DEFAULT) {
  if (!setup(state, ACCU_SIGNED, ACCU_CORR_AANDB, choice))
    return;
  accu_diag_set(to, nullptr, nullptr);
  accu_poly_t *frag = nullptr;
  int n = 0;
  int64_t fragments = 0;
  for (auto _ : state) {
    for (const poly_case_t &pc : cycle) {
      accu_ret_e rc = accu_poly(&accu, 0.0, pc.t_max, pc.A, pc.B, pc.C, &frag, &n);
      if (rc != ACCU_RET_OK) {
        state.SkipWithError(accu_strerror(rc));
        break;
      }
      fragments += n;
      benchmark::DoNotOptimize(frag);
      benchmark::ClobberMemory();
    }
  }
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  state.SetItemsProcessed(fragments);
}
BENCHMARK_CAPTURE(BM_accu_poly_cycle, lines, ACCU_DIAG_STDERR);
BENCHMARK_CAPTURE(BM_accu_poly_cycle, nolines, ACCU_DIAG_NONE);
BENCHMARK_CAPTURE(BM_accu_poly_cycle, minimax, ACCU_DIAG_NONE, ACCU_CHOICE_MINIMAX);

// The one diagnostic line per fragment that the program adds after accu_poly().
void BM_find_max_deviation(benchmark::State &state) {
  if (!setup(state, ACCU_SIGNED, ACCU_CORR_AANDB))
    return;
  poly_case_t pc = full_fragments(ACCU_SIGNED);
  accu_poly_t *frag = nullptr;
  int n = 0;
  if (accu_poly(&accu, 0.0, pc.t_max, pc.A, pc.B, pc.C, &frag, &n) != ACCU_RET_OK) {
    state.SkipWithError("accu_poly refused the ramp");
    return;
  }
  for (auto _ : state) {
    int64_t dev = 0;
    accu_find_max_deviation(frag, n, &dev);
    benchmark::DoNotOptimize(dev);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_find_max_deviation);

// Values of every bit length from 1 to 63 and both signs; one in eight has
// exactly a half below the kept window, for the ties-to-even path.
std::vector<int64_t> spread_values() {
  std::mt19937_64 rng(4711);
  std::vector<int64_t> v(4096);
  for (auto &x : v) {
    int len = 1 + static_cast<int>(rng() % 63);
    uint64_t mag = (rng() >> (64 - len)) | (uint64_t{1} << (len - 1));
    if (len > 16 && rng() % 8 == 0) {
      int drop = len - 16;
      mag = (mag & ~((uint64_t{1} << drop) - 1)) | (uint64_t{1} << (drop - 1));
    }
    int64_t s = static_cast<int64_t>(mag);
    x = rng() % 2 ? -s : s;
  }
  return v;
}

void BM_cut_precision16(benchmark::State &state, accu_prec_type_e prec) {
  const std::vector<int64_t> values = spread_values();
  for (auto _ : state) {
    for (int64_t x : values) {
      int16_t field;
      int shift;
      int64_t r = travok::_cut_precision16(x, &field, &shift, prec);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(field);
      benchmark::DoNotOptimize(shift);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK_CAPTURE(BM_cut_precision16, round, ACCU_PREC_ROUND);
BENCHMARK_CAPTURE(BM_cut_precision16, zero, ACCU_PREC_ZERO);

} // namespace

// ---- What the generator plays: checks and replays of a 32 ms fragment ----

// The first 32 ms fragment of the magnet cycle's parabolic start.
struct fragment_case_t {
  accu_params_t params;
  accu_curve_t curve;
};

fragment_case_t cycle_fragment() {
  static accu_data_t object;
  std::memset(&object, 0, sizeof object);
  fragment_case_t fc{};
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  accu_poly_t *frag = nullptr;
  int n = 0;
  if (accu_init(&object, range, value_max, ACCU_SIGNED) == ACCU_RET_OK &&
      accu_maxstep_set(&object, ACCU_STEP_32000) == ACCU_RET_OK &&
      accu_poly(&object, 0.0, cycle[0].t_max, cycle[0].A, cycle[0].B, cycle[0].C, &frag, &n) ==
          ACCU_RET_OK)
    accu_params_of(&frag[0], &fc.params);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  fc.curve = accu_curve_t{ACCU_SIGNED, range, value_max, cycle[0].A, cycle[0].B, cycle[0].C, 0};
  return fc;
}

// Whole-fragment figures: fragments per second, closed form or every step.
void BM_check_fragment(benchmark::State &state, int flags) {
  fragment_case_t fc = cycle_fragment();
  accu_check_t r;
  for (auto _ : state) {
    if (accu_check_fragment(&fc.params, &fc.curve, flags, &r) != ACCU_RET_OK) {
      state.SkipWithError("check refused the fragment");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["steps_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (r.steps + 1), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_check_fragment, closed_form, 0);
BENCHMARK_CAPTURE(BM_check_fragment, every_step, ACCU_CHECK_EXHAUSTIVE);

// The replay into arrays, 4096 steps at a time: steps per second.
void BM_replay(benchmark::State &state) {
  fragment_case_t fc = cycle_fragment();
  constexpr int block = 4096;
  static double t[block], exact[block], generated[block], deviation[block];
  int64_t steps = 0;
  for (auto _ : state) {
    for (int first = 0; first <= 32000; first += block) {
      int count = 32001 - first < block ? 32001 - first : block;
      accu_replay(&fc.params, &fc.curve, first, count, t, exact, generated, deviation);
      steps += count;
    }
    benchmark::DoNotOptimize(deviation[0]);
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_replay);
