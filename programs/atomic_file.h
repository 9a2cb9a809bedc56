// A file written whole or not at all. The bytes go to a new file beside the
// target (same directory, so the same file system), are flushed to the disk,
// and only then is the new file renamed over the target: a reader sees the
// old file or the whole new one, never a part, and a failure at any point
// leaves an existing target as it was.
#ifndef TRAVOK_ATOMIC_FILE_H
#define TRAVOK_ATOMIC_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

struct atomic_file_t {
  std::string target;     // the path the file gets at the end
  std::string temp;       // the new file's path until then
  int fd = -1;            // the new file, open for writing
  FILE *stream = nullptr; // on fd, when asked for with atomic_stream()
};

// Creates the new file beside `target` (mode: the target's if it exists,
// else 0666 less the umask). False with the system's error in *err; an
// existing target that is not a regular file is refused (EISDIR for a
// directory, EINVAL for anything else), since the rename would replace it.
bool atomic_open(atomic_file_t *f, const char *target, int *err);

// A stream on the new file for writing, opened once; null with *err set.
FILE *atomic_stream(atomic_file_t *f, int *err);

// Writes everything of the stream, flushes the file to the disk, closes it
// and renames it over the target. False with the system's error in *err,
// the new file removed and the target untouched.
bool atomic_commit(atomic_file_t *f, int *err);

// Closes and removes the new file; the target stays as it was.
void atomic_abandon(atomic_file_t *f);

// The whole write: `size` bytes at `data` as the file `target`.
bool atomic_write_file(const char *target, const void *data, size_t size, int *err);

#endif
