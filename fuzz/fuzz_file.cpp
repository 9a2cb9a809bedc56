// Fuzz harness: travok on a whole polynomial file, its options read from a
// command line as travok reads its own (read_args(), the conversion
// library's table and its conflict check), under every option set a
// command line can give, -n with --minimax among them;
// and where the reading stops at text that is not a record, the line it
// names.
//
// Input: three option bytes, then the file's bytes.
//   byte 0, bit 0: -t UNSIGNED        bit 3: -s (microsecond-based units)
//           bit 1: -z (truncate)      bit 4: -d (decimal record lines)
//           bit 2: -n (no correction) bits 5-7: -i, index into 32,16,8,4,2,1;
//                                     6 and 7: --minimax with -i 32 and -i 1
//   byte 1, bits 0-3: -m, bits 4-7: -r, each an index into `limits` (index
//           0: the option is not given)
//   byte 2, bit 0: --summary
//           bit 1: --minimax first (else after the other options)
//           bit 2: the switches in one group and each value glued to its
//                  letter (-zns, -i16), else one argument each
//
// What is checked:
// - the options are refused exactly when -n and --minimax are both given,
//   with the conflict's reason, and are otherwise read as given;
// - the conversion ends done, on bad input or with an engine code;
// - the record lines travok writes read back as record lines, fill the
//   file's records as they convert, and replay (the conversion library's
//   reader and checker against the file) as travok's own sets: none worse;
// - with --summary, the figures the summary reports (records, fragments,
//   the largest deviation at any step and where, the largest hand-over and
//   source jump, the verdict, and the timeline) are the replay's.
#include "options.h"
#include "require.h"
#include "travok.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const intervals[6] = {"32", "16", "8", "4", "2", "1"};
const accu_step_e interval_tags[6] = {ACCU_STEP_32000, ACCU_STEP_16000, ACCU_STEP_8000,
                                      ACCU_STEP_4000,  ACCU_STEP_2000,  ACCU_STEP_1000};

// Values -m and -r can take (strtod accepts "nan", "inf", "-0", "4e-324" ...);
// index 0 leaves the option out.
const double limits[16] = {
    -1.0,
    10.0,
    90.0,
    1.0,
    100.0,
    0.0,
    -0.0,
    1e-12, // the engine's lower limit: refused
    1.5e-12,
    1e300,
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::denorm_min(),
    1e6,
    -std::numeric_limits<double>::infinity(),
};

// A limit as a command line's text that strtod reads back as the same double.
std::string limit_text(double v) {
  char text[64];
  snprintf(text, sizeof text, "%.17g", v);
  return text;
}

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The command line the option bytes stand for.
std::vector<std::string> command_line(uint8_t s0, uint8_t s1, uint8_t s2) {
  const bool grouped = (s2 & 4) != 0;
  const int interval = s0 >> 5;
  const bool minimax = interval >= 6;
  std::vector<std::string> words{"travok"};
  if (minimax && (s2 & 2) != 0)
    words.push_back("--minimax");
  std::string switches;
  if ((s0 & 2) != 0)
    switches += 'z';
  if ((s0 & 4) != 0)
    switches += 'n';
  if ((s0 & 8) != 0)
    switches += 's';
  if ((s0 & 16) != 0)
    switches += 'd';
  if (grouped && !switches.empty())
    words.push_back("-" + switches);
  else
    for (char c : switches)
      words.push_back(std::string("-") + c);
  auto with_value = [&](const char *option, const std::string &value) {
    if (grouped) {
      words.push_back(option + value);
    } else {
      words.push_back(option);
      words.push_back(value);
    }
  };
  if ((s0 & 1) != 0)
    with_value("-t", "UNSIGNED");
  with_value("-i", interval < 6 ? intervals[interval] : intervals[(interval - 6) * 5]);
  if ((s1 & 0xF) != 0)
    with_value("-m", limit_text(limits[s1 & 0xF]));
  if ((s1 >> 4) != 0)
    with_value("-r", limit_text(limits[s1 >> 4]));
  if (minimax && (s2 & 2) == 0)
    words.push_back("--minimax");
  if ((s2 & 1) != 0)
    words.push_back("--summary");
  words.push_back("-f");
  words.push_back("fuzz.txt");
  return words;
}

// getopt's state as at a program's start, for the next command line.
void reset_getopt() {
  static char name[] = "travok";
  char *none[] = {name, nullptr};
  optind = 0; // glibc: start over, forgetting a group left half read
  getopt(1, none, "+");
}

// A stream over `text` that reads exactly its bytes (an empty one needs a
// valid buffer address).
FILE *reading(std::vector<char> &text) {
  static char empty[1];
  FILE *fp = fmemopen(text.empty() ? empty : text.data(), text.size(), "r");
  REQUIRE(fp != nullptr);
  return fp;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The engine and the front end write several lines per fragment. stdout
  // goes to /dev/null (each input's record lines go to a memory stream
  // instead). stderr cannot be reopened the same way: freopen() keeps the
  // FILE object, and libFuzzer prints its statistics and reports through
  // that same object, so they would be lost. Instead the `stderr` that the
  // code under test reads now names a fully buffered stream on /dev/null;
  // libFuzzer and the sanitizers keep descriptor 2.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    std::abort();
  FILE *sink = std::fopen("/dev/null", "w");
  if (sink == nullptr)
    std::abort();
  stderr = sink;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return 0;
  const uint8_t s0 = data[0], s1 = data[1], s2 = data[2];

  // The options, read as travok reads its command line.
  std::vector<std::string> words = command_line(s0, s1, s2);
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  reset_getopt();
  gl_data run{};
  const args_result_t args = read_args(static_cast<int>(words.size()), argv.data(), &run);
  free(run.file);
  run.file = nullptr;
  const int interval = s0 >> 5;
  const bool minimax = interval >= 6;
  const bool no_correction = (s0 & 4) != 0;
  if (minimax && no_correction) {
    conversion_options_t both;
    apply_conversion_option(&both, 'n', nullptr);
    apply_conversion_option(&both, CONVERSION_KEY_MINIMAX, nullptr);
    REQUIRE(args.status == ARGS_REFUSED &&
            args.message == std::string(conversion_conflict(both)) + "\n");
    return 0;
  }
  REQUIRE(args.status == ARGS_RUN);
  REQUIRE(run.sign == ((s0 & 1) != 0 ? ACCU_UNSIGNED : ACCU_SIGNED));
  REQUIRE(run.prec == ((s0 & 2) != 0 ? ACCU_PREC_ZERO : ACCU_PREC_ROUND));
  REQUIRE(run.corr == (no_correction ? ACCU_CORR_NONE : ACCU_CORR_AANDB));
  REQUIRE(run.choice == (minimax ? ACCU_CHOICE_MINIMAX : ACCU_CHOICE_DEFAULT));
  REQUIRE(run.scaleSI == ((s0 & 8) != 0 ? 1 : 0));
  REQUIRE(run.format == ((s0 & 16) != 0 ? RECORD_DEC : RECORD_HEX));
  REQUIRE(run.intervall ==
          (interval < 6 ? interval_tags[interval] : interval_tags[(interval - 6) * 5]));
  REQUIRE(same_double(run.maxv, limits[s1 & 0xF]));
  REQUIRE(same_double(run.range, limits[s1 >> 4]));
  REQUIRE(run.summary == ((s2 & 1) != 0));

  // A copy of exactly the file's length, so that a read past it is caught.
  std::vector<char> text(data + 3, data + size);
  std::unique_ptr<run_summary_t> summary;
  if (run.summary) {
    summary = std::make_unique<run_summary_t>();
    summary_init(summary.get());
  }
  // The record lines into memory, where the output module writes them
  // without output_init(): on the stdout stream.
  char *lines = nullptr;
  size_t lines_len = 0;
  FILE *lines_out = open_memstream(&lines, &lines_len);
  REQUIRE(lines_out != nullptr);
  FILE *saved_stdout = stdout;
  stdout = lines_out;
  FILE *fp = reading(text);
  const convert_result_t result = proc_stream(fp, "fuzz.txt", run, summary.get());
  std::fclose(fp);
  stdout = saved_stdout;
  REQUIRE(std::fclose(lines_out) == 0);
  std::vector<char> written(lines, lines + lines_len);
  free(lines);
  // Done, a refused input or an engine code; the memory stream takes every
  // write.
  bool refused =
      result.status == CONVERT_REFUSED && result.code > ACCU_RET_OK && result.code < ACCU_RET_MAX;
  REQUIRE(result.status == CONVERT_DONE || result.status == CONVERT_BAD_INPUT || refused);
  // Where the text stops being a record, the line named is one of the
  // file's, and its text stands on that line.
  fp = reading(text);
  static polyfile_t pf;
  polyfile_status_e st = polyfile_read(&pf, fp, "fuzz.txt", default_settings(), {});
  std::fclose(fp);
  if (st == POLYFILE_NOT_A_RECORD || st == POLYFILE_LOST_WORD) {
    std::string all(text.begin(), text.end());
    size_t begin = 0;
    int line_no = 1;
    for (size_t nl; line_no < pf.stop_line && (nl = all.find('\n', begin)) != std::string::npos;
         line_no++)
      begin = nl + 1;
    REQUIRE(pf.stop_line >= 1 && line_no == pf.stop_line && !pf.stop_text.empty());
    std::string line = all.substr(begin, all.find('\n', begin) - begin);
    REQUIRE(pf.stop_text.size() >= reader_kept_max || line.find(pf.stop_text) != std::string::npos);
    REQUIRE(polyfile_problem(&pf, st).rfind("line " + std::to_string(pf.stop_line) + ": ", 0) == 0);
  }
  if (summary)
    write_summary(stderr, summary.get(), "fuzz.txt", result, nullptr, true, 0);

  // The lines read back and replayed against the file, held against
  // travok's own sets with the same options; silently.
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  checker_t replay;
  checker_init(&replay, checker_sink_t{}, -1, 0);
  fp = reading(text);
  FILE *back = reading(written);
  const int status =
      check_record_lines(fp, "fuzz.txt", back, "lines", conversion_settings(run), &replay);
  std::fclose(back);
  std::fclose(fp);
  checker_finish(&replay);
  accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
  // Every line read, the records filled exactly, where the conversion went
  // through; the replay stops where it stopped.
  REQUIRE(status == (result.status == CONVERT_DONE ? 0 : 1));
  REQUIRE(!replay.failed && replay.worse == 0);
  if (!summary)
    return 0;

  const checker_t &c = summary->checker;
  REQUIRE(c.records == replay.records);
  REQUIRE(c.fragments == replay.fragments);
  REQUIRE(same_double(c.max_abs_dev, replay.max_abs_dev));
  REQUIRE(c.line_at_max == replay.line_at_max && c.fragment_at_max == replay.fragment_at_max);
  REQUIRE(same_double(c.t_at_max, replay.t_at_max) &&
          same_double(c.t_min_at_max, replay.t_min_at_max));
  REQUIRE(same_double(c.max_handover, replay.max_handover));
  REQUIRE(same_double(c.max_source_jump, replay.max_source_jump));
  REQUIRE(c.status == replay.status);
  // The replay starts the refused record's timeline before it finds no
  // lines for it; travok never starts it.
  if (result.status != CONVERT_REFUSED) {
    REQUIRE(c.timeline_started == replay.timeline_started);
    REQUIRE(c.gaps == replay.gaps && c.overlaps == replay.overlaps &&
            c.lengths_not_whole == replay.lengths_not_whole);
    REQUIRE(same_double(c.drift, replay.drift) && c.played_ms == replay.played_ms);
    if (c.timeline_started)
      REQUIRE(checker_timeline_line(c) == checker_timeline_line(replay));
  }
  return 0;
}
