#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace process {
namespace {

std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
  std::vector<char*> vector;
  vector.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    vector.push_back(const_cast<char*>(argument.c_str()));
  vector.push_back(nullptr);
  return vector;
}

// Ignores one signal until the end of the scope, then gives back what was there.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal_number) : signal_number_(signal_number) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal_number_, &ignore, &previous_);
  }
  ~IgnoredSignal() { sigaction(signal_number_, &previous_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int signal_number_;
  struct sigaction previous_;
};

}  // namespace

Result run_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<int, int>>& pass) {
  std::vector<char*> argv = argument_vector(arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 to another number leaves the copy open across the exec, close-on-exec or not.
  for (const auto& [ours, theirs] : pass)
    posix_spawn_file_actions_adddup2(&actions, ours, theirs);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
    sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  posix_spawnattr_setsigmask(&attributes, &empty_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  IgnoredSignal ignore_interrupt(SIGINT);
  IgnoredSignal ignore_quit(SIGQUIT);
  pid_t child;
  // glibc's posix_spawn reports the exec's own failure (ENOENT, EACCES, ENOEXEC...) here.
  const int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return {false, error, 0};

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return {true, 0, status};
}

int replace(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = argument_vector(arguments);
  // An ignored signal stays ignored across exec: the new program gets the default back.
  struct sigaction default_action = {}, previous;
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGXFSZ, &default_action, &previous);
  execv(path.c_str(), argv.data());
  const int error = errno;
  sigaction(SIGXFSZ, &previous, nullptr);
  return error;
}

}  // namespace process
