// Fuzzes the launcher's quoting: every answer, whatever it holds, comes back unchanged through a
// real /bin/sh. (An answer cannot hold a NUL, which no argument can.)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/launchers.h"

extern char** environ;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// What sh prints for `script`.
std::string run_shell(const std::string& script) {
  int out[2];
  check(pipe(out) == 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(script.c_str()), nullptr};
  pid_t child;
  check(posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ) == 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
    printed.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status;
  waitpid(child, &status, 0);
  return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  if (answer.find('\0') != std::string::npos) return 0;
  check(run_shell("printf '%s' " + shell_quote(answer)) == answer);
  return 0;
}
