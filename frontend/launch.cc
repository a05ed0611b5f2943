#include "frontend/launch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/pause.h"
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

std::vector<std::string> option_words(const std::string& options) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = options.find_first_not_of(' ', start)) != std::string::npos) {
    const std::size_t end = options.find(' ', start);
    words.push_back(options.substr(start, end == std::string::npos ? end : end - start));
    start = end;
  }
  return words;
}

process::Launch run_program(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string found = programs::find(program, std::getenv("PATH"));
  if (found.empty()) return process::Launch::not_started(ENOENT);
  terminal::drop_typeahead();
  terminal::restore();
  const process::Launch launch = process::run_and_wait(found, argument_list(program, arguments));
  terminal::take();
  return launch;
}

int replace_by(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string found = programs::find(program, std::getenv("PATH"));
  if (found.empty()) return ENOENT;
  terminal::restore();
  const int error = process::replace(found, argument_list(program, arguments));
  terminal::take();
  return error;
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

void report(const process::Launch& launch) {
  if (!launch.started())
    terminal::print_error("Spawn Error: " + spawn_error_text(launch.value) + "\n");
  if (!launch.succeeded()) hold_for_reading();
}
