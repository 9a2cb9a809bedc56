// travok-design: a ramp description (TOML) to the polynomial file travok
// converts, with every limit proven on the curve as written; a report, a
// plot, a CSV, and with --convert the record lines and their check.
#include "atomic_file.h"
#include "cycle_run.h"
#include "design_convert.h"
#include "manifest.h"
#include "gnuplot_pipe.h"
#include "program_options.h"
#include "text_printf.h"
#include "travok_design.h"
#include "travokDR.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char program[] = "travok-design";

// Help is printed in three parts: this text, conversion_options_help() and usage_tail, joined in
// parse_options under -h.
const char usage_text[] =
    "Usage: travok-design [OPTION]... DESCRIPTION.toml\n"
    "  or:  travok-design --out-dir=DIR [-j N] [OPTION]... CYCLE.toml\n"
    "Design the ramp DESCRIPTION.toml describes (plateaus, ramps within rate,\n"
    "acceleration and load voltage limits, tables, polynomials, sines, cosines,\n"
    "s-curves, exponentials, square waves, steps) as travok's polynomial file:\n"
    "every record a whole number of milliseconds, every limit proven exactly on\n"
    "the curve as written. The file goes to standard output, the report to\n"
    "standard error. A DESCRIPTION of - is read from standard input (named\n"
    "<stdin> in messages).\n"
    "\n"
    "Output; a run's files are written all or none, each whole:\n"
    "  -o, --output=FILE         write the polynomial file to FILE\n"
    "      --report=FILE         write the report to FILE instead of standard error\n"
    "  -q, --quiet               no report on standard error\n"
    "      --plot=OUT            draw value, rate, acceleration and voltage into OUT\n"
    "                            (.svg, .png or .pdf) with gnuplot\n"
    "      --csv=OUT             one row per record, comma-separated\n"
    "      --from=A, --to=B      --plot and --csv show only the time from A s to B s\n"
    "                            (either alone: on to the end, from the start); the\n"
    "                            file, the report and the check stay whole\n"
    "\n"
    "Conversion (needs -o):\n"
    "      --convert=RECORDS     convert FILE as travok does, write its record lines\n"
    "                            to RECORDS and check them as travok-check --records\n"
    "                            does; the check's summary on standard output; for\n"
    "                            the description's [converter] when it has one (an\n"
    "                            option that contradicts it is refused), else for\n"
    "                            the options given. The design is made for that\n"
    "                            converter: every 1 us step it plays is held within\n"
    "                            the tolerance of the designed function (records cut\n"
    "                            shorter, landings on the interface's edge moved\n"
    "                            inside where it needs them); without a converter\n"
    "                            the tolerance holds for the polynomial file only\n"
    "      --manifest=FILE       with --convert, the records' manifest into FILE\n"
    "                            (JSON): the converter, the polynomial file's and\n"
    "                            the records' SHA-256, the figures, the description's\n"
    "                            SHA-256, its tolerance and the played figure\n"
    "\n"
    "A cycle (a description of [events] and [[channel]] tables, each channel a\n"
    "description of its own or one that follows another through a map):\n"
    "      --out-dir=DIR         design, convert and check every channel and write\n"
    "                            DIR/NAME.txt, NAME.rec, NAME.json and NAME.report\n"
    "                            for each and DIR/cycle.json, all or none (DIR is\n"
    "                            made if it is not there)\n"
    "  -j, --jobs=N              N channels at once (default: the machine's cores)\n";
// Then the conversion options, then these.
const char usage_tail[] =
    "  -d, --decimal             decimal record lines (default: hexadecimal)\n"
    "      --check-tolerance=X   the check fails when a step deviates by more than X\n"
    "\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when the design is written (and converted and checked ok), 1\n"
    "when it is refused, an input or output fails or the check fails (no file is\n"
    "then written), 2 for a usage error. See travok-design(1).\n";

// The description's name in messages when it comes from standard input.
const char stdin_name[] = "<stdin>";

// What the command line asked for, as parse_options leaves it. The char pointers point into argv
// and own nothing; a null one means that the option was not given.
struct options_t {
  const char *description = nullptr;
  const char *output = nullptr;
  const char *report = nullptr;
  const char *plot = nullptr;
  const char *csv = nullptr;
  const char *convert = nullptr;
  const char *manifest = nullptr;
  const char *out_dir = nullptr;
  int jobs = 0; // 0: the machine's cores
  bool quiet = false;
  // Set by any option that bears on the conversion, -d and --check-tolerance included. The values
  // in conversion alone could not tell an option given with its default value from one not given.
  bool conversion_options = false;
  // to_given is kept apart from window_given because --from alone leaves the end open; main then
  // measures the start against the design's duration instead of window.to.
  bool window_given = false, to_given = false;
  design_window_t window;
  design_conversion_t conversion;
};

// Ends the process with status 2, which is why the callers need no break or return after it. In
// main and run_cycle it is called only before run_files_t opens anything and before the cycle's
// folder is made, so leaving through exit strands neither.
[[noreturn]] void usage_error(const std::string &text) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, text.c_str(),
          program);
  exit(2);
}

// Prints the text of --help or --version and exits: 0 when it reached standard output, 1 when the
// flush failed. Being noreturn, it lets the cases that call it end without a break.
[[noreturn]] void answer(const char *text) {
  fputs(text, stdout);
  exit(fflush(stdout) == 0 ? 0 : 1);
}

// Reads the whole command line, then judges it. The loop checks each option's own value; rules
// that join several options wait until it is over, as options may come in any order. Whatever is
// wrong exits through usage_error, so an options_t that is returned is consistent.
options_t parse_options(int argc, char *argv[]) {
  enum {
    // The long-only options are numbered from CONVERSION_KEY_END, above the conversion options'
    // own keys, so that one getopt_long loop can tell both sets apart.
    OPT_REPORT = CONVERSION_KEY_END,
    OPT_PLOT,
    OPT_CSV,
    OPT_CONVERT,
    OPT_CHECK_TOLERANCE,
    OPT_FROM,
    OPT_TO,
    OPT_MANIFEST,
    OPT_OUT_DIR,
  };
  // Options with a letter return that letter, so -o and --output meet in the same case; the others
  // return their OPT_ value.
  static const option own_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"report", required_argument, nullptr, OPT_REPORT},
      {"quiet", no_argument, nullptr, 'q'},
      {"plot", required_argument, nullptr, OPT_PLOT},
      {"csv", required_argument, nullptr, OPT_CSV},
      {"convert", required_argument, nullptr, OPT_CONVERT},
      {"manifest", required_argument, nullptr, OPT_MANIFEST},
      {"out-dir", required_argument, nullptr, OPT_OUT_DIR},
      {"jobs", required_argument, nullptr, 'j'},
      {"decimal", no_argument, nullptr, 'd'},
      {"check-tolerance", required_argument, nullptr, OPT_CHECK_TOLERANCE},
      {"from", required_argument, nullptr, OPT_FROM},
      {"to", required_argument, nullptr, OPT_TO},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // One table for getopt_long out of the conversion options and this program's. It is static, so
  // the letters and the long options stay in place for as long as the loop hands out pointers to
  // them.
  static const program_options_t table = program_options("o:qdj:hV", own_options);
  options_t o;
  std::string complaint;
  int opt;
  opterr = 0; // the complaints are the program's own, under its name
  while ((opt = getopt_long(argc, argv, table.letters.c_str(), table.longs.data(), nullptr)) !=
         -1) {
    // The conversion options get the first look at every option. One that is theirs is stored in
    // o.conversion.options, or explained in complaint when its value is bad, and never reaches the
    // switch.
    if (take_conversion_option(&o.conversion.options, opt, optarg, &complaint)) {
      if (!complaint.empty())
        usage_error(complaint);
      o.conversion_options = true;
      continue;
    }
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
      // The format follows from the name's ending. It is tested here so that a wrong ending is
      // refused before any design work; main derives the format again when it draws.
      if (travok::plot_format_of(optarg) == travok::PLOT_NONE)
        usage_error(std::string("--plot takes a name ending in .svg, .png or .pdf: ") + optarg);
      o.plot = optarg;
      break;
    case OPT_CSV:
      o.csv = optarg;
      break;
    case OPT_CONVERT:
      o.convert = optarg;
      break;
    case OPT_MANIFEST:
      o.manifest = optarg;
      break;
    case OPT_OUT_DIR:
      if (optarg[0] == '\0')
        usage_error("--out-dir takes a folder's name");
      o.out_dir = optarg;
      break;
    case 'j': {
      char *end = nullptr;
      long n = strtol(optarg, &end, 10);
      // end == optarg means no digits at all, and a character left at *end means trailing text, so
      // "4x" is refused. A number too large for long comes back as LONG_MAX or LONG_MIN and fails
      // the range test, which also makes the cast to int exact.
      if (end == optarg || *end != '\0' || n < 1 || n > 4096)
        usage_error(std::string("-j/--jobs takes a number of channels from 1 to 4096: ") + optarg);
      o.jobs = static_cast<int>(n);
      break;
    }
    case 'd':
      o.conversion_options = true;
      o.conversion.format = RECORD_DEC;
      break;
    case OPT_CHECK_TOLERANCE: {
      char *end = nullptr;
      o.conversion_options = true;
      o.conversion.check_tolerance = strtod(optarg, &end);
      // Written as !(x >= 0) rather than x < 0 so that "nan", which strtod accepts, is refused
      // too: every comparison with a NaN is false. The upper bound shuts out "inf" and overflowing
      // numbers, which become HUGE_VAL.
      if (end == optarg || *end != '\0' || !(o.conversion.check_tolerance >= 0) ||
          o.conversion.check_tolerance > 1e300)
        usage_error(std::string("--check-tolerance takes a number of 0 or more: ") + optarg);
      break;
    }
    case OPT_FROM:
    case OPT_TO: {
      // As travok-check takes them, in its words.
      const char *name = opt == OPT_FROM ? "--from" : "--to";
      char *end = nullptr;
      double t = strtod(optarg, &end);
      // The negated comparison refuses "nan" along with negative times, and isinf refuses "inf"
      // and overflow. "1e3" is accepted as 1000 s.
      if (end == optarg || *end != '\0' || !(t >= 0) || std::isinf(t))
        usage_error(std::string(name) + " takes a time of 0 s or more: " + optarg);
      (opt == OPT_FROM ? o.window.from : o.window.to) = t;
      o.window_given = true;
      // Once set it stays set: a --from after a --to must not clear it.
      o.to_given = o.to_given || opt == OPT_TO;
      break;
    }
    case 'h': {
      static std::string help = usage_text + conversion_options_help() + usage_tail;
      answer(help.c_str());
    }
    case 'V': {
      static std::string version = std::string(program) + " (travok) " + accu_version() + "\n";
      answer(version.c_str());
    }
    default:
      usage_error(getopt_complaint(opt, optopt, argv[optind - 1]));
    }
  }
  // Tested after the loop because a conflict lies between options, whichever of them came first.
  if (const char *why = conversion_conflict(o.conversion.options))
    usage_error(why);
  if (optind >= argc)
    usage_error("no description");
  // getopt_long has moved the options ahead of the operands by now, so argv[optind] is the
  // description and argv[optind + 1], if there is one, is a surplus name.
  if (optind + 1 < argc)
    usage_error(std::string("one description only: ") + argv[optind + 1]);
  o.description = argv[optind];
  if (o.description[0] == '\0')
    usage_error("an empty file name");
  // The single-design options are refused with --out-dir, the first one given in the order of this
  // list being named. Returning from here skips the pairing rules below, so conversion options and
  // -j are accepted for a cycle without --convert.
  if (o.out_dir != nullptr) {
    // A cycle writes its own files, each channel's into the folder.
    for (const char *given :
         {o.output != nullptr ? "-o" : nullptr, o.report != nullptr ? "--report" : nullptr,
          o.plot != nullptr ? "--plot" : nullptr, o.csv != nullptr ? "--csv" : nullptr,
          o.convert != nullptr ? "--convert" : nullptr,
          o.manifest != nullptr ? "--manifest" : nullptr, o.window_given ? "--from/--to" : nullptr})
      if (given != nullptr)
        usage_error(std::string(given) +
                    " is not a cycle's: --out-dir writes every channel's files into DIR");
    return o;
  }
  if (o.jobs != 0)
    usage_error("-j/--jobs goes with --out-dir: the channels of a cycle");
  if (o.convert != nullptr && o.output == nullptr)
    usage_error("--convert needs -o FILE: the records are converted from the file written");
  // Without --convert these options would have no effect, so they are refused rather than passed
  // over in silence.
  if (o.conversion_options && o.convert == nullptr)
    usage_error("the conversion options go with --convert");
  if (o.window_given && o.plot == nullptr && o.csv == nullptr)
    usage_error("--from and --to need --plot or --csv");
  // Only when --to was given; with --from alone the end is not known until the design is made, and
  // main tests it then. Equal times are refused as well: with --from=5 --to=5, 5 < 5 is false.
  if (o.to_given && !(o.window.from < o.window.to))
    usage_error(travok::text_printf("--from %g is not before --to %g", o.window.from, o.window.to));
  if (o.manifest != nullptr && o.convert == nullptr)
    usage_error("--manifest needs --convert: the manifest is of the records");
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

// The callback main hands to gnuplot_draw. context must be the address of a std::string that lives
// until the drawing is over. It returns nothing, so a failed drawing shows only in gnuplot_draw's
// own result.
void write_script(FILE *to, void *context) {
  const std::string *script = static_cast<const std::string *>(context);
  fwrite(script->data(), 1, script->size(), to);
}

// Flushes before it reports success: a short text may sit in stdio's buffer, and a full disk or a
// closed pipe would otherwise show only later. An empty text passes, as 0 bytes written equals its
// size.
bool write_stream(FILE *to, const std::string &text, const char *name) {
  if (fwrite(text.data(), 1, text.size(), to) != text.size() || fflush(to) != 0) {
    cannot_write(name, errno);
    return false;
  }
  return true;
}

// The files of a run, all or none: each is written into a temporary file
// beside its target, and the temporary files are renamed only once every
// one is complete. A status of 1 thus always means that nothing was
// written.
struct run_files_t {
  // These values index path, file and the asked array in open. A new kind of file needs a place
  // before COUNT and its option at the same position in asked.
  enum { OUTPUT, REPORT, CSV, PLOT, RECORDS, MANIFEST, COUNT };
  // Null means that no file is open in that slot. open sets an entry only once the temporary file
  // exists, and commit goes by it to choose what to rename.
  const char *path[COUNT] = {};
  atomic_file_t file[COUNT];

  // Opens the temporary file of every file asked for; false, with a
  // message, when one cannot be made.
  bool open(const options_t &o) {
    // Must stand in the order of the enum above, since k is used for all three arrays.
    const char *asked[COUNT] = {o.output, o.report, o.csv, o.plot, o.convert, o.manifest};
    for (int k = 0; k < COUNT; k++) {
      if (asked[k] == nullptr)
        continue;
      // On failure the files opened before this one stay open; the caller has to end with drop, as
      // main does whenever ok is false.
      if (!atomic_open(&file[k], asked[k])) {
        cannot_write(asked[k], file[k].err);
        return false;
      }
      path[k] = asked[k];
    }
    return true;
  }
  // A text as the whole of one file.
  bool write(int k, const std::string &text) {
    // The slot must have been opened by open. The reason for a failure comes from two places: the
    // file's own err when there is no stream, errno when writing or flushing failed.
    FILE *to = atomic_stream(&file[k]);
    if (to == nullptr || fwrite(text.data(), 1, text.size(), to) != text.size() ||
        fflush(to) != 0) {
      cannot_write(path[k], to == nullptr ? file[k].err : errno);
      return false;
    }
    return true;
  }
  // Packs the opened files into a gapless array for atomic_commit_all, with which[] leading back
  // to the slot. With -o and --csv alone, open[0] is slot 0 (OUTPUT) and open[1] is slot 2 (CSV),
  // so a failure at index 1 is reported with path[2]. A negative index means that none failed.
  bool commit() {
    atomic_file_t *open[COUNT];
    int n = 0, which[COUNT];
    for (int k = 0; k < COUNT; k++)
      if (path[k] != nullptr) {
        which[n] = k;
        open[n++] = &file[k];
      }
    int failed = atomic_commit_all(open, n);
    if (failed < 0)
      return true;
    cannot_write(path[which[failed]], open[failed]->err);
    return false;
  }
  // Goes over every slot, the ones never opened included, so it can follow a failure at any point,
  // even halfway through open.
  void drop() {
    for (atomic_file_t &f : file)
      atomic_abort(&f);
  }
};

} // namespace

namespace {

// --out-dir: a cycle's channels designed, converted, checked and written.
int run_cycle(options_t &o) {
  cycle_t c;
  design_error_t e;
  // A description of - is taken whole into memory before parsing, and named <stdin> in messages.
  if (strcmp(o.description, "-") == 0) {
    std::string text;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, stdin)) > 0)
      text.append(block, n);
    e = cycle_parse(text, stdin_name, &c);
  } else {
    e = cycle_read_file(o.description, &c);
  }
  if (!e.ok()) {
    complain(e.message);
    return 1;
  }
  // Every channel's converter with the options: a conflict is a usage error.
  std::vector<design_conversion_t> conversions(c.channels.size());
  // This comes before the folder is made, because usage_error exits at once and would leave a new
  // folder behind.
  for (size_t i = 0; i < c.channels.size(); i++) {
    std::string why;
    if (!channel_conversion(&c, static_cast<int>(i), o.conversion, &conversions[i], &why))
      usage_error(why);
  }
  // The folder is made where it is not there, and taken away again where
  // the run writes nothing into it.
  struct stat st;
  // Remembers whether this run made the folder; one that was there before must never be removed.
  bool made = false;
  if (stat(o.out_dir, &st) != 0) {
    // Any failure of stat leads here, not only a missing folder; mkdir then fails with the reason
    // that is reported. It makes one level only, so the parent has to exist.
    if (mkdir(o.out_dir, 0777) != 0) {
      cannot_write(o.out_dir, errno);
      return 1;
    }
    made = true;
  } else if (!S_ISDIR(st.st_mode)) {
    complain(std::string("cannot write into ") + o.out_dir + ": not a folder");
    return 1;
  }
  cycle_run_t run;
  run.dir = o.out_dir;
  // 0 is the value jobs keeps when -j was not given; parse_options accepts nothing below 1.
  run.jobs = o.jobs > 0 ? o.jobs : cycle_default_jobs();
  run.conversion = o.conversion;
  // Standard input has no path to pass on, so the field is null for it.
  run.description = strcmp(o.description, "-") == 0 ? nullptr : o.description;
  run.program = program;
  // A line per channel done, where standard error is a terminal.
  std::mutex progress;
  // Counts channels in the order they finish, not by index, and is touched only with progress
  // held. The callback below holds references to both and to c, so they must outlive the
  // cycle_write call; they do, being locals of this function.
  size_t finished = 0;
  if (isatty(STDERR_FILENO))
    run.done = [&](int i, bool ok) {
      // Channels run side by side, so the lock keeps the count and its line together: the numbers
      // printed go up by one from line to line.
      std::lock_guard<std::mutex> hold(progress);
      finished++;
      fprintf(stderr, "%s: %zu/%zu channels: %s %s\n", program, finished, c.channels.size(),
              c.channels[static_cast<size_t>(i)].name.c_str(), ok ? "done" : "refused");
    };
  cycle_outcome_t out = cycle_write(&c, conversions, run);
  // Messages are printed even with -q, which silences only the summary.
  fputs(out.messages.c_str(), stderr);
  if (!o.quiet)
    fputs(out.summary.c_str(), stdout);
  // rmdir removes only an empty folder, so this cannot take files away; its result does not
  // matter, as the run has failed already.
  if (!out.ok && made)
    rmdir(o.out_dir);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    complain("cannot write standard output");
    return 1;
  }
  return out.ok ? 0 : 1;
}

} // namespace

// A single design goes through in order: read the description, design it (and convert it with
// --convert), check the window, fill temporary files, flush standard output, and only then rename
// them. From files.open on, ok carries the first failure along, so that later steps are skipped
// and every path ends in commit or drop. With --out-dir all of this is left to run_cycle.
int main(int argc, char *argv[]) {
  options_t o = parse_options(argc, argv);
  // A gnuplot that ends before it has read the script must not end us.
  signal(SIGPIPE, SIG_IGN);
  atomic_program_signals();
  if (o.out_dir != nullptr)
    return run_cycle(o);

  design_description_t d;
  design_error_t e = strcmp(o.description, "-") == 0 ? design_read_stream(stdin, stdin_name, &d)
                                                     : design_read_file(o.description, &d);
  design_converted_t run;
  // An alias of the design inside run, so that both branches below leave their result in the same
  // place. Assigning to run as a whole keeps it valid, as the object itself stays where it is.
  design_result_t &r = run.design;
  if (e.ok() && o.convert != nullptr) {
    // The description's converter with the options: one check of both.
    std::string why =
        converter_conflict(d.has_converter ? &d.converter : nullptr, o.conversion.options);
    if (!why.empty())
      usage_error(why);
    run = design_convert(d, o.conversion, o.output, o.convert);
    e = r.error;
  } else if (e.ok()) {
    // Without --convert the description's own converter still counts: its longest_ms, where given,
    // becomes the design's longest fragment.
    if (d.has_converter && d.converter.longest_ms)
      d.longest_fragment_ms = *d.converter.longest_ms;
    r = design_run(d);
    e = r.error;
  }
  // A cycle's tables are unknown keys to the reader of a single design. That one error is turned
  // into a usage error, status 2, pointing to --out-dir, instead of a plain refusal with status 1.
  if (!e.ok() && e.kind == DESIGN_ERR_UNKNOWN_KEY && (e.key == "channel" || e.key == "events"))
    usage_error(std::string(o.description) +
                " is a cycle ([events] and [[channel]] tables): its channels are written into "
                "--out-dir=DIR");
  if (!e.ok()) {
    // Every limit the curve is beyond, one line each (the first is e).
    complain(e.message);
    for (size_t i = 1; i < r.violations.size(); i++)
      complain(r.violations[i].message);
    return 1;
  }

  // The window's open end is the design's.
  if (!(o.window.from < (o.to_given ? o.window.to : r.duration)))
    usage_error(travok::text_printf("--from %g is not before the design's end, %g s", o.window.from,
                                    r.duration));

  // Opened only now, so a refused description or window never creates a temporary file.
  run_files_t files;
  bool ok = files.open(o);
  // With --convert the text comes from the conversion's own result, so that the file written and
  // the records belong together.
  const std::string file = o.convert != nullptr ? run.polyfile : design_polyfile(r);
  if (ok)
    ok = o.output != nullptr ? files.write(run_files_t::OUTPUT, file)
                             : write_stream(stdout, file, "standard output");
  const std::string report = design_report(d, r);
  // --report takes the place of standard error and is written even with -q, which only silences
  // the stream.
  if (ok && o.report != nullptr)
    ok = files.write(run_files_t::REPORT, report);
  else if (ok && !o.quiet)
    ok = write_stream(stderr, report, "standard error");
  if (ok && o.csv != nullptr)
    ok = files.write(run_files_t::CSV, design_csv(d, r, o.window));
  if (ok && o.plot != nullptr) {
    travok::plot_format_e format = travok::plot_format_of(o.plot);
    // The script is a local that gnuplot_draw receives by address as write_script's context. The
    // drawing goes into the PLOT slot's temporary file, so it is renamed together with the others.
    std::string script = design_gnuplot_script(d, r, format, o.window);
    std::string why =
        gnuplot_draw(&files.file[run_files_t::PLOT], o.plot, format, write_script, &script);
    if (!why.empty()) {
      complain(why);
      ok = false;
    }
  }
  // The records as the conversion wrote them, and the check's verdict.
  if (ok && o.convert != nullptr) {
    // Standard output is free for these lines: --convert requires -o, so the polynomial file never
    // goes there in such a run.
    if (!run.echo.empty())
      printf("%s: %s\n", o.convert, run.echo.c_str());
    // Puts the program's name before each line of the messages. For "a\nbc" the first piece is
    // bytes 0 to 1 with its newline, at becomes 2, find meets no further newline, and the second
    // piece runs to the size, 4. end is always beyond at, so the loop ends.
    for (size_t at = 0; at < run.messages.size();) {
      size_t end = run.messages.find('\n', at);
      end = end == std::string::npos ? run.messages.size() : end + 1;
      fprintf(stderr, "%s: %.*s", program, static_cast<int>(end - at), run.messages.data() + at);
      at = end;
    }
    // The played figure, then the check's verdict as the last line.
    if (!run.summary.empty()) {
      printf("%s: %s\n", o.convert, design_played_text(d, r).c_str());
      printf("%s: %s\n", o.convert, run.summary.c_str());
    }
    // The messages and the verdict are printed before this, so a failed check is explained even
    // though ok turns false, the records stay unwritten and every file is dropped.
    ok = run.ok() && files.write(run_files_t::RECORDS, run.records);
  }
  if (ok && o.manifest != nullptr) {
    design_manifest_t how;
    how.profile_source = d.has_converter ? d.converter.source : "";
    std::string json, why;
    int err = 0;
    // The manifest needs the description's bytes, which are read from the file a second time.
    // Standard input is already used up, so for - the description's fields in how are left as they
    // are.
    if (strcmp(o.description, "-") != 0) {
      how.description = o.description;
      if (!read_whole_file(o.description, &how.description_bytes, &err)) {
        complain(std::string(o.manifest) + " not written: cannot read " + o.description +
                 " again: " + strerror(err));
        ok = false;
      }
    }
    // ok is tested again because the second reading may just have failed, and that has had its
    // message already.
    if (ok && !design_manifest(d, run, how, o.output, o.convert, o.manifest, &json, &why)) {
      complain(std::string(o.manifest) + " not written: " + why);
      ok = false;
    } else if (ok) {
      ok = files.write(run_files_t::MANIFEST, json);
    }
  }
  // Comes before the commit, so that lines lost on standard output still keep the files from being
  // renamed. With SIGPIPE ignored, a closed pipe shows here as an error instead of ending the
  // process with temporary files left over.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    complain("cannot write standard output");
    ok = false;
  }
  if (ok)
    ok = files.commit();
  else
    files.drop();
  return ok ? 0 : 1;
}
