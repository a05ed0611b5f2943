// Starting other programs: run one and wait for it, or become it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace process {

struct Result {
  bool started;
  int error;   // errno of the failed start, when not started
  int status;  // the wait status of the child, when started
};

// Starts `path` (no search: it names the file) with `arguments` (argument 0 first), no shell in
// between, the child with default signal dispositions and an empty signal mask, and waits for
// it. While it waits, SIGINT and SIGQUIT are ignored, as system() does. Each pair of `pass`
// hands the child our descriptor `first` as its descriptor `second` (they must differ).
Result run_and_wait(const std::string& path, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<int, int>>& pass = {});

// Replaces this process by `path`; returns the errno only when that fails.
int replace(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace process
