// The console: what the program writes to the screen and reads from the keyboard. While the
// program itself owns the terminal its input is raw; it goes back to the user's normal mode
// whenever a child runs, a line is read, or the program ends, execs or dies by a signal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// How long the rest of an escape sequence is awaited before a lone ESC counts as Escape.
inline constexpr int ESCAPE_WAIT_MS = 50;

struct Size {
  int rows;
  int columns;
};

// Takes charge of the terminal: raw input when standard input is a terminal, and the restore
// on every way out (exit, SIGTERM, SIGHUP, SIGINT). Safe to call when there is no terminal.
void start();
// Puts the terminal back in the mode it had at start(); the program may take it again.
void handover();
// Takes the terminal again after handover().
void takeback();

// Writes to standard output or standard error, whole, at once.
void print(std::string_view text);
void printerror(std::string_view text);

// Blanks everywhere in the default colours, cursor to row 1, column 1.
void clear();
// Hidden or normal cursor.
void cursor(bool visible);
// The terminal's size; 80x25 when it cannot be told.
Size size();

// One key press, without echo: its code, or 0 for an extended key and at the end of input.
int readkey();
// Prints `prompt`, then reads one line in the terminal's normal mode (set before the prompt
// shows, so that a line typed at once is read as a line), its line end dropped, at most
// `max_characters` characters (the rest of a longer line is read and dropped, and `cut` set
// when given); nothing at the end of input.
std::optional<std::string> readline(std::string_view prompt, std::size_t max_characters = 79,
                                    bool* cut = nullptr);
// A line printed on standard error when a signal ends the program (nullptr: none). The text
// must stay valid; the signal handler writes it as it stands.
void setdyingwords(const char* line);

// Forgets keys typed ahead, so that they do not reach a child program.
void drop_typeahead();

}  // namespace terminal
