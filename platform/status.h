// The outcome of a step that can fail. Every expected failure in the platform layer is told this
// way: done, or the system's error number with its text kept beside it, so that the caller can say
// what went wrong and leave what to tell the user to the command that knows.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

class [[nodiscard]] Status {
 public:
  // Done.
  Status() = default;
  // Failed with `error`, an errno value; `reason` replaces the system's text where that says too
  // little ("not a regular file" has no errno of its own).
  explicit Status(int error, const char* reason = nullptr) : error_(error), reason_(reason) {}
  // Failed with the errno the last system call left.
  static Status from_errno() { return Status(errno != 0 ? errno : EIO); }

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  // What went wrong, in the system's words.
  std::string reason() const { return reason_ != nullptr ? reason_ : std::strerror(error_); }

 private:
  int error_ = 0;
  const char* reason_ = nullptr;
};
