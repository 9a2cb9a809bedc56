// travok's conversion of a polynomial file: every line goes to the output
// module, in the order the conversion makes them.
#include "travok.h"

#include "output.h"
#include "ramp_check.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The conversion sink's context: what the output module needs for a run's
// record lines and report lines, and with --summary what the report at the
// end gathers.
struct output_sink_t {
  const char *file;
  record_format_e format;
  run_summary_t *summary;  // null without --summary
  const accu_data_t *accu; // the engine object, for the summary's check
  const gl_data *run;      // for the converter's echo
};

void message(void *context, message_kind_e kind, const char *text, size_t len) {
  const output_sink_t *run = static_cast<const output_sink_t *>(context);
  if (run->summary != nullptr) {
    if (kind != MESSAGE_PROGRESS)
      run->summary->failure.append(text, len);
    return;
  }
  if (kind != MESSAGE_DETAIL)
    output_message(text, len);
}

// False once standard output could not be written: the file ends there.
bool record(void *context, const poly_record_t &rec, const accu_poly_t *poly, int poly_no,
            const deviation_report_t &report) {
  const output_sink_t *run = static_cast<const output_sink_t *>(context);
  if (run->summary != nullptr) {
    // Every step of every fragment, from the closed form: the figures the
    // report gives.
    checker_engine_record(&run->summary->checker, run->accu, rec, poly_no);
  }
  return output_record(run->file, poly, poly_no, run->format, report);
}

void limits(void *context, const file_limits_t &l) {
  const output_sink_t *run = static_cast<const output_sink_t *>(context);
  // --converter: the profile as this file's limits resolve it, in the trace
  // right after the limits, or in the summary.
  std::string echo;
  if (run->run->converter_file != nullptr)
    echo = converter_echo(run->run->converter,
                          converter_resolved(conversion_settings(*run->run), l), run->run->given);
  if (run->summary != nullptr) {
    run->summary->limits = l;
    run->summary->has_limits = true;
    run->summary->converter = echo;
  } else if (!echo.empty()) {
    echo += "\n";
    output_message(echo.data(), echo.size());
  }
}

void refused(void *context, const poly_record_t &, accu_ret_e, const accu_data_t *accu) {
  const output_sink_t *run = static_cast<const output_sink_t *>(context);
  if (run->summary != nullptr)
    accu_refusal_of(accu, &run->summary->refusal);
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

convert_result_t proc_stream(FILE *fp, const char *file, const gl_data &run,
                             run_summary_t *summary) {
  accu_data_t *accu = engine_object();
  output_sink_t sink_run{file, run.format, summary, accu, &run};
  return convert_stream(fp, file, conversion_settings(run), accu,
                        {&sink_run, message, limits, record, refused});
}

convert_result_t proc_file(const char *file, const gl_data &run, run_summary_t *summary) {
  accu_data_t *accu = engine_object();
  output_sink_t sink_run{file, run.format, summary, accu, &run};
  return convert_file(file, conversion_settings(run), accu,
                      {&sink_run, message, limits, record, refused});
}
