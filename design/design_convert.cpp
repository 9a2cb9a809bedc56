// A description designed for a converter, converted and checked; see
// design_convert.h.
#include "design_convert.h"

#include "convert.h"
#include "manifest.h"
#include "manifest_internal.h"
#include "ramp_check.h"
#include "sha256.h"

#include <cmath>
#include <memory>

using manifest_detail::memory_stream_t;

namespace {

// The check's problems, gathered as lines.
void on_problem(void *context, const char *text) {
  *static_cast<std::string *>(context) += text;
}

// The conversion's refusals and failures, gathered as lines.
struct conversion_run_t {
  std::string *messages;
};
void on_message(void *context, message_kind_e kind, const char *text, size_t len) {
  // Progress text is dropped, so what gathers in messages is refusals and failures only.
  if (kind != MESSAGE_PROGRESS)
    static_cast<conversion_run_t *>(context)->messages->append(text, len);
}

} // namespace

// Settles the settings first, then designs a copy of the description under them, then converts and
// checks the result. A conflict or a refused design returns early with the reason in
// out.design.error, before any record is made.
design_converted_t design_convert(const design_description_t &d, const design_conversion_t &c,
                                  const std::string &polyfile_name,
                                  const std::string &records_name) {
  design_converted_t out;
  out.format = c.format;
  std::string why = converter_conflict(d.has_converter ? &d.converter : nullptr, c.options);
  if (!why.empty()) {
    out.design.error.kind = DESIGN_ERR_CONVERTER;
    out.design.error.message = (d.source.empty() ? std::string() : d.source + ": ") + why;
    return out;
  }
  // A converter's own settings are merged with the given ones; without a converter the given ones
  // stand as they are. Everything after this reads out.settings, so design, conversion, check and
  // manifest agree.
  out.settings =
      d.has_converter ? converter_settings(d.converter, c.options.settings) : c.options.settings;
  // The design is made for the conversion that makes its records.
  design_description_t made = d;
  // This flag makes design_run take the converter path instead of designing with an empty
  // conversion budget.
  made.has_conversion = true;
  made.conversion = out.settings;
  // The longest fragment caps a record's length: design_core splits any piece longer than
  // DESIGN_FRAGMENTS_PER_RECORD times this many ms.
  made.longest_fragment_ms = ms_of_step_tag(out.settings.longest);
  out.design = design_run(made);
  if (!out.design.ok())
    return out;
  design_convert_records(d, c, polyfile_name, records_name, &out);
  return out;
}

// Needs run->design to hold a successful design and run->settings to be final, since both are read
// here and neither is worked out again. Messages are appended to what run already holds.
void design_convert_records(const design_description_t &d, const design_conversion_t &c,
                            const std::string &polyfile_name, const std::string &records_name,
                            design_converted_t *run) {
  design_converted_t &out = *run;
  out.format = c.format;
  out.polyfile = design_polyfile(out.design);

  if (d.has_converter) {
    file_limits_t limits = derive_limits(out.design.lower, out.design.upper, out.settings);
    out.echo =
        converter_echo(d.converter, converter_resolved(out.settings, limits), c.options.given);
  }
  // The record lines as travok writes them for the file.
  {
    memory_stream_t in(out.polyfile);
    std::string lines;
    auto accu = std::make_unique<accu_data_t>();
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
    // This run hides the parameter of the same name up to the end of the block; the result is
    // still reached through out.
    conversion_run_t run{&out.messages};
    if (in.fp == nullptr ||
        !travok_record_text(polyfile_name, out.polyfile, out.settings, c.format, &lines)) {
      // Named as the conversion names it.
      memory_stream_t again(out.polyfile);
      // This second pass is made for its messages alone: its result is ignored, and the status is
      // a failed conversion whatever it returns.
      if (again.fp != nullptr)
        convert_stream(again.fp, polyfile_name.c_str(), out.settings, accu.get(),
                       {&run, on_message, nullptr, nullptr, nullptr});
      out.status = DESIGN_CONVERSION_FAILED;
      return;
    }
    out.records = std::move(lines);
  }
  // The lines checked against the file as travok-check --records checks
  // them.
  memory_stream_t file(out.polyfile), lines(out.records);
  // The records are already in out at this point, so a failure from here on leaves them there for
  // the caller, marked by the status.
  if (file.fp == nullptr || lines.fp == nullptr) {
    out.messages += "cannot read the records in memory\n";
    out.status = DESIGN_CHECK_FAILED;
    return;
  }
  checker_t checker;
  checker_init(&checker, {&out.messages, nullptr, nullptr, on_problem}, c.check_tolerance, 0);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  int status = check_record_lines(file.fp, polyfile_name.c_str(), lines.fp, records_name.c_str(),
                                  out.settings, &checker);
  checker_finish(&checker);
  out.summary = checker_summary_line(checker, status == 0 && !checker.failed);
  // The verdict needs all three: the call's own status, the checker's failed flag and its final
  // status. The summary line above is told only of the first two.
  bool bad = status != 0 || checker.failed || checker.status != CHECK_OK;
  out.status = bad ? DESIGN_CHECK_FAILED : DESIGN_CONVERTED;
}

// Builds the manifest from a finished run, with file names taken relative to the manifest's own
// path. On failure it returns false and leaves *json untouched.
bool design_manifest(const design_description_t &d, const design_converted_t &run,
                     const design_manifest_t &how, const std::string &polyfile,
                     const std::string &records, const std::string &manifest, std::string *json,
                     std::string *error) {
  manifest_input_t in;
  in.program = "travok-design";
  in.settings = run.settings;
  in.profile_source = how.profile_source;
  in.source_name = manifest_relative(polyfile, manifest);
  in.source_bytes = run.polyfile;
  in.records_name = manifest_relative(records, manifest);
  in.records_bytes = run.records;
  // Without a description path the manifest carries no design part, and so no tolerance or
  // end-to-end figures either.
  if (!how.description.empty()) {
    manifest_design_t m;
    m.description_name = manifest_relative(how.description, manifest);
    m.description_sha256 = sha256_hex(how.description_bytes);
    // NaN marks a tolerance that was not given; the field then keeps its default.
    if (!std::isnan(d.tolerance))
      m.tolerance = d.tolerance;
    const design_played_t &p = run.design.played;
    if (p.measured) {
      manifest_end_to_end_t e;
      e.largest = p.largest;
      // Segments count from 0 in the design and from 1 here: index 2 is written as 3, and -1
      // becomes 0 and gets no name below.
      e.segment = p.segment + 1;
      if (p.segment >= 0 && static_cast<size_t>(p.segment) < run.design.segments.size())
        e.segment_name = run.design.segments[static_cast<size_t>(p.segment)].name;
      e.t = p.t;
      e.approximation = p.approximation;
      e.conversion = p.conversion;
      e.max_approximation = p.max_approximation;
      e.max_conversion = p.max_conversion;
      e.within = p.within;
      e.error_bound = p.error_bound;
      m.end_to_end = e;
    }
    in.design = m;
  }
  in.layout = run.format;
  manifest_t m;
  if (!manifest_make(in, &m, error))
    return false;
  *json = manifest_json(m);
  return true;
}
