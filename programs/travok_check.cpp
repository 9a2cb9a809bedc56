// travok-check: what the function generator plays at every step of a ramp,
// against the exact curve, for the record lines travok would write or for
// record lines it wrote.
#include "atomic_file.h"
#include "convert.h"
#include "fmt.h"
#include "gnuplot_pipe.h"
#include "options.h"
#include "cycle_manifest.h"
#include "manifest.h"
#include "own_sets.h"
#include "program_options.h"
#include "ramp_check.h"
#include "record_lines.h"
#include "settings.h"
#include "text_printf.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <getopt.h>
#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char program[] = "travok-check";

const char usage_text[] =
    "Usage: travok-check [OPTION]... [-f] FILE\n"
    "Check every step that the function generator plays for the ramp in FILE, as\n"
    "travok converts it (or as record lines say, with --records), against the\n"
    "exact curve: the largest deviation at any step, the jumps between fragments,\n"
    "whether the generator's accumulator or the curve leaves its span, and where\n"
    "the generator's timeline leaves the file's.\n"
    "\n"
    "Conversion, as travok does it; with --records, the sets travok writes with\n"
    "these options are what the record lines are held against:\n"
    "  -f, --file=FILE           the polynomial file\n"
    "  -s, --si                  records are in microsecond-based units\n";
// Then the conversion options, then these.
const char usage_tail[] =
    "\n"
    "Checking:\n"
    "      --records=LINES       check the record lines in LINES (travok's output,\n"
    "                            - for standard input) instead of converting; a\n"
    "                            fragment is \"worse\" when it deviates farther than\n"
    "                            the set travok writes for that time, plus one step\n"
    "                            of c\n"
    "      --tolerance=X         fail when any step deviates by more than X (with\n"
    "                            --records, instead of travok's own sets)\n"
    "      --strict-timeline     fail a record whose start is not the previous\n"
    "                            record's end or whose length is not whole ms\n"
    "      --exhaustive          walk every step instead of using the closed form\n"
    "      --converter=FILE      the converter the records are made for: the\n"
    "                            [converter] table of the TOML file FILE; its keys\n"
    "                            in place of the conversion options, an option that\n"
    "                            contradicts it refused; with --manifest, the\n"
    "                            converter the manifest must name\n"
    "      --manifest=FILE       verify record lines against their manifest, with no\n"
    "                            conversion option: the records' SHA-256 (those of\n"
    "                            --records, else the manifest's beside it), and where\n"
    "                            the source is there (FILE, else the manifest's) its\n"
    "                            SHA-256, every line held against travok's own sets\n"
    "                            for the manifest's converter, and the figures; the\n"
    "                            first difference named, status 1. A cycle's\n"
    "                            cycle.json (travok-design --out-dir): every\n"
    "                            channel's records against its manifest, the same\n"
    "                            played length in all, a record at each event\n"
    "\n"
    "Output (besides one row per record and a summary on standard output): the\n"
    "files appear all or none, each whole, once the check went through to its end\n"
    "or to a record that travok refuses:\n"
    "      --csv=OUT             one row per fragment, comma-separated\n"
    "      --steps=OUT           one row per step: file_t,exact,generated,deviation\n"
    "      --every=K             with --steps, every K-th row of the file only (1)\n"
    "      --plot=OUT            draw the curves and the deviation into OUT (.svg,\n"
    "                            .png or .pdf) with gnuplot\n"
    "      --unit=NAME           with --plot, the values' unit on its axes (A, T...)\n"
    "      --from=T, --to=T      draw and write only what lies in the window from\n"
    "                            --from to --to (seconds on the file's time axis);\n"
    "                            the check, its rows and its summary still cover\n"
    "                            the whole file\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Status words: ok; timeline (--strict-timeline); worse; tolerance; excursion\n"
    "(the curve beyond -m); wrap (the accumulator leaves its span).\n"
    "Text in FILE that is not a record is named by the file's line, what a record\n"
    "has there and the line's text.\n"
    "Exit status: 0 when every fragment is ok, 1 otherwise or on an input error\n"
    "or an output file not written, 2 for a usage error. See travok-check(1).\n";

struct options_t {
  conversion_options_t conversion;
  const char *file = nullptr;
  const char *records = nullptr;
  const char *converter_file = nullptr; // --converter
  converter_profile_t converter;
  const char *manifest = nullptr; // --manifest
  bool si_given = false;
  const char *csv = nullptr;
  const char *steps = nullptr;
  const char *plot = nullptr;
  const char *unit = nullptr;
  long every = 1;
  double tolerance = -1;
  double from = NAN, to = NAN; // the window's ends, where given
  bool exhaustive = false;
  bool strict_timeline = false;
};

// The format must hold exactly one %s for arg; callers with a fixed message pass "%s" as the
// format and the message as arg. The process ends here, so callers need no code for what follows.
[[noreturn]] void usage_error(const char *format, const char *arg) {
  fprintf(stderr, "%s: ", program);
  fprintf(stderr, format, arg);
  fprintf(stderr, "\nTry '%s --help' for more information.\n", program);
  exit(2);
}

options_t parse_options(int argc, char *argv[]) {
  enum {
    OPT_RECORDS = CONVERSION_KEY_END,
    OPT_CSV,
    OPT_TOLERANCE,
    OPT_STEPS,
    OPT_EVERY,
    OPT_PLOT,
    OPT_EXHAUSTIVE,
    OPT_STRICT_TIMELINE,
    OPT_UNIT,
    OPT_FROM,
    OPT_TO,
    OPT_CONVERTER,
    OPT_MANIFEST
  };
  static const option own_options[] = {
      {"si", no_argument, nullptr, 's'},
      {"file", required_argument, nullptr, 'f'},
      {"records", required_argument, nullptr, OPT_RECORDS},
      {"csv", required_argument, nullptr, OPT_CSV},
      {"tolerance", required_argument, nullptr, OPT_TOLERANCE},
      {"steps", required_argument, nullptr, OPT_STEPS},
      {"every", required_argument, nullptr, OPT_EVERY},
      {"plot", required_argument, nullptr, OPT_PLOT},
      {"exhaustive", no_argument, nullptr, OPT_EXHAUSTIVE},
      {"strict-timeline", no_argument, nullptr, OPT_STRICT_TIMELINE},
      {"unit", required_argument, nullptr, OPT_UNIT},
      {"from", required_argument, nullptr, OPT_FROM},
      {"to", required_argument, nullptr, OPT_TO},
      {"converter", required_argument, nullptr, OPT_CONVERTER},
      {"manifest", required_argument, nullptr, OPT_MANIFEST},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  static const program_options_t table = program_options("shVf:", own_options);
  options_t o;
  std::string complaint;
  int opt;
  opterr = 0; // the complaints are the program's own, under its name
  while ((opt = getopt_long(argc, argv, table.letters.c_str(), table.longs.data(), nullptr)) !=
         -1) {
    if (take_conversion_option(&o.conversion, opt, optarg, &complaint)) {
      if (!complaint.empty())
        usage_error("%s", complaint.c_str());
      continue;
    }
    switch (opt) {
    case 's':
      set_si(&o.conversion.settings, true);
      o.si_given = true;
      break;
    case OPT_CONVERTER:
      o.converter_file = optarg;
      break;
    case OPT_MANIFEST:
      o.manifest = optarg;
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
      if (travok::plot_format_of(optarg) == travok::PLOT_NONE)
        usage_error("--plot takes a name ending in .svg, .png or .pdf: %s", optarg);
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
    case OPT_STRICT_TIMELINE:
      o.strict_timeline = true;
      break;
    case OPT_UNIT:
      o.unit = optarg;
      break;
    case OPT_FROM:
    case OPT_TO: {
      char *end = nullptr;
      double t = strtod(optarg, &end);
      if (end == optarg || *end != '\0' || !(t >= 0) || std::isinf(t))
        usage_error(opt == OPT_FROM ? "--from takes a time of 0 s or more: %s"
                                    : "--to takes a time of 0 s or more: %s",
                    optarg);
      (opt == OPT_FROM ? o.from : o.to) = t;
      break;
    }
    case 'h':
      fputs(usage_text, stdout);
      fputs(conversion_options_help().c_str(), stdout);
      fputs(usage_tail, stdout);
      exit(0);
    case 'V':
      printf("%s (travok) %s\n", program, accu_version());
      exit(0);
    default:
      usage_error("%s", getopt_complaint(opt, optopt, argv[optind - 1]).c_str());
    }
  }
  if (o.converter_file != nullptr) {
    converter_error_t e = converter_read_file(o.converter_file, &o.converter);
    if (!e.ok()) {
      fprintf(stderr, "%s: %s\n", program, e.message.c_str());
      exit(1);
    }
  }
  // The one check of the options, the converter's conflicts with them
  // among its own; with a manifest the conversion is the manifest's.
  std::string why = converter_conflict(
      o.converter_file != nullptr && o.manifest == nullptr ? &o.converter : nullptr, o.conversion);
  if (!why.empty())
    usage_error("%s", why.c_str());
  if (o.manifest != nullptr && (o.conversion.given != 0 || o.si_given))
    usage_error("%s", "--manifest takes the conversion from the manifest: no conversion option "
                      "goes with it (--converter names the converter it must be made for)");
  if (o.manifest != nullptr && o.tolerance >= 0)
    usage_error("%s", "--manifest holds the records against travok's own sets: no --tolerance");
  if (o.converter_file != nullptr && o.manifest == nullptr)
    o.conversion.settings = converter_settings(o.converter, o.conversion.settings);
  if (optind < argc) {
    if (o.file != nullptr || optind + 1 < argc)
      usage_error("one polynomial file only: %s", argv[optind]);
    o.file = argv[optind];
  }
  if (o.file == nullptr && o.manifest == nullptr)
    usage_error("%s", "no polynomial file");
  if (o.file != nullptr && o.file[0] == '\0')
    usage_error("%s", "an empty file name");
  if (o.every != 1 && o.steps == nullptr)
    usage_error("%s", "--every needs --steps");
  if (o.unit != nullptr && o.plot == nullptr)
    usage_error("%s", "--unit needs --plot");
  if (!(o.from < o.to) && !std::isnan(o.from) && !std::isnan(o.to))
    usage_error("%s", travok::text_printf("--from %g is not before --to %g", o.from, o.to).c_str());
  if ((!std::isnan(o.from) || !std::isnan(o.to)) && o.csv == nullptr && o.steps == nullptr &&
      o.plot == nullptr)
    usage_error("%s", "--from and --to need --csv, --steps or --plot");
  return o;
}

// ---- Output files ---------------------------------------------------------

[[gnu::format(printf, 1, 2)]] void error(const char *format, ...) {
  fprintf(stderr, "%s: ", program);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

// A file that appears only once the check went through to its end and
// every byte of it is on the disk: a half-written fragment file or plot must
// never pass for the ramp's (atomic_file.h).
struct output_t {
  const char *path = nullptr;
  atomic_file_t file;
  FILE *stream = nullptr;
  int err = 0; // the first write's error, else 0
};

// What is drawn and written, on the file's time axis: a fragment or record
// whose interval overlaps [from, to], a step whose time lies in it. An end
// not given (NaN) is the file's own.
struct window_t {
  double from = NAN, to = NAN;

  bool overlaps(double t0, double t1) const {
    return !(t1 < from) && !(t0 > to);
  }
  bool holds(double t) const {
    return overlaps(t, t);
  }
};

struct outputs_t {
  output_t csv, steps;
  const char *plot_path = nullptr;
  atomic_file_t plot;             // the picture's temporary file, from the start on
  FILE *plot_data = nullptr;      // per fragment, for the plot; anonymous
  std::vector<double> boundaries; // where records start, for the plot
  window_t window;
  long every = 1;
  long long step_count = 0;
  long long plotted = 0;              // fragments in plot_data
  double first_t = NAN, last_t = NAN; // the checked fragments' span on the file's axis
};

bool open_output(output_t *o, const char *path) {
  o->path = path;
  if (atomic_open(&o->file, path) && (o->stream = atomic_stream(&o->file)) != nullptr)
    return true;
  error("cannot write %s: %s", path, atomic_error(o->file.err));
  return false;
}

// Keeps the reason of the first write that failed: a buffered write shows
// it in errno right after the call that failed.
void note_error(output_t *o) {
  if (o->err == 0 && ferror(o->stream))
    o->err = errno != 0 ? errno : EIO;
}

void drop_outputs(outputs_t *out) {
  atomic_abort(&out->csv.file);
  atomic_abort(&out->steps.file);
  atomic_abort(&out->plot);
}

// A line of fields, formatted as printf would: %d, %.<precision>g (which
// to_chars with a precision is defined to match), text, and right-aligned
// padding. Every field is bounded by the room left: a line that would not
// fit is cut, never written beyond (no row comes near the size).
struct line_t {
  // Fields are kept to the first 512 bytes; the room behind them takes what put_g may write past
  // the start of a field that begins close to the end.
  static constexpr size_t size = 512;
  char text[size + travok::FMT_FIELD_MAX];
  char *p = text;

  char *end() {
    return text + size;
  }
  line_t &num(double v, int precision) {
    // to_chars returns the end pointer when the value does not fit, so p stops there and the rest
    // of the chain can go on.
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
    // Text that is too long for the room left is cut to it.
    size_t n = std::min(strlen(s), static_cast<size_t>(end() - p));
    memcpy(p, s, n);
    p += n;
    return *this;
  }
  // Pads what was written since `from` with blanks in front to `width`.
  line_t &right(char *from, int width) {
    // With "42" and a width of 6, n is 2: the digits move 4 places to the right, 4 blanks fill the
    // gap and p ends at from + 6. A field already as wide as the width or wider stays as it is, as
    // with printf.
    long n = p - from;
    if (n < width && from + width <= end()) {
      // memmove, because the old and new places overlap when the text is longer than the padding.
      memmove(from + (width - n), from, static_cast<size_t>(n));
      memset(from, ' ', static_cast<size_t>(width - n));
      p = from + width;
    }
    return *this;
  }
  void put(FILE *f) {
    // The result is not looked at here; main asks ferror for each stream at the end.
    fwrite(text, 1, static_cast<size_t>(p - text), f);
  }
};

// Times in both files are on the file's time axis: the record's t_min plus
// the time from its interval's start (the columns' prefix file_).
void write_csv(outputs_t *out, const fragment_report_t &f) {
  const accu_check_t &r = f.figures;
  if (!out->window.overlaps(f.t_min + f.t0, f.t_min + f.t1))
    return;
  line_t l;
  l.num(f.line).str(",").num(f.fragment).str(",").num(f.t_min + f.t0, 9);
  l.str(",")
      .num(f.played_t_min + f.t0, 9)
      .str(",")
      .num(f.t_min + f.t1, 9)
      .str(",")
      .num(r.steps)
      .str(",")
      .num(r.max_abs_dev, 9)
      .str(",");
  l.num(f.t_min + fragment_time(f, r.max_step), 9).str(",").num(r.end_dev, 9).str(",");
  if (f.has_handover)
    l.num(f.handover, 9);
  l.str(",");
  if (f.has_handover)
    l.num(f.source_jump, 9);
  l.str(",").num(r.min_generated, 9).str(",").num(r.max_generated, 9).str(",");
  l.str(check_status_name(f.status)).str("\n").put(out->csv.stream);
  note_error(&out->csv);
}

// The row of the record whose refusal ended the check, after the rows of
// its fragments checked before: its line, the fragment refused (where one
// is), its interval, and the status "refused".
void write_refused_row(outputs_t *out, const checker_t &c) {
  if (!out->window.overlaps(c.refused_t_min, c.refused_t_max))
    return;
  line_t l;
  l.num(c.refused_line).str(",");
  if (c.refusal.fragment >= 0)
    l.num(c.refusal.fragment);
  l.str(",").num(c.refused_t_min, 9).str(",,").num(c.refused_t_max, 9);
  l.str(",,,,,,,,,refused\n").put(out->csv.stream);
  note_error(&out->csv);
}

// Every K-th step of the fragment (counted over the whole file), in blocks,
// with absolute times, those in the window.
void write_steps(outputs_t *out, const fragment_report_t &f) {
  constexpr int block = 4096;
  static double t[block], exact[block], generated[block], deviation[block];
  int steps = f.figures.steps;
  if (!out->window.overlaps(f.t_min + f.t0, f.t_min + f.t1)) {
    out->step_count += steps + 1;
    return;
  }
  for (int first = 0; first <= steps; first += block) {
    int count = steps + 1 - first < block ? steps + 1 - first : block;
    if (accu_replay(&f.params, &f.curve, first, count, t, exact, generated, deviation) !=
        ACCU_RET_OK)
      return;
    for (int i = 0; i < count; i++, out->step_count++) {
      if (out->step_count % out->every != 0 || !out->window.holds(f.t_min + t[i]))
        continue;
      line_t l;
      l.num(f.t_min + t[i], 17).str(",").num(exact[i], 17).str(",").num(generated[i], 17);
      l.str(",").num(deviation[i], 17).str("\n").put(out->steps.stream);
    }
    note_error(&out->steps);
  }
}

// Per fragment, in absolute times: its span and band of deviations, and
// three points of each curve (the start, middle and end steps).
void write_plot_data(outputs_t *out, const fragment_report_t &f) {
  const accu_check_t &r = f.figures;
  if (!out->window.overlaps(f.t_min + f.t0, f.t_min + f.t1))
    return;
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
  out->plotted++;
}

void on_fragment(void *context, const fragment_report_t &f) {
  outputs_t *out = static_cast<outputs_t *>(context);
  if (std::isnan(out->first_t))
    out->first_t = f.t_min + f.t0;
  out->last_t = f.t_min + f.t1;
  if (out->csv.stream != nullptr)
    write_csv(out, f);
  if (out->steps.stream != nullptr)
    write_steps(out, f);
  if (out->plot_data != nullptr)
    write_plot_data(out, f);
}

// Where the generator's timeline leaves the file's at the record, or "-".
std::string timeline_text(const record_report_t &r) {
  const timeline_report_t &t = r.timeline;
  if (!timeline_differs(t))
    return "-";
  std::string s;
  if (t.gap)
    s = travok::text_printf("%s %g s", t.gap_size > 0 ? "gap" : "overlap", std::fabs(t.gap_size));
  if (t.not_whole)
    s += travok::text_printf("%slength %.17g ms played as %d ms, drift %+g s",
                             s.empty() ? "" : "; ", (r.t_max - r.t_min) * 1000, t.msec, t.drift);
  return s;
}

// "%6d %12g %12g %9d %13g %12g %13g %13g %13g  %-9s  %s\n"
void on_record(void *context, const record_report_t &r) {
  outputs_t *out = static_cast<outputs_t *>(context);
  if (out->plot_data != nullptr && out->window.holds(r.t_min))
    out->boundaries.push_back(r.t_min);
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
  l.str("  ");
  from = l.p;
  l.str(check_status_name(r.status));
  // Left-aligned: blanks behind the word.
  for (long n = l.p - from; n < 9; n++)
    l.str(" ");
  l.str("  ").str(timeline_text(r).c_str()).str("\n").put(stdout);
}

void on_problem(void *, const char *text) {
  // Unlike error(), this adds no newline after the text.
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
  // Silently: with record lines too, the engine makes travok's own sets.
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  if (o.records == nullptr) {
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

// --manifest: the records (and their source, where it is there) held
// against the manifest, the lines that say what held, the first
// difference. Sets o.file and o.records to what was checked, for the
// summary and the plot.
struct manifest_run_t {
  bool read = false; // the manifest was read
  manifest_t m;
  manifest_verdict_t verdict;
};

int check_manifest(options_t &o, checker_t *checker, manifest_run_t *run) {
  std::string text, records, source;
  int err = 0;
  std::string why;
  if (!read_whole_file(o.manifest, &text, &err)) {
    error("cannot read %s: %s", o.manifest, strerror(err));
    return 1;
  }
  if (!manifest_read(text, &run->m, &why)) {
    error("%s: not a manifest: %s", o.manifest, why.c_str());
    return 1;
  }
  run->read = true;
  static std::string records_path, source_path;
  records_path =
      o.records != nullptr ? o.records : manifest_resolve(run->m.records.name, o.manifest);
  o.records = records_path.c_str();
  if (!read_whole_file(o.records, &records, &err)) {
    error("cannot read %s: %s", o.records, strerror(err));
    return 1;
  }
  source_path = o.file != nullptr ? o.file : manifest_resolve(run->m.source.name, o.manifest);
  struct stat st;
  const bool has_source = o.file != nullptr || stat(source_path.c_str(), &st) == 0;
  if (has_source) {
    o.file = source_path.c_str();
    if (!read_whole_file(o.file, &source, &err)) {
      error("cannot read %s: %s", o.file, strerror(err));
      return 1;
    }
  }
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  run->verdict = manifest_verify(run->m, records_path, records, has_source ? &source_path : nullptr,
                                 has_source ? &source : nullptr,
                                 o.converter_file != nullptr ? &o.converter : nullptr, checker);
  if (!run->verdict.ok())
    error("%s: %s", o.manifest, run->verdict.difference.c_str());
  return run->verdict.ok() ? 0 : 1;
}

// ---- The plot ------------------------------------------------------------

// At most this many bands and curve points per panel: a file of many
// thousand fragments is drawn by groups of neighbours.
constexpr long plot_groups = 4000;
// At most this many record boundaries marked: beyond, every k-th.
constexpr size_t plot_boundaries = 100;

// What the plot says besides its data.
struct plot_request_t {
  const char *path;
  std::string title;        // the file's name and the mode
  const char *unit;         // null: none
  double tolerance;         // negative: none
  double x_from, x_to;      // the time axis, on the file's axis; NaN: gnuplot's choice
  const checker_t *checker; // the refused record, if any, is marked
};

std::string axis_label(const char *name, const char *unit) {
  return unit != nullptr ? std::string(name) + " (" + unit + ")" : std::string(name);
}

// The gnuplot script with its data inline, the data taken from the
// fragments' rows. Groups of `per` fragments become one band from the least
// to the greatest deviation, and their first fragment's points the curves.
// Both panels have the same margins and time range, so their time axes
// line up; the key stands right of them, outside the data.
void write_gnuplot_script(FILE *to, FILE *data, long fragments, const plot_request_t &request,
                          const std::vector<double> &boundaries) {
  using travok::gnuplot_quoted;
  using travok::text_printf;
  long per = fragments > 0 ? (fragments + plot_groups - 1) / plot_groups : 1;
  fputs(travok::gnuplot_terminal(travok::plot_format_of(request.path), 1200, 800).c_str(), to);
  fputs("set encoding utf8\n$curves << EOD\n", to);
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
    if (k % per == per - 1 || k == fragments - 1)
      bands += text_printf("%.9g %.9g %.9g\n%.9g %.9g %.9g\n", t0, lo, hi, v[1], lo, hi);
    k++;
  }
  fputs("EOD\n$bands << EOD\n", to);
  fputs(bands.c_str(), to);
  fputs("EOD\n", to);
  fprintf(to, "set multiplot title %s noenhanced font ',12'\n",
          gnuplot_quoted(request.title).c_str());
  if (request.x_to > request.x_from)
    fprintf(to, "set xrange [%.17g:%.17g]\n", request.x_from, request.x_to);
  fputs("set lmargin at screen 0.09\n"
        "set rmargin at screen 0.80\n"
        "set grid\n"
        "set key outside right top Left reverse noenhanced\n",
        to);
  // The records' starts on the axis but at its left end (the first
  // record's); every k-th where there are many.
  size_t every = boundaries.size() <= plot_boundaries + 1
                     ? 1
                     : (boundaries.size() + plot_boundaries - 1) / plot_boundaries;
  bool marked = false;
  for (size_t i = 0; i < boundaries.size(); i += every) {
    if (boundaries[i] <= request.x_from || boundaries[i] > request.x_to)
      continue;
    fprintf(to,
            "set arrow from %.17g, graph 0 to %.17g, graph 1 nohead back linewidth 0.8 "
            "linecolor rgb '#e0a040'\n",
            boundaries[i], boundaries[i]);
    marked = true;
  }
  std::string marks;
  if (marked)
    marks = ", \\\n     NaN with lines linewidth 0.8 linecolor rgb '#e0a040' title " +
            gnuplot_quoted(every == 1 ? std::string("record starts")
                                      : text_printf("one record start in %zu", every));
  // The record travok refuses, where the check ended, in both panels: at
  // the place the engine names, else at the record's start.
  const checker_t &c = *request.checker;
  double refused_at = c.refused_t_min + (c.refusal.fragment >= 0 ? c.refusal.t : 0.0);
  if (c.refused && !(refused_at < request.x_from) && !(refused_at > request.x_to)) {
    fprintf(to,
            "set arrow from %.17g, graph 0 to %.17g, graph 1 nohead front linewidth 2 "
            "linecolor rgb '#c00000'\n",
            refused_at, refused_at);
    marks += ", \\\n     NaN with lines linewidth 2 linecolor rgb '#c00000' title " +
             gnuplot_quoted(text_printf("refused: line %d", c.refused_line));
  }
  // A window without a fragment: the axes alone.
  bool empty = k == 0;
  if (empty)
    fputs("set yrange [-1:1]\n", to);
  fprintf(to,
          "set tmargin at screen 0.90\n"
          "set bmargin at screen 0.53\n"
          "set format x ''\n"
          "set ylabel %s noenhanced\n"
          "set title 'exact curve and what the generator plays'\n"
          "plot %s with lines linewidth 2 linecolor rgb '#1f5fa8' title 'exact', \\\n"
          "     %s with lines dashtype 2 linecolor rgb '#d0402a' title 'generated'%s\n",
          gnuplot_quoted(axis_label("value", request.unit)).c_str(),
          empty ? "NaN" : "$curves using 1:2", empty ? "NaN" : "$curves using 1:3", marks.c_str());
  std::string tolerance;
  if (request.tolerance >= 0)
    tolerance = text_printf(", \\\n     %.17g with lines dashtype 2 linewidth 1.5 linecolor rgb "
                            "'#000000' title %s, \\\n     %.17g with lines dashtype 2 "
                            "linewidth 1.5 linecolor rgb '#000000' notitle",
                            request.tolerance,
                            gnuplot_quoted(text_printf("±tolerance %g", request.tolerance)).c_str(),
                            -request.tolerance);
  fprintf(to,
          "set tmargin at screen 0.43\n"
          "set bmargin at screen 0.07\n"
          "set offsets 0, 0, graph 0.05, graph 0.05\n"
          "set format x '%% g'\n"
          "set xlabel 't (s)'\n"
          "set ylabel %s noenhanced\n"
          "set title 'deviation: least to greatest over each fragment'\n"
          "plot %s with filledcurves fillstyle solid 0.6 linecolor rgb '#3a8f3a' "
          "title 'deviation'%s\n"
          "unset multiplot\n",
          gnuplot_quoted(axis_label("exact - generated", request.unit)).c_str(),
          empty ? "NaN" : "$bands using 1:2:3", tolerance.c_str());
}

// The script, for gnuplot_draw().
struct plot_script_t {
  FILE *data;
  long fragments;
  const plot_request_t *request;
  const std::vector<double> *boundaries;
};

void write_plot_script(FILE *to, void *context) {
  const plot_script_t *p = static_cast<const plot_script_t *>(context);
  write_gnuplot_script(to, p->data, p->fragments, *p->request, *p->boundaries);
}

// Draws the plot into the temporary file of out->plot, which becomes the
// picture only with the run's other files.
bool draw_plot(const plot_request_t &request, outputs_t *out) {
  if (ferror(out->plot_data) || fflush(out->plot_data) != 0) {
    error("cannot keep the plot's data: %s", strerror(errno));
    return false;
  }
  plot_script_t script{out->plot_data, static_cast<long>(out->plotted), &request, &out->boundaries};
  std::string why = gnuplot_draw(&out->plot, request.path, travok::plot_format_of(request.path),
                                 write_plot_script, &script);
  if (!why.empty()) {
    error("%s", why.c_str());
    return false;
  }
  return true;
}

// The summary's lines: the interface assumed, what record lines were held
// against, the timeline, and the verdict.
void write_summary(const options_t &o, const checker_t &c, bool complete,
                   const manifest_run_t &manifest) {
  // The converter the figures are for: the manifest's, or --converter's.
  if (manifest.read) {
    converter_profile_t p = manifest.m.converter;
    p.source = "the manifest " + std::string(o.manifest);
    printf("%s\n", converter_echo(p, manifest.m.converter, 0).c_str());
  } else if (o.converter_file != nullptr && c.has_interface) {
    file_limits_t l{};
    l.range = c.range;
    l.value_max = c.value_max;
    printf("%s\n", converter_echo(o.converter, converter_resolved(o.conversion.settings, l),
                                  o.conversion.given)
                       .c_str());
  }
  if (c.has_interface) {
    bool is_signed = c.sign == ACCU_SIGNED;
    printf("interface: %s, range %g, largest value %g, accumulator unit %g (%s), a step of c "
           "%g\n",
           is_signed ? "SIGNED" : "UNSIGNED", c.range, c.value_max,
           accumulator_unit(c.sign, c.range), is_signed ? "2 range / 2^64" : "range / 2^64",
           c_step(c.sign, c.range));
  }
  if (c.held)
    printf("held against travok's own sets with these options, a step of c let pass: %lld of "
           "%lld fragments worse\n",
           c.worse, c.fragments);
  else if (o.records != nullptr && o.tolerance >= 0)
    printf("held against the tolerance %g\n", o.tolerance);
  if (c.timeline_started)
    printf("%s\n", checker_timeline_line(c).c_str());
  if (!manifest.read || manifest.verdict.source_checked)
    printf("%s\n", checker_summary_line(c, complete).c_str());
  if (manifest.read) {
    for (const std::string &line : manifest.verdict.checks)
      printf("manifest %s: %s\n", o.manifest, line.c_str());
    printf("manifest %s: %s\n", o.manifest,
           manifest.verdict.ok() ? "ok"
                                 : ("first difference: " + manifest.verdict.difference).c_str());
  }
}

// --manifest of a cycle: every channel held against its manifest, then
// what the channels share; one line for each thing that held, the first
// difference, the verdict.
int check_cycle(const options_t &o) {
  for (const char *given : {o.file, o.records, o.converter_file, o.csv, o.steps, o.plot})
    if (given != nullptr)
      usage_error("%s: a cycle's manifest names every channel's files: no FILE, --records, "
                  "--converter, --csv, --steps or --plot",
                  o.manifest);
  cycle_verdict_t v;
  std::string why;
  if (!cycle_verify(o.manifest, &v, &why)) {
    error("%s", why.c_str());
    return 1;
  }
  for (const cycle_verdict_t::channel_t &c : v.channels) {
    for (const std::string &line : c.checks)
      printf("cycle %s: channel %s: %s\n", o.manifest, c.name.c_str(), line.c_str());
    if (!c.summary.empty())
      printf("cycle %s: channel %s: %s\n", o.manifest, c.name.c_str(), c.summary.c_str());
  }
  for (const std::string &line : v.checks)
    printf("cycle %s: %s\n", o.manifest, line.c_str());
  printf("cycle %s: %s\n", o.manifest,
         v.ok() ? "ok" : ("first difference: " + v.difference).c_str());
  if (!v.ok())
    error("%s: %s", o.manifest, v.difference.c_str());
  if (fflush(stdout) != 0 || ferror(stdout)) {
    error("cannot write standard output");
    return 1;
  }
  return v.ok() ? 0 : 1;
}

// Whether --manifest names a cycle's manifest.
bool is_cycle_manifest(const char *path) {
  std::string text;
  int err = 0;
  return read_whole_file(path, &text, &err) && cycle_manifest_text(text);
}

} // namespace

int main(int argc, char *argv[]) {
  options_t o = parse_options(argc, argv);
  atomic_program_signals();
  if (o.manifest != nullptr && is_cycle_manifest(o.manifest))
    return check_cycle(o);
  // Rows and the summary go out in blocks; problems at once.
  static char stdout_block[64 * 1024];
  setvbuf(stdout, stdout_block, _IOFBF, sizeof stdout_block);
  // Every file's temporary is made before the check, so that one that
  // cannot be made stops the run before it starts.
  outputs_t out;
  out.every = o.every;
  out.window = {o.from, o.to};
  bool opened = true;
  if (o.csv != nullptr && (opened = open_output(&out.csv, o.csv)))
    fputs("line,fragment,file_t0,played_t0,file_t1,steps,max_abs_dev,file_t_at_max,end_dev,"
          "handover,source_jump,min_generated,max_generated,status\n",
          out.csv.stream);
  if (opened && o.steps != nullptr && (opened = open_output(&out.steps, o.steps)))
    fputs("file_t,exact,generated,deviation\n", out.steps.stream);
  if (opened && o.plot != nullptr) {
    out.plot_path = o.plot;
    if (!atomic_open(&out.plot, o.plot)) {
      error("cannot write %s: %s", o.plot, atomic_error(out.plot.err));
      opened = false;
    } else if ((out.plot_data = tmpfile()) == nullptr) {
      error("cannot keep the plot's data: %s", strerror(errno));
      opened = false;
    }
  }
  if (!opened) {
    drop_outputs(&out);
    return 1;
  }

  checker_t checker;
  checker_init(&checker, {&out, on_fragment, on_record, on_problem}, o.tolerance,
               o.exhaustive ? ACCU_CHECK_EXHAUSTIVE : 0);
  checker.strict_timeline = o.strict_timeline;
  printf("%6s %12s %12s %9s %13s %12s %13s %13s %13s  %-9s  %s\n", "line", "t_min", "t_max",
         "fragments", "max_abs_dev", "t_at_max", "end_abs_dev", "max_handover", "source_jump",
         "status", "timeline");
  manifest_run_t manifest;
  int status =
      o.manifest != nullptr ? check_manifest(o, &checker, &manifest) : check_file(o, &checker);
  checker_finish(&checker);
  bool complete = status == 0 && !checker.failed;
  // A check that reached a record travok refuses has done its work: the
  // files show what it checked and the refused record. A check that
  // stopped otherwise (an input error) leaves none of them.
  bool done = (complete || checker.refused) && !checker.failed;
  bool bad = !complete || checker.status != CHECK_OK;
  write_summary(o, checker, complete, manifest);

  // A window whose open end is the file's: known only now. As a window
  // given with both ends, one that ends before it starts is a usage error,
  // and nothing is written.
  const double file_end =
      checker.refused ? std::fmax(out.last_t, checker.refused_t_max) : out.last_t;
  if (done && std::isnan(o.to) && !std::isnan(o.from) && !(o.from < file_end)) {
    drop_outputs(&out);
    usage_error(
        "%s", travok::text_printf("--from %g is not before the file's end, %g s", o.from, file_end)
                  .c_str());
  }

  bool written = done;
  if (!done) {
    for (const char *path : {o.csv, o.steps, o.plot})
      if (path != nullptr)
        error("%s not written: the check did not finish", path);
  } else {
    if (out.csv.stream != nullptr && checker.refused)
      write_refused_row(&out, checker);
    for (output_t *f : {&out.csv, &out.steps})
      if (f->stream != nullptr) {
        note_error(f);
        if (f->err != 0) {
          error("cannot write %s: %s", f->path, strerror(f->err));
          written = false;
        }
      }
  }
  if (written && out.plot_data != nullptr) {
    if (checker.fragments == 0 && !checker.refused) {
      error("nothing to draw in %s: no fragment was checked", o.plot);
      written = false;
    } else {
      std::string mode = o.records != nullptr   ? std::string("--records ") + o.records
                         : o.conversion.minimax ? "--minimax"
                                                : "default";
      // The time axis: the window, an end not given the file's (as far as
      // it was checked, the refused record included). Where that leaves no
      // room (a single instant, or --to before the first record), the axis
      // is a second from the end given.
      double first = out.first_t, last = out.last_t;
      if (checker.refused) {
        first = std::fmin(first, checker.refused_t_min);
        last = std::fmax(last, std::fmax(checker.refused_t_min, checker.refused_t_max));
      }
      double x_from = std::isnan(o.from) ? first : o.from;
      double x_to = std::isnan(o.to) ? last : o.to;
      if (!(x_to > x_from)) {
        if (std::isnan(o.from) && !std::isnan(o.to)) {
          x_from = x_to - 1;
        } else {
          x_from = std::isnan(x_from) ? 0 : x_from;
          x_to = x_from + 1;
        }
      }
      plot_request_t request{
          o.plot,  std::string(o.file) + " (" + mode + ")", o.unit, o.tolerance, x_from, x_to,
          &checker};
      written = draw_plot(request, &out);
    }
  }
  if (out.plot_data != nullptr)
    fclose(out.plot_data);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    error("cannot write standard output");
    bad = true;
  }
  // All or none: renamed into place only once every one is complete.
  if (written) {
    atomic_file_t *files[3];
    const char *paths[3];
    int n = 0;
    if (o.csv != nullptr) {
      paths[n] = o.csv;
      files[n++] = &out.csv.file;
    }
    if (o.steps != nullptr) {
      paths[n] = o.steps;
      files[n++] = &out.steps.file;
    }
    if (o.plot != nullptr) {
      paths[n] = o.plot;
      files[n++] = &out.plot;
    }
    int failed = atomic_commit_all(files, n);
    if (failed >= 0) {
      error("cannot write %s: %s", paths[failed], atomic_error(files[failed]->err));
      written = false;
    }
  } else {
    drop_outputs(&out);
  }
  return bad || !written ? 1 : 0;
}
