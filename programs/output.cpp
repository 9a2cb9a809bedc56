// Output of the program.
//
// A conversion writes about seven diagnostic lines and one record line per
// fragment. Written unbuffered that is one system call per line. Here each
// stream is written in blocks of 256 KiB, four times fewer calls than at
// 64 KiB and measurably less time in the system: standard output's block is
// filled by the record lines; standard error's block is held by the engine,
// which formats its lines into it, and the program adds its own lines
// behind them (accu_diag_hold(), accu_diag_write()), so that no engine line
// is copied. When both go to the same file (2>&1, a terminal), the block of
// one stream is written whenever the other takes over, so the file shows
// each record's engine lines, record lines and report lines in that order.
// travok links the engine statically and takes its buffer-holding tier.
#define ACCU_STATIC_LINKING_ONLY
#include "output.h"

#include "fmt.h"
#include "record_lines.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace travok;

namespace {

// Write out at every switch between the streams. Stays on where the program
// did not set the buffering up (tests, fuzzing), where it costs nothing.
bool interleave = true;
bool write_failure_reported = false;

// Set by output_init(): both streams are written from the blocks here.
bool blocks = false;
// Set by output_init() when a stream is the null device: nothing is
// formatted for it.
bool err_quiet = false;
bool out_quiet = false;

constexpr size_t block_size = 256 * 1024;
// A file is written fastest in whole pages from page-aligned memory: a write
// that begins or ends inside a page costs that page's bookkeeping twice. A
// full block is written up to the last page boundary of the file it reaches,
// and the rest moves to the block's start; everything goes out where the
// streams take turns and at the end.
constexpr size_t page = ACCU_DIAG_KEEP_MAX;
alignas(page) char out_block[block_size + RECORD_LINE_MAX];
alignas(page) char err_block[block_size + ACCU_DIAG_LINE_MAX];
size_t out_len = 0;
int out_fd = STDOUT_FILENO;               // where the record lines go
const char *out_name = "standard output"; // and its name in messages, or null
int out_error = 0;                        // why writing them failed, or 0
// Where in its file each stream's next byte goes, as far as alignment goes.
uint64_t out_offset = 0;
uint64_t err_offset = 0;

// Writes all `len` bytes; the system's error number, or 0.
int write_all(int fd, const char *p, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n < 0 ? errno : EIO; // nothing written and no error would repeat for ever
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

// How many of `len` bytes at file offset `offset` to write: all, or up to
// the last page boundary they reach (all but less than a page).
size_t whole_pages(uint64_t offset, size_t len, bool all) {
  size_t upto = static_cast<size_t>(((offset + len) & ~uint64_t{page - 1}) - offset);
  return all || upto == 0 || upto > len ? len : upto;
}

// Once a write has failed, the rest of standard output is dropped.
void out_write(bool all) {
  size_t n = whole_pages(out_offset, out_len, all);
  if (n != 0 && out_error == 0)
    out_error = write_all(out_fd, out_block, n);
  out_offset += n;
  if (n < out_len)
    std::memmove(out_block, out_block + n, out_len - n);
  out_len -= n;
}

// The engine's sink for standard error's block. Its lines are written as
// well as they can be: there is no stream left to report a failure on.
size_t err_write(void *, const char *text, size_t len, int all) {
  size_t n = whole_pages(err_offset, len, all != 0);
  write_all(STDERR_FILENO, text, n);
  err_offset += n;
  return n;
}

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
  if (out_name == nullptr)
    return; // the caller names it
  // A stream can carry its error flag without a reason left in errno.
  const char *reason = strerror(err != 0 ? err : EIO);
  std::string line = std::string("error writing ") + out_name + ": " + reason + "\n";
  output_message(line.data(), line.size());
}

// Written out before the other stream takes over a shared file.
void finished_with(FILE *stream) {
  if (!interleave)
    return;
  if (stream == stderr)
    accu_diag_flush();
  else if (blocks)
    out_write(true);
  else
    fflush(stream);
}

void record_lines(const accu_poly_t *poly, int poly_no, record_format_e format) {
  if (out_quiet)
    return;
  if (!blocks) {
    poly_out(stdout, poly, poly_no, format);
    return;
  }
  const char *limit = out_block + block_size;
  for (int done = 0; done < poly_no;) {
    if (out_block + out_len >= limit)
      out_write(false);
    char *p = out_block + out_len;
    done += poly_lines(&p, limit, poly + done, poly_no - done, format);
    out_len = static_cast<size_t>(p - out_block);
  }
}

bool out_failed() {
  if (blocks ? out_error == 0 : !ferror(stdout))
    return false;
  report_write_failure(blocks ? out_error : errno);
  return true;
}

// "file=<path>, " in front of a report line; the path can be any length.
void put_file_prefix(const char *file) {
  accu_diag_write("file=", 5);
  accu_diag_write(file, strlen(file));
  accu_diag_write(", ", 2);
}

void report_lines(const char *file, const deviation_report_t &r) {
  if (err_quiet)
    return;
  char line[3 * FMT_FIELD_MAX + 64];
  put_file_prefix(file);
  char *p = put(line, "maxdev=");
  p = put_hex64(p, r.max_dev_units);
  p = put(p, ", mindev=");
  p = put_hex64(p, r.min_dev_units);
  p = put(p, "\n");
  accu_diag_write(line, static_cast<size_t>(p - line));

  put_file_prefix(file);
  p = put(line, "line=");
  p = put_dec(p, r.linedev);
  p = put(p, ", tmindev=");
  p = put_g(p, r.tmindev);
  p = put(p, ", tmaxdev=");
  p = put_g(p, r.tmaxdev);
  p = put(p, "\n");
  accu_diag_write(line, static_cast<size_t>(p - line));
}

} // namespace

uint64_t stream_start_offset(int fd) {
  // A file opened for appending is written at its end, wherever its
  // position stands before the first write.
  int flags = fcntl(fd, F_GETFL);
  struct stat st;
  if (flags != -1 && (flags & O_APPEND) != 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    return static_cast<uint64_t>(st.st_size);
  off_t at = lseek(fd, 0, SEEK_CUR);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
}

bool is_null_device(int fd) {
  struct stat s, null_dev;
  return fstat(fd, &s) == 0 && S_ISCHR(s.st_mode) && stat("/dev/null", &null_dev) == 0 &&
         S_ISCHR(null_dev.st_mode) && s.st_rdev == null_dev.st_rdev;
}

void output_init(int record_fd, const char *record_name, bool no_trace) {
  out_fd = record_fd;
  out_name = record_name;
  out_error = 0;
  out_len = 0;
  out_offset = stream_start_offset(out_fd);
  err_offset = stream_start_offset(STDERR_FILENO);
  err_quiet = no_trace || is_null_device(STDERR_FILENO);
  out_quiet = is_null_device(out_fd);
  if (err_quiet)
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  else
    accu_diag_hold(err_write, nullptr, err_block, sizeof err_block);
  interleave = !err_quiet && same_file(out_fd, STDERR_FILENO);
  blocks = true;
}

bool output_record(const char *file, const accu_poly_t *poly, int poly_no, record_format_e format,
                   const deviation_report_t &report) {
  finished_with(stderr);
  record_lines(poly, poly_no, format);
  finished_with(stdout);
  if (out_failed())
    return false;
  report_lines(file, report);
  return true;
}

void output_message(const char *text, size_t len) {
  if (err_quiet)
    return;
  accu_diag_write(text, len);
}

int output_error() {
  return out_error;
}

bool output_finish() {
  bool written = true;
  if (blocks) {
    out_write(true);
    written = !out_failed();
  } else if (fflush(stdout) != 0 || ferror(stdout)) {
    report_write_failure(errno);
    written = false;
  }
  accu_diag_flush();
  if (blocks) {
    accu_diag_set(ACCU_DIAG_STDERR, nullptr, nullptr);
    blocks = false;
    err_quiet = false;
    out_quiet = false;
  }
  return written;
}
