// The command lines' conversion options.
#include "options.h"

#include <cstdlib>
#include <strings.h>

// A row's position is its bit in `given`: 'z' is 1, 'r' is 32, --minimax is 64, so inserting a row
// moves the bits after it. The row with key 0 ends every walk. A new key also needs a case in
// apply_option(), which otherwise refuses it.
const conversion_option_t conversion_option_table[] = {
    {'z', "truncate", nullptr, nullptr, "truncate a and b to 16 bits (default: round)"},
    {'n', "no-correction", nullptr, nullptr, "no end-value correction of a and b"},
    {'i', "interval", "MS", "1, 2, 4, 8, 16 or 32",
     "longest fragment: 1, 2, 4, 8, 16 or 32 ms (32)"},
    {'t', "signedness", "TYPE", "SIGNED or UNSIGNED", "SIGNED or UNSIGNED interface (SIGNED)"},
    {'m', "max-value", "X", "a number", "largest magnitude allowed (from the file)"},
    {'r', "range", "X", "a number", "output range (from the file)"},
    {CONVERSION_KEY_MINIMAX, "minimax", nullptr, nullptr,
     "per fragment the closest parameter set, as travok\n--minimax chooses it (not with -n)"},
    {0, nullptr, nullptr, nullptr, nullptr},
};

const conversion_option_t *conversion_option(int key) {
  for (const conversion_option_t *o = conversion_option_table; o->key != 0; o++)
    if (o->key == key)
      return o;
  // Key 0 also ends here, as the closing row is not compared.
  return nullptr;
}

namespace {

// A decimal number at the start of the text.
bool parse_whole(const char *arg, long *value) {
  char *endptr = nullptr;
  long v = strtol(arg, &endptr, 10);
  // No digits were read, as for "" or "ms", and *value stays untouched. Text after the number is
  // allowed: "16ms" gives 16.
  if (endptr == arg)
    return false;
  *value = v;
  return true;
}

// "sig..." or "uns...", in any case.
bool parse_signedness(const char *arg, accu_sign_e *sign) {
  // Only three letters are compared, so "sig" is enough, while "s" is refused.
  if (strncasecmp(arg, "SIGNED", 3) == 0)
    *sign = ACCU_SIGNED;
  else if (strncasecmp(arg, "UNSIGNED", 3) == 0)
    *sign = ACCU_UNSIGNED;
  else
    return false;
  return true;
}

// A real number at the start of the text.
bool parse_real(const char *arg, double *value) {
  char *endptr = nullptr;
  double v = strtod(arg, &endptr);
  if (endptr == arg)
    return false;
  *value = v;
  return true;
}

// The correction the two switches leave: --minimax's closest sets (which
// keep the end correction underneath), -n's uncorrected sets, or the
// default.
void settle_correction(conversion_options_t *o) {
  // Worked out from both flags each time, so the order of the switches does not matter. With both
  // set, minimax wins here and conversion_conflict() reports the pair.
  set_correction(&o->settings, o->minimax         ? CORRECTION_MINIMAX
                               : o->no_correction ? CORRECTION_NONE
                                                  : CORRECTION_END);
}

bool apply_option(conversion_options_t *o, int key, const char *arg);

} // namespace

unsigned conversion_given_bit(int key) {
  int i = 0;
  for (const conversion_option_t *c = conversion_option_table; c->key != 0; c++, i++)
    if (c->key == key)
      return 1u << i;
  return 0;
}

bool apply_conversion_option(conversion_options_t *o, int key, const char *arg) {
  // The whole struct is saved so that a refused option leaves the caller's settings and flags as
  // they were.
  const conversion_options_t before = *o;
  if (!apply_option(o, key, arg)) {
    *o = before;
    return false;
  }
  // Marked only after success, so a set bit means the option took effect. A repeated option sets
  // the same bit again.
  o->given |= conversion_given_bit(key);
  return true;
}

namespace {

bool apply_option(conversion_options_t *o, int key, const char *arg) {
  conversion_settings_t *s = &o->settings;
  // The switches without a value are settled first, so the null test below applies only to keys
  // that need an argument.
  switch (key) {
  case 'z':
    return set_rounding(s, ACCU_PREC_ZERO) == ACCU_RET_OK;
  case 'n':
    o->no_correction = true;
    settle_correction(o);
    return true;
  case CONVERSION_KEY_MINIMAX:
    o->minimax = true;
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
  switch (key) {
  case 'i':
    // The setter sees only a number that parsed, and its return code decides whether that length
    // is accepted.
    return parse_whole(arg, &ms) && set_longest_ms(s, ms) == ACCU_RET_OK;
  case 't':
    return parse_signedness(arg, &sign) && set_signedness(s, sign) == ACCU_RET_OK;
  case 'm':
    if (!parse_real(arg, &v))
      return false;
    // Here only the parsing can refuse the option; the setter's outcome is not consulted.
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

} // namespace

// Meant for the end of the command line, when both flags are final. The text is a literal, so the
// caller does not free it; null means no conflict.
const char *conversion_conflict(const conversion_options_t &o) {
  if (o.no_correction && o.minimax)
    return "-n and --minimax cannot both hold: the closest sets have no end correction to turn "
           "off";
  return nullptr;
}
