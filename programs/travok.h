// The travok program alone: its run settings, option parsing and file
// processing.
#ifndef TRAVOK_FRONTEND_H
#define TRAVOK_FRONTEND_H

#include "convert.h"
#include "converter.h"
#include "ramp_check.h"
#include "settings.h"

#include <cstdio>
#include <string>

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
  const char *output;     // the record lines' file (--output), else standard output
  bool summary;           // one short report on standard error instead of the trace (--summary)
  // --converter: the profile's file (else null), the profile read from it,
  // and the conversion options given beside it (conversion_options_t's
  // keys); a value limit derived from the file then stays within a range
  // the profile gives.
  const char *converter_file;
  converter_profile_t converter;
  unsigned given;
  bool value_max_within_range;
  const char *manifest; // --manifest: the records' manifest's file, else null
};
typedef struct gl_data_s gl_data;

// The settings of this run, filled by parse_arg().
extern gl_data data_g;

// The conversion a run's settings ask for, through the typed setters.
conversion_settings_t conversion_settings(const gl_data &run);

// How reading the command line ended.
enum args_status_e {
  ARGS_RUN,     // every option taken: convert the run's file
  ARGS_USAGE,   // -h: the usage text on standard error, status 0
  ARGS_HELP,    // --help: the full help on standard output, status 0
  ARGS_VERSION, // --version: the version on standard output, status 0
  ARGS_REFUSED, // a bad value, no -f, options that cannot all hold: the
                // message, the usage text, status 1
  ARGS_UNKNOWN, // -a, an unknown option, an option without its argument:
                // the message (getopt has printed its own complaint), the
                // usage text, status 2
};
struct args_result_t {
  args_status_e status;
  std::string message; // whole lines, or empty
};

// Reads the options into `run`, the defaults first, without ending the
// process: the conversion options through the conversion library's table
// and, once every option is read, its conflict check. getopt's state is
// its own: a second command line needs it reset.
args_result_t read_args(int argc, char *argv[], gl_data *run);

// read_args() into data_g, and the process ended as its status says.
void parse_arg(int argc, char *argv[]);

// Writes the usage text to standard error.
void print_usage();

// What --summary reports: every converted fragment checked at every step,
// the file's limits, and why the conversion stopped if it did.
struct run_summary_t {
  checker_t checker;
  bool has_limits = false;
  file_limits_t limits{};
  accu_refusal_t refusal{};       // of a refused record
  std::string failure;            // the lines that say why the conversion stopped
  std::string converter;          // --converter: the profile as the conversion resolved it
  const char *manifest = nullptr; // --manifest: its file, written with the records
};
void summary_init(run_summary_t *s);
// A conversion that went through but whose files were not written for
// `why` (a manifest that could not be made): the summary (if any) says so.
void summary_stopped(run_summary_t *s, convert_result_t *result, const std::string &why);

// The report at the end, on `to`: what was converted, the largest deviation
// at any step and where, the largest hand-over, the outcome. `output` is the
// record lines' destination as the user named it, `written` whether they
// all went there.
void write_summary(FILE *to, run_summary_t *s, const char *file, const convert_result_t &result,
                   const char *output, bool written, int write_error);

// Converts the polynomial file at `file` with `settings`: record lines on
// stdout, everything else on stderr (with a summary: only gathered there).
// CONVERT_STOPPED: standard output could not be written.
convert_result_t proc_file(const char *file, const gl_data &run, run_summary_t *summary = nullptr);

// The same on an open stream; `file` is the path shown in the messages.
convert_result_t proc_stream(FILE *fp, const char *file, const gl_data &run,
                             run_summary_t *summary = nullptr);

#endif
