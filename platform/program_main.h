// What every program's main() does around its own work: --version and --help, and the end by a
// signal.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace program_main {

// With "--version" alone, prints "NAME VERSION"; with "--help" alone, prints help(). Either way
// the exit status (0) comes back; otherwise nothing, and the program goes on.
std::optional<int> answer_version_or_help(int argc, char** argv, const std::string& name,
                                          const char* version,
                                          const std::function<std::string()>& help);

// Runs `work` and gives its exit status. A signal that ends the program (signals::Ending) gives
// the terminal back first, when `restore_terminal`, and ends the program by that signal.
int until_a_signal_ends_it(const std::function<int()>& work, bool restore_terminal);

}  // namespace program_main
