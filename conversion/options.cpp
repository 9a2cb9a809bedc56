// The command lines' conversion options.
#include "options.h"

#include <cstdlib>
#include <strings.h>

bool parse_whole(const char *arg, long *value) {
  char *endptr = nullptr;
  long v = strtol(arg, &endptr, 10);
  if (endptr == arg)
    return false;
  *value = v;
  return true;
}

bool parse_signedness(const char *arg, accu_sign_e *sign) {
  if (strncasecmp(arg, "SIGNED", 3) == 0)
    *sign = ACCU_SIGNED;
  else if (strncasecmp(arg, "UNSIGNED", 3) == 0)
    *sign = ACCU_UNSIGNED;
  else
    return false;
  return true;
}

bool parse_real(const char *arg, double *value) {
  char *endptr = nullptr;
  double v = strtod(arg, &endptr);
  if (endptr == arg)
    return false;
  *value = v;
  return true;
}

namespace {

// The correction the two switches leave: --minimax's closest sets, -n's
// uncorrected ones, or the default.
void settle_correction(conversion_options_t *o) {
  set_correction(&o->settings, o->minimax         ? CORRECTION_MINIMAX
                               : o->no_correction ? CORRECTION_NONE
                                                  : CORRECTION_END);
}

} // namespace

bool apply_conversion_option(conversion_options_t *o, char option, const char *arg) {
  conversion_settings_t *s = &o->settings;
  switch (option) {
  case 's':
    set_si(s, true);
    return true;
  case 'z':
    return set_rounding(s, ACCU_PREC_ZERO) == ACCU_RET_OK;
  case 'n':
    o->no_correction = true;
    settle_correction(o);
    return true;
  default:
    break;
  }
  if (arg == nullptr)
    return false;
  long ms = 0;
  accu_sign_e sign = ACCU_SIGNED;
  double v = 0;
  switch (option) {
  case 'i':
    return parse_whole(arg, &ms) && set_longest_ms(s, ms) == ACCU_RET_OK;
  case 't':
    return parse_signedness(arg, &sign) && set_signedness(s, sign) == ACCU_RET_OK;
  case 'm':
    if (!parse_real(arg, &v))
      return false;
    set_value_max(s, v);
    return true;
  case 'r':
    if (!parse_real(arg, &v))
      return false;
    set_range(s, v);
    return true;
  default:
    return false;
  }
}

void apply_minimax_option(conversion_options_t *o) {
  o->minimax = true;
  settle_correction(o);
}

bool options_conflict(const conversion_options_t &o) {
  return o.no_correction && o.minimax;
}
