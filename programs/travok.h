// The travok program alone: its run settings, option parsing and file
// processing.
#ifndef TRAVOK_FRONTEND_H
#define TRAVOK_FRONTEND_H

#include "convert.h"
#include "settings.h"

#include <cstdio>

// The settings of one run, as its command line gives them.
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

// The settings of this run, filled by parse_arg().
extern gl_data data_g;

// The conversion a run's settings ask for, through the typed setters.
conversion_settings_t conversion_settings(const gl_data &run);

// Reads the options into data_g, or ends the process with a message, the
// usage text and status 1 (bad value, no file) or 2 (unknown option); -h
// prints the usage text, --help the full help and --version the version
// (both on standard output), and each ends with 0.
void parse_arg(int argc, char *argv[]);

// Writes the usage text to standard error.
void print_usage();

// Converts the polynomial file at `file` with `settings`: record lines on
// stdout, everything else on stderr. CONVERT_STOPPED: standard output could
// not be written.
convert_result_t proc_file(const char *file, const gl_data &run);

// The same on an open stream; `file` is the path shown in the messages.
convert_result_t proc_stream(FILE *fp, const char *file, const gl_data &run);

#endif
