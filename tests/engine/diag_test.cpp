// Where the engine's progress lines go: standard error, a callback, nowhere,
// or a caller's buffer held until it is full; per thread; and the same
// fragments whatever the destination.
#include "engine_fixture.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Polynomials of every kind the engine meets: curved, linear, flat,
// negative, one fragment, many, both signednesses, with and without
// correction, rounding and truncating.
const struct {
  const char *what;
  accu_sign_e sign;
  accu_prec_type_e prec;
  accu_corr_type_e corr;
  double t_max, A, B, C;
} polynomials[] = {
    {"parabola", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, 0.016, 1000, 0.5, -2},
    {"long ramp", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, 2.5, 0.5, 3, -9},
    {"round-off", ACCU_SIGNED, ACCU_PREC_ZERO, ACCU_CORR_AANDB, 0.83, -3.7, 6.1, 5.6},
    {"flat", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_NONE, 0.651, 0, 0, 8.2},
    {"unsigned rise", ACCU_UNSIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, 0.893, 3.45, 0, 0.1},
    {"unsigned line", ACCU_UNSIGNED, ACCU_PREC_ZERO, ACCU_CORR_NONE, 0.3, 0, 20, 1},
    {"refused", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, 0.1, 5000, 0, 0},
};

engine_settings settings_of(accu_sign_e sign, accu_prec_type_e prec, accu_corr_type_e corr) {
  engine_settings s;
  s.sign = sign;
  s.prec = prec;
  s.corr = corr;
  s.maxstep = ACCU_STEP_32000;
  return s;
}

// What a run of the table leaves: every object byte, result and line.
struct run_t {
  std::vector<unsigned char> objects;
  std::vector<int> results;
  std::string lines;
};

void collect(void *context, const char *text, size_t len) {
  static_cast<std::string *>(context)->append(text, len);
}

run_t run_table(accu_diag_e to) {
  run_t run;
  testing::internal::CaptureStderr();
  EXPECT_EQ(accu_diag_set(to, collect, &run.lines), ACCU_RET_OK);
  for (const auto &p : polynomials) {
    accu_data_t *accu = fresh_engine(settings_of(p.sign, p.prec, p.corr));
    accu_poly_t *frag = nullptr;
    int n = 0;
    run.results.push_back(accu_poly(accu, 0.0, p.t_max, p.A, p.B, p.C, &frag, &n));
    int64_t dev = 0;
    if (run.results.back() == ACCU_RET_OK)
      accu_find_max_deviation(frag, n, &dev);
    const auto *bytes = reinterpret_cast<const unsigned char *>(accu);
    run.objects.insert(run.objects.end(), bytes, bytes + sizeof *accu);
  }
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  if (to == ACCU_DIAG_STDERR)
    run.lines = err;
  else
    EXPECT_EQ(err, "") << "lines on standard error with destination " << to;
  return run;
}

// The fragments are the same byte for byte whether lines are written,
// handed to a callback or not formatted at all; the callback receives
// exactly what standard error would.
TEST(Diag, SameFragmentsAndLinesWhateverTheDestination) {
  run_t to_stderr = run_table(ACCU_DIAG_STDERR);
  run_t to_callback = run_table(ACCU_DIAG_CALLBACK);
  run_t to_nowhere = run_table(ACCU_DIAG_NONE);
  EXPECT_GT(to_stderr.lines.size(), 10000u);
  EXPECT_EQ(to_callback.lines, to_stderr.lines);
  EXPECT_EQ(to_nowhere.lines, "");
  EXPECT_EQ(to_callback.results, to_stderr.results);
  EXPECT_EQ(to_nowhere.results, to_stderr.results);
  EXPECT_EQ(to_stderr.results.back(), ACCU_RET_INVALID_POLY_RANGE_HIGH);
  EXPECT_TRUE(to_callback.objects == to_stderr.objects);
  EXPECT_TRUE(to_nowhere.objects == to_stderr.objects);
}

// A callback gets blocks of whole lines, before the operation returns.
TEST(Diag, CallbackBlocksEndWithALine) {
  static std::vector<std::string> blocks;
  blocks.clear();
  ASSERT_EQ(accu_diag_set(
                ACCU_DIAG_CALLBACK,
                [](void *, const char *text, size_t len) { blocks.emplace_back(text, len); },
                nullptr),
            ACCU_RET_OK);
  accu_data_t *accu = fresh_engine(settings_of(ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB));
  accu_poly_t *frag = nullptr;
  int n = 0;
  ASSERT_EQ(accu_poly(accu, 0.0, 60.0, 0.001, 0.1, -5, &frag, &n), ACCU_RET_OK);
  size_t after_poly = blocks.size();
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  EXPECT_GT(after_poly, 2u); // more than one block's worth of lines
  for (const std::string &b : blocks) {
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(b.back(), '\n');
  }
  EXPECT_EQ(blocks.size(), after_poly); // nothing was left behind
}

// Held lines stay in the caller's buffer until it fills or is flushed; the
// caller's own text stands between the engine's in order; a sink may keep
// the end of a block back.
TEST(Diag, HoldKeepsOrderAndTheTailASinkLeaves) {
  static std::string written;
  static int calls;
  written.clear();
  calls = 0;
  static char buffer[ACCU_DIAG_HOLD_MIN + 3000];
  auto sink = [](void *, const char *text, size_t len, int all) -> size_t {
    calls++;
    // Keeps back up to 100 bytes unless asked for all.
    size_t take = all != 0 || len < 100 ? len : len - 100;
    written.append(text, take);
    return take;
  };
  ASSERT_EQ(accu_diag_hold(sink, nullptr, buffer, sizeof buffer), ACCU_RET_OK);
  accu_data_t *accu = fresh_engine();
  accu_poly_t *frag = nullptr;
  int n = 0;
  ASSERT_EQ(accu_poly(accu, 0.0, 0.016, 1000, 0.5, -2, &frag, &n), ACCU_RET_OK);
  EXPECT_EQ(calls, 0); // held: the buffer is not full
  accu_diag_write("between\n", 8);
  ASSERT_EQ(accu_poly(accu, 0.0, 3.0, 0, 1, 0, &frag, &n), ACCU_RET_OK);
  EXPECT_GT(calls, 0); // more lines than the buffer holds
  accu_diag_write("end\n", 4);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr); // hands over the rest

  std::string expect;
  accu_diag_set(ACCU_DIAG_CALLBACK, collect, &expect);
  accu = fresh_engine();
  accu_poly(accu, 0.0, 0.016, 1000, 0.5, -2, &frag, &n);
  accu_diag_write("between\n", 8);
  accu_poly(accu, 0.0, 3.0, 0, 1, 0, &frag, &n);
  accu_diag_write("end\n", 4);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  EXPECT_EQ(written, expect);
  EXPECT_NE(expect.find("value1d=E9C779A6B50B0F00,valuedd=E9C775E8F6400000\nbetween\ncount=0"),
            std::string::npos);
  EXPECT_TRUE(expect.ends_with("\nend\n"));
}

// Each thread chooses for itself.
TEST(Diag, PerThread) {
  std::string main_lines;
  accu_diag_set(ACCU_DIAG_CALLBACK, collect, &main_lines);
  std::string other_lines = "untouched";
  std::thread([&] {
    static accu_data_t accu;
    std::memset(&accu, 0, sizeof accu);
    ASSERT_EQ(accu_init(&accu, 10, 10, ACCU_SIGNED), ACCU_RET_OK);
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
    accu_poly_t *frag = nullptr;
    int n = 0;
    EXPECT_EQ(accu_poly(&accu, 0.0, 0.1, 1, 2, 3, &frag, &n), ACCU_RET_OK);
  }).join();
  accu_data_t *accu = fresh_engine();
  accu_poly_t *frag = nullptr;
  int n = 0;
  EXPECT_EQ(accu_poly(accu, 0.0, 0.016, 1000, 0.5, -2, &frag, &n), ACCU_RET_OK);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  EXPECT_EQ(other_lines, "untouched");
  EXPECT_TRUE(main_lines.starts_with("count=0, rest=16\n"));
}

TEST(Diag, BadArgumentsChangeNothing) {
  std::string lines;
  ASSERT_EQ(accu_diag_set(ACCU_DIAG_CALLBACK, collect, &lines), ACCU_RET_OK);
  char buffer[ACCU_DIAG_HOLD_MIN];
  auto sink = [](void *, const char *, size_t len, int) { return len; };
  EXPECT_EQ(accu_diag_set(ACCU_DIAG_CALLBACK, nullptr, nullptr), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_diag_set(static_cast<accu_diag_e>(3), nullptr, nullptr), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_diag_hold(nullptr, nullptr, buffer, sizeof buffer), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_diag_hold(sink, nullptr, nullptr, sizeof buffer), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_diag_hold(sink, nullptr, buffer, sizeof buffer - 1), ACCU_RET_WRONG_PARAM);
  accu_diag_write("still here\n", 11);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  EXPECT_EQ(lines, "still here\n");
}

// Once accu_diag_set() has ended a hold, the caller may free or reuse the
// buffer it handed over: the engine writes no more into it.
TEST(Diag, NoWritingIntoABufferAfterTheHoldEnded) {
  static char buffer[ACCU_DIAG_HOLD_MIN + 1000];
  auto sink = [](void *, const char *, size_t len, int) { return len; };
  ASSERT_EQ(accu_diag_hold(sink, nullptr, buffer, sizeof buffer), ACCU_RET_OK);
  accu_data_t *accu = fresh_engine();
  accu_poly_t *frag = nullptr;
  int n = 0;
  ASSERT_EQ(accu_poly(accu, 0.0, 0.016, 1000, 0.5, -2, &frag, &n), ACCU_RET_OK);
  std::string lines;
  for (accu_diag_e to : {ACCU_DIAG_CALLBACK, ACCU_DIAG_NONE, ACCU_DIAG_STDERR}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(accu_diag_set(to, collect, &lines), ACCU_RET_OK);
    std::memset(buffer, 'X', sizeof buffer);
    testing::internal::CaptureStderr();
    ASSERT_EQ(accu_poly(accu, 0.0, 0.1, 1000, 0.5, -2, &frag, &n), ACCU_RET_OK);
    accu_diag_write("mine\n", 5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'X'));
  }
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  EXPECT_TRUE(lines.ends_with("mine\n"));
}

} // namespace
