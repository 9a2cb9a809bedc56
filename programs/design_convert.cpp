// travok-design --convert; see design_convert.h.
#include "design_convert.h"

#include "atomic_file.h"
#include "manifest.h"
#include "sha256.h"
#include "convert.h"
#include "ramp_check.h"
#include "record_lines.h"
#include "settings.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Where the conversion's and the check's sinks write: the messages, the
// record lines' file, and whether writing it failed.
struct records_sink_t {
  const char *program;
  FILE *messages;
  FILE *lines;
  record_format_e format;
  // Set only for a failure to write the record lines, so that design_convert() can tell it from a
  // conversion that stopped for another reason.
  bool failed;
};

// The text is printed by its length, so it needs no terminating null. No line break is added, so
// the text has to bring its own.
void on_message(void *context, message_kind_e kind, const char *text, size_t len) {
  records_sink_t *run = static_cast<records_sink_t *>(context);
  if (kind == MESSAGE_PROGRESS)
    return;
  fprintf(run->messages, "%s: %.*s", run->program, static_cast<int>(len), text);
}

// Appends one record's lines to the stream. The stream's error flag stays set, so a buffered write
// that failed late for an earlier record is caught here too.
bool on_record(void *context, const poly_record_t &, const accu_poly_t *poly, int poly_no,
               const deviation_report_t &) {
  records_sink_t *run = static_cast<records_sink_t *>(context);
  if (poly_out(run->lines, poly, poly_no, run->format) != 0 || ferror(run->lines)) {
    run->failed = true;
    return false;
  }
  return true;
}

void on_problem(void *context, const char *text) {
  records_sink_t *run = static_cast<records_sink_t *>(context);
  fprintf(run->messages, "%s: %s", run->program, text);
}

} // namespace

// The setting holds a step tag rather than a time, hence the conversion to ms.
int design_conversion_longest_ms(const design_conversion_t &c) {
  return ms_of_step_tag(c.options.settings.longest);
}

// Works in two passes: convert and write, then reopen both files and check. No path commits or
// drops `records`; that stays with the caller, also after a return of 1.
int design_convert(const char *program, const char *polyfile, const char *polyfile_path,
                   atomic_file_t *records, const char *records_name, const design_conversion_t &c,
                   FILE *messages, FILE *summary) {
  // One copy of the settings serves both passes, so the lines are checked under the settings they
  // were converted with.
  conversion_settings_t s = c.options.settings;
  // Opened here rather than by convert_file(): the file is in seconds,
  // whatever its name says.
  FILE *fp = fopen(polyfile_path, "r");
  if (fp == nullptr) {
    fprintf(messages, "%s: cannot read %s: %s\n", program, polyfile, strerror(errno));
    return 1;
  }
  records_sink_t run{program, messages, atomic_stream(records), c.format, false};
  if (run.lines == nullptr) {
    fprintf(messages, "%s: cannot write %s: %s\n", program, records_name,
            atomic_error(records->err));
    fclose(fp);
    return 1;
  }
  // About half a megabyte, cleared; one for each call, which a cycle makes
  // on several threads at once.
  std::unique_ptr<accu_data_t> accu{new accu_data_t{}};
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  convert_result_t result =
      convert_stream(fp, polyfile, s, accu.get(), {&run, on_message, nullptr, on_record, nullptr});
  fclose(fp);
  // The second pass reads the file through a stream of its own, so lines still buffered here would
  // be missing from it. A full disk may also show only at this flush.
  if (result.status == CONVERT_DONE && !run.failed && fflush(run.lines) != 0)
    run.failed = true;
  if (result.status != CONVERT_DONE || run.failed) {
    if (run.failed)
      fprintf(messages, "%s: cannot write %s: %s\n", program, records_name, strerror(errno));
    return 1;
  }

  // The lines as written, read back from the file that becomes
  // `records_name`, against the polynomial file.
  fp = fopen(polyfile_path, "r");
  // The records are not committed yet, so they are opened by their temporary name.
  FILE *lines = fopen(records->temp.c_str(), "r");
  if (fp == nullptr || lines == nullptr) {
    fprintf(messages, "%s: cannot read %s back: %s\n", program,
            fp == nullptr ? polyfile : records_name, strerror(errno));
    // Either file may have opened while the other failed.
    if (fp != nullptr)
      fclose(fp);
    if (lines != nullptr)
      fclose(lines);
    return 1;
  }
  checker_t checker;
  checker_init(&checker, {&run, nullptr, nullptr, on_problem}, c.check_tolerance, 0);
  int status = check_record_lines(fp, polyfile, lines, records_name, s, &checker);
  checker_finish(&checker);
  fclose(fp);
  fclose(lines);
  // Read only after checker_finish(), as is the summary line below.
  bool bad = status != 0 || checker.failed || checker.status != CHECK_OK;
  // The summary is written for a bad result too. With status 0, `failed` false and a checker
  // status other than CHECK_OK, the line is still asked for with true, yet the function returns 1.
  fprintf(summary, "%s: %s\n", records_name,
          checker_summary_line(checker, status == 0 && !checker.failed).c_str());
  return bad ? 1 : 0;
}

std::string design_conversion_echo(const converter_profile_t *p, const char *polyfile_path,
                                   const design_conversion_t &c) {
  // The limits stay zeroed if the file cannot be opened; the echo is then made from those, without
  // an error.
  file_limits_t limits{};
  if (FILE *fp = fopen(polyfile_path, "r")) {
    read_file_limits(fp, polyfile_path, c.options.settings, &limits);
    fclose(fp);
  }
  converter_profile_t none;
  return converter_echo(p != nullptr ? *p : none, converter_resolved(c.options.settings, limits),
                        c.options.given);
}

// Reads files by their paths but records them under their names, so temporary files can stand in
// for the final ones.
bool design_manifest(const design_manifest_t &how, const char *polyfile, const char *polyfile_path,
                     const char *records, const char *records_path, const char *manifest,
                     const design_conversion_t &c, std::string *json, std::string *error) {
  manifest_input_t in;
  in.program = "travok-design";
  in.settings = c.options.settings;
  in.layout = c.format;
  in.profile_source = how.profile_source;
  // The description is read anew, so the digest covers its bytes as they are now. Failing to read
  // it ends the call before any manifest is made.
  if (how.description != nullptr) {
    std::string bytes;
    int err = 0;
    if (!read_whole_file(how.description, &bytes, &err)) {
      *error = std::string("cannot read ") + how.description + " again: " + strerror(err);
      return false;
    }
    manifest_design_t d;
    d.description_name = how.description;
    d.description_sha256 = sha256_hex(bytes);
    if (how.has_tolerance)
      d.tolerance = how.tolerance;
    in.design = d;
  }
  // Each path goes before its name here, the reverse of this function's own parameters; all are
  // plain strings, so the compiler would not notice a swap.
  return manifest_of_files(in, polyfile_path, polyfile, records_path, records, manifest, json,
                           error);
}
