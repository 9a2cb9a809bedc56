// travok-check: what the function generator plays at every step of a ramp,
// against the exact curve, for the record lines travok would write or for
// record lines it wrote.
#include "convert.h"
#include "fmt.h"
#include "gnuplot_pipe.h"
#include "options.h"
#include "program_options.h"
#include "ramp_check.h"
#include "record_lines.h"
#include "settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char program[] = "travok-check";

const char usage_text[] =
    "Usage: travok-check [OPTION]... [-f] FILE\n"
    "Check every step that the function generator plays for the ramp in FILE, as\n"
    "travok converts it (or as record lines say, with --records), against the\n"
    "exact curve: the largest deviation at any step, the jumps between fragments,\n"
    "and whether the generator's accumulator or the curve leaves its span.\n"
    "\n"
    "Conversion, as travok does it:\n"
    "  -s, --si                  records are in microsecond-based units\n"
    "  -z, --truncate            truncate a and b to 16 bits (default: round)\n"
    "  -n, --no-correction       no end-value correction of a and b\n"
    "  -i, --interval=MS         longest fragment: 1, 2, 4, 8, 16 or 32 ms (32)\n"
    "  -t, --signedness=TYPE     SIGNED or UNSIGNED interface (SIGNED)\n"
    "  -m, --max-value=X         largest magnitude allowed (from the file)\n"
    "  -r, --range=X             output range (from the file)\n"
    "  -f, --file=FILE           the polynomial file\n"
    "      --minimax             per fragment the closest parameter set, as travok\n"
    "                            --minimax chooses it\n"
    "\n"
    "Checking:\n"
    "      --records=LINES       check the record lines in LINES (travok's output,\n"
    "                            - for standard input) instead of converting\n"
    "      --tolerance=X         fail when any step deviates by more than X\n"
    "      --exhaustive          walk every step instead of using the closed form\n"
    "\n"
    "Output (besides one row per record and a summary on standard output):\n"
    "      --csv=OUT             one row per fragment, comma-separated\n"
    "      --steps=OUT           one row per step: file_t,exact,generated,deviation\n"
    "      --every=K             with --steps, every K-th row of the file only (1)\n"
    "      --plot=OUT            draw the curves and the deviation into OUT (.svg or\n"
    "                            .png) with gnuplot\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when every fragment is within everything asked, 1 otherwise or\n"
    "on an input error, 2 for a usage error. See travok-check(1).\n";

struct options_t {
  conversion_options_t conversion;
  const char *file = nullptr;
  const char *records = nullptr;
  const char *csv = nullptr;
  const char *steps = nullptr;
  const char *plot = nullptr;
  long every = 1;
  double tolerance = -1;
  bool exhaustive = false;
};

[[noreturn]] void usage_error(const char *format, const char *arg) {
  fprintf(stderr, "%s: ", program);
  fprintf(stderr, format, arg);
  fprintf(stderr, "\nTry '%s --help' for more information.\n", program);
  exit(2);
}

// What a conversion option's value must be, with the option's names.
const char *option_message(int opt) {
  switch (opt) {
  case 'i':
    return "-i/--interval takes 1, 2, 4, 8, 16 or 32: %s";
  case 't':
    return "-t/--signedness takes SIGNED or UNSIGNED: %s";
  case 'm':
    return "-m/--max-value takes a number: %s";
  default:
    return "-r/--range takes a number: %s";
  }
}

options_t parse_options(int argc, char *argv[]) {
  enum {
    OPT_RECORDS = 256,
    OPT_CSV,
    OPT_TOLERANCE,
    OPT_STEPS,
    OPT_EVERY,
    OPT_PLOT,
    OPT_EXHAUSTIVE,
    OPT_MINIMAX
  };
  static const option long_options[] = {
      {"si", no_argument, nullptr, 's'},
      {"truncate", no_argument, nullptr, 'z'},
      {"no-correction", no_argument, nullptr, 'n'},
      {"interval", required_argument, nullptr, 'i'},
      {"signedness", required_argument, nullptr, 't'},
      {"max-value", required_argument, nullptr, 'm'},
      {"range", required_argument, nullptr, 'r'},
      {"file", required_argument, nullptr, 'f'},
      {"minimax", no_argument, nullptr, OPT_MINIMAX},
      {"records", required_argument, nullptr, OPT_RECORDS},
      {"csv", required_argument, nullptr, OPT_CSV},
      {"tolerance", required_argument, nullptr, OPT_TOLERANCE},
      {"steps", required_argument, nullptr, OPT_STEPS},
      {"every", required_argument, nullptr, OPT_EVERY},
      {"plot", required_argument, nullptr, OPT_PLOT},
      {"exhaustive", no_argument, nullptr, OPT_EXHAUSTIVE},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  options_t o;
  int opt;
  opterr = 0; // the complaints are the program's own, under its name
  while ((opt = getopt_long(argc, argv, ":sznhVi:t:m:r:f:", long_options, nullptr)) != -1) {
    switch (opt) {
    case 's':
    case 'z':
    case 'n':
      apply_conversion_option(&o.conversion, static_cast<char>(opt), nullptr);
      break;
    case 'i':
    case 't':
    case 'm':
    case 'r':
      if (!apply_conversion_option(&o.conversion, static_cast<char>(opt), optarg))
        usage_error(option_message(opt), optarg);
      break;
    case 'f':
      o.file = optarg;
      break;
    case OPT_RECORDS:
      o.records = optarg;
      break;
    case OPT_CSV:
      o.csv = optarg;
      break;
    case OPT_STEPS:
      o.steps = optarg;
      break;
    case OPT_PLOT:
      if (plot_format_of(optarg) == PLOT_NONE)
        usage_error("--plot takes a name ending in .svg or .png: %s", optarg);
      o.plot = optarg;
      break;
    case OPT_EVERY: {
      char *end = nullptr;
      o.every = strtol(optarg, &end, 10);
      if (end == optarg || *end != '\0' || o.every < 1)
        usage_error("--every takes a whole number of 1 or more: %s", optarg);
      break;
    }
    case OPT_TOLERANCE: {
      char *end = nullptr;
      o.tolerance = strtod(optarg, &end);
      if (end == optarg || *end != '\0' || !(o.tolerance >= 0) || std::isinf(o.tolerance))
        usage_error("--tolerance takes a number of 0 or more: %s", optarg);
      break;
    }
    case OPT_EXHAUSTIVE:
      o.exhaustive = true;
      break;
    case OPT_MINIMAX:
      apply_minimax_option(&o.conversion);
      break;
    case 'h':
      fputs(usage_text, stdout);
      exit(0);
    case 'V':
      printf("%s (travok) %s\n", program, accu_version());
      exit(0);
    default:
      usage_error("%s", getopt_complaint(opt, optopt, argv[optind - 1]).c_str());
    }
  }
  if (optind < argc) {
    if (o.file != nullptr || optind + 1 < argc)
      usage_error("one polynomial file only: %s", argv[optind]);
    o.file = argv[optind];
  }
  if (o.file == nullptr)
    usage_error("%s", "no polynomial file");
  if (o.file[0] == '\0')
    usage_error("%s", "an empty file name");
  if (options_conflict(o.conversion))
    usage_error("%s", "-n/--no-correction and --minimax cannot both hold: the closest sets are "
                      "end-corrected");
  if (o.every != 1 && o.steps == nullptr)
    usage_error("%s", "--every needs --steps");
  return o;
}

// ---- Output files ---------------------------------------------------------

struct outputs_t {
  FILE *csv = nullptr;
  FILE *steps = nullptr;
  FILE *plot_data = nullptr; // per fragment, for the plot; anonymous
  long every = 1;
  long long step_count = 0;
  int problems = 0; // input errors and lines that could not be written
};

[[gnu::format(printf, 1, 2)]] void error(const char *format, ...) {
  fprintf(stderr, "%s: ", program);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

FILE *open_output(const char *path, outputs_t *out) {
  FILE *f = fopen(path, "w");
  if (f == nullptr) {
    error("cannot write %s: %s", path, strerror(errno));
    out->problems++;
  }
  return f;
}

// A line of fields, formatted as printf would: %d, %.<precision>g (which
// to_chars with a precision is defined to match), text, and right-aligned
// padding. Every field is bounded by the room left: a line that would not
// fit is cut, never written beyond (no row comes near the size).
struct line_t {
  static constexpr size_t size = 512;
  char text[size + travok::FMT_FIELD_MAX];
  char *p = text;

  char *end() {
    return text + size;
  }
  line_t &num(double v, int precision) {
    p = std::to_chars(p, end(), v, std::chars_format::general, precision).ptr;
    return *this;
  }
  // %g, through the formatting helpers' fast path; it may use
  // FMT_FIELD_MAX bytes behind the field's start.
  line_t &g(double v) {
    if (p < end())
      p = travok::put_g(p, v);
    return *this;
  }
  line_t &num(long long v) {
    p = std::to_chars(p, end(), v).ptr;
    return *this;
  }
  line_t &str(const char *s) {
    size_t n = std::min(strlen(s), static_cast<size_t>(end() - p));
    memcpy(p, s, n);
    p += n;
    return *this;
  }
  // Pads what was written since `from` with blanks in front to `width`.
  line_t &right(char *from, int width) {
    long n = p - from;
    if (n < width && from + width <= end()) {
      memmove(from + (width - n), from, static_cast<size_t>(n));
      memset(from, ' ', static_cast<size_t>(width - n));
      p = from + width;
    }
    return *this;
  }
  void put(FILE *f) {
    fwrite(text, 1, static_cast<size_t>(p - text), f);
  }
};

// Times in both files are on the file's time axis: the record's t_min plus
// the time from its interval's start (the columns' prefix file_).
void write_csv(outputs_t *out, const fragment_report_t &f) {
  const accu_check_t &r = f.figures;
  line_t l;
  l.num(f.line).str(",").num(f.fragment).str(",").num(f.t_min + f.t0, 9);
  l.str(",").num(f.t_min + f.t1, 9).str(",").num(r.steps).str(",").num(r.max_abs_dev, 9).str(",");
  l.num(f.t_min + fragment_time(f, r.max_step), 9).str(",").num(r.end_dev, 9).str(",");
  if (f.has_handover)
    l.num(f.handover, 9);
  l.str(",");
  if (f.has_handover)
    l.num(f.source_jump, 9);
  l.str(",").num(r.min_generated, 9).str(",").num(r.max_generated, 9).str(",");
  l.str(check_status_name(f.status)).str("\n").put(out->csv);
}

// Every K-th step of the fragment, in blocks, with absolute times.
void write_steps(outputs_t *out, const fragment_report_t &f) {
  constexpr int block = 4096;
  static double t[block], exact[block], generated[block], deviation[block];
  int steps = f.figures.steps;
  for (int first = 0; first <= steps; first += block) {
    int count = steps + 1 - first < block ? steps + 1 - first : block;
    if (accu_replay(&f.params, &f.curve, first, count, t, exact, generated, deviation) !=
        ACCU_RET_OK)
      return;
    for (int i = 0; i < count; i++, out->step_count++) {
      if (out->step_count % out->every != 0)
        continue;
      line_t l;
      l.num(f.t_min + t[i], 17).str(",").num(exact[i], 17).str(",").num(generated[i], 17);
      l.str(",").num(deviation[i], 17).str("\n").put(out->steps);
    }
  }
}

// Per fragment, in absolute times: its span and band of deviations, and
// three points of each curve (the start, middle and end steps).
void write_plot_data(outputs_t *out, const fragment_report_t &f) {
  const accu_check_t &r = f.figures;
  double t[3], exact[3], generated[3];
  int at[3] = {0, r.steps / 2, r.steps};
  for (int k = 0; k < 3; k++)
    if (accu_replay(&f.params, &f.curve, at[k], 1, &t[k], &exact[k], &generated[k], nullptr) !=
        ACCU_RET_OK)
      return;
  fprintf(out->plot_data, "%.9g %.9g %.9g %.9g", f.t_min + f.t0, f.t_min + f.t1, r.min_dev,
          r.max_dev);
  for (int k = 0; k < 3; k++)
    fprintf(out->plot_data, " %.9g %.12g %.12g", f.t_min + t[k], exact[k], generated[k]);
  fputc('\n', out->plot_data);
}

void on_fragment(void *context, const fragment_report_t &f) {
  outputs_t *out = static_cast<outputs_t *>(context);
  if (out->csv != nullptr)
    write_csv(out, f);
  if (out->steps != nullptr)
    write_steps(out, f);
  if (out->plot_data != nullptr)
    write_plot_data(out, f);
}

// "%6d %12g %12g %9d %13g %12g %13g %13g %13g  %s\n"
void on_record(void *, const record_report_t &r) {
  line_t l;
  char *from = l.p;
  l.num(r.line).right(from, 6);
  for (double v : {r.t_min, r.t_max}) {
    l.str(" ");
    from = l.p;
    l.g(v).right(from, 12);
  }
  l.str(" ");
  from = l.p;
  l.num(r.fragments).right(from, 9);
  const double values[] = {r.max_abs_dev, r.t_at_max, r.max_end_dev, r.max_handover, r.source_jump};
  const int widths[] = {13, 12, 13, 13, 13};
  for (int k = 0; k < 5; k++) {
    l.str(" ");
    from = l.p;
    l.g(values[k]).right(from, widths[k]);
  }
  l.str("  ").str(check_status_name(r.status)).str("\n").put(stdout);
}

void on_problem(void *, const char *text) {
  fprintf(stderr, "%s: %s", program, text);
}

// The polynomial file, converted or against record lines.
int check_file(options_t &o, checker_t *checker) {
  FILE *fp = fopen(o.file, "r");
  if (fp == nullptr) {
    error("error opening %s, %s", o.file, strerror(errno));
    return 1;
  }
  conversion_settings_t settings = o.conversion.settings;
  if (path_marks_si(o.file))
    set_si(&settings, true);
  int status;
  if (o.records == nullptr) {
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
    status = check_conversion(fp, o.file, settings, checker);
  } else {
    bool from_stdin = strcmp(o.records, "-") == 0;
    FILE *lines = from_stdin ? stdin : fopen(o.records, "r");
    if (lines == nullptr) {
      error("error opening %s, %s", o.records, strerror(errno));
      status = 1;
    } else {
      status = check_record_lines(fp, o.file, lines, from_stdin ? "standard input" : o.records,
                                  settings, checker);
      if (!from_stdin)
        fclose(lines);
    }
  }
  fclose(fp);
  return status;
}

// ---- The plot ------------------------------------------------------------

// At most this many bands and curve points per panel: a file of many
// thousand fragments is drawn by groups of neighbours.
constexpr long plot_groups = 4000;

// The gnuplot script with its data inline, the data taken from the
// fragments' rows. Groups of `per` fragments become one band from the least
// to the greatest deviation, and their first fragment's points the curves.
void write_gnuplot_script(FILE *to, FILE *data, long fragments, bool png) {
  long per = (fragments + plot_groups - 1) / plot_groups;
  if (png)
    fputs("set terminal pngcairo size 1200,800 font 'sans,10'\n", to);
  else
    fputs("set terminal svg size 1200,800 font 'sans,10' background rgb 'white'\n", to);
  fputs("$curves << EOD\n", to);
  std::string bands;
  rewind(data);
  char line[512];
  long k = 0;
  double t0 = 0, lo = 0, hi = 0;
  while (fgets(line, sizeof line, data) != nullptr) {
    double v[13];
    if (sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2],
               &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12]) != 13)
      continue;
    if (k % per == 0) {
      for (int p = 0; p < 3; p++)
        fprintf(to, "%.9g %.12g %.12g\n", v[4 + 3 * p], v[5 + 3 * p], v[6 + 3 * p]);
      t0 = v[0];
      lo = v[2];
      hi = v[3];
    } else {
      lo = std::fmin(lo, v[2]);
      hi = std::fmax(hi, v[3]);
    }
    if (k % per == per - 1 || k == fragments - 1) {
      char band[128];
      snprintf(band, sizeof band, "%.9g %.9g %.9g\n%.9g %.9g %.9g\n", t0, lo, hi, v[1], lo, hi);
      bands += band;
    }
    k++;
  }
  fputs("EOD\n$bands << EOD\n", to);
  fputs(bands.c_str(), to);
  fputs("EOD\n"
        "set multiplot layout 2,1\n"
        "set grid\n"
        "set key top right opaque\n" // the key drawn over a band that reaches it
        "set xlabel 't (s)'\n"
        "set ylabel 'value'\n"
        "set title 'exact curve and what the generator plays'\n"
        "plot $curves using 1:2 with lines linewidth 2 linecolor rgb '#1f5fa8' title 'exact', \\\n"
        "     $curves using 1:3 with lines dashtype 2 linecolor rgb '#d0402a' title 'generated'\n"
        "set ylabel 'exact - generated'\n"
        "set title 'deviation: least to greatest over each fragment'\n"
        "plot $bands using 1:2:3 with filledcurves fillstyle solid 0.6 linecolor rgb '#3a8f3a' "
        "title 'deviation'\n"
        "unset multiplot\n",
        to);
}

// The script, for run_gnuplot().
struct plot_script_t {
  FILE *data;
  long fragments;
  bool png;
};

void write_plot_script(FILE *to, void *context) {
  const plot_script_t *p = static_cast<const plot_script_t *>(context);
  write_gnuplot_script(to, p->data, p->fragments, p->png);
}

// Draws the plot into `path` with gnuplot. The file is opened here and
// becomes gnuplot's standard output, and the script goes in through a
// pipe: no name reaches gnuplot, so none can run a command there.
bool draw_plot(const char *path, FILE *data, long fragments) {
  if (!program_on_path("gnuplot")) {
    error("cannot draw %s: gnuplot is not installed (Debian package gnuplot-nox)", path);
    return false;
  }
  if (fragments == 0) {
    error("nothing to draw in %s: no fragment was checked", path);
    return false;
  }
  int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    error("cannot write %s: %s", path, strerror(errno));
    return false;
  }
  plot_script_t script{data, fragments, plot_format_of(path) == PLOT_PNG};
  gnuplot_result_t rc = run_gnuplot(out, write_plot_script, &script);
  close(out);
  switch (rc.status) {
  case GNUPLOT_DRAWN:
    return true;
  case GNUPLOT_NO_PIPE:
    error("cannot draw %s: %s", path, strerror(rc.err));
    return false;
  case GNUPLOT_NOT_STARTED:
    unlink(path);
    error("cannot start gnuplot: %s", strerror(rc.err));
    return false;
  case GNUPLOT_FAILED:
    break;
  }
  unlink(path); // not a picture
  error("gnuplot could not draw %s", path);
  return false;
}

} // namespace

int main(int argc, char *argv[]) {
  options_t o = parse_options(argc, argv);
  // Rows and the summary go out in blocks; problems at once.
  static char stdout_block[64 * 1024];
  setvbuf(stdout, stdout_block, _IOFBF, sizeof stdout_block);
  outputs_t out;
  out.every = o.every;
  if (o.csv != nullptr && (out.csv = open_output(o.csv, &out)) != nullptr)
    fputs("line,fragment,file_t0,file_t1,steps,max_abs_dev,file_t_at_max,end_dev,handover,"
          "source_jump,min_generated,max_generated,status\n",
          out.csv);
  if (o.steps != nullptr && (out.steps = open_output(o.steps, &out)) != nullptr)
    fputs("file_t,exact,generated,deviation\n", out.steps);
  if (o.plot != nullptr && (out.plot_data = tmpfile()) == nullptr) {
    error("cannot keep the plot's data: %s", strerror(errno));
    out.problems++;
  }
  if (out.problems != 0)
    return 1;

  checker_t checker;
  checker_init(&checker, {&out, on_fragment, on_record, on_problem}, o.tolerance,
               o.exhaustive ? ACCU_CHECK_EXHAUSTIVE : 0);
  printf("%6s %12s %12s %9s %13s %12s %13s %13s %13s  %s\n", "line", "t_min", "t_max", "fragments",
         "max_abs_dev", "t_at_max", "end_abs_dev", "max_handover", "source_jump", "status");
  int status = check_file(o, &checker);
  checker_finish(&checker);
  bool bad = status != 0 || checker.failed || checker.status != CHECK_OK;
  printf("checked %d records, %lld fragments: largest deviation %g at line %d, t=%g; largest "
         "hand-over %g; largest source jump %g; %s%s\n",
         checker.records, checker.fragments, checker.max_abs_dev, checker.line_at_max,
         checker.t_at_max, checker.max_handover, checker.max_source_jump,
         check_status_name(checker.status), status != 0 || checker.failed ? "; input error" : "");

  if (out.plot_data != nullptr) {
    if (!draw_plot(o.plot, out.plot_data, static_cast<long>(checker.fragments)))
      bad = true;
    fclose(out.plot_data);
  }
  for (FILE *f : {out.csv, out.steps})
    if (f != nullptr && (ferror(f) || fclose(f) != 0)) {
      error("cannot write %s", f == out.csv ? o.csv : o.steps);
      bad = true;
    }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    error("cannot write standard output");
    bad = true;
  }
  return bad ? 1 : 0;
}
