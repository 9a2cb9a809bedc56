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
  // on the disk.
  atomic_file_t out;
  const bool to_file = data_g.output != nullptr;
  if (to_file && !atomic_open(&out, data_g.output)) {
    fprintf(stderr, "cannot write %s: %s\n", data_g.output, atomic_error(out.err));
    return 1;
  }
  // --summary: every fragment checked as it is converted, the trace not
  // even formatted.
  std::unique_ptr<run_summary_t> summary;
  if (data_g.summary) {
    summary = std::make_unique<run_summary_t>();
    summary_init(summary.get());
  }
  output_init(to_file ? out.fd : STDOUT_FILENO, to_file ? data_g.output : "standard output",
              data_g.summary);
  convert_result_t result = proc_file(data_g.file, data_g, summary.get());
  bool written = output_finish();
  int write_error = output_error();
  bool done = written && result.status == CONVERT_DONE;
  bool commit_failed = false;
  if (to_file) {
    if (!done) {
      atomic_abort(&out);
    } else if (!atomic_commit(&out)) {
      written = done = false;
      write_error = out.err;
      commit_failed = true;
    }
  }
  if (summary) {
    write_summary(stderr, summary.get(), data_g.file, result, data_g.output, written, write_error);
  } else if (commit_failed) {
    fprintf(stderr, "error writing %s: %s; it is not written\n", data_g.output,
            atomic_error(out.err));
  } else if (to_file && !done) {
    fprintf(stderr, "%s not written: the conversion did not finish\n", data_g.output);
  }
  return done ? 0 : 1;
}
