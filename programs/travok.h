// The travok program alone: its run settings, option parsing and file
// processing.
#ifndef TRAVOK_FRONTEND_H
#define TRAVOK_FRONTEND_H

#include "convert.h"
#include "settings.h"

#include <cstdio>

// The settings of this run, filled by parse_arg().
extern gl_data data_g;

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
convert_result_t proc_file(const char *file, const gl_data &settings);

// The same on an open stream; `file` is the path shown in the messages.
convert_result_t proc_stream(FILE *fp, const char *file, const gl_data &settings);

#endif
