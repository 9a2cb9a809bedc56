// travok-design: a ramp description (TOML) to the polynomial file travok
// converts, with every limit proven on the curve as written; a report, a
// plot, a CSV, and with --convert the record lines and their check.
#include "atomic_file.h"
#include "design_convert.h"
#include "gnuplot_pipe.h"
#include "program_options.h"
#include "travok_design.h"
#include "travokDR.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

namespace {

const char program[] = "travok-design";

const char usage_text[] =
    "Usage: travok-design [OPTION]... DESCRIPTION.toml\n"
    "Design the ramp DESCRIPTION.toml describes (plateaus, ramps within rate,\n"
    "acceleration and load voltage limits, tables, polynomials, sines, cosines,\n"
    "s-curves, exponentials, square waves, steps) as travok's polynomial file:\n"
    "every record a whole number of milliseconds, every limit proven exactly on\n"
    "the curve as written. The file goes to standard output, the report to\n"
    "standard error.\n"
    "\n"
    "Output:\n"
    "  -o, --output=FILE         write the polynomial file to FILE (whole or not at all)\n"
    "      --report=FILE         write the report to FILE instead of standard error\n"
    "  -q, --quiet               no report on standard error\n"
    "      --plot=OUT            draw value, rate, acceleration and voltage into OUT\n"
    "                            (.svg or .png) with gnuplot\n"
    "      --csv=OUT             one row per record, comma-separated\n"
    "\n"
    "Conversion (needs -o):\n"
    "      --convert=RECORDS     convert FILE as travok does, write its record lines\n"
    "                            to RECORDS and check them as travok-check --records\n"
    "                            does; the check's summary on standard output\n"
    "      --truncate, --no-correction, --minimax, --decimal, --interval=MS,\n"
    "      --signedness=TYPE, --max-value=X, --range=X\n"
    "                            travok's -z, -n, --minimax, -d, -i, -t, -m, -r\n"
    "      --check-tolerance=X   the check fails when a step deviates by more than X\n"
    "\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when the design is written (and converted and checked ok), 1\n"
    "when it is refused or an input or output fails, 2 for a usage error. See\n"
    "travok-design(1).\n";

struct options_t {
  const char *description = nullptr;
  const char *output = nullptr;
  const char *report = nullptr;
  const char *plot = nullptr;
  const char *csv = nullptr;
  const char *convert = nullptr;
  bool quiet = false;
  bool conversion_options = false;
  design_conversion_t conversion;
};

[[noreturn]] void usage_error(const std::string &text) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, text.c_str(),
          program);
  exit(2);
}

[[noreturn]] void answer(const char *text) {
  fputs(text, stdout);
  exit(fflush(stdout) == 0 ? 0 : 1);
}

options_t parse_options(int argc, char *argv[]) {
  enum {
    OPT_REPORT = 256,
    OPT_PLOT,
    OPT_CSV,
    OPT_CONVERT,
    OPT_TRUNCATE,
    OPT_NO_CORRECTION,
    OPT_MINIMAX,
    OPT_DECIMAL,
    OPT_INTERVAL,
    OPT_SIGNEDNESS,
    OPT_MAX_VALUE,
    OPT_RANGE,
    OPT_CHECK_TOLERANCE,
  };
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"report", required_argument, nullptr, OPT_REPORT},
      {"quiet", no_argument, nullptr, 'q'},
      {"plot", required_argument, nullptr, OPT_PLOT},
      {"csv", required_argument, nullptr, OPT_CSV},
      {"convert", required_argument, nullptr, OPT_CONVERT},
      {"truncate", no_argument, nullptr, OPT_TRUNCATE},
      {"no-correction", no_argument, nullptr, OPT_NO_CORRECTION},
      {"minimax", no_argument, nullptr, OPT_MINIMAX},
      {"decimal", no_argument, nullptr, OPT_DECIMAL},
      {"interval", required_argument, nullptr, OPT_INTERVAL},
      {"signedness", required_argument, nullptr, OPT_SIGNEDNESS},
      {"max-value", required_argument, nullptr, OPT_MAX_VALUE},
      {"range", required_argument, nullptr, OPT_RANGE},
      {"check-tolerance", required_argument, nullptr, OPT_CHECK_TOLERANCE},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // travok's letter for each conversion option.
  auto letter_of = [](int opt) {
    switch (opt) {
    case OPT_TRUNCATE:
      return 'z';
    case OPT_NO_CORRECTION:
      return 'n';
    case OPT_MINIMAX:
      return 'M';
    case OPT_DECIMAL:
      return 'd';
    case OPT_INTERVAL:
      return 'i';
    case OPT_SIGNEDNESS:
      return 't';
    case OPT_MAX_VALUE:
      return 'm';
    default:
      return 'r';
    }
  };
  options_t o;
  int opt;
  opterr = 0; // the complaints are the program's own, under its name
  while ((opt = getopt_long(argc, argv, ":o:qhV", long_options, nullptr)) != -1) {
    switch (opt) {
    case 'o':
      o.output = optarg;
      break;
    case OPT_REPORT:
      o.report = optarg;
      break;
    case 'q':
      o.quiet = true;
      break;
    case OPT_PLOT:
      if (plot_format_of(optarg) == PLOT_NONE)
        usage_error(std::string("--plot takes a name ending in .svg or .png: ") + optarg);
      o.plot = optarg;
      break;
    case OPT_CSV:
      o.csv = optarg;
      break;
    case OPT_CONVERT:
      o.convert = optarg;
      break;
    case OPT_TRUNCATE:
    case OPT_NO_CORRECTION:
    case OPT_MINIMAX:
    case OPT_DECIMAL:
    case OPT_INTERVAL:
    case OPT_SIGNEDNESS:
    case OPT_MAX_VALUE:
    case OPT_RANGE:
      o.conversion_options = true;
      if (const char *what = design_conversion_option(&o.conversion, letter_of(opt), optarg))
        usage_error(std::string(what) + ": " + (optarg != nullptr ? optarg : ""));
      break;
    case OPT_CHECK_TOLERANCE: {
      char *end = nullptr;
      o.conversion_options = true;
      o.conversion.check_tolerance = strtod(optarg, &end);
      if (end == optarg || *end != '\0' || !(o.conversion.check_tolerance >= 0) ||
          o.conversion.check_tolerance > 1e300)
        usage_error(std::string("--check-tolerance takes a number of 0 or more: ") + optarg);
      break;
    }
    case 'h':
      answer(usage_text);
    case 'V': {
      static std::string version = std::string(program) + " (travok) " + accu_version() + "\n";
      answer(version.c_str());
    }
    default:
      usage_error(getopt_complaint(opt, optopt, argv[optind - 1]));
    }
  }
  if (optind >= argc)
    usage_error("no description");
  if (optind + 1 < argc)
    usage_error(std::string("one description only: ") + argv[optind + 1]);
  o.description = argv[optind];
  if (o.description[0] == '\0')
    usage_error("an empty file name");
  if (o.convert != nullptr && o.output == nullptr)
    usage_error("--convert needs -o FILE: the records are converted from the file written");
  if (o.conversion_options && o.convert == nullptr)
    usage_error("the conversion options go with --convert");
  return o;
}

// A line on standard error under the program's name.
void complain(const std::string &text) {
  fprintf(stderr, "%s: %s\n", program, text.c_str());
}

// "cannot write PATH: why" (an errno or atomic_file.h's reason).
void cannot_write(const char *path, int err) {
  complain(std::string("cannot write ") + path + ": " + atomic_error(err));
}

bool write_file(const char *path, const std::string &text) {
  int err = 0;
  if (atomic_write_file(path, text.data(), text.size(), &err))
    return true;
  cannot_write(path, err);
  return false;
}

void write_script(FILE *to, void *context) {
  const std::string *script = static_cast<const std::string *>(context);
  fwrite(script->data(), 1, script->size(), to);
}

// gnuplot draws into the new file beside `path`, which becomes `path` only
// once gnuplot has finished it.
bool draw_plot(const char *path, const std::string &script) {
  if (!program_on_path("gnuplot")) {
    complain(std::string("cannot draw ") + path +
             ": gnuplot is not installed (Debian package gnuplot-nox)");
    return false;
  }
  atomic_file_t f;
  if (!atomic_open(&f, path)) {
    cannot_write(path, f.err);
    return false;
  }
  gnuplot_result_t rc = run_gnuplot(f.fd, write_script, const_cast<std::string *>(&script));
  if (rc.status != GNUPLOT_DRAWN) {
    atomic_abort(&f);
    if (rc.status == GNUPLOT_FAILED)
      complain(std::string("gnuplot could not draw ") + path);
    else
      complain(std::string("cannot start gnuplot for ") + path + ": " + strerror(rc.err));
    return false;
  }
  if (!atomic_commit(&f)) {
    cannot_write(path, f.err);
    return false;
  }
  return true;
}

bool write_stream(FILE *to, const std::string &text, const char *name) {
  if (fwrite(text.data(), 1, text.size(), to) != text.size() || fflush(to) != 0) {
    cannot_write(name, errno);
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char *argv[]) {
  options_t o = parse_options(argc, argv);
  // A gnuplot that ends before it has read the script must not end us.
  signal(SIGPIPE, SIG_IGN);

  design_description_t d;
  design_error_t e = design_read_file(o.description, &d);
  if (e.ok() && o.convert != nullptr)
    d.longest_fragment_ms = design_conversion_longest_ms(o.conversion);
  design_result_t r;
  if (e.ok()) {
    r = design_run(d);
    e = r.error;
  }
  if (!e.ok()) {
    // Every limit the curve is beyond, one line each (the first is e).
    complain(e.message);
    for (size_t i = 1; i < r.violations.size(); i++)
      complain(r.violations[i].message);
    return 1;
  }

  bool ok = true;
  const std::string file = design_polyfile(r);
  if (o.output != nullptr)
    ok = write_file(o.output, file) && ok;
  else
    ok = write_stream(stdout, file, "standard output") && ok;
  const std::string report = design_report(d, r);
  if (o.report != nullptr)
    ok = write_file(o.report, report) && ok;
  else if (!o.quiet)
    ok = write_stream(stderr, report, "standard error") && ok;
  if (o.csv != nullptr)
    ok = write_file(o.csv, design_csv(d, r)) && ok;
  if (o.plot != nullptr)
    ok = draw_plot(o.plot, design_gnuplot_script(d, r, plot_format_of(o.plot) == PLOT_PNG)) && ok;
  if (o.convert != nullptr && ok)
    ok = design_convert(program, o.output, o.convert, o.conversion, stderr, stdout) == 0;
  if (fflush(stdout) != 0 || ferror(stdout)) {
    complain("cannot write standard output");
    ok = false;
  }
  return ok ? 0 : 1;
}
