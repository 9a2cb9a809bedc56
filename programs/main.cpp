// travok: converts the quadratic polynomials of a file into the parameter
// sets of an accumulating function generator.
#include "atomic_file.h"
#include "manifest.h"
#include "output.h"
#include "travok.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

int main(int argc, char *argv[]) {
  parse_arg(argc, argv);
  // --output: the record lines go to a file that appears, or replaces what
  // was there, only once the whole file converted and every byte of it is
  // on the disk. A file-size limit is then a full disk, and an interrupted
  // run leaves no temporary file; without --output nothing changes.
  atomic_file_t out;
  const bool to_file = data_g.output != nullptr;
  if (to_file)
    atomic_program_signals();
  // --summary: every fragment checked as it is converted, the trace not
  // even formatted.
  std::unique_ptr<run_summary_t> summary;
  if (data_g.summary) {
    summary = std::make_unique<run_summary_t>();
    summary_init(summary.get());
  }
  if (summary)
    summary->manifest = data_g.manifest;
  // --manifest (only with --output): the manifest beside the records, both
  // or neither.
  // A file that cannot be made: as any write failure of it, nothing
  // converted.
  auto cannot_open = [&](const char *path, int err) {
    if (summary)
      write_summary(stderr, summary.get(), data_g.file,
                    convert_result_t{CONVERT_STOPPED, ACCU_RET_OK, 0, 0}, path, false, err);
    else
      fprintf(stderr, "travok: cannot write %s: %s\n", path, atomic_error(err));
    return 1;
  };
  atomic_file_t manifest;
  if (data_g.manifest != nullptr && !atomic_open(&manifest, data_g.manifest))
    return cannot_open(data_g.manifest, manifest.err);
  if (to_file && !atomic_open(&out, data_g.output)) {
    atomic_abort(&manifest);
    return cannot_open(data_g.output, out.err);
  }
  output_init(to_file ? out.fd : STDOUT_FILENO, to_file ? nullptr : "standard output",
              data_g.summary);
  convert_result_t result = proc_file(data_g.file, data_g, summary.get());
  bool written = output_finish();
  int write_error = output_error();
  bool done = written && result.status == CONVERT_DONE;
  std::string manifest_failure;
  if (to_file && done && data_g.manifest != nullptr) {
    // The records as written, before they are renamed: their bytes are
    // what the manifest names.
    manifest_input_t how;
    how.program = "travok";
    how.settings = conversion_settings(data_g);
    if (path_marks_si(data_g.file))
      set_si(&how.settings, true);
    how.layout = data_g.format;
    if (data_g.converter_file != nullptr)
      how.profile_source = data_g.converter_file;
    std::string json;
    FILE *stream = nullptr;
    if (!manifest_of_files(how, data_g.file, data_g.file, out.temp.c_str(), data_g.output,
                           data_g.manifest, &json, &manifest_failure)) {
      done = false;
    } else if ((stream = atomic_stream(&manifest)) == nullptr ||
               fwrite(json.data(), 1, json.size(), stream) != json.size()) {
      written = done = false;
      write_error = manifest.err != 0 ? manifest.err : errno;
    }
  }
  const char *failed_file = data_g.output;
  if (to_file) {
    if (!done) {
      atomic_abort(&out);
      atomic_abort(&manifest);
    } else {
      atomic_file_t *const both[] = {&out, &manifest};
      int at = atomic_commit_all(both, data_g.manifest != nullptr ? 2 : 1);
      if (at >= 0) {
        written = done = false;
        write_error = both[at]->err;
        failed_file = at == 0 ? data_g.output : data_g.manifest;
      }
    }
  }
  if (!manifest_failure.empty()) {
    std::string why = data_g.manifest;
    why.append(" not written: ").append(manifest_failure);
    manifest_failure = why;
    if (!summary)
      fprintf(stderr, "travok: %s\n", manifest_failure.c_str());
    summary_stopped(summary.get(), &result, manifest_failure);
  }
  if (summary) {
    write_summary(stderr, summary.get(), data_g.file, result, failed_file, written, write_error);
  } else if (to_file && !written) {
    fprintf(stderr, "travok: cannot write %s: %s\n", failed_file, atomic_error(write_error));
  } else if (to_file && !done && manifest_failure.empty()) {
    fprintf(stderr, "travok: %s not written: the conversion did not finish\n", data_g.output);
  }
  return done ? 0 : 1;
}
