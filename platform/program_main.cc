/*
 * Answers the two informational options before a program's real work, then runs that work so that
 * normal return and signals::Ending both wait for dropped files before the process ends.
 */
#include "platform/program_main.h"

#include <string_view>

#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/wipe.h"

namespace program_main {

std::optional<int> answer_version_or_help(int argc, char** argv, const std::string& name,
                                          const char* version,
                                          const std::function<std::string()>& help) {
  // Exactly one argument counts: "--version x" makes argc 3 and is left to the program.
  if (argc != 2) return std::nullopt;
  const std::string_view asked = argv[1];
  if (asked == "--version") {
    terminal::print(name + " " + version + "\n");
    return 0;
  }
  if (asked == "--help") {
    terminal::print(help());
    return 0;
  }
  return std::nullopt;
}

int until_a_signal_ends_it(const std::function<int()>& work, bool restore_terminal) {
  try {
    const int status = work();
    files::wait_for_dropped_files();
    return status;
  } catch (const signals::Ending& ending) {
    // Unwinding has already destroyed the locals of `work`; other exceptions pass through
    // uncaught.
    if (restore_terminal) terminal::restore();
    files::wait_for_dropped_files();
    signals::end_by(ending.signal);
  }
}

}  // namespace program_main
