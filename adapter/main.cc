// pgp2gpg: carries out the PGP 2.x command lines that MARSEAL issues, with GnuPG.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/actions.h"
#include "adapter/request.h"
#include "common/build_info.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/program_main.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// gpg takes a bare key ring name as a file in its home directory: name the user's file.
std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  const std::string here = files::current_folder();
  return here == "." ? path : here + "/" + path;
}

// Asks on standard error and reads one line from standard input, its line end dropped.
std::string ask(const std::string& question) {
  terminal::print_error(question + " ");
  std::string answer;
  for (char c; files::read_some(STDIN_FILENO, &c, 1) == 1 && c != '\n';)
    answer += c;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

// Each file the request names must be a regular file or not there at all: pgp2gpg writes
// only regular files, and reads nothing that could block or never end.
int refuse_odd_files(const Request& request) {
  for (const std::string* file : {&request.input, &request.output, &request.key_ring})
    if (!file->empty() && files::exists_but_not_regular(*file))
      return fail(EXIT_FILE_ERROR, *file + " is not a regular file; nothing was done.");
  return EXIT_OK;
}

int run(Request request) {
  if (request.action == Action::ExtractKey) {
    if (request.user_id.empty()) request.user_id = ask("Enter the key's user ID:");
    if (request.output.empty())
      request.output = key_file_name(ask("Extract the above key into which file?"));
    if (request.user_id.empty() || request.output == ".asc")
      return fail(EXIT_BAD_ARGUMENTS, "no key was named.");
  }
  if (const int refused = refuse_odd_files(request)) return refused;
  if (request.action == Action::Wipe) return wipe(request.input);
  bool there = true;
  if (request.action != Action::ExtractKey && request.action != Action::ViewKeys) {
    if (Status looked = files::look_at(request.input, &there); !looked.ok())
      return fail(EXIT_FILE_ERROR, "cannot read " + request.input + ": " + looked.reason());
    if (!there) return fail(EXIT_FILE_NOT_FOUND, "File " + request.input + " does not exist.");
  }
  request.key_ring = absolute(request.key_ring);
  // What a killed run left: a result in the moment it was named, a throwaway home.
  leftovers::clear_abandoned();
  switch (request.action) {
    case Action::AddKeys:
      return add_keys(request);
    case Action::ExtractKey:
      return extract_key(request);
    case Action::ViewKeys:
      return view_keys(request);
    default:
      return transform(request);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered =
          program_main::answer_version_or_help(argc, argv, "pgp2gpg", MARSEAL_VERSION, [] {
            return std::string(
                       "Carries out the PGP 2.x command lines that MARSEAL issues, with "
                       "GnuPG's gpg.\n") +
                   USAGE + "See pgp2gpg(1).\n";
          }))
    return *answered;
  const Request request = parse_request(std::vector<std::string>(argv + 1, argv + argc));
  if (request.action == Action::Usage) {
    terminal::print_error(USAGE);
    return EXIT_BAD_ARGUMENTS;
  }
  leftovers::keep_record_in("marseal");
  // A signal that ends pgp2gpg ends gpg too and lets go of the temporary file on its way out.
  signals::catch_all(nullptr);
  // gpg's pinentry needs to know the terminal it is to ask on.
  if (std::getenv("GPG_TTY") == nullptr && ::isatty(STDIN_FILENO)) {
    if (const char* tty = ::ttyname(STDIN_FILENO)) ::setenv("GPG_TTY", tty, 1);
  }
  return program_main::until_a_signal_ends_it(
      [&] {
        const int exit = run(request);
        signals::check();
        return exit;
      },
      false);
}
