// travok's output module: where a stream's blocks start in its file, the
// null device, and a write failure without a reason in errno.
#include "output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// A file opened for appending is written at its end: the page boundaries
// of its blocks count from there, not from the position 0 that the
// descriptor reports before its first write.
TEST(Output, StartOffsetOfAFileOpenedForAppending) {
  char path[] = "/tmp/travok_output_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, std::string(1001, 'x').data(), 1001), 1001);
  close(fd);
  int appending = open(path, O_WRONLY | O_APPEND);
  int at_start = open(path, O_WRONLY);
  ASSERT_GE(appending, 0);
  ASSERT_GE(at_start, 0);
  EXPECT_EQ(stream_start_offset(appending), 1001u);
  EXPECT_EQ(stream_start_offset(at_start), 0u);
  ASSERT_EQ(lseek(at_start, 17, SEEK_SET), 17);
  EXPECT_EQ(stream_start_offset(at_start), 17u);
  EXPECT_FALSE(is_null_device(at_start));
  close(appending);
  close(at_start);
  unlink(path);

  int null_fd = open("/dev/null", O_WRONLY);
  int zero_fd = open("/dev/zero", O_RDONLY);
  EXPECT_TRUE(is_null_device(null_fd));
  EXPECT_FALSE(is_null_device(zero_fd)); // another character device
  close(null_fd);
  close(zero_fd);
}

// A stream can carry its error flag with errno 0 by the time it is
// looked at: the failure is still one, reported as an input/output error.
TEST(Output, ErrorFlagWithoutAReason) {
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  setvbuf(full, nullptr, _IONBF, 0);
  fputs("x", full); // fails and sets the stream's error flag
  ASSERT_TRUE(ferror(full));
  FILE *saved = stdout;
  stdout = full;
  errno = 0;
  testing::internal::CaptureStderr();
  bool written = output_finish();
  std::string err = testing::internal::GetCapturedStderr();
  stdout = saved;
  fclose(full);
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "error writing standard output: Input/output error\n");
}

} // namespace
