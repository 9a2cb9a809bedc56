// Command line: run settings, option parsing and the usage text.
#include "travok.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

gl_data data_g;

namespace {

const char usage_text[] =
    "travok\n"
    "prompts to stdout FG coefficient data converted from double polynomes\n"
    "\n"
    "Usage:\n"
    "travok [OPTIONS] file\n"
    "OPTIONS:\n"
    "-h                : help\n"
    "-s                : convert input to SI units\n"
    "-z                : zero coefficients; default is round\n"
    "-n                : no correction; default is correct a and b\n"
    "-d                : output is decimal; default is hexadecimal\n"
    "-i <intervall>    : max intervall length for fragmentation in ms (1,2,4,8,16,32)\n"
    "-t <signedness>   : SIGNED, UNSIGNED accu interface\n"
    "-m <maxvalue>     : allowed maximal value of output as double\n"
    "-r <range>        : positive range of output: [0,range] or [-range,+range]\n"
    "-f <file>         : polynome input file\n";

} // namespace

void print_usage() {
  fputs(usage_text, stderr);
}

namespace {

// A bad option value: its message, the usage text, status 1.
[[noreturn]] void bad_value(const char *message, const char *arg) {
  fprintf(stderr, message, arg);
  print_usage();
  exit(1);
}

// The messages of the conversion options that take a value; -r says what
// -m says.
const char *option_message(int opt) {
  switch (opt) {
  case 'i':
    return "wrong intervall value: %s\n";
  case 't':
    return "wrong signedness: %s\n";
  default:
    return "wrong maximal value: %s\n";
  }
}

} // namespace

void parse_arg(int argc, char *argv[]) {
  // Every default but the file, which a second -f replaces.
  char *file = data_g.file;
  data_g = default_settings();
  data_g.file = file;

  // The leading '+' stops parsing at the first argument that is not an
  // option, whatever the environment says: glibc would otherwise move the
  // options after it to the front.
  int opt;
  while ((opt = getopt(argc, argv, "+ahszndt:m:r:i:f:")) != -1) {
    switch (opt) {
    case 'h':
      print_usage();
      exit(0);
    case 's':
    case 'z':
    case 'n':
      apply_conversion_option(&data_g, static_cast<char>(opt), nullptr);
      break;
    case 'i':
    case 't':
    case 'm':
    case 'r':
      // -i: 1, 2, 4, 8, 16 or 32; -t: three letters decide, in any case
      // ("sig...", "uns..."); -m, -r: a real number, text after it ignored.
      if (!apply_conversion_option(&data_g, static_cast<char>(opt), optarg))
        bad_value(option_message(opt), optarg);
      break;
    case 'd':
      data_g.format = RECORD_DEC;
      break;
    case 'f': {
      char *copy = optarg[0] != '\0' ? strdup(optarg) : nullptr;
      if (copy == nullptr)
        bad_value("wrong input file: %s\n", optarg);
      free(data_g.file);
      data_g.file = copy;
      break;
    }
    default:
      // -a, an unknown letter or a missing argument (getopt has complained
      // about the last two already).
      print_usage();
      exit(2);
    }
  }
  if (data_g.file == nullptr)
    bad_value("missing input file: %s\n", "(null)");
}
