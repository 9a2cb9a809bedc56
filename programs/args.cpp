// Command line: run settings, option parsing and the usage text.
#include "travok.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

gl_data data_g;

const char hex_format[] = "0X%04hX %3d 0X%04hX %3d 0X%08X %d %d\n";
const char dec_format[] = "%hd %d %hd %d %d %d %d\n";

static const char usage_text[] =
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

void print_usage() {
  fputs(usage_text, stderr);
}

// A bad option value: its message, the usage text, status 1.
[[noreturn]] static void bad_value(const char *message, const char *arg) {
  fprintf(stderr, message, arg);
  print_usage();
  exit(1);
}

// -i takes the fragment length in ms; 250 and 500 steps are not offered.
static bool interval_tag(long ms, accu_step_e *tag) {
  switch (ms) {
  case 1:
    *tag = ACCU_STEP_1000;
    return true;
  case 2:
    *tag = ACCU_STEP_2000;
    return true;
  case 4:
    *tag = ACCU_STEP_4000;
    return true;
  case 8:
    *tag = ACCU_STEP_8000;
    return true;
  case 16:
    *tag = ACCU_STEP_16000;
    return true;
  case 32:
    *tag = ACCU_STEP_32000;
    return true;
  default:
    return false;
  }
}

// A real number for -m or -r: text after the number is ignored.
static double real_arg(const char *arg) {
  char *endptr = nullptr;
  double v = strtod(arg, &endptr);
  if (endptr == arg)
    bad_value("wrong maximal value: %s\n", arg);
  return v;
}

void parse_arg(int argc, char *argv[]) {
  data_g.sign = ACCU_SIGNED;
  data_g.prec = ACCU_PREC_ROUND;
  data_g.corr = ACCU_CORR_AANDB;
  data_g.range = -1.0;
  data_g.maxv = -1.0;
  data_g.scaleSI = 0;
  data_g.format = hex_format;
  data_g.intervall = ACCU_STEP_32000;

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
      data_g.scaleSI = 1;
      break;
    case 'z':
      data_g.prec = ACCU_PREC_ZERO;
      break;
    case 'n':
      data_g.corr = ACCU_CORR_NONE;
      break;
    case 'd':
      data_g.format = dec_format;
      break;
    case 'i': {
      char *endptr = nullptr;
      long intervall = strtol(optarg, &endptr, 10);
      if (endptr == optarg || !interval_tag(intervall, &data_g.intervall))
        bad_value("wrong intervall value: %s\n", optarg);
      break;
    }
    case 't':
      // Three letters decide, in any case: "sig...", "uns...".
      if (strncasecmp(optarg, "SIGNED", 3) == 0)
        data_g.sign = ACCU_SIGNED;
      else if (strncasecmp(optarg, "UNSIGNED", 3) == 0)
        data_g.sign = ACCU_UNSIGNED;
      else
        bad_value("wrong signedness: %s\n", optarg);
      break;
    case 'm':
      data_g.maxv = real_arg(optarg);
      break;
    case 'r':
      data_g.range = real_arg(optarg);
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
