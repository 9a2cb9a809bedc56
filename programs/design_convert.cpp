// travok-design --convert; see design_convert.h.
#include "design_convert.h"

#include "atomic_file.h"
#include "convert.h"
#include "ramp_check.h"
#include "record_lines.h"
#include "settings.h"

#include <cerrno>
#include <cstring>

namespace {

// The settings the options make; the first option that does not take its
// value stops them.
bool settings_of(const design_conversion_t &c, gl_data *s) {
  *s = default_settings();
  for (const auto &[letter, value] : c.options) {
    if (letter == 'M')
      s->choice = ACCU_CHOICE_MINIMAX;
    else if (letter == 'd')
      s->format = RECORD_DEC;
    else if (!apply_conversion_option(s, letter, value.empty() ? nullptr : value.c_str()))
      return false;
  }
  return true;
}

struct run_t {
  const char *program;
  FILE *messages;
  FILE *lines;
  record_format_e format;
  bool failed;
};

void on_message(void *context, message_kind_e kind, const char *text, size_t len) {
  run_t *run = static_cast<run_t *>(context);
  if (kind == MESSAGE_PROGRESS)
    return;
  fprintf(run->messages, "%s: %.*s", run->program, static_cast<int>(len), text);
}

bool on_record(void *context, const poly_record_t &, const accu_poly_t *poly, int poly_no,
               const deviation_report_t &) {
  run_t *run = static_cast<run_t *>(context);
  if (poly_out(run->lines, poly, poly_no, run->format) != 0 || ferror(run->lines)) {
    run->failed = true;
    return false;
  }
  return true;
}

void on_problem(void *context, const char *text) {
  run_t *run = static_cast<run_t *>(context);
  fprintf(run->messages, "%s: %s", run->program, text);
}

} // namespace

const char *design_conversion_option(design_conversion_t *c, char letter, const char *arg) {
  c->options.emplace_back(letter, arg != nullptr ? arg : "");
  gl_data s;
  if (settings_of(*c, &s))
    return nullptr;
  c->options.pop_back();
  switch (letter) {
  case 'i':
    return "--interval takes 1, 2, 4, 8, 16 or 32";
  case 't':
    return "--signedness takes SIGNED or UNSIGNED";
  default:
    return "--max-value and --range take a number";
  }
}

int design_conversion_longest_ms(const design_conversion_t &c) {
  gl_data s;
  settings_of(c, &s);
  // ACCU_STEP_1000 (1 ms) to ACCU_STEP_32000 (32 ms), a power of two each.
  int tag = static_cast<int>(s.intervall) - static_cast<int>(ACCU_STEP_1000);
  return tag >= 0 && tag <= 5 ? 1 << tag : 32;
}

int design_convert(const char *program, const char *polyfile, const char *records,
                   const design_conversion_t &c, FILE *messages, FILE *summary) {
  gl_data s;
  settings_of(c, &s);
  // Opened here rather than by convert_file(): the file is in seconds,
  // whatever its name says.
  FILE *fp = fopen(polyfile, "r");
  if (fp == nullptr) {
    fprintf(messages, "%s: cannot read %s: %s\n", program, polyfile, strerror(errno));
    return 1;
  }
  atomic_file_t out;
  int err = 0;
  run_t run{program, messages, nullptr, s.format, false};
  if (!atomic_open(&out, records, &err) || (run.lines = atomic_stream(&out, &err)) == nullptr) {
    fprintf(messages, "%s: cannot write %s: %s\n", program, records, strerror(err));
    atomic_abandon(&out);
    fclose(fp);
    return 1;
  }
  static accu_data_t accu; // about half a megabyte
  std::memset(&accu, 0, sizeof accu);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  convert_result_t result =
      convert_stream(fp, polyfile, s, &accu, {&run, on_message, nullptr, on_record, nullptr});
  fclose(fp);
  if (result.status != CONVERT_DONE || run.failed) {
    if (run.failed)
      fprintf(messages, "%s: cannot write %s: %s\n", program, records, strerror(errno));
    atomic_abandon(&out);
    return 1;
  }
  if (!atomic_commit(&out, &err)) {
    fprintf(messages, "%s: cannot write %s: %s\n", program, records, strerror(err));
    return 1;
  }

  // The lines as written, read back, against the file.
  fp = fopen(polyfile, "r");
  FILE *lines = fopen(records, "r");
  if (fp == nullptr || lines == nullptr) {
    fprintf(messages, "%s: cannot read %s back: %s\n", program, fp == nullptr ? polyfile : records,
            strerror(errno));
    if (fp != nullptr)
      fclose(fp);
    if (lines != nullptr)
      fclose(lines);
    return 1;
  }
  checker_t checker;
  checker_init(&checker, {&run, nullptr, nullptr, on_problem}, c.check_tolerance, 0);
  int status = check_record_lines(fp, polyfile, lines, records, s, &checker);
  checker_finish(&checker);
  fclose(fp);
  fclose(lines);
  bool bad = status != 0 || checker.failed || checker.status != CHECK_OK;
  fprintf(summary,
          "%s: checked %d records, %lld fragments: largest deviation %g at line %d, t=%g; "
          "largest hand-over %g; largest source jump %g; %s%s\n",
          records, checker.records, checker.fragments, checker.max_abs_dev, checker.line_at_max,
          checker.t_at_max, checker.max_handover, checker.max_source_jump,
          check_status_name(checker.status), status != 0 || checker.failed ? "; input error" : "");
  return bad ? 1 : 0;
}
