// gnuplot started for one picture: its standard output is the temporary
// file of an atomic file, its script goes in through a pipe. No name
// reaches gnuplot, so no name can make it run a command or write
// elsewhere. travok-check and travok-design draw every picture with this.
#ifndef TRAVOK_GNUPLOT_PIPE_H
#define TRAVOK_GNUPLOT_PIPE_H

#include "atomic_file.h"
#include "gnuplot_text.h"

#include <cstdio>
#include <string>

// Whether a program of that name is on the search path.
bool program_on_path(const char *name);

// Draws a picture into the temporary file of `into` (opened by
// atomic_open() for `path`), which stays open for the caller to commit,
// alone or with a run's other files. `write` writes the whole script to
// gnuplot's standard input, the terminal line for `format` included. The
// picture is taken only when gnuplot exited with 0 and the file ends as a
// whole picture of its format does: gnuplot ends with 0 even when it could
// not write all of it (a full disk). Returns "", or what went wrong in a
// line that names `path`; the temporary file is then left for the caller
// to drop.
std::string gnuplot_draw(atomic_file_t *into, const char *path, travok::plot_format_e format,
                         void (*write)(FILE *to, void *context), void *context);

#endif
