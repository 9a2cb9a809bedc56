// Command line: run settings, option parsing and the usage text.
#include "travok.h"

#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
enum long_option_e {
  LONG_NONE,
  LONG_MINIMAX,
  LONG_OUTPUT,
  LONG_CONVERTER,
  LONG_MANIFEST,
  LONG_SUMMARY,
  LONG_HELP,
  LONG_VERSION
};

// "--output=FILE" carries its value; "--output" takes the next argument.
// So do --converter and --manifest.
const char output_option[] = "--output";
const char converter_option[] = "--converter";
const char manifest_option[] = "--manifest";

// Whether `arg` is the long option `name`, alone or with "=VALUE".
bool is_valued(const char *arg, const char *name) {
  size_t n = strlen(name);
  return strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

long_option_e long_option(const char *arg) {
  if (strcmp(arg, "--minimax") == 0)
    return LONG_MINIMAX;
  if (is_valued(arg, output_option))
    return LONG_OUTPUT;
  if (is_valued(arg, converter_option))
    return LONG_CONVERTER;
  if (is_valued(arg, manifest_option))
    return LONG_MANIFEST;
  if (strcmp(arg, "--summary") == 0)
    return LONG_SUMMARY;
  if (strcmp(arg, "--help") == 0)
    return LONG_HELP;
  if (strcmp(arg, "--version") == 0)
    return LONG_VERSION;
  return LONG_NONE;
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

// A bad option value's message, as printf would make it of `format` and
// `arg`.
std::string value_message(const char *format, const char *arg) {
  int n = snprintf(nullptr, 0, format, arg);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  snprintf(text.data(), text.size() + 1, format, arg);
  return text;
}

args_result_t refused(const char *format, const char *arg) {
  return {ARGS_REFUSED, value_message(format, arg)};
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
  run->converter_file = nullptr;
  run->converter = converter_profile_t();
  run->given = 0;
  run->value_max_within_range = false;
  run->manifest = nullptr;
}

// A long option's file (--output, --converter, --manifest): after the '=',
// or the next argument.
bool take_file(int argc, char *argv[], const char *option, const char **file,
               args_result_t *result) {
  const char *arg = argv[optind];
  const size_t n = strlen(option);
  const char *value = arg[n] == '=' ? arg + n + 1 : nullptr;
  optind++;
  if (value == nullptr) {
    if (optind >= argc) {
      *result = {ARGS_UNKNOWN,
                 std::string(argv[0]) + ": option '" + option + "' requires an argument\n"};
      return false;
    }
    value = argv[optind++];
  }
  if (value[0] == '\0') {
    // "wrong output file: ", "wrong converter file: ", ...
    const std::string format = std::string("wrong ") + (option + 2) + " file: %s\n";
    *result = refused(format.c_str(), value);
    return false;
  }
  *file = value;
  return true;
}

// The conversion library's settings as the run's settings hold them.
void store_conversion_settings(gl_data *run, const conversion_settings_t &s) {
  run->sign = s.sign;
  run->prec = s.rounding;
  run->corr = s.correction;
  run->intervall = s.longest;
  run->maxv = s.value_max;
  run->range = s.range;
  run->choice = s.choice;
  run->value_max_within_range = s.value_max_within_range;
}

} // namespace

conversion_settings_t conversion_settings(const gl_data &run) {
  conversion_settings_t s = default_settings();
  // What the command line put there, every value one the setters take.
  set_signedness(&s, run.sign);
  set_rounding(&s, run.prec);
  set_correction(&s, correction_of(run.corr, run.choice));
  set_longest_ms(&s, ms_of_step_tag(run.intervall));
  set_value_max(&s, run.maxv);
  set_range(&s, run.range);
  set_si(&s, run.scaleSI == 1);
  s.value_max_within_range = run.value_max_within_range;
  return s;
}

void print_usage() {
  fputs(usage_text, stderr);
}

args_result_t read_args(int argc, char *argv[], gl_data *run) {
  set_defaults(run);
  // The conversion options as given, through the conversion library's
  // table; the run's settings take them once every option is read.
  conversion_options_t conversion;
  args_result_t result{ARGS_RUN, {}};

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
        apply_conversion_option(&conversion, CONVERSION_KEY_MINIMAX, nullptr);
        optind++;
        continue;
      case LONG_OUTPUT:
        if (!take_file(argc, argv, output_option, &run->output, &result))
          return result;
        continue;
      case LONG_CONVERTER:
        if (!take_file(argc, argv, converter_option, &run->converter_file, &result))
          return result;
        continue;
      case LONG_MANIFEST:
        if (!take_file(argc, argv, manifest_option, &run->manifest, &result))
          return result;
        continue;
      case LONG_SUMMARY:
        run->summary = true;
        optind++;
        continue;
      case LONG_HELP:
        return {ARGS_HELP, {}};
      case LONG_VERSION:
        return {ARGS_VERSION, {}};
      case LONG_NONE:
        break;
      }
    }
    opt = getopt(argc, argv, "+ahszndt:m:r:i:f:");
    if (opt == -1)
      break;
    switch (opt) {
    case 'h':
      return {ARGS_USAGE, {}};
    case 's':
      run->scaleSI = 1;
      break;
    case 'z':
    case 'n':
    case 'i':
    case 't':
    case 'm':
    case 'r':
      if (!apply_conversion_option(&conversion, opt, optarg))
        return refused(option_message(opt), optarg);
      break;
    case 'd':
      run->format = RECORD_DEC;
      break;
    case 'f': {
      char *copy = optarg[0] != '\0' ? strdup(optarg) : nullptr;
      if (copy == nullptr)
        return refused("wrong input file: %s\n", optarg);
      free(run->file);
      run->file = copy;
      break;
    }
    default:
      // -a, an unknown letter or a missing argument (getopt has complained
      // about the last two already).
      return {ARGS_UNKNOWN, {}};
    }
  }
  // --converter: the profile is read once every option is, and its
  // conflicts with them are the one check's.
  if (run->converter_file != nullptr) {
    converter_error_t e = converter_read_file(run->converter_file, &run->converter);
    if (!e.ok())
      return refused("%s\n", e.message.c_str());
  }
  std::string why =
      converter_conflict(run->converter_file != nullptr ? &run->converter : nullptr, conversion);
  if (!why.empty())
    return refused("%s\n", why.c_str());
  if (run->file == nullptr)
    return refused("missing input file: %s\n", "(null)");
  if (run->manifest != nullptr && run->output == nullptr)
    return refused("%s\n", "--manifest goes with --output: the manifest is of the records "
                           "written, both or neither");
  run->given = conversion.given;
  store_conversion_settings(run, run->converter_file != nullptr
                                     ? converter_settings(run->converter, conversion.settings)
                                     : conversion.settings);
  return result;
}

void parse_arg(int argc, char *argv[]) {
  args_result_t r = read_args(argc, argv, &data_g);
  switch (r.status) {
  case ARGS_RUN:
    return;
  case ARGS_USAGE:
    print_usage();
    exit(0);
  case ARGS_HELP:
    answer(help_text);
  case ARGS_VERSION:
    answer(version_text);
  case ARGS_REFUSED:
  case ARGS_UNKNOWN:
    fputs(r.message.c_str(), stderr);
    print_usage();
    exit(r.status == ARGS_REFUSED ? 1 : 2);
  }
}
