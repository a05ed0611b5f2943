/*
 * Starts the user's programs in one of three ways: on the terminal and waited for, on /dev/null
 * and waited for, or in place of this process. Each way first asks locate() for the path to
 * execute and the argument vector; an empty path ends the start with the errno that came along. A
 * terminal given up for a program is taken back when it ends or could not start. report() then
 * words a failed start.
 */
#include "frontend/launch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/pause.h"
#include "platform/descriptor.h"
#include "platform/program_search.h"
#include "platform/terminal.h"

std::vector<std::string> argument_list(const std::string& program,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> list{program};
  for (const std::string& argument : arguments) {
    if (argument.empty()) break;
    list.push_back(argument);
  }
  return list;
}

namespace {

// Where the user's `program` is, and the argument vector that starts it with `arguments`; an
// empty path, and the errno for the report, when there is no such program.
std::string locate(const std::string& program, const std::vector<std::string>& arguments,
                   std::vector<std::string>* argv, int* error) {
  const char* path = std::getenv("PATH");
  // A whole answer that names a program always wins: a path may hold blanks.
  std::string found = programs::find(program, path);
  *argv = argument_list(program, arguments);
  // The whole answer was not found, so its blanks now separate words. If "joe -x" splits into
  // "joe" and "-x" and the arguments are {"a.txt"}, a found "joe" gives the vector joe, -x, a.txt.
  if (found.empty() && program.find(' ') != std::string::npos) {
    const std::vector<std::string> words = programs::answer_words(program);
    if (!words.empty()) found = programs::find(words.front(), path);
    if (!found.empty()) {
      *argv = words;
      // The first element is the whole answer again and is skipped; argument_list() puts the
      // program there even without arguments, so begin() + 1 is valid.
      const std::vector<std::string> rest = argument_list(program, arguments);
      argv->insert(argv->end(), rest.begin() + 1, rest.end());
    }
  }
  // Set even when a program was found, so callers read the error only beside an empty path. A
  // directory given as the answer is told as EISDIR, anything else as ENOENT.
  struct stat status;
  *error = ::stat(program.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? EISDIR : ENOENT;
  return found;
}

}  // namespace

process::Launch run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  int error = 0;
  const std::string found = locate(program, arguments, &argv, &error);
  if (found.empty()) return process::Launch::not_started(Status(error));
  terminal::drop_typeahead();
  terminal::restore();
  const process::Launch launch = process::run_and_wait(found, argv);
  // Taken back whether or not the child started, because the menu reads its next key from this
  // terminal.
  terminal::take();
  return launch;
}

process::Launch run_quietly(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  int error = 0;
  const std::string found = locate(program, arguments, &argv, &error);
  if (found.empty()) return process::Launch::not_started(Status(error));
  // Stays open until the function returns, which is after the wait for the child.
  const files::Descriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!nothing.is_open()) return process::Launch::not_started(Status::from_errno());
  const int null = nothing.get();
  return process::run_and_wait(found, argv, {{null, 0}, {null, 1}, {null, 2}});
}

Status hand_over_to(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  int error = 0;
  const std::string found = locate(program, arguments, &argv, &error);
  if (found.empty()) return Status(error);
  terminal::restore();
  // Coming back at all means failure; the reason is kept while the terminal is taken back for the
  // menu.
  const Status failed = process::become(found, argv);
  terminal::take();
  return failed;
}

std::string spawn_error_text(int error) {
  switch (error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case ENOMEM:
      return "Not enough memory";
    case E2BIG:
      return "Arg list too big";
    case ENOEXEC:
      return "Exec format error";
    default:
      return std::strerror(error);
  }
}

void report(Session& session, const process::Launch& launch, const char* role,
            const std::string& answer) {
  if (!launch.started())
    terminal::print_error("Spawn Error: " + spawn_error_text(launch.start_error.error()) + "\n" +
                          role + ": " + answer + "\n");
  if (!launch.succeeded()) hold_for_reading(session);
}
