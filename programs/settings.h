// The settings of one conversion, as the command line gives them, and the
// readers of option values that travok and travok-check share.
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
  accu_step_e intervall;  // longest fragment (-i)
  double maxv;            // largest value allowed; negative: from the file (-m)
  double range;           // output range; negative: from the file (-r)
  int scaleSI;            // 1: records are in microsecond-based units (-s)
  char *file;             // the polynomial file, the program's own copy (-f)
  record_format_e format; // record line layout (-d: decimal)
};
typedef struct gl_data_s gl_data;

// The defaults: signed, rounding, correction of a and b, 32 ms, limits from
// the file, seconds, hexadecimal, no file.
gl_data default_settings();

// -i: a fragment length of 1, 2, 4, 8, 16 or 32 ms, as a decimal number at
// the start of `arg` (text after it is ignored).
bool interval_tag(const char *arg, accu_step_e *tag);

// -t: "SIGNED" or "UNSIGNED", of which the first three letters decide, in
// any case.
bool signedness_of(const char *arg, accu_sign_e *sign);

// -m, -r: a real number at the start of `arg` (text after it is ignored).
bool real_number(const char *arg, double *value);

#endif
