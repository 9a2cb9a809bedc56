// Files written whole or not at all: the target replaced only by a whole
// file, its mode kept, no trace of a file given up, and nothing that is no
// regular file replaced by one.
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The test program is linked with --wrap=fsync and --wrap=rename: every
// call of the conversion library goes through these, which note the order
// of the calls and can make an fsync fail.
extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char *from, const char *to);

namespace {

struct calls_t {
  std::vector<std::string> log; // "fsync <path>", "rename <from>"
  int fail_fsync_at = -1;       // the fsync call (from 0) that fails with EIO, or -1
  int fsyncs = 0;
} calls;

std::string path_of(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("?");
}

} // namespace

extern "C" int __wrap_fsync(int fd) {
  // Regular files only: the directory's fsync after a rename is not the
  // file's.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    calls.log.push_back("fsync " + path_of(fd));
    if (calls.fsyncs++ == calls.fail_fsync_at) {
      errno = EIO;
      return -1;
    }
  }
  return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char *from, const char *to) {
  calls.log.push_back(std::string("rename ") + from);
  return __real_rename(from, to);
}

namespace {

std::string scratch_dir() {
  char dir[] = "/tmp/atomic_test.XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  return dir;
}

std::string read_all(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int entries(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d))
    n += e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.') ? 1 : 0;
  closedir(d);
  return n;
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheTargetAndNoTrace) {
  std::string dir = scratch_dir(), target = dir + "/out.txt";
  int err = 0;
  ASSERT_TRUE(atomic_write_file(target.c_str(), "first\n", 6, &err));
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(atomic_write_file(target.c_str(), "second\n", 7, &err));
  EXPECT_EQ(read_all(target), "second\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target's mode is kept";

  // A stream given up: the target as it was, the new file gone.
  atomic_file_t f;
  ASSERT_TRUE(atomic_open(&f, target.c_str()));
  FILE *s = atomic_stream(&f);
  ASSERT_NE(s, nullptr);
  fputs("half", s);
  atomic_abort(&f);
  EXPECT_EQ(read_all(target), "second\n");
  EXPECT_EQ(entries(dir), 1);

  // A target that is a directory, and one in a directory that is not there.
  std::string sub = dir + "/sub";
  mkdir(sub.c_str(), 0755);
  EXPECT_FALSE(atomic_write_file(sub.c_str(), "x", 1, &err));
  EXPECT_EQ(err, ATOMIC_NOT_REGULAR);
  EXPECT_FALSE(atomic_write_file((dir + "/none/out.txt").c_str(), "x", 1, &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(entries(dir), 2);
  std::remove(target.c_str());
  rmdir(sub.c_str());
  rmdir(dir.c_str());
}

// A pipe is not replaced by a plain file (a rename would do that), nor is
// one behind a link.
TEST(AtomicFile, RefusesToReplaceWhatIsNotARegularFile) {
  std::string dir = scratch_dir(), pipe = dir + "/pipe", link = dir + "/link";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", link.c_str()), 0);
  for (const std::string &target : {pipe, link}) {
    int err = 0;
    EXPECT_FALSE(atomic_write_file(target.c_str(), "x", 1, &err)) << target;
    EXPECT_EQ(err, ATOMIC_NOT_REGULAR);
  }
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(entries(dir), 2);
  unlink(link.c_str());
  unlink(pipe.c_str());
  rmdir(dir.c_str());
}

// Replacing a file keeps what its mode says beyond the permissions, the
// setgid and sticky bits, and the group they go with (a new file gets the
// process's group, and a change of group clears setgid).
TEST(AtomicFile, ReplacingKeepsTheSetgidAndStickyBitsAndTheGroup) {
  std::string dir = scratch_dir(), target = dir + "/out.txt";
  int err = 0;
  ASSERT_TRUE(atomic_write_file(target.c_str(), "first\n", 6, &err));
  // Another group than the process's, where it may give one (as root: any).
  gid_t other = getegid() == 0 ? 1 : getegid();
  ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(-1), other), 0);
  ASSERT_EQ(chmod(target.c_str(), 03640), 0);
  ASSERT_TRUE(atomic_write_file(target.c_str(), "second\n", 7, &err));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 03640u);
  EXPECT_EQ(st.st_gid, other);
  EXPECT_EQ(read_all(target), "second\n");
  std::remove(target.c_str());
  rmdir(dir.c_str());
}

// The new file is on the disk before it takes the name: its fsync comes
// before the rename, and a failed fsync leaves the target as it was.
TEST(AtomicFile, PutsTheFileOnTheDiskBeforeTheRename) {
  std::string dir = scratch_dir(), target = dir + "/out.txt";
  int err = 0;
  ASSERT_TRUE(atomic_write_file(target.c_str(), "first\n", 6, &err));
  atomic_file_t f;
  ASSERT_TRUE(atomic_open(&f, target.c_str()));
  std::string temp = f.temp;
  fputs("second\n", atomic_stream(&f));
  calls = calls_t{};
  ASSERT_TRUE(atomic_commit(&f));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"fsync " + temp, "rename " + temp}));

  calls = calls_t{};
  calls.fail_fsync_at = 0;
  EXPECT_FALSE(atomic_write_file(target.c_str(), "third\n", 6, &err));
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(calls.log.size(), 1u) << "no rename after the failed fsync";
  EXPECT_EQ(read_all(target), "second\n");
  EXPECT_EQ(entries(dir), 1);
  calls = calls_t{};
  std::remove(target.c_str());
  rmdir(dir.c_str());
}

// A run's files all or none: every one on the disk before the first is
// renamed; one that cannot be finished leaves every target as it was.
TEST(AtomicFile, CommitsAllOrNone) {
  std::string dir = scratch_dir(), a = dir + "/a.txt", b = dir + "/b.txt";
  int err = 0;
  ASSERT_TRUE(atomic_write_file(a.c_str(), "old a\n", 6, &err));
  for (int failing : {1, 0, -1}) {
    atomic_file_t fa, fb;
    ASSERT_TRUE(atomic_open(&fa, a.c_str()));
    ASSERT_TRUE(atomic_open(&fb, b.c_str()));
    fputs("new a\n", atomic_stream(&fa));
    fputs("new b\n", atomic_stream(&fb));
    std::string ta = fa.temp, tb = fb.temp;
    calls = calls_t{};
    calls.fail_fsync_at = failing;
    atomic_file_t *both[] = {&fa, &fb};
    EXPECT_EQ(atomic_commit_all(both, 2), failing) << failing;
    if (failing >= 0) {
      EXPECT_EQ(read_all(a), "old a\n") << failing;
      EXPECT_NE(access(b.c_str(), F_OK), 0) << failing;
      EXPECT_EQ(entries(dir), 1) << failing;
    } else {
      EXPECT_EQ(calls.log, (std::vector<std::string>{"fsync " + ta, "fsync " + tb, "rename " + ta,
                                                     "rename " + tb}));
      EXPECT_EQ(read_all(a), "new a\n");
      EXPECT_EQ(read_all(b), "new b\n");
    }
  }
  calls = calls_t{};
  std::remove(a.c_str());
  std::remove(b.c_str());
  rmdir(dir.c_str());
}

// A program with two atomic files open when `sig` comes; it does not end
// on its own (status 0 would tell).
void interrupted_run(int sig, const std::string &dir, const std::string &target) {
  atomic_program_signals();
  atomic_file_t f, g;
  atomic_open(&f, target.c_str());
  atomic_open(&g, (dir + "/other.txt").c_str());
  fputs("half", atomic_stream(&f));
  fflush(f.stream);
  raise(sig);
  _exit(0);
}

// An interrupted program removes the temporary files of the atomic files
// it has open and ends with the signal; one started with a signal ignored
// keeps ignoring it.
TEST(AtomicFileDeathTest, AnInterruptedProgramLeavesNoTemporaryFile) {
  std::string dir = scratch_dir(), target = dir + "/out.txt";
  int err = 0;
  ASSERT_TRUE(atomic_write_file(target.c_str(), "old\n", 4, &err));
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    signal(sig, SIG_DFL);
    EXPECT_EXIT(interrupted_run(sig, dir, target), testing::KilledBySignal(sig), "") << sig;
    EXPECT_EQ(entries(dir), 1) << sig;
    EXPECT_EQ(read_all(target), "old\n");
  }
  signal(SIGHUP, SIG_IGN);
  EXPECT_EXIT(interrupted_run(SIGHUP, dir, target), testing::ExitedWithCode(0), "");
  signal(SIGHUP, SIG_DFL);
  std::remove((dir + "/out.txt").c_str());
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d))
    if (e->d_name[0] == '.' && e->d_name[1] != '\0' && e->d_name[1] != '.')
      unlink((dir + "/" + e->d_name).c_str()); // the ignored signal's run left its own
  closedir(d);
  rmdir(dir.c_str());
}

} // namespace
