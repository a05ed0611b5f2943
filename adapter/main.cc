// pgp2gpg: carries out the PGP 2.x command lines that MARSEAL issues, with GnuPG.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "adapter/requests.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// The temporary output file, removed on every way out that does not install it.
char temporary[4096];

void forget_temporary() {
  if (temporary[0] != '\0') ::unlink(temporary);
  temporary[0] = '\0';
}

void remove_and_reraise(int signal_number) {
  if (temporary[0] != '\0') ::unlink(temporary);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

int fail(int exit, const std::string& message) {
  forget_temporary();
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
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = directories.find(':', start);
    std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/gpg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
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
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return fail(EXIT_FILE_NOT_FOUND, "File " + file + " does not exist.");
    return fail(EXIT_FILE_ERROR, "cannot open " + file + ": " + std::strerror(errno));
  }
  struct stat status;
  int error = ::fstat(fd, &status) == 0 ? 0 : errno;
  const std::string zeros(65536, '\0');
  for (off_t left = status.st_size; error == 0 && left > 0;) {
    const std::size_t n =
        left < static_cast<off_t>(zeros.size()) ? static_cast<std::size_t>(left) : zeros.size();
    error = files::writeall(fd, std::string_view(zeros.data(), n));
    left -= static_cast<off_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error == 0 && ::unlink(file.c_str()) != 0) error = errno;
  if (error != 0) return fail(EXIT_FILE_ERROR, "cannot wipe " + file + ": " + std::strerror(error));
  std::cout << "File " << file << " wiped and deleted.\n";
  return EXIT_OK;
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
  if (!request.output.empty()) {
    const std::string pattern = files::directoryof(request.output) + "/.pgp2gpg-XXXXXX";
    if (pattern.size() >= sizeof temporary)
      return fail(EXIT_FILE_ERROR, "path too long: " + request.output);
    std::memcpy(temporary, pattern.c_str(), pattern.size() + 1);
    const int fd = ::mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) {
      temporary[0] = '\0';
      return fail(EXIT_FILE_ERROR, "cannot write in " + files::directoryof(request.output) + ": " +
                                       std::strerror(errno));
    }
    ::close(fd);
  }

  constexpr int CHILD_STATUS_FD = 3;
  int status_fd = ::memfd_create("gpg-status", MFD_CLOEXEC);
  if (status_fd == CHILD_STATUS_FD) {  // dup2 onto itself would leave it closed in gpg
    const int moved = ::fcntl(status_fd, F_DUPFD_CLOEXEC, 10);
    ::close(status_fd);
    status_fd = moved;
  }
  if (status_fd < 0)
    return fail(EXIT_OTHER, std::string("cannot keep gpg's status: ") + std::strerror(errno));
  const std::string gpg = find_gpg();
  if (gpg.empty()) return fail(EXIT_OTHER, "cannot start gpg: it is not on PATH");
  std::vector<std::string> arguments{"gpg"};
  for (std::string& a : gpgarguments(request, temporary, CHILD_STATUS_FD))
    arguments.push_back(std::move(a));
  const process::Result result =
      process::run_and_wait(gpg, arguments, {{status_fd, CHILD_STATUS_FD}});
  if (!result.started)
    return fail(EXIT_OTHER, std::string("cannot start gpg: ") + std::strerror(result.error));

  std::string status_lines;
  ::lseek(status_fd, 0, SEEK_SET);
  char chunk[8192];
  for (ssize_t n; (n = ::read(status_fd, chunk, sizeof chunk)) > 0;)
    status_lines.append(chunk, static_cast<std::size_t>(n));
  ::close(status_fd);

  const bool exited = WIFEXITED(result.status);
  const Verdict verdict =
      judge(request.action, status_lines, exited, exited ? WEXITSTATUS(result.status) : -1,
            temporary[0] != '\0' ? size_of(temporary) : 0);
  if (verdict.install) {
    if (::rename(temporary, request.output.c_str()) != 0)
      return fail(EXIT_FILE_ERROR, "cannot write " + request.output + ": " + std::strerror(errno));
    temporary[0] = '\0';
  }
  forget_temporary();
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
  struct sigaction action = {};
  action.sa_handler = remove_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal_number, &action, nullptr);
  // gpg's pinentry needs to know the terminal it is to ask on.
  if (std::getenv("GPG_TTY") == nullptr && ::isatty(STDIN_FILENO)) {
    if (const char* tty = ::ttyname(STDIN_FILENO)) ::setenv("GPG_TTY", tty, 1);
  }
  return run(request);
}
