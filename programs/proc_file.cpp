// travok's conversion of a polynomial file: every line goes to the output
// module, in the order the conversion makes them.
#include "travok.h"

#include "output.h"

#include <cstring>

namespace {

// What the record lines and report lines of a run need.
struct run_t {
  const char *file;
  record_format_e format;
};

void message(void *, message_kind_e, const char *text, size_t len) {
  output_message(text, len);
}

// False once standard output could not be written: the file ends there.
bool record(void *context, const poly_record_t &, const accu_poly_t *poly, int poly_no,
            const deviation_report_t &report) {
  const run_t *run = static_cast<const run_t *>(context);
  return output_record(run->file, poly, poly_no, run->format, report);
}

// One engine object serves the whole file. It is large (2048 fragment
// records), so it does not live on the stack. It starts out zero and is
// cleared again only for a later file: clearing touches all of its pages,
// most of which a file of short records never reaches, and every page
// touched first costs the system a fault.
accu_data_t *engine_object() {
  static accu_data_t accu;
  static bool used = false;
  if (used)
    memset(&accu, 0, sizeof accu);
  used = true;
  return &accu;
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
  return s;
}

convert_result_t proc_stream(FILE *fp, const char *file, const gl_data &run) {
  run_t sink_run{file, run.format};
  return convert_stream(fp, file, conversion_settings(run), engine_object(),
                        {&sink_run, message, nullptr, record, nullptr});
}

convert_result_t proc_file(const char *file, const gl_data &run) {
  run_t sink_run{file, run.format};
  return convert_file(file, conversion_settings(run), engine_object(),
                      {&sink_run, message, nullptr, record, nullptr});
}
