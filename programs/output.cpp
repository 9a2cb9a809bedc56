// Output buffering of the program.
//
// A conversion writes about seven diagnostic lines and one record line per
// fragment. Written unbuffered that is one system call per line. Here
// standard output is fully buffered, and standard error is written in blocks
// from the engine's line buffer, which the program holds and also writes its
// own lines into (the stream itself is unbuffered, so no block is copied
// twice). When both go to the same file (2>&1, a terminal), the buffer of one
// stream is written whenever the other takes over, so the file shows each
// record's engine lines, record lines and report lines in that order.
#include "travok.h"
#include "fmt.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flush at every switch between the streams. Stays on where the program did
// not set the buffering up (tests, fuzzing), where it costs nothing.
bool interleave = true;
bool write_failure_reported = false;

constexpr size_t buffer_size = 256 * 1024;
char stdout_buffer[buffer_size];

// Whether the two descriptors lead to one place where the order of their
// lines shows: the same file, pipe or terminal. Devices that keep nothing
// (/dev/null) have no order to keep.
bool same_file(int fd1, int fd2) {
  struct stat s1, s2;
  if (fstat(fd1, &s1) != 0 || fstat(fd2, &s2) != 0)
    return true;
  if (s1.st_dev != s2.st_dev || s1.st_ino != s2.st_ino)
    return false;
  return !S_ISCHR(s1.st_mode) || isatty(fd1);
}

void report_write_failure(int err) {
  if (write_failure_reported)
    return;
  write_failure_reported = true;
  err_printf("error writing standard output: %s\n", strerror(err));
}

} // namespace

void output_init() {
  setvbuf(stdout, stdout_buffer, _IOFBF, buffer_size);
  setvbuf(stderr, nullptr, _IONBF, 0);
  travok::diag_hold();
  interleave = same_file(fileno(stdout), fileno(stderr));
}

void output_switch(FILE *finished) {
  if (!interleave)
    return;
  if (finished == stderr)
    travok::diag_flush();
  fflush(finished);
}

void err_printf(const char *format, ...) {
  travok::diag_flush();
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

bool output_failed() {
  if (!ferror(stdout))
    return false;
  report_write_failure(errno);
  return true;
}

bool output_flush() {
  if (fflush(stdout) == 0 && !ferror(stdout))
    return true;
  report_write_failure(errno);
  return false;
}
