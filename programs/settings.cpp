// Run settings: defaults, the conversion options and the engine's set-up.
#include "settings.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Gives a conversion its starting values, changes them one option at a time and hands the result
// to the engine. apply_conversion_option picks a small parser by letter, and each parser writes
// its target only once the value is accepted, so a refused value leaves the settings as they were.
// The name tables serve both directions, name to value and value to name. No state is kept here:
// everything lives in the caller's gl_data, and configure_engine only reads it.
gl_data default_settings() {
  gl_data s{};
  s.sign = ACCU_SIGNED;
  s.prec = ACCU_PREC_ROUND;
  s.corr = ACCU_CORR_AANDB;
  s.range = -1.0;
  s.maxv = -1.0;
  s.scaleSI = 0;
  s.format = RECORD_HEX;
  s.intervall = ACCU_STEP_32000;
  s.file = nullptr;
  s.choice = ACCU_CHOICE_DEFAULT;
  return s;
}

const setting_name_t rounding_names[] = {
    {"round", ACCU_PREC_ROUND},
    {"truncate", ACCU_PREC_ZERO},
    {nullptr, 0},
};
const setting_name_t correction_names[] = {
    {"end", CORRECTION_END},
    {"none", CORRECTION_NONE},
    {"minimax", CORRECTION_MINIMAX},
    {nullptr, 0},
};

// The choice is tested before the correction, so the minimax choice is called "minimax" even when
// corr is ACCU_CORR_NONE, as after a plain 'n' option.
const char *correction_name(accu_corr_type_e corr, accu_choice_e choice) {
  correction_e c = choice == ACCU_CHOICE_MINIMAX ? CORRECTION_MINIMAX
                   : corr == ACCU_CORR_AANDB     ? CORRECTION_END
                                                 : CORRECTION_NONE;
  return setting_name(correction_names, c);
}

bool setting_value(const setting_name_t *table, const char *name, int *value) {
  for (; table->name != nullptr; table++)
    if (strcmp(table->name, name) == 0) {
      *value = table->value;
      return true;
    }
  return false;
}

const char *setting_name(const setting_name_t *table, int value) {
  for (; table->name != nullptr; table++)
    if (table->value == value)
      return table->name;
  return nullptr;
}

bool interval_tag(const char *arg, accu_step_e *tag) {
  char *endptr = nullptr;
  // strtol stops at the first character that is not a digit, so "8ms" and "8.5" both give 8. Text
  // without a leading number leaves endptr at arg and is refused, and 0 or 3 falls to the default
  // case.
  long ms = strtol(arg, &endptr, 10);
  if (endptr == arg)
    return false;
  // The fragment lengths the cascade makes; 250 and 500 steps are not offered.
  switch (ms) {
  case 1:
    *tag = ACCU_STEP_1000;
    return true;
  case 2:
    *tag = ACCU_STEP_2000;
    return true;
  case 4:
    *tag = ACCU_STEP_4000;
    return true;
  case 8:
    *tag = ACCU_STEP_8000;
    return true;
  case 16:
    *tag = ACCU_STEP_16000;
    return true;
  case 32:
    *tag = ACCU_STEP_32000;
    return true;
  default:
    return false;
  }
}

namespace {

bool signedness_of(const char *arg, accu_sign_e *sign) {
  // A shorter text such as "si" is refused, because its terminating null differs from the third
  // letter.
  if (strncasecmp(arg, "SIGNED", 3) == 0)
    *sign = ACCU_SIGNED;
  else if (strncasecmp(arg, "UNSIGNED", 3) == 0)
    *sign = ACCU_UNSIGNED;
  else
    return false;
  return true;
}

bool real_number(const char *arg, double *value) {
  char *endptr = nullptr;
  double v = strtod(arg, &endptr);
  if (endptr == arg)
    return false;
  *value = v;
  return true;
}

// A named setting, or the one the option stands for without a name.
template <typename E> bool named(const setting_name_t *table, const char *arg, E plain, E *to) {
  // v starts as the plain value, so a null arg skips the look-up and stores that; an unknown name
  // returns before *to is touched.
  int v = plain;
  if (arg != nullptr && !setting_value(table, arg, &v))
    return false;
  *to = static_cast<E>(v);
  return true;
}

// -n alone switches the end-value correction off and leaves the choice of
// the set alone (travok's --minimax then starts from the uncorrected set); a
// named correction sets both.
bool correction(const char *arg, gl_data *settings) {
  correction_e c = CORRECTION_NONE;
  if (!named(correction_names, arg, CORRECTION_NONE, &c))
    return false;
  // Minimax switches the end-value correction on as well, since its candidates lie around the
  // end-corrected set.
  settings->corr = c == CORRECTION_NONE ? ACCU_CORR_NONE : ACCU_CORR_AANDB;
  if (arg != nullptr)
    settings->choice = c == CORRECTION_MINIMAX ? ACCU_CHOICE_MINIMAX : ACCU_CHOICE_DEFAULT;
  return true;
}

} // namespace

bool apply_conversion_option(gl_data *settings, char option, const char *arg) {
  switch (option) {
  case 's':
    settings->scaleSI = 1;
    return true;
  case 'z':
    return named(rounding_names, arg, ACCU_PREC_ZERO, &settings->prec);
  case 'n':
    return correction(arg, settings);
  case 'i':
    return arg != nullptr && interval_tag(arg, &settings->intervall);
  case 't':
    return arg != nullptr && signedness_of(arg, &settings->sign);
  case 'm':
    return arg != nullptr && real_number(arg, &settings->maxv);
  case 'r':
    return arg != nullptr && real_number(arg, &settings->range);
  default:
    return false;
  }
}

accu_ret_e configure_engine(accu_data_t *accu, const gl_data &settings) {
  accu_ret_e rc = accu_prec_set(accu, settings.prec);
  // A refusal skips the setters after it, while those before it have already run.
  if (rc == ACCU_RET_OK)
    rc = accu_corr_set(accu, settings.corr);
  if (rc == ACCU_RET_OK)
    rc = accu_maxstep_set(accu, settings.intervall);
  if (rc == ACCU_RET_OK)
    rc = accu_choice_set(accu, settings.choice);
  return rc;
}
