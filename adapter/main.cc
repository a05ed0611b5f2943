// pgp2gpg: carries out the PGP 2.x command lines that MARSEAL issues, with GnuPG.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "adapter/requests.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/signals.h"

namespace {

int fail(int exit, const std::string& message) {
  std::cerr << "pgp2gpg: " << message << "\n";
  return exit;
}

// gpg takes a bare key ring name as a file in its home directory: name the user's file.
std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

std::string find_gpg() {
  const char* path = std::getenv("PATH");
  return programs::find("gpg", path != nullptr ? path : "/usr/bin:/bin",
                        {.dos_extensions = false, .is_file = programs::is_executable});
}

std::string ask(const char* question) {
  std::cerr << question << " " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

long size_of(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : 0;
}

int wipe(const std::string& file) {
  files::Descriptor out(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!out.is_open()) {
    if (errno == ENOENT) return fail(EXIT_FILE_NOT_FOUND, "File " + file + " does not exist.");
    return fail(EXIT_FILE_ERROR, "cannot open " + file + ": " + std::strerror(errno));
  }
  struct stat status;
  Status wiped = ::fstat(out.get(), &status) == 0 ? Status() : Status::from_errno();
  const std::string zeros(65536, '\0');
  for (off_t left = status.st_size; wiped.ok() && left > 0;) {
    const std::size_t n =
        left < static_cast<off_t>(zeros.size()) ? static_cast<std::size_t>(left) : zeros.size();
    wiped = files::write_all(out.get(), std::string_view(zeros.data(), n));
    left -= static_cast<off_t>(n);
  }
  if (wiped.ok() && ::fsync(out.get()) != 0) wiped = Status::from_errno();
  if (wiped.ok()) wiped = out.close();
  if (wiped.ok() && ::unlink(file.c_str()) != 0) wiped = Status::from_errno();
  if (!wiped.ok()) return fail(EXIT_FILE_ERROR, "cannot wipe " + file + ": " + wiped.reason());
  std::cout << "File " << file << " wiped and deleted.\n";
  return EXIT_OK;
}

// gpg's status lines go to a file of memory, handed to gpg as its descriptor 3.
constexpr int CHILD_STATUS_FD = 3;

std::string read_all(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char chunk[8192];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

int run(Request request) {
  if (request.action == Action::Wipe) return wipe(request.input);
  if (request.action == Action::ExtractKey) {
    if (request.user_id.empty()) request.user_id = ask("Enter the key's user ID:");
    if (request.output.empty())
      request.output = keyfilename(ask("Extract the above key into which file?"));
    if (request.user_id.empty() || request.output == ".asc")
      return fail(EXIT_BAD_ARGUMENTS, "no key was named.");
  } else if (!exists(request.input)) {
    return fail(EXIT_FILE_NOT_FOUND, "File " + request.input + " does not exist.");
  }
  request.ring = absolute(request.ring);

  // gpg writes beside the target, and only a complete result is renamed over it: writing
  // straight to the target would truncate it first, and a failed run would leave it cut short.
  files::TemporaryFile result;
  if (!request.output.empty()) {
    if (Status created = result.create_beside(request.output, "pgp2gpg"); !created.ok())
      return fail(EXIT_FILE_ERROR, "cannot write in " + files::directory_of(request.output) + ": " +
                                       created.reason());
  }

  files::Descriptor status_file(::memfd_create("gpg-status", MFD_CLOEXEC));
  if (status_file.get() == CHILD_STATUS_FD)  // dup2 onto itself would leave it closed in gpg
    status_file = files::Descriptor(::fcntl(status_file.get(), F_DUPFD_CLOEXEC, 10));
  if (!status_file.is_open())
    return fail(EXIT_OTHER, std::string("cannot keep gpg's status: ") + std::strerror(errno));
  const std::string gpg = find_gpg();
  if (gpg.empty()) return fail(EXIT_OTHER, "cannot start gpg: it is not on PATH");
  std::vector<std::string> arguments{"gpg"};
  for (std::string& a : gpgarguments(request, result.name(), CHILD_STATUS_FD))
    arguments.push_back(std::move(a));
  const process::Launch launch =
      process::run_and_wait(gpg, arguments, {{status_file.get(), CHILD_STATUS_FD}});
  if (!launch.started())
    return fail(EXIT_OTHER, std::string("cannot start gpg: ") + std::strerror(launch.value));

  const bool exited = launch.outcome == process::Launch::Outcome::Exited;
  const Verdict verdict =
      judge(request.action, read_all(status_file.get()), exited, exited ? launch.value : -1,
            result.name().empty() ? 0 : size_of(result.name()));
  if (verdict.install) {
    if (::rename(result.name().c_str(), request.output.c_str()) != 0)
      return fail(EXIT_FILE_ERROR, "cannot write " + request.output + ": " + std::strerror(errno));
    result.keep();
  }
  if (!verdict.message.empty()) std::cerr << "pgp2gpg: " << verdict.message << "\n";
  return verdict.exit;
}

}  // namespace

int main(int argc, char** argv) {
  const Request request = parserequest(std::vector<std::string>(argv + 1, argv + argc));
  if (request.action == Action::Usage) {
    std::cerr << USAGE;
    return EXIT_BAD_ARGUMENTS;
  }
  // A signal that ends pgp2gpg ends gpg too and removes the temporary file on its way out.
  signals::catch_all(nullptr);
  // gpg's pinentry needs to know the terminal it is to ask on.
  if (std::getenv("GPG_TTY") == nullptr && ::isatty(STDIN_FILENO)) {
    if (const char* tty = ::ttyname(STDIN_FILENO)) ::setenv("GPG_TTY", tty, 1);
  }
  try {
    const int exit = run(request);
    signals::check();
    return exit;
  } catch (const signals::Ending& ending) {
    signals::end_by(ending.signal);
  }
}
