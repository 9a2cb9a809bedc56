// The settings of one conversion, the options that set them (travok's -s -z
// -n -i -t -m -r, travok-check's and the Python module's spellings of the
// same), and the engine set up with them.
#ifndef TRAVOK_SETTINGS_H
#define TRAVOK_SETTINGS_H

#include "travokDR.h"

// Record lines in hexadecimal (the default) or decimal (-d).
enum record_format_e { RECORD_HEX, RECORD_DEC };

// The settings of one run. The conversion reads them and never writes them:
// limits it derives from a file are its own.
struct gl_data_s {
  accu_sign_e sign;       // signedness of the generator's interface (-t)
  accu_prec_type_e prec;  // reduction of a and b (-z: truncate)
  accu_corr_type_e corr;  // end-value correction (-n: none)
  accu_step_e intervall;  // longest fragment, a step tag (-i)
  double maxv;            // largest value allowed; negative: from the file (-m)
  double range;           // output range; negative: from the file (-r)
  int scaleSI;            // 1: records are in microsecond-based units (-s)
  char *file;             // the polynomial file, the program's own copy (-f)
  record_format_e format; // record line layout (-d: decimal)
  accu_choice_e choice;   // the parameter set written: by default or the closest (--minimax)
};
typedef struct gl_data_s gl_data;

// The defaults: signed, rounding, correction of a and b, 32 ms, limits from
// the file, seconds, hexadecimal, no file, the default parameter sets.
gl_data default_settings();

// The names of the reductions and corrections, as the Python module's
// keywords and reprs spell them; each table ends with a null name.
struct setting_name_t {
  const char *name;
  int value;
};
extern const setting_name_t rounding_names[]; // "round", "truncate"
// The correction keyword names one of three ways to a parameter set: the
// end-value correction of a and b, none, or the closest set over every step,
// chosen on the grid of a and b from their first reduction's precision up,
// of which the end-corrected set is a member.
enum correction_e { CORRECTION_END, CORRECTION_NONE, CORRECTION_MINIMAX };
extern const setting_name_t correction_names[]; // "end", "none", "minimax"
// The name of an engine's correction and choice; ACCU_CORR_AORB, which
// corrects nothing, is "none".
const char *correction_name(accu_corr_type_e corr, accu_choice_e choice);
// The value of `name` in `table`, or false.
bool setting_value(const setting_name_t *table, const char *name, int *value);
// The name of `value`, or null.
const char *setting_name(const setting_name_t *table, int value);

// Applies one conversion option to the settings, by travok's letter:
//   's'  records in microsecond-based units (arg ignored)
//   'z'  the reduction: truncate, or with an arg the one it names
//   'n'  the correction: none, or with an arg the one it names (which sets
//        the choice of the parameter set too)
//   'i'  longest fragment: 1, 2, 4, 8, 16 or 32 ms, a decimal number at the
//        start of arg (text after it is ignored)
//   't'  "SIGNED" or "UNSIGNED", of which the first three letters decide,
//        in any case
//   'm', 'r'  largest magnitude, range: a real number at the start of arg
//        (text after it is ignored; negative: from the file)
// Returns false, changing nothing, for a value the option does not take or
// another letter. The callers' messages and statuses are their own.
bool apply_conversion_option(gl_data *settings, char option, const char *arg);

// -i's reading of a fragment length as a step tag.
bool interval_tag(const char *arg, accu_step_e *tag);

// The engine set up with the settings' reduction, correction, longest
// fragment and choice of the parameter set, in this order; the first
// refusing setter's code, or ACCU_RET_OK.
accu_ret_e configure_engine(accu_data_t *accu, const gl_data &settings);

#endif
