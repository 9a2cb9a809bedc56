// travok: converts the quadratic polynomials of a file into the parameter
// sets of an accumulating function generator.
#include "atomic_file.h"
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
  if (to_file && !atomic_open(&out, data_g.output)) {
    // As any write failure of the file: nothing converted.
    if (summary)
      write_summary(stderr, summary.get(), data_g.file,
                    convert_result_t{CONVERT_STOPPED, ACCU_RET_OK, 0, 0}, data_g.output, false,
                    out.err);
    else
      fprintf(stderr, "travok: cannot write %s: %s\n", data_g.output, atomic_error(out.err));
    return 1;
  }
  output_init(to_file ? out.fd : STDOUT_FILENO, to_file ? nullptr : "standard output",
              data_g.summary);
  convert_result_t result = proc_file(data_g.file, data_g, summary.get());
  bool written = output_finish();
  int write_error = output_error();
  bool done = written && result.status == CONVERT_DONE;
  if (to_file) {
    if (!done) {
      atomic_abort(&out);
    } else if (!atomic_commit(&out)) {
      written = done = false;
      write_error = out.err;
    }
  }
  if (summary) {
    write_summary(stderr, summary.get(), data_g.file, result, data_g.output, written, write_error);
  } else if (to_file && !written) {
    fprintf(stderr, "travok: cannot write %s: %s\n", data_g.output, atomic_error(write_error));
  } else if (to_file && !done) {
    fprintf(stderr, "travok: %s not written: the conversion did not finish\n", data_g.output);
  }
  return done ? 0 : 1;
}
