// What the programs with long options share; see program_options.h.
#include "program_options.h"

std::string getopt_complaint(int opt, int optopt, const char *arg) {
  if (opt == ':')
    return std::string("option '") + arg + "' needs an argument";
  // An unknown letter inside a group is named alone; an unknown long
  // option as it was written.
  if (optopt != 0)
    return std::string("unrecognized option '-") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + arg + "'";
}
