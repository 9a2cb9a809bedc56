// Shared set-up of engine tests: a cleared, initialised engine object and a
// capture of what the engine writes on standard error.
#ifndef TRAVOK_TESTS_ENGINE_FIXTURE_H
#define TRAVOK_TESTS_ENGINE_FIXTURE_H

#include "accu_internal.h"
#include "diag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct engine_settings {
  double range = 10.0;
  double value_max = 10.0;
  accu_sign_e sign = ACCU_SIGNED;
  accu_prec_type_e prec = ACCU_PREC_ROUND;
  accu_corr_type_e corr = ACCU_CORR_AANDB;
  accu_step_e maxstep = ACCU_STEP_16000;
};

// A polynomial for a table of cases, with the settings it is digitized
// with.
struct poly_kind_t {
  const char *what;
  accu_sign_e sign;
  accu_prec_type_e prec;
  accu_corr_type_e corr;
  accu_step_e maxstep;
  double t_max, A, B, C;
};

// The object is large; tests share one with static storage.
inline accu_data_t *fresh_engine(const engine_settings &s = engine_settings()) {
  static accu_data_t accu;
  std::memset(&accu, 0, sizeof accu);
  EXPECT_EQ(accu_init(&accu, s.range, s.value_max, s.sign), ACCU_RET_OK);
  EXPECT_EQ(accu_prec_set(&accu, s.prec), ACCU_RET_OK);
  EXPECT_EQ(accu_corr_set(&accu, s.corr), ACCU_RET_OK);
  EXPECT_EQ(accu_maxstep_set(&accu, s.maxstep), ACCU_RET_OK);
  return &accu;
}

// Runs `body` and returns the lines it wrote on standard error.
template <typename F> std::vector<std::string> stderr_lines(F body) {
  testing::internal::CaptureStderr();
  body();
  accu_diag_flush(); // internal operations leave their lines in the engine's buffer
  std::istringstream text(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  return lines;
}

#endif
