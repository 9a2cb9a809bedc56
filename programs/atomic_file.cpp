// Files written whole or not at all; see atomic_file.h.
#include "atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The directory part of a path, with its slash ("" for a bare name).
std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The mode a new file gets from open(path, ..., 0666).
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool write_all(int fd, const char *p, size_t n, int *err) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      *err = errno;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

} // namespace

bool atomic_open(atomic_file_t *f, const char *target, int *err) {
  *f = atomic_file_t();
  f->target = target;
  // Only a regular file is replaced: a rename over a device, a pipe or a
  // directory would put a plain file where they stood.
  struct stat st;
  bool exists = stat(target, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // A name that starts with a dot, beside the target: mkstemp opens it with
  // O_EXCL, so no other file is ever written through it.
  std::string name = target;
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  f->temp = directory_of(name) + "." + base + ".XXXXXX";
  f->fd = mkstemp(f->temp.data());
  if (f->fd < 0) {
    *err = errno;
    f->temp.clear();
    return false;
  }
  mode_t mode = exists ? (st.st_mode & 07777) : new_file_mode();
  if (fchmod(f->fd, mode) != 0) {
    *err = errno;
    atomic_abandon(f);
    return false;
  }
  return true;
}

FILE *atomic_stream(atomic_file_t *f, int *err) {
  if (f->stream == nullptr && f->fd >= 0) {
    f->stream = fdopen(f->fd, "w");
    if (f->stream == nullptr)
      *err = errno;
  }
  return f->stream;
}

bool atomic_commit(atomic_file_t *f, int *err) {
  bool ok = true;
  if (f->stream != nullptr) {
    if (fflush(f->stream) != 0 || ferror(f->stream)) {
      *err = errno != 0 ? errno : EIO;
      ok = false;
    }
  }
  if (ok && fsync(f->fd) != 0) {
    *err = errno;
    ok = false;
  }
  int closed = f->stream != nullptr ? fclose(f->stream) : close(f->fd);
  f->stream = nullptr;
  f->fd = -1;
  if (ok && closed != 0) {
    *err = errno;
    ok = false;
  }
  if (ok && rename(f->temp.c_str(), f->target.c_str()) != 0) {
    *err = errno;
    ok = false;
  }
  if (!ok) {
    unlink(f->temp.c_str());
    f->temp.clear();
    return false;
  }
  f->temp.clear();
  return true;
}

void atomic_abandon(atomic_file_t *f) {
  if (f->stream != nullptr)
    fclose(f->stream);
  else if (f->fd >= 0)
    close(f->fd);
  f->stream = nullptr;
  f->fd = -1;
  if (!f->temp.empty())
    unlink(f->temp.c_str());
  f->temp.clear();
}

bool atomic_write_file(const char *target, const void *data, size_t size, int *err) {
  atomic_file_t f;
  if (!atomic_open(&f, target, err))
    return false;
  if (!write_all(f.fd, static_cast<const char *>(data), size, err)) {
    atomic_abandon(&f);
    return false;
  }
  return atomic_commit(&f, err);
}
