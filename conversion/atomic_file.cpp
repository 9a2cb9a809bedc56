// Files written whole or not at all; see atomic_file.h.
#include "atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a file made by open(..., 0666) gets under the process's umask.
// The kernel tells the mask; asking umask() would change it for a moment,
// under the feet of other threads that create files.
mode_t new_file_mode() {
  mode_t mask = 022;
  if (FILE *status = fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned value = 0;
    while (fgets(line, sizeof line, status) != nullptr)
      if (sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    fclose(status);
  } else {
    mask = umask(0);
    umask(mask);
  }
  return 0666 & ~mask;
}

// The rename is on the disk only once the directory that holds the new
// name is; a failure here loses nothing but that guarantee, which the
// caller cannot mend either.
void sync_directory(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool fail(atomic_file_t *f, int err) {
  f->err = err != 0 ? err : EIO;
  atomic_abort(f);
  return false;
}

// Where a link leads, link after link (a relative one from its own
// directory), as open() would follow it; the path itself if it is no link.
// The last one need not exist.
std::string followed(std::string path) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    std::string to(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n <= 0)
      return path;
    to.resize(static_cast<size_t>(n));
    path = to[0] == '/' ? to : directory_of(path) + "/" + to;
  }
  return path;
}

} // namespace

const char *atomic_error(int err) {
  if (err == ATOMIC_NOT_REGULAR)
    return "not a regular file (a file is written whole or not at all; a pipe or a device "
           "takes standard output)";
  return strerror(err != 0 ? err : EIO);
}

bool atomic_open(atomic_file_t *f, const char *target) {
  *f = atomic_file_t{};
  // A link is followed: the file it leads to gets the new text, the link
  // stays a link.
  f->target = followed(target);
  // Only a regular file is replaced: a rename over a directory fails, and
  // one over a device or a pipe would put a file in its place.
  struct stat st;
  if (stat(f->target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    f->err = ATOMIC_NOT_REGULAR;
    return false;
  }
  std::string name = f->target;
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Hidden, and named after the target, so that a left-over one (the
  // process killed) is seen for what it is.
  f->temp = directory_of(f->target) + "/." + base + ".XXXXXX";
  f->fd = mkostemp(f->temp.data(), O_CLOEXEC);
  if (f->fd < 0) {
    f->err = errno;
    f->temp.clear();
    return false;
  }
  return true;
}

FILE *atomic_stream(atomic_file_t *f) {
  if (f->stream == nullptr && f->fd >= 0) {
    f->stream = fdopen(f->fd, "w");
    if (f->stream == nullptr)
      f->err = errno;
  }
  return f->stream;
}

bool atomic_commit(atomic_file_t *f) {
  if (f->fd < 0)
    return fail(f, f->err);
  if (f->stream != nullptr && (fflush(f->stream) != 0 || ferror(f->stream)))
    return fail(f, errno);
  struct stat st;
  mode_t mode = stat(f->target.c_str(), &st) == 0 ? st.st_mode & 07777 : new_file_mode();
  if (fchmod(f->fd, mode) != 0 || fsync(f->fd) != 0)
    return fail(f, errno);
  int closed = f->stream != nullptr ? fclose(f->stream) : close(f->fd);
  f->stream = nullptr;
  f->fd = -1;
  if (closed != 0)
    return fail(f, errno);
  if (rename(f->temp.c_str(), f->target.c_str()) != 0)
    return fail(f, errno);
  f->temp.clear();
  sync_directory(directory_of(f->target));
  return true;
}

int atomic_commit_all(atomic_file_t *const files[], int n) {
  for (int i = 0; i < n; i++)
    if (!atomic_commit(files[i])) {
      for (int j = i + 1; j < n; j++)
        atomic_abort(files[j]);
      return i;
    }
  return -1;
}

void atomic_abort(atomic_file_t *f) {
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
  bool ok = atomic_open(&f, target);
  if (ok) {
    FILE *stream = atomic_stream(&f);
    ok = stream != nullptr && fwrite(data, 1, size, stream) == size && atomic_commit(&f);
    if (!ok && f.err == 0)
      f.err = errno != 0 ? errno : EIO;
    atomic_abort(&f);
  }
  *err = ok ? 0 : f.err;
  return ok;
}
