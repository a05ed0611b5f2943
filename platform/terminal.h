// The console: what the program writes to the screen and reads from the keyboard. While the
// program itself owns the terminal its input is raw; restore() gives the terminal back as the
// user had it, and every way of giving it away goes through there: a child's run, a line read,
// an exec, the end of the program, and a signal that ends it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// How long the rest of an escape sequence is awaited before a lone ESC counts as Escape.
inline constexpr int ESCAPE_WAIT_MS = 50;

// The longest line a typed answer may be: what an 80-character buffer holds with its end mark.
inline constexpr std::size_t LONGEST_LINE = 79;

struct Size {
  int rows;
  int columns;
};

// Takes charge of the terminal: raw input when standard input is a terminal, signals caught,
// and restore() at exit. Safe to call when there is no terminal.
void start();
// Pictures are shown on the terminal's alternate screen, as full-screen programs show theirs:
// what was on the screen before comes back whenever the terminal is given back. Asked once,
// before start(), by a program whose pictures are not to outlive it.
void use_alternate_screen();
// Gives the terminal back: the user's own mode and screen, the cursor showing, default colours.
// Writes only what the program changed. Async-signal-safe: the signal handlers call it too.
void restore();
// Takes the terminal again after restore(): raw input, for reading keys.
void take();

// Writes to standard output or standard error, whole, at once.
void print(std::string_view text);
void print_error(std::string_view text);

// Blanks everywhere in the default colours, cursor to row 1, column 1.
void clear();

// The program's own full-screen picture: the bytes that show it on a terminal of a given size.
using Picture = std::function<std::string(Size)>;
// Clears the screen and shows `picture` with the cursor hidden, all in one write. Until the next
// clear, print or restore, a resize while a key is awaited draws it again for the new size:
// what is on the screen is held here, and nowhere else.
void show(Picture picture);

// The terminal's size; 80x25 when it cannot be told.
Size size();

// One key press, without echo: its code, or 0 for an extended key and at the end of input.
int read_key();

// What read_line() found wrong with a line, when asked.
struct LineFlaws {
  bool too_long = false;           // more than the characters allowed; the rest was dropped
  bool control_character = false;  // a NUL, a line end typed as ^V^J, or another control
};
// Prints `prompt`, then reads one line in the user's own terminal mode (set before the prompt
// shows, so that a line typed at once is read as a line), its line end dropped, at most
// `max_characters` characters; nothing at the end of input.
std::optional<std::string> read_line(std::string_view prompt,
                                     std::size_t max_characters = LONGEST_LINE,
                                     LineFlaws* flaws = nullptr);

// Forgets keys typed ahead, so that they do not reach a child program.
void drop_typeahead();

}  // namespace terminal
