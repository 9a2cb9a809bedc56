// A file written whole or not at all. What reaches a generator must never
// be half a file: the text goes to a temporary file in the target's
// directory, and only atomic_commit(), once every byte is on the disk,
// renames it over the target. Until then the target does not exist or
// keeps what it held, whatever stops the writing (a refusal, a full disk,
// the process killed).
#ifndef TRAVOK_ATOMIC_FILE_H
#define TRAVOK_ATOMIC_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

struct atomic_file_t {
  std::string target;     // the path the file gets at the commit
  std::string temp;       // the temporary file beside it, while open
  int fd = -1;            // the temporary file's descriptor
  FILE *stream = nullptr; // a stream over it, once asked for
  int err = 0;            // why opening or committing failed (an errno, or
                          // ATOMIC_NOT_REGULAR), else 0
  int slot = -1;          // where the temporary's name waits for a signal
                          // (atomic_program_signals()), else -1
  bool finished = false;  // atomic_finish() done: on the disk and closed,
                          // waiting for its rename
};

// `err` of a target that exists and is no regular file (a directory, a
// device, a pipe): such a thing is not replaced by a file, and a pipe or a
// device cannot be written whole or not at all.
constexpr int ATOMIC_NOT_REGULAR = -1;

// The reason of an `err` in words.
const char *atomic_error(int err);

// Creates the temporary file beside `target` (a link: beside the file it
// leads to, which need not exist yet). False, with f->err set, if it cannot
// be made or the target is no regular file.
bool atomic_open(atomic_file_t *f, const char *target);

// A buffered stream over the temporary file (made once); null with f->err
// set if none can be made.
FILE *atomic_stream(atomic_file_t *f);

// Writes out the stream, gives the file the mode a new file gets (or the
// target's, setgid and sticky bits and group included, if it exists), puts
// it on the disk and renames it over the target. False, with f->err set
// and the temporary file removed, if any of that fails or the stream had a
// write error.
bool atomic_commit(atomic_file_t *f);

// Everything of the commit but the rename: the stream written out, the
// mode given, the file on the disk and its descriptor closed, so that a run
// of many files need not hold each open until the last is written. The
// file is then renamed by atomic_commit() or atomic_commit_all(), or
// removed by atomic_abort(). False, with f->err set and the temporary file
// removed, as atomic_commit().
bool atomic_finish(atomic_file_t *f);

// A run's files all or none: every one written out, given its mode and put
// on the disk first, and only then each renamed over its target. When one
// cannot be finished, none is renamed and every temporary file is removed.
// Returns -1, or the index of the file that failed (its err set).
int atomic_commit_all(atomic_file_t *const files[], int n);

// Drops the temporary file; the target stays as it was. Harmless after a
// commit or a failed open.
void atomic_abort(atomic_file_t *f);

// For a program, not for a library's host, whose signals are its own. A
// file-size limit (ulimit -f) then makes a write fail with EFBIG, as a full
// disk fails it with ENOSPC, instead of ending the process with SIGXFSZ;
// and SIGINT, SIGTERM and SIGHUP, unless ignored, remove the temporary file
// of every atomic file still open before the process ends with the signal.
void atomic_program_signals();

// The whole write: `size` bytes at `data` as the file `target`. False with
// the reason in *err (as atomic_file_t's) and the target as it was.
bool atomic_write_file(const char *target, const void *data, size_t size, int *err);

#endif
