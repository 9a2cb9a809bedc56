// Files written whole or not at all; see atomic_file.h.
#include "atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The names of the temporary files open now, for a signal handler, which
// may do no more than unlink what is prepared for it: each name is copied
// into a slot of its own before the file can hold anything, and taken out
// after the rename or the removal. A run has a handful of files, a cycle
// four for each channel and one: the slots hold a cycle of a thousand
// channels; one beyond the slots is written whole all the same, but an
// interrupted run may leave it.
constexpr int temp_slots = 4096;
std::atomic<char *> temp_names[temp_slots];
// Where the search for a free slot starts: after the last one taken, so
// that a run's many files do not each walk the taken ones.
std::atomic<int> temp_hint{0};
// A handler may read only what is lock-free.
static_assert(std::atomic<char *>::is_always_lock_free);

int remember_temp(const std::string &name) {
  const int from = temp_hint.load();
  for (int n = 0; n < temp_slots; n++) {
    const int i = (from + n) % temp_slots;
    char *expected = nullptr;
    if (temp_names[i].load() != nullptr)
      continue;
    char *copy = strdup(name.c_str());
    if (copy == nullptr)
      return -1;
    if (temp_names[i].compare_exchange_strong(expected, copy)) {
      temp_hint.store((i + 1) % temp_slots);
      return i;
    }
    free(copy);
  }
  return -1;
}

void forget_temp(atomic_file_t *f) {
  if (f->slot >= 0)
    free(temp_names[f->slot].exchange(nullptr));
  f->slot = -1;
}

// Ends the process with the signal that came, its temporary files gone
// first. The handler was installed with SA_RESETHAND: the signal raised
// again is held until the handler returns and then takes its default
// action, so the process ends as it would have without the handler.
extern "C" void remove_temps_and_end(int sig) {
  for (std::atomic<char *> &slot : temp_names)
    if (const char *name = slot.load())
      unlink(name);
  raise(sig);
}

// The signals an interrupted run ends with, held off while a temporary
// file is made and its name not yet prepared.
sigset_t interrupting_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&set, sig);
  return set;
}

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
  sigset_t held = interrupting_signals(), before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  f->fd = mkostemp(f->temp.data(), O_CLOEXEC);
  int err = errno;
  if (f->fd >= 0)
    f->slot = remember_temp(f->temp);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (f->fd < 0) {
    f->err = err;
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

namespace {

// Everything of the commit but the rename: the stream written out, the
// target's mode (or a new file's), the file on the disk and closed.
bool finish(atomic_file_t *f) {
  if (f->finished)
    return true;
  if (f->fd < 0)
    return fail(f, f->err);
  if (f->stream != nullptr && (fflush(f->stream) != 0 || ferror(f->stream)))
    return fail(f, errno);
  struct stat st, own;
  mode_t mode;
  if (stat(f->target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    // The target's group before its mode: a change of group clears the
    // setgid bit. Where the group cannot be given (not one of the
    // process's), the file keeps its own and the kernel drops that bit.
    if (fstat(f->fd, &own) == 0 && own.st_gid != st.st_gid &&
        fchown(f->fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // the process's group it is
    }
  } else {
    mode = new_file_mode();
  }
  // On the disk before the rename: a crash after it must find the new
  // text under the name, not an empty file.
  if (fchmod(f->fd, mode) != 0 || fsync(f->fd) != 0)
    return fail(f, errno);
  int closed = f->stream != nullptr ? fclose(f->stream) : close(f->fd);
  f->stream = nullptr;
  f->fd = -1;
  if (closed != 0)
    return fail(f, errno);
  f->finished = true;
  return true;
}

// The rename of a finished file over its target, on the disk.
// (The directory is put on the disk by the caller, once for all the files
// renamed into it, when `sync` is false.)
bool place(atomic_file_t *f, bool sync = true) {
  if (rename(f->temp.c_str(), f->target.c_str()) != 0)
    return fail(f, errno);
  forget_temp(f);
  f->temp.clear();
  if (sync)
    sync_directory(directory_of(f->target));
  return true;
}

} // namespace

bool atomic_finish(atomic_file_t *f) {
  return finish(f);
}

bool atomic_commit(atomic_file_t *f) {
  return finish(f) && place(f);
}

int atomic_commit_all(atomic_file_t *const files[], int n) {
  int failed = -1;
  for (int i = 0; i < n && failed < 0; i++)
    if (!finish(files[i]))
      failed = i;
  // Each directory on the disk once, after the renames into it: a cycle
  // renames hundreds of files into one.
  std::vector<std::string> directories;
  for (int i = 0; i < n && failed < 0; i++) {
    std::string dir = directory_of(files[i]->target);
    if (!place(files[i], false))
      failed = i;
    else if (std::find(directories.begin(), directories.end(), dir) == directories.end())
      directories.push_back(dir);
  }
  for (const std::string &dir : directories)
    sync_directory(dir);
  if (failed >= 0)
    for (int i = 0; i < n; i++)
      atomic_abort(files[i]);
  return failed;
}

void atomic_abort(atomic_file_t *f) {
  if (f->stream != nullptr)
    fclose(f->stream);
  else if (f->fd >= 0)
    close(f->fd);
  f->stream = nullptr;
  f->fd = -1;
  f->finished = false;
  if (!f->temp.empty())
    unlink(f->temp.c_str());
  forget_temp(f);
  f->temp.clear();
}

void atomic_program_signals() {
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = remove_temps_and_end;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the process was started with ignored (nohup, a background
    // job's SIGINT) stays ignored.
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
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
