// gnuplot with its script through a pipe; see gnuplot_pipe.h.
#include "gnuplot_pipe.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

enum gnuplot_status_e {
  GNUPLOT_DRAWN,       // gnuplot read the script and exited with 0
  GNUPLOT_NO_PIPE,     // the pipe could not be made (err)
  GNUPLOT_NOT_STARTED, // gnuplot could not be started (err)
  GNUPLOT_FAILED,      // gnuplot exited otherwise: no picture
};

struct gnuplot_result_t {
  gnuplot_status_e status;
  int err;
};

// Runs gnuplot with `out_fd` as its standard output and hands `write` the
// stream of its standard input for the script; waits for it to end.
gnuplot_result_t run_gnuplot(int out_fd, void (*write)(FILE *to, void *context), void *context) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0)
    return {GNUPLOT_NO_PIPE, errno};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[1]);
  char gnuplot[] = "gnuplot";
  char *args[] = {gnuplot, nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, gnuplot, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fd[0]);
  if (rc != 0) {
    close(pipe_fd[1]);
    return {GNUPLOT_NOT_STARTED, rc};
  }
  FILE *to = fdopen(pipe_fd[1], "w");
  if (to != nullptr) {
    write(to, context);
    fclose(to);
  } else {
    close(pipe_fd[1]);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
    return {GNUPLOT_FAILED, 0};
  return {GNUPLOT_DRAWN, 0};
}

// Whether the file ends as a whole picture of its format: a PNG with its
// IEND chunk, an SVG with its closing tag, a PDF with its end-of-file mark
// (each but the PNG perhaps followed by a line break).
bool picture_complete(int fd, travok::plot_format_e format) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  char tail[64];
  off_t n = st.st_size < 64 ? st.st_size : 64;
  if (pread(fd, tail, static_cast<size_t>(n), st.st_size - n) != n)
    return false;
  std::string end(tail, static_cast<size_t>(n));
  if (format == travok::PLOT_PNG) {
    static const char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', '\xAE', '\x42', '\x60', '\x82'};
    return end.size() >= 12 && end.compare(end.size() - 12, 12, iend, 12) == 0;
  }
  while (!end.empty() && isspace(static_cast<unsigned char>(end.back())))
    end.pop_back();
  const std::string mark = format == travok::PLOT_PDF ? "%%EOF" : "</svg>";
  return end.size() >= mark.size() && end.compare(end.size() - mark.size(), mark.size(), mark) == 0;
}

} // namespace

bool program_on_path(const char *name) {
  const char *path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/" + name).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

std::string gnuplot_draw(atomic_file_t *into, const char *path, travok::plot_format_e format,
                         void (*write)(FILE *to, void *context), void *context) {
  if (!program_on_path("gnuplot"))
    return std::string("cannot draw ") + path +
           ": gnuplot is not installed (Debian package gnuplot-nox)";
  gnuplot_result_t rc = run_gnuplot(into->fd, write, context);
  switch (rc.status) {
  case GNUPLOT_DRAWN:
    break;
  case GNUPLOT_NO_PIPE:
    return std::string("cannot draw ") + path + ": " + strerror(rc.err);
  case GNUPLOT_NOT_STARTED:
    return std::string("cannot start gnuplot for ") + path + ": " + strerror(rc.err);
  case GNUPLOT_FAILED:
    return std::string("gnuplot could not draw ") + path;
  }
  if (!picture_complete(into->fd, format))
    return std::string("gnuplot could not draw ") + path; // cut short
  return "";
}
