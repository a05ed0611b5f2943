/*
 * Finds gpg, runs it as a child process with a memory file on its status descriptor, and gives
 * back what it wrote there. start() must come before wait(), since it creates the child, and
 * status_lines() is sure to be complete only after wait() has returned.
 */
#include "adapter/gpg.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/descriptor.h"
#include "platform/program_search.h"

namespace {

// Looked for once a run: the steps of one request all start the same gpg.
const std::string& find_gpg() {
  // A failed search is kept as well, as an empty string, so each later start() gives ENOENT
  // without looking again.
  static const std::string found = [] {
    const char* path = std::getenv("PATH");
    return programs::find("gpg", path != nullptr ? path : "/usr/bin:/bin",
                          {.dos_extensions = false, .is_file = programs::is_executable});
  }();
  return found;
}

}  // namespace

Status GpgRun::start(const std::vector<std::string>& arguments,
                     const std::vector<process::Handover>& pass) {
  if (Status made = files::create_memory_file("gpg-status", &status_); !made.ok()) return made;
  const std::string& gpg = find_gpg();
  if (gpg.empty()) return Status(ENOENT, "gpg is not on PATH");
  std::vector<std::string> argv{"gpg"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<process::Handover> handed{{status_.get(), STATUS_DESCRIPTOR}};
  handed.insert(handed.end(), pass.begin(), pass.end());
  child_.emplace(gpg, argv, handed);
  if (Status started = child_->start_error(); !started.ok()) return started;
  return {};
}

process::Launch GpgRun::wait() {
  return child_->wait();
}

std::string GpgRun::status_lines() const {
  return files::contents(status_.get());
}
