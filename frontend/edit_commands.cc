// Keys M, C and Q: the editor, the spell checker, and the end with a tear line.

#include <cerrno>
#include <cstdlib>

#include "frontend/marseal.h"
#include "frontend/runner.h"
#include "platform/files.h"
#include "platform/terminal.h"

void messageedit(const std::string& two, const std::string& one, int press) {
  terminal::cursor(true);
  if (runwait(two, {one}) == -1) spawnerror(errno);
  menu(press);
}

void checkspell(const std::string& three, const std::string& one, int press) {
  terminal::cursor(true);
  if (runwait(three, {one}) == -1) spawnerror(errno);
  menu(press);
}

void quitsave(const std::string& one) {
  // Three line ends and the tear line, in the line ends the message file already uses: CR LF
  // for a DOS-style reply, LF alone for a Unix reader's.
  const bool unix_lines = files::firstlineend(one) == files::LineEnd::Lf;
  bool opened = false;
  const int error = files::appendexisting(
      one, unix_lines ? "\n\n\n~~~ MARSEAL\n" : "\r\n\r\n\r\n~~~ MARSEAL\r\n", &opened);
  // A message that cannot be opened is left alone without a word; one that could not take the
  // tear line has its old length back, and the user is told.
  if (opened && error != 0) fileerror(one + " saved without the tear line", error);
  terminal::cursor(true);
  std::exit(0);
}
