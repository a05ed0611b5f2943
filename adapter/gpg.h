// Running gpg: it is found on PATH, started with its status lines going to a file of memory, and
// waited for; what it said is read back afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/process.h"
#include "platform/status.h"

class GpgRun {
 public:
  // The descriptor gpg is told to write its status lines to ("--status-fd 3").
  static constexpr int STATUS_DESCRIPTOR = 3;

  // Starts gpg with `arguments` (after the program name) and `pass` handed over beside the
  // status descriptor. A failure says what kept gpg from starting.
  Status start(const std::vector<std::string>& arguments,
               const std::vector<process::Handover>& pass = {});
  // Waits for it; throws signals::Ending (gpg ended first) when a signal ends this program.
  process::Launch wait();
  // What gpg wrote on its status descriptor.
  std::string status_lines() const;

 private:
  files::Descriptor status_;
  std::optional<process::Child> child_;
};
