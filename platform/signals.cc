#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace signals {
namespace {

// Written by the handlers, read by the program: plain globals of the types a handler may touch.
volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t resized = 0;
void (*volatile crash_words)() = nullptr;
void (*volatile stop_before)() = nullptr;
void (*volatile stop_after)() = nullptr;
int wake_pipe[2] = {-1, -1};

void wake() {
  const int saved = errno;
  const char byte = 0;
  if (::write(wake_pipe[1], &byte, 1) < 0) {
    // the pipe is full: it is readable already, which is all a wake needs
  }
  errno = saved;
}

void on_ending(int signal_number) {
  if (ending_signal == 0) ending_signal = signal_number;
  wake();
}

void on_resize(int) {
  resized = 1;
  wake();
}

// SA_RESETHAND has put the default back: the raise is delivered as soon as the handler returns,
// also for a signal sent by kill(), which returning alone would survive.
void on_crash(int signal_number) {
  if (crash_words != nullptr) crash_words();
  raise(signal_number);
}

void handle(int signal_number, void (*handler)(int), int flags);

// Stops the program as SIGTSTP's default does, between what the terminal needs before and after.
void on_terminal_stop(int signal_number) {
  const int saved = errno;
  if (stop_before != nullptr) stop_before();
  handle(signal_number, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);  // stopped here until SIGCONT
  handle(signal_number, on_terminal_stop, 0);
  if (stop_after != nullptr) stop_after();
  resized = 1;
  wake();
  errno = saved;
}

constexpr int CRASHES[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int ENDINGS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2, SIGPIPE,
                           SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read or wait must return, so that the program sees the signal.
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void catch_all(void (*last_words)()) {
  crash_words = last_words;
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  for (const int signal_number : CRASHES)
    handle(signal_number, on_crash, static_cast<int>(SA_RESETHAND));
  for (const int signal_number : ENDINGS)
    handle(signal_number, on_ending, 0);
  // The real-time signals end a program too; glibc keeps the first ones for itself.
  for (int signal_number = SIGRTMIN, last = SIGRTMAX; signal_number <= last; ++signal_number)
    handle(signal_number, on_ending, 0);
  handle(SIGWINCH, on_resize, 0);
  // A write past the file size limit then fails with EFBIG, which the program can tell and
  // handle, instead of killing it half way through a file. Children get the default back.
  ::signal(SIGXFSZ, SIG_IGN);
  // A parent that ignored SIGCHLD hands that on, and the kernel would then reap our children
  // itself: their exit status would be lost, and a PGP that failed taken for one that did not.
  ::signal(SIGCHLD, SIG_DFL);
}

namespace {

// The wake pipe, readable once a signal has come, emptied for the next.
void drain() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

Wait wait_readable(int fd, int timeout_ms) {
  struct pollfd ready[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  const int polled = ::poll(ready, 2, timeout_ms);
  if (polled < 0) return errno == EINTR ? Wait::Woken : Wait::Readable;
  if (polled == 0) return Wait::TimedOut;
  if ((ready[1].revents & POLLIN) != 0) drain();
  return ready[0].revents != 0 ? Wait::Readable : Wait::Woken;
}

int ending() {
  return ending_signal;
}

void end_as(int signal_number) {
  on_ending(signal_number);
}

void check() {
  if (const int signal_number = ending_signal) throw Ending{signal_number};
}

void on_stop(void (*before)(), void (*after)()) {
  stop_before = before;
  stop_after = after;
  handle(SIGTSTP, on_terminal_stop, 0);
}

bool take_resize() {
  const bool was = resized != 0;
  resized = 0;
  return was;
}

void end_by(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default does not end the program after all
}

void all_signals(sigset_t* set) {
  sigfillset(set);
  sigdelset(set, SIGKILL);
  sigdelset(set, SIGSTOP);
}

}  // namespace signals
