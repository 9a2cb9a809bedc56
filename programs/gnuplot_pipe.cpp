// gnuplot with its script through a pipe; see gnuplot_pipe.h.
#include "gnuplot_pipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

plot_format_e plot_format_of(const char *path) {
  size_t n = strlen(path);
  if (n >= 4 && strcasecmp(path + n - 4, ".svg") == 0)
    return PLOT_SVG;
  if (n >= 4 && strcasecmp(path + n - 4, ".png") == 0)
    return PLOT_PNG;
  return PLOT_NONE;
}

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
