// The command-line front end: run settings, option parsing, file processing
// and record output. Shared by the program, its tests and its fuzz harness.
#ifndef TRAVOK_FRONTEND_H
#define TRAVOK_FRONTEND_H

#include "travokDR.h"

#include <cstdio>

// The settings of one run, filled by parse_arg().
struct gl_data_s {
  accu_sign_e sign;      // signedness of the generator's interface (-t)
  accu_prec_type_e prec; // reduction of a and b (-z: truncate)
  accu_corr_type_e corr; // end-value correction (-n: none)
  accu_step_e intervall; // longest fragment (-i)
  double maxv;           // largest value allowed; negative: from the file (-m)
  double range;          // output range; negative: from the file (-r)
  int scaleSI;           // 1: records are in microsecond-based units (-s)
  char *file;            // the polynomial file, our own copy (-f)
  const char *format;    // record line format (-d: decimal)
};
typedef struct gl_data_s gl_data;

extern gl_data data_g;

// The two record line formats; `format` always points at one of them.
extern const char hex_format[];
extern const char dec_format[];

// Reads the options into data_g, or ends the process with a message, the
// usage text and status 1 (bad value, no file) or 2 (unknown option); -h
// prints the usage text and ends with 0.
void parse_arg(int argc, char *argv[]);

// Writes the usage text to standard error.
void print_usage();

// What proc_file() returns besides 0 (every record converted) and the engine
// codes of a refused initialisation or record.
enum proc_result_e {
  PROC_OPEN_FAILED = -1,  // the file could not be opened
  PROC_BAD_INPUT = -2,    // a header line does not match, or reading stopped at text
                          // that is not a record, or reading failed
  PROC_WRITE_FAILED = -3, // standard output could not be written
};

// Converts the polynomial file at `file`: records on stdout, diagnostics on
// stderr. Returns 0 when every record up to the end of the file was converted.
int proc_file(const char *file);

// The same on an open stream; `file` is the path shown in the messages.
int proc_stream(FILE *fp, const char *file);

// Prints one record line per fragment with data_g.format. Returns -1 for a
// null `poly`, else 0.
int poly_out(FILE *outstream, const accu_poly_t *poly, int poly_no);

// Formats the record lines of poly[0..n) with data_g.format at *p, one after
// the other while *p is below `limit`, and moves *p past them; returns how
// many. A line is shorter than travok::FMT_LINE_MAX.
int poly_lines(char **p, const char *limit, const accu_poly_t *poly, int n);

// Output set-up of the program: both streams are written in blocks
// (standard error's straight from the engine's held line buffer), and each
// stream's block is written out where the other takes over when both go to
// the same file, so that a shared file shows each record's engine lines,
// record lines and report lines in that order. Without it (tests, fuzzing),
// record lines go to the stdout stream and the engine's lines to the stderr
// stream at the end of every engine operation.
void output_init();
// Called before the record lines of a polynomial and after them.
void output_switch(FILE *finished);
// Record lines of a polynomial on standard output.
void output_records(const accu_poly_t *poly, int poly_no);
// Whether writing standard output has failed; reports it once.
bool output_failed();
// Writes out everything of both streams and ends what output_init() set up.
// On a failure of standard output reports it with the system's error text
// and returns false.
bool output_finish();
// A line of the front end on standard error, after every engine line
// written before it.
void err_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
