// Output of the program.
//
// A conversion writes about seven diagnostic lines and one record line per
// fragment. Written unbuffered that is one system call per line. Here each
// stream is written in blocks of 256 KiB, four times fewer calls than at
// 64 KiB and measurably less time in the system: standard output's block is
// filled by the record lines, standard error's is the engine's line buffer,
// which the program holds and also writes its own lines into, so no line is
// copied twice. When both go to the same file (2>&1, a terminal), the block
// of one stream is written whenever the other takes over, so the file shows
// each record's engine lines, record lines and report lines in that order.
#include "travok.h"
#include "fmt.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Flush at every switch between the streams. Stays on where the program did
// not set the buffering up (tests, fuzzing), where it costs nothing.
bool interleave = true;
bool write_failure_reported = false;

// Set by output_init(): both streams are written from the blocks here.
bool blocks = false;

constexpr size_t block_size = 256 * 1024 + travok::FMT_LINE_MAX;
// A file is written fastest in whole pages from page-aligned memory: a write
// that begins or ends inside a page costs that page's bookkeeping twice. A
// full block is written up to the last page boundary of the file it reaches,
// and the rest moves to the block's start; everything goes out where the
// streams take turns and at the end.
constexpr size_t page = travok::DIAG_KEEP;
alignas(page) char out_block[block_size];
alignas(page) char err_block[block_size];
size_t out_len = 0;
int out_error = 0; // why writing standard output failed, or 0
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
    out_error = write_all(STDOUT_FILENO, out_block, n);
  out_offset += n;
  if (n < out_len)
    std::memmove(out_block, out_block + n, out_len - n);
  out_len -= n;
}

// Standard error's lines are written as well as they can be: there is no
// stream left to report a failure on.
size_t err_write(const char *text, size_t len, bool all) {
  size_t n = whole_pages(err_offset, len, all);
  write_all(STDERR_FILENO, text, n);
  err_offset += n;
  return n;
}

// The position of a file the stream is already in (appending to it), or 0.
uint64_t start_offset(int fd) {
  off_t at = lseek(fd, 0, SEEK_CUR);
  return at > 0 ? static_cast<uint64_t>(at) : 0;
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
  err_printf("error writing standard output: %s\n", strerror(err));
}

} // namespace

void output_init() {
  out_offset = start_offset(STDOUT_FILENO);
  err_offset = start_offset(STDERR_FILENO);
  travok::diag_hold(err_write, err_block, sizeof err_block);
  interleave = same_file(STDOUT_FILENO, STDERR_FILENO);
  blocks = true;
}

void output_switch(FILE *finished) {
  if (!interleave)
    return;
  if (finished == stderr)
    travok::diag_flush();
  else if (blocks)
    out_write(true);
  if (!blocks)
    fflush(finished);
}

void output_records(const accu_poly_t *poly, int poly_no) {
  if (!blocks) {
    poly_out(stdout, poly, poly_no);
    return;
  }
  const char *limit = out_block + block_size - travok::FMT_LINE_MAX;
  for (int done = 0; done < poly_no;) {
    if (out_block + out_len >= limit)
      out_write(false);
    char *p = out_block + out_len;
    done += poly_lines(&p, limit, poly + done, poly_no - done);
    out_len = static_cast<size_t>(p - out_block);
  }
}

// Into the engine's line buffer, behind every engine line written before.
void err_printf(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0)
    return;
  if (static_cast<size_t>(n) < sizeof line) {
    travok::diag_write(line, static_cast<size_t>(n));
  } else {
    std::vector<char> long_line(static_cast<size_t>(n) + 1);
    va_start(args, format);
    vsnprintf(long_line.data(), long_line.size(), format, args);
    va_end(args);
    travok::diag_write(long_line.data(), static_cast<size_t>(n));
  }
  travok::diag_release();
}

bool output_failed() {
  int err = blocks ? out_error : ferror(stdout) ? errno : 0;
  if (err == 0)
    return false;
  report_write_failure(err);
  return true;
}

bool output_finish() {
  bool written = true;
  if (blocks) {
    out_write(true);
    written = !output_failed();
  } else if (fflush(stdout) != 0 || ferror(stdout)) {
    report_write_failure(errno);
    written = false;
  }
  travok::diag_flush();
  if (blocks) {
    travok::diag_hold(nullptr, nullptr, 0);
    blocks = false;
  }
  return written;
}
