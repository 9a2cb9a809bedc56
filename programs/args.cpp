// Command line: run settings, option parsing and the usage text.
#include "travok.h"

#include "options.h"

#include <cerrno>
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

// --help: the options above and the extensions, on standard output.
const char help_text[] =
    "Usage: travok [OPTION]... -f FILE\n"
    "Convert the quadratic polynomials of FILE into the parameter sets of an\n"
    "accumulating function generator: one record line per fragment on standard\n"
    "output; progress, the running deviations and messages on standard error.\n"
    "\n"
    "  -s                records are in microsecond-based units\n"
    "  -z                truncate a and b to 16 bits (default: round to nearest)\n"
    "  -n                no end-value correction of a and b\n"
    "  -d                decimal record lines (default: hexadecimal)\n"
    "  -i MS             longest fragment: 1, 2, 4, 8, 16 or 32 ms (32)\n"
    "  -t SIGNEDNESS     SIGNED or UNSIGNED interface (SIGNED)\n"
    "  -m MAXVALUE       largest magnitude allowed (from the file's upper bound)\n"
    "  -r RANGE          output range (from the file's upper bound)\n"
    "  -f FILE           the polynomial file (required)\n"
    "      --minimax     per fragment the closest parameter set: the least\n"
    "                    largest deviation over every step; the report lines\n"
    "                    then give the deviation over every step (not with -n:\n"
    "                    the closest sets have no end correction to turn off)\n"
    "      --output=FILE the record lines into FILE, which appears (or replaces\n"
    "                    what was there) only when every record converted and\n"
    "                    all of it is on the disk; otherwise FILE stays as it was\n"
    "      --summary     instead of the progress lines, one short report on\n"
    "                    standard error at the end: records, fragments, the\n"
    "                    largest deviation at any step and where, the largest\n"
    "                    hand-over, the outcome (for text that is not a record:\n"
    "                    the file's line, what a record has there, the text)\n"
    "  -h                print the short usage text on standard error and exit\n"
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Options are read up to the first argument that is not an option, or up to\n"
    "--; long options are spelled out in full.\n"
    "\n"
    "Exit status: 0 when every record was converted, 1 for a bad option value or\n"
    "a missing -f, input that stops the conversion or a refused record, 2 for an\n"
    "unknown option. See travok(1).\n";

const char version_text[] = "travok (travok) " ACCU_VERSION_STRING "\n";

// The long options. Each is one whole argument, spelled out in full, where
// an argument starts: never inside a group of letters nor as an option's
// argument.
enum long_option_e { LONG_NONE, LONG_MINIMAX, LONG_OUTPUT, LONG_SUMMARY, LONG_HELP, LONG_VERSION };

// "--output=FILE" carries its value; "--output" takes the next argument.
const char output_option[] = "--output";

long_option_e long_option(const char *arg) {
  if (strcmp(arg, "--minimax") == 0)
    return LONG_MINIMAX;
  if (strncmp(arg, output_option, sizeof output_option - 1) == 0 &&
      (arg[sizeof output_option - 1] == '\0' || arg[sizeof output_option - 1] == '='))
    return LONG_OUTPUT;
  if (strcmp(arg, "--summary") == 0)
    return LONG_SUMMARY;
  if (strcmp(arg, "--help") == 0)
    return LONG_HELP;
  if (strcmp(arg, "--version") == 0)
    return LONG_VERSION;
  return LONG_NONE;
}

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

// --help's or --version's text on standard output, and the end.
[[noreturn]] void answer(const char *text) {
  fputs(text, stdout);
  if (fflush(stdout) != 0) {
    fprintf(stderr, "error writing standard output: %s\n", strerror(errno));
    exit(1);
  }
  exit(0);
}

// Every default but the file, which a second -f replaces, in this order.
void set_defaults(gl_data *run) {
  run->sign = ACCU_SIGNED;
  run->prec = ACCU_PREC_ROUND;
  run->corr = ACCU_CORR_AANDB;
  run->range = -1.0;
  run->maxv = -1.0;
  run->scaleSI = 0;
  run->format = RECORD_HEX;
  run->intervall = ACCU_STEP_32000;
  run->choice = ACCU_CHOICE_DEFAULT;
  run->output = nullptr;
  run->summary = false;
}

// --output's file: after the '=', or the next argument.
void take_output(int argc, char *argv[]) {
  const char *arg = argv[optind];
  const char *value = arg[sizeof output_option - 1] == '=' ? arg + sizeof output_option : nullptr;
  optind++;
  if (value == nullptr) {
    if (optind >= argc) {
      fprintf(stderr, "%s: option '%s' requires an argument\n", argv[0], output_option);
      print_usage();
      exit(2);
    }
    value = argv[optind++];
  }
  if (value[0] == '\0')
    bad_value("wrong output file: %s\n", value);
  data_g.output = value;
}

// -i: 1, 2, 4, 8, 16 or 32; -t: three letters decide, in any case ("sig...",
// "uns..."); -m, -r: a real number, text after it ignored.
bool take_value(gl_data *run, int opt, const char *arg) {
  long ms = 0;
  switch (opt) {
  case 'i':
    return parse_whole(arg, &ms) && step_tag_of_ms(ms, &run->intervall);
  case 't':
    return parse_signedness(arg, &run->sign);
  case 'm':
    return parse_real(arg, &run->maxv);
  default:
    return parse_real(arg, &run->range);
  }
}

// -n and --minimax: the closest sets are chosen over every step, so -n
// would be silently ignored.
[[noreturn]] void conflicting_corrections() {
  bad_value(
      "%s\n",
      "-n and --minimax cannot both hold: the closest sets have no end correction to turn off");
}

} // namespace

void parse_arg(int argc, char *argv[]) {
  set_defaults(&data_g);

  // The leading '+' stops parsing at the first argument that is not an
  // option, whatever the environment says: glibc would otherwise move the
  // options after it to the front.
  //
  // getopt knows no long options: it reads "--name" as the letters "-",
  // "n", ..., and refuses the first as an unknown option. The long options
  // are taken here, whole, before getopt reads the argument (inside a group
  // of letters getopt stays on an argument that is none of them, and an
  // option's argument is taken with the option); every other argument, an
  // unknown "--name" among them, is getopt's as it always was.
  int opt;
  for (;;) {
    if (optind < argc) {
      switch (long_option(argv[optind])) {
      case LONG_MINIMAX:
        if (data_g.corr == ACCU_CORR_NONE)
          conflicting_corrections();
        data_g.choice = ACCU_CHOICE_MINIMAX;
        optind++;
        continue;
      case LONG_OUTPUT:
        take_output(argc, argv);
        continue;
      case LONG_SUMMARY:
        data_g.summary = true;
        optind++;
        continue;
      case LONG_HELP:
        answer(help_text);
      case LONG_VERSION:
        answer(version_text);
      case LONG_NONE:
        break;
      }
    }
    opt = getopt(argc, argv, "+ahszndt:m:r:i:f:");
    if (opt == -1)
      break;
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
      if (data_g.choice == ACCU_CHOICE_MINIMAX)
        conflicting_corrections();
      data_g.corr = ACCU_CORR_NONE;
      break;
    case 'i':
    case 't':
    case 'm':
    case 'r':
      if (!take_value(&data_g, opt, optarg))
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
