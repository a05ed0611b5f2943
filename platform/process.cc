#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/signals.h"

extern char** environ;

namespace process {
namespace {

// How long a child is given to end after SIGTERM before it is killed.
constexpr int GRACE_MS = 3000;

std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
  std::vector<char*> vector;
  vector.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    vector.push_back(const_cast<char*>(argument.c_str()));
  vector.push_back(nullptr);
  return vector;
}

void ignore(int signal_number, struct sigaction* previous) {
  struct sigaction ignored = {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  sigaction(signal_number, &ignored, previous);
}

Launch result_of(int status) {
  if (WIFSIGNALED(status)) return {Launch::Outcome::Killed, {}, 0, WTERMSIG(status)};
  return {Launch::Outcome::Exited, {}, WEXITSTATUS(status), 0};
}

// Whether the child has ended, reaping it if so.
bool reaped(pid_t child, int* status) {
  pid_t done;
  do {
    done = waitpid(child, status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done == child || (done < 0 && errno == ECHILD);
}

// Waits for the child to end: as long as it takes, or at most `timeout_ms` (-1: no limit); with
// `wake`, only until a signal comes that ends this program. Returns whether the child has ended,
// reaped, with its wait status in `status`.
bool wait_for(pid_t child, int pidfd, int timeout_ms, bool wake, int* status) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (reaped(child, status)) return true;
    if (wake && signals::ending() != 0) return false;
    int left = -1;
    if (timeout_ms >= 0) {
      left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
    }
    // Without a pidfd (an old kernel) the child is looked at every 20 ms. A signal wakes the
    // wait; whether it ends this program is looked at above.
    const int step = pidfd >= 0 ? left : (left < 0 || left > 20 ? 20 : left);
    (void)signals::wait_readable(pidfd, step);
  }
}

// Asks the child to end, then makes it, and reaps it.
void end_child(pid_t child, int pidfd) {
  int status;
  ::kill(child, SIGTERM);
  if (wait_for(child, pidfd, GRACE_MS, false, &status)) return;
  ::kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Child::Child(const std::string& path, const std::vector<std::string>& arguments,
             const std::vector<Handover>& pass) {
  signals::check();  // no child is started for a program that is ending
  ignore(SIGINT, &interrupt_);
  ignore(SIGQUIT, &quit_);
  std::vector<char*> argv = argument_vector(arguments);
  // Each set-up step is checked: a descriptor not handed over would start gpg without its
  // status descriptor, and a signal left blocked would make the child deaf to it.
  posix_spawn_file_actions_t actions;
  if ((start_error_ = posix_spawn_file_actions_init(&actions)) != 0) return;
  // dup2 to another number leaves the copy open across the exec, close-on-exec or not.
  for (const Handover& handover : pass)
    if (start_error_ == 0)
      start_error_ = posix_spawn_file_actions_adddup2(&actions, handover.ours, handover.as_child);

  posix_spawnattr_t attributes;
  const bool attributes_made =
      start_error_ == 0 && (start_error_ = posix_spawnattr_init(&attributes)) == 0;
  sigset_t defaults;
  signals::all_signals(&defaults);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  if (start_error_ == 0) start_error_ = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (start_error_ == 0) start_error_ = posix_spawnattr_setsigmask(&attributes, &empty_mask);
  if (start_error_ == 0)
    start_error_ =
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = -1;
  if (start_error_ == 0) {
    // glibc's posix_spawn reports the exec's own failure (ENOENT, EACCES, ENOEXEC...) here.
    start_error_ = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  }
  if (attributes_made) posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (start_error_ != 0) return;
  pid_ = child;
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
}

Child::~Child() {
  if (pid_ > 0) end_child(pid_, pidfd_);
  if (pidfd_ >= 0) ::close(pidfd_);
  sigaction(SIGINT, &interrupt_, nullptr);
  sigaction(SIGQUIT, &quit_, nullptr);
}

Launch Child::wait() {
  if (start_error_ != 0) return Launch::not_started(Status(start_error_));
  int status = 0;
  if (!wait_for(pid_, pidfd_, -1, true, &status)) throw signals::Ending{signals::ending()};
  pid_ = -1;
  return result_of(status);
}

Launch run_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                    const std::vector<Handover>& pass) {
  Child child(path, arguments, pass);
  return child.wait();
}

Status become(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = argument_vector(arguments);
  // An ignored signal stays ignored across exec: the new program gets the default back.
  struct sigaction default_action = {}, previous;
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGXFSZ, &default_action, &previous);
  execv(path.c_str(), argv.data());
  const Status failed = Status::from_errno();
  sigaction(SIGXFSZ, &previous, nullptr);
  return failed;
}

std::string path_argument(const std::string& path) {
  if (!path.empty() && (path.front() == '-' || path.front() == '+')) return "./" + path;
  return path;
}

}  // namespace process
