// gnuplot started for one picture: its standard output is a file the caller
// opened, its script goes in through a pipe. No name reaches gnuplot, so no
// name can make it run a command or write elsewhere.
#ifndef TRAVOK_GNUPLOT_PIPE_H
#define TRAVOK_GNUPLOT_PIPE_H

#include <cstdio>

// The picture a file name asks for by its ending, in any case.
enum plot_format_e { PLOT_NONE, PLOT_SVG, PLOT_PNG };
plot_format_e plot_format_of(const char *path);

// Whether a program of that name is on the search path.
bool program_on_path(const char *name);

enum gnuplot_status_e {
  GNUPLOT_DRAWN,       // gnuplot read the script and exited with 0
  GNUPLOT_NO_PIPE,     // the pipe could not be made (err)
  GNUPLOT_NOT_STARTED, // gnuplot could not be started (err)
  GNUPLOT_FAILED,      // gnuplot exited otherwise: no picture
};

struct gnuplot_result_t {
  gnuplot_status_e status;
  int err;
};

// Runs gnuplot with `out_fd` as its standard output and hands `write` the
// stream of its standard input for the script; waits for it to end. The
// caller keeps `out_fd` open and closes it.
gnuplot_result_t run_gnuplot(int out_fd, void (*write)(FILE *to, void *context), void *context);

#endif
