// Files written whole or not at all: the target replaced only by a whole
// file, its mode kept, no trace of a file given up, and nothing that is no
// regular file replaced by one.
#include "atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace
