// The travok program: its run settings, option parsing and file processing.
#ifndef TRAVOK_FRONTEND_H
#define TRAVOK_FRONTEND_H

#include "convert.h"
#include "settings.h"

#include <cstdio>

// The settings of this run, filled by parse_arg().
extern gl_data data_g;

// Reads the options into data_g, or ends the process with a message, the
// usage text and status 1 (bad value, no file) or 2 (unknown option); -h
// prints the usage text and ends with 0.
void parse_arg(int argc, char *argv[]);

// Writes the usage text to standard error.
void print_usage();

// Converts the polynomial file at `file` with `settings`: record lines on
// stdout, everything else on stderr. Returns 0 when every record up to the
// end of the file was converted, else a proc_result_e or an engine code.
int proc_file(const char *file, const gl_data &settings);

// The same on an open stream; `file` is the path shown in the messages.
int proc_stream(FILE *fp, const char *file, const gl_data &settings);

#endif
