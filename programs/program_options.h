// What the programs with long options share of getopt_long's answers.
#ifndef TRAVOK_PROGRAM_OPTIONS_H
#define TRAVOK_PROGRAM_OPTIONS_H

#include <string>

// The complaint for what getopt_long (with opterr 0 and a ':' leading the
// letters) returned as `opt` for the argument `arg` (argv[optind - 1]): an
// option without its argument (':'), or one it does not know, a letter
// (optopt) or a long one.
std::string getopt_complaint(int opt, int optopt, const char *arg);

#endif
