// What the programs with long options (travok-check, travok-design) share:
// the conversion options of the conversion library's table, in the same
// spellings in both (a letter and a long form), getopt_long's table built
// from them and the program's own options, their complaints and their
// lines of --help.
#ifndef TRAVOK_PROGRAM_OPTIONS_H
#define TRAVOK_PROGRAM_OPTIONS_H

#include "options.h"

#include <getopt.h>
#include <string>
#include <vector>

// What getopt_long reads: the conversion options, then the program's own.
struct program_options_t {
  std::string letters;       // ':' first (the complaints are the program's), then the letters
  std::vector<option> longs; // ending with an entry of zeros
};

// The conversion options and the program's own: `own_letters` in getopt's
// form ("o:qhV"), `own` the long ones (keys from CONVERSION_KEY_END), ended
// by an entry of zeros.
program_options_t program_options(const char *own_letters, const option *own);

// Takes what getopt_long returned as `opt` with `arg` if it is a conversion
// option: true, with an empty `complaint` or what the value must be
// ("-i/--interval takes 1, 2, 4, 8, 16 or 32: 3"). False for another option.
bool take_conversion_option(conversion_options_t *o, int opt, const char *arg,
                            std::string *complaint);

// The conversion options' lines of a help text: each option's spellings,
// then its description from column 29.
std::string conversion_options_help();

// The complaint for what getopt_long (with opterr 0 and a ':' leading the
// letters) returned as `opt` for the argument `arg` (argv[optind - 1]): an
// option without its argument (':'), or one it does not know, a letter
// (optopt) or a long one.
std::string getopt_complaint(int opt, int optopt, const char *arg);

#endif
