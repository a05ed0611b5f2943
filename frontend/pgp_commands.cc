// Keys E, S, 1 and K: the message goes to PGP as it stands.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/marseal.h"
#include "frontend/runner.h"
#include "frontend/workfiles.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// Puts the message's text into a new SIGN_INPUT that only the user can read.
int copyforsigning(const std::string& one) {
  const int in = ::open(one.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = files::createnew(SIGN_INPUT, 0600);
  int error = out < 0 ? errno : files::copyall(in, out);
  ::close(in);
  if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

void fileerror(const std::string& what, int error) {
  terminal::printerror(what + ": " + std::strerror(error) + "\n");
}

void takeresult(const std::string& result, const std::string& one, int status) {
  if (status != -1 && WIFSIGNALED(status)) {
    files::removename(result);
    return;
  }
  if (!files::isregular(result)) {
    // PGP wrote nothing (wrong pass phrase, aborted, failed): the message stays as it is. A
    // link or a directory of that name was not PGP's doing and is not followed.
    files::removename(result);
    return;
  }
  if (const int error = files::replacewith(result, one)) {
    fileerror(one + " kept as it was; cannot put " + result + " in its place", error);
    files::removename(result);
  }
}

int runonmessage(const std::string& four, const std::vector<std::string>& arguments,
                 const std::string& one) {
  std::string backup;
  const bool kept = files::makebackup(one, &backup) == 0;
  const int status = runwait(four, arguments);
  const int launch_error = errno;
  if (kept) {
    if (status != -1 && WIFSIGNALED(status))
      files::replacewith(backup, one);
    else
      files::removename(backup);
  }
  errno = launch_error;
  return status;
}

void encrypt(const std::string& four, const std::string& one, int press) {
  terminal::clear();
  if (runonmessage(four, {"-ea", "+force", one, "-o", one}, one) == -1) spawnerror(errno);
  menu(press);
}

void signencrypt(const std::string& four, const std::string& one, int press) {
  terminal::clear();
  if (runonmessage(four, {"-sea", "+force", one, "-o", one}, one) == -1) spawnerror(errno);
  menu(press);
}

void signature(const std::string& four, const std::string& one, int press) {
  terminal::clear();
  // The message stays where it is; PGP signs a copy. Leftovers of an earlier run go first, so
  // that neither an old text is signed nor an old signature taken for this one.
  std::string failed;
  int error = 0;
  for (const char* work_file : {SIGN_INPUT, SIGN_OUTPUT})
    if (error == 0 && (error = files::removename(work_file)) != 0)
      failed = std::string("Cannot use ") + work_file;
  if (error == 0 && (error = copyforsigning(one)) != 0)
    failed = "Cannot copy " + one + " into " + SIGN_INPUT;
  if (error != 0) {
    if (failed.find(SIGN_INPUT) != std::string::npos) files::removename(SIGN_INPUT);
    fileerror(failed, error);
    menu(press);
    return;
  }
  std::vector<std::string> arguments = optionwords("-sta +clearsig=on");
  arguments.push_back(SIGN_INPUT);
  const int status = runwait(four, arguments);
  const int launch_error = errno;
  files::removename(SIGN_INPUT);
  takeresult(SIGN_OUTPUT, one, status);
  if (status == -1) spawnerror(launch_error);
  menu(press);
}

void killquit(const std::string& four, const std::string& one) {
  terminal::clear();
  if (runwait(four, {"-w", one}) == -1) spawnerror(errno);
  terminal::cursor(true);
  std::exit(0);
}
