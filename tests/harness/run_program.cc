/*
 * Starts a program on three pipes and serves them from one poll loop, feeding the input and
 * gathering both outputs as they become ready. Normally both outputs must reach end of file before
 * the child is reaped, so a descendant holding one open delays the return. A child that cannot
 * enter its directory exits with 126, one that cannot exec with 127.
 */
#include "tests/harness/run_program.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

int Ran::exit_code() const {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Ran run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& input, const std::string& directory) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open here would keep the program from ever seeing end of file on its
    // input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) {
      // {"-HOME", ""} removes HOME; {"HOME", ""} sets it to an empty string.
      if (value.empty() && name.front() == '-')
        unsetenv(name.c_str() + 1);
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // If we kept out[1] or err[1] open, its read end would never report end of file and the loop
  // would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  Ran ran;
  struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_outputs = 2;
  while (open_outputs > 0) {
    // poll() skips a negative descriptor, so the slot goes quiet once the input is closed.
    fds[2].fd = in[1];
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        char chunk[8192];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_outputs;
        } else {
          (i == 0 ? ran.out : ran.err).append(chunk, static_cast<std::size_t>(n));
        }
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  waitpid(child, &ran.status, 0);
  return ran;
}
