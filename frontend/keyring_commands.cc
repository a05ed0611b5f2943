// Keys D, A and P: PGP material quoted in the reply, and the user's key ring.

#include <cerrno>

#include "frontend/marseal.h"
#include "frontend/runner.h"
#include "frontend/workfiles.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// A work file that could not be written whole is not handed to PGP: it would read part of the
// message, or an old one.
bool workfileready(int error, const std::string& one) {
  if (error == 0) return true;
  fileerror("Cannot copy " + one + " into " + WORK_FILE, error);
  return false;
}

}  // namespace

void decrypt(const std::string& four, const std::string& two, const std::string& one, int press) {
  const int work_error = format(one);
  terminal::clear();
  if (workfileready(work_error, one) && runonmessage(four, {"+force", WORK_FILE, one}, one) == -1)
    spawnerror(errno);
  files::removename(WORK_FILE);
  if (press == 1) {
    terminal::print("\nPRESS ANY KEY TO CONTINUE");
    terminal::readkey();
  }
  if (runwait(two, {one}) == -1) spawnerror(errno);
  menu(press);
}

void addring(const std::string& four, const std::string& five, const std::string& one, int press) {
  const int work_error = format(one);
  terminal::clear();
  if (workfileready(work_error, one) && runwait(four, {"-ka", WORK_FILE, five}) == -1)
    spawnerror(errno);
  files::removename(WORK_FILE);
  menu(press);
}

void postring(const std::string& four, const std::string& five, const std::string& one, int press) {
  terminal::clear();
  terminal::cursor(true);
  // The end of input before a line counts as an empty user ID.
  const std::string user_id =
      terminal::readline("Please enter your USER ID\nUSER ID:>").value_or("");
  terminal::print("Post Public Key?\n[A] to Abort any other key to Post Public Key");
  const int key = terminal::readkey();
  if (key != 'A' && key != 'a') {
    terminal::clear();
    // Only a key file written in this run may become the message.
    if (const int error = files::removename(KEY_OUTPUT)) {
      fileerror(std::string("Cannot post a key: ") + KEY_OUTPUT, error);
    } else {
      // The user ID goes as one argument, blanks and all; empty, it ends the list.
      const int status = runwait(four, {"-kxa", user_id, KEY_OUTPUT_NAME, five});
      const int launch_error = errno;
      if (status == -1) spawnerror(launch_error);
      takeresult(KEY_OUTPUT, one, status);
    }
  }
  menu(press);
}
