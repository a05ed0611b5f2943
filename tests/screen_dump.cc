// Starts MARSEAL in the emulator, answers yes at its question, and writes the menu's cells, one
// per line: row, column, foreground and background palette index (-1: default), character.
// Used to make the README's picture from the real screen (tools/render_screen.py).

#include <cstdio>
#include <fstream>

#include "tests/harness/pty_session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_dump OUTPUT\n");
    return 2;
  }
  TempDir temp;
  write_file(temp.file("reply.msg"), "Hello\r\n");
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), temp.file("reply.msg"), "/bin/true", "NOS"};
  options.directory = temp.path();
  PtySession pty(options);
  if (!pty.wait_for_text(8, 38, "[Y]es or [N]o")) return 1;
  pty.send("Y");
  if (!pty.wait_for_text(19, 35, "Version 1.7")) return 1;
  std::ofstream out(argv[1]);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell c = pty.cell(row, column);
      out << row << ' ' << column << ' ' << c.foreground << ' ' << c.background << ' '
          << (c.text.empty() ? " " : c.text) << '\n';
    }
  return 0;
}
