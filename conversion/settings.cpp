// Conversion settings: defaults, the typed setters and the engine's set-up.
#include "settings.h"

#include <cstring>

// Builds a conversion_settings_t, changes it field by field, and hands part of it to the engine.
// Callers start from the defaults, apply the setters, then pass the result to configure_engine,
// which forwards only rounding, correction, longest and choice. The user-facing correction_e is
// stored as a pair of engine values, and correction_of folds such a pair back. The name tables
// translate between spellings and enum values.
conversion_settings_t default_settings() {
  conversion_settings_t s{};
  s.sign = ACCU_SIGNED;
  s.rounding = ACCU_PREC_ROUND;
  s.correction = ACCU_CORR_AANDB;
  s.choice = ACCU_CHOICE_DEFAULT;
  s.longest = ACCU_STEP_32000;
  // The zero left by s{} is not negative, so it would count as a given limit.
  s.value_max = -1.0;
  s.range = -1.0;
  s.si = false;
  s.value_max_within_range = false;
  return s;
}

accu_ret_e set_rounding(conversion_settings_t *s, accu_prec_type_e rounding) {
  if (rounding != ACCU_PREC_ROUND && rounding != ACCU_PREC_ZERO)
    return ACCU_RET_INVALID_PREC;
  s->rounding = rounding;
  return ACCU_RET_OK;
}

accu_ret_e set_correction(conversion_settings_t *s, correction_e correction) {
  // Each case writes both fields, so a minimax choice set earlier cannot outlast a switch to
  // another correction.
  switch (correction) {
  case CORRECTION_END:
    s->correction = ACCU_CORR_AANDB;
    s->choice = ACCU_CHOICE_DEFAULT;
    return ACCU_RET_OK;
  case CORRECTION_NONE:
    s->correction = ACCU_CORR_NONE;
    s->choice = ACCU_CHOICE_DEFAULT;
    return ACCU_RET_OK;
  case CORRECTION_MINIMAX:
    s->correction = ACCU_CORR_AANDB;
    s->choice = ACCU_CHOICE_MINIMAX;
    return ACCU_RET_OK;
  }
  return ACCU_RET_INVALID_CORR;
}

accu_ret_e set_longest_ms(conversion_settings_t *s, long ms) {
  // The tag is written only on a match, so a refused length leaves s->longest as it was.
  if (!step_tag_of_ms(ms, &s->longest))
    return ACCU_RET_INVALID_STEP;
  return ACCU_RET_OK;
}

accu_ret_e set_signedness(conversion_settings_t *s, accu_sign_e sign) {
  if (sign != ACCU_SIGNED && sign != ACCU_UNSIGNED)
    return ACCU_RET_INVALID_SIGN;
  s->sign = sign;
  return ACCU_RET_OK;
}

void set_value_max(conversion_settings_t *s, double value_max) {
  s->value_max = value_max;
}

void set_range(conversion_settings_t *s, double range) {
  s->range = range;
}

void set_si(conversion_settings_t *s, bool si) {
  s->si = si;
}

// The choice is tested first because minimax also carries ACCU_CORR_AANDB and would otherwise be
// reported as CORRECTION_END.
correction_e correction_of(accu_corr_type_e correction, accu_choice_e choice) {
  return choice == ACCU_CHOICE_MINIMAX   ? CORRECTION_MINIMAX
         : correction == ACCU_CORR_AANDB ? CORRECTION_END
                                         : CORRECTION_NONE;
}

bool step_tag_of_ms(long ms, accu_step_e *tag) {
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

// Steps times nanoseconds, divided by 1000000: 32000 steps of 1000 ns give 32, while a 500-step
// tag would truncate to 0.
int ms_of_step_tag(accu_step_e tag) {
  // The fragmentation lays fragments out in 1 us steps.
  return static_cast<int>(accu_steps_of(tag) * accu_step_ns(ACCU_FREQ_KHZ_1000) / 1000000);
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

// On false, *value is left untouched; name goes to strcmp and must not be null.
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

// A refusal skips the remaining setters, but those already applied to accu are not undone.
accu_ret_e configure_engine(accu_data_t *accu, const conversion_settings_t &settings) {
  accu_ret_e rc = accu_prec_set(accu, settings.rounding);
  if (rc == ACCU_RET_OK)
    rc = accu_corr_set(accu, settings.correction);
  if (rc == ACCU_RET_OK)
    rc = accu_maxstep_set(accu, settings.longest);
  if (rc == ACCU_RET_OK)
    rc = accu_choice_set(accu, settings.choice);
  return rc;
}
