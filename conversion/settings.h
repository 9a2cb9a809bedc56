// The settings of one conversion, the typed functions that set them, and the
// engine set up with them. travok, travok-check, travok-design and the
// Python module all set a conversion up through these functions; the
// command lines' texts are read in options.h.
#ifndef TRAVOK_SETTINGS_H
#define TRAVOK_SETTINGS_H

#include "travokDR.h"

// Record lines in hexadecimal (the default) or decimal.
enum record_format_e { RECORD_HEX, RECORD_DEC };

// The ways to a parameter set: the end-value correction of a and b, none,
// or the closest set over every step, chosen on the grid of a and b from
// their first reduction's precision up (of which the end-corrected set is a
// member). "closest" keeps the end correction as the setting underneath, so
// that a fragment's corrected end fields hold the chosen set's end.
enum correction_e { CORRECTION_END, CORRECTION_NONE, CORRECTION_MINIMAX };

// The settings of one conversion. The conversion reads them and never
// writes them: limits it derives from a file are its own.
struct conversion_settings_t {
  accu_sign_e sign;            // signedness of the generator's interface
  accu_prec_type_e rounding;   // how a and b are reduced to 16 bits
  accu_corr_type_e correction; // the end-value correction: ACCU_CORR_AANDB or _NONE
  accu_choice_e choice;        // the set written: the default or the closest
  accu_step_e longest;         // the longest fragment, as a step tag
  double value_max;            // largest magnitude allowed; negative: from the file
  double range;                // output range; negative: from the file
  bool si;                     // records are in microsecond-based units
  // A value limit derived from the file stays within the range: set for a
  // converter that gives its full scale and no value limit, whose range the
  // limit derived from a file's upper bound may exceed.
  bool value_max_within_range;
};

// Signed, rounding, end correction, the default sets, 32 ms, limits from
// the file, seconds.
conversion_settings_t default_settings();

// The typed setters. Each refuses a value the engine does not take with the
// code the engine's own setter gives it and then changes nothing.
//   set_rounding:   ACCU_PREC_ROUND or ACCU_PREC_ZERO; else ACCU_RET_INVALID_PREC.
//   set_correction: one of correction_e; else ACCU_RET_INVALID_CORR.
//   set_longest_ms: 1, 2, 4, 8, 16 or 32; else ACCU_RET_INVALID_STEP.
//   set_signedness: ACCU_SIGNED or ACCU_UNSIGNED; else ACCU_RET_INVALID_SIGN.
//   set_value_max, set_range: any number; a negative one derives the limit
//                   from the file's upper bound, and what the engine refuses
//                   is refused when the file's limits are known.
accu_ret_e set_rounding(conversion_settings_t *s, accu_prec_type_e rounding);
accu_ret_e set_correction(conversion_settings_t *s, correction_e correction);
accu_ret_e set_longest_ms(conversion_settings_t *s, long ms);
accu_ret_e set_signedness(conversion_settings_t *s, accu_sign_e sign);
void set_value_max(conversion_settings_t *s, double value_max);
void set_range(conversion_settings_t *s, double range);
void set_si(conversion_settings_t *s, bool si);

// The way to a parameter set that an engine's correction and choice make;
// ACCU_CORR_AORB, which corrects nothing, counts as none.
correction_e correction_of(accu_corr_type_e correction, accu_choice_e choice);

// The step tag of a fragment length in ms: 1, 2, 4, 8, 16 or 32 (the
// lengths the fragmentation makes; 250 and 500 steps are not offered).
bool step_tag_of_ms(long ms, accu_step_e *tag);
// The length in ms of a step tag's fragment at 1 us steps.
int ms_of_step_tag(accu_step_e tag);

// The names of the reductions and corrections, as the Python module's
// keywords and reprs spell them; each table ends with a null name.
struct setting_name_t {
  const char *name;
  int value;
};
extern const setting_name_t rounding_names[];   // "round", "truncate"
extern const setting_name_t correction_names[]; // "end", "none", "minimax"
// The value of `name` in `table`, spelled exactly, or false.
bool setting_value(const setting_name_t *table, const char *name, int *value);
// The name of `value`, or null.
const char *setting_name(const setting_name_t *table, int value);

// The engine set up with the settings' reduction, correction, longest
// fragment and choice of the parameter set, in this order; the first
// refusing setter's code, or ACCU_RET_OK.
accu_ret_e configure_engine(accu_data_t *accu, const conversion_settings_t &settings);

#endif
