// Run settings: defaults and the readers of option values.
#include "settings.h"

#include <cstdlib>
#include <strings.h>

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
  return s;
}

bool interval_tag(const char *arg, accu_step_e *tag) {
  char *endptr = nullptr;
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

bool signedness_of(const char *arg, accu_sign_e *sign) {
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
