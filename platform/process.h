// Starting other programs: run one and wait for it, or become it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/status.h"

namespace process {

// What became of a program that was to be run.
struct Launch {
  enum class Outcome { NotStarted, Exited, Killed };
  Outcome outcome = Outcome::NotStarted;
  Status start_error;  // NotStarted: why it did not start
  int exit_code = 0;   // Exited
  int signal = 0;      // Killed: the signal that ended it

  bool started() const { return outcome != Outcome::NotStarted; }
  bool exited() const { return outcome == Outcome::Exited; }
  bool killed() const { return outcome == Outcome::Killed; }
  // Started, and ended by itself with status 0.
  bool succeeded() const { return exited() && exit_code == 0; }
  static Launch not_started(Status why) { return {Outcome::NotStarted, why, 0, 0}; }
};

// One of our descriptors handed to a child under a number of its own (they must differ).
struct Handover {
  int ours;
  int as_child;
};

// A program started and not yet waited for. While it runs, SIGINT and SIGQUIT are ignored
// here, as system() does: they are the child's to act on.
class Child {
 public:
  // Starts `path` (no search: it names the file) with `arguments` (argument 0 first), no shell
  // in between, the child with default signal dispositions and an empty signal mask, and the
  // descriptors of `pass` handed over.
  Child(const std::string& path, const std::vector<std::string>& arguments,
        const std::vector<Handover>& pass = {});
  // A child not waited for is ended: asked with SIGTERM, then SIGKILL if it will not, and reaped.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Why it did not start; ok when it did.
  Status start_error() const { return Status(start_error_); }
  // Waits for it to end. When a signal comes that ends this program, the child is ended
  // and signals::Ending thrown.
  Launch wait();

 private:
  struct sigaction interrupt_, quit_;  // what to give back once it has ended
  int start_error_ = 0;
  int pid_ = -1;
  int pidfd_ = -1;
};

// Starts `path` as Child does and waits for it.
Launch run_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                    const std::vector<Handover>& pass = {});

// Makes this process `path` (exec); returns only when that fails, with why.
Status become(const std::string& path, const std::vector<std::string>& arguments);

// A path as an argument for another program: a relative one that begins with "-" or "+" would
// read as an option ("+cmd" runs a command in vi), so it gets "./" in front.
std::string path_argument(const std::string& path);

}  // namespace process
