#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/key_decoder.h"
#include "platform/signals.h"

namespace terminal {
namespace {

// How much of what the keyboard sent one read takes.
constexpr std::size_t INPUT_CHUNK = 4096;

constexpr int INPUT = STDIN_FILENO;

// What the program has changed on the terminal, so that restore() puts back just that. Plain
// globals of sig_atomic_t: the signal handlers call restore().
struct termios saved_mode;
volatile sig_atomic_t have_saved_mode = 0;
volatile sig_atomic_t raw_now = 0;
volatile sig_atomic_t cursor_hidden = 0;
volatile sig_atomic_t colours_changed = 0;
volatile sig_atomic_t picture_shown = 0;
bool alternate_screen_wanted = false;
volatile sig_atomic_t on_alternate_screen = 0;

// The picture on screen, drawn again after a resize.
Picture current_picture;

// Bytes read from the keyboard but not yet taken as keys.
std::string pending;
bool input_ended = false;

// A terminal that fails (an I/O error, a hang-up) cannot be used any more: the program ends as
// its hang-up would end it, at the next wait. Async-signal-safe.
void failed(int error) {
  if (error == EIO || error == ENXIO) signals::end_as(SIGHUP);
}

// Writes all of `bytes`; whether they all reached the terminal. Async-signal-safe: restore()
// uses it.
bool write_raw(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      // A signal that ends the program is handled once the write is given up: a terminal that
      // takes no more output (a hung-up one, or output stopped) must not keep the program alive.
      if (errno == EINTR && signals::ending() == 0) continue;
      failed(errno);
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  return write_raw(fd, bytes.data(), bytes.size());
}

void set_raw() {
  if (!have_saved_mode) return;
  struct termios mode = saved_mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed while a screen is drawn must not be lost. A terminal
  // left in line mode would wait for a line end after every key, for ever.
  int set;
  do {
    set = tcsetattr(INPUT, TCSANOW, &mode);
  } while (set != 0 && errno == EINTR && signals::ending() == 0);
  if (set == 0)
    raw_now = 1;
  else
    signals::end_as(SIGHUP);
}

// Waits until the keyboard has sent something, at most `timeout_ms` (-1: as long as it takes),
// drawing the picture again when the terminal is resized meanwhile. Returns whether input came.
// Throws signals::Ending when a signal ends the wait.
bool wait_for_input(int timeout_ms) {
  for (;;) {
    signals::check();
    const signals::Wait waited = signals::wait_readable(INPUT, timeout_ms);
    signals::check();
    if (signals::take_resize() && picture_shown) show(current_picture);
    if (waited == signals::Wait::Readable) return true;  // a failure too: the read tells it
    if (waited == signals::Wait::TimedOut) return false;
  }
}

// Reads at most `size` bytes of what the keyboard has sent: the count, 0 at the end, -1 on an
// error. Throws signals::Ending when a signal that ends the program interrupts it.
ssize_t read_input(char* into, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(INPUT, into, size);
  } while (n < 0 && errno == EINTR && signals::ending() == 0);
  signals::check();
  return n;
}

// Reads what the keyboard has sent, waiting at most `timeout_ms` (-1: as long as it takes).
// Returns false when nothing came in time; marks the end of input.
bool read_more(int timeout_ms) {
  if (input_ended) return false;
  if (!wait_for_input(timeout_ms)) return false;
  char chunk[INPUT_CHUNK];
  const ssize_t n = read_input(chunk, sizeof chunk);
  // A terminal in raw mode reads nothing only once it has hung up; elsewhere input is over.
  if (n < 0 || (n == 0 && raw_now)) {
    signals::end_as(SIGHUP);
    signals::check();
  }
  if (n <= 0) {
    input_ended = true;
    return false;
  }
  pending.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// What was the program's before a stop: given back while it is stopped, taken again after.
volatile sig_atomic_t raw_before_stop = 0;
volatile sig_atomic_t picture_before_stop = 0;

void before_stop() {
  raw_before_stop = raw_now;
  picture_before_stop = picture_shown;
  restore();
}

void after_stop() {
  if (raw_before_stop) set_raw();
  // Drawn again whole by the wait for a key, as after a resize.
  picture_shown = picture_before_stop;
}

bool is_control(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

void start() {
  // A terminal whose mode cannot be told cannot be given back: the look fails with EIO, where
  // anything else than a terminal says ENOTTY. A look that a signal interrupted is made again,
  // as every terminal call is.
  int is_terminal;
  do {
    is_terminal = isatty(INPUT);
  } while (!is_terminal && errno == EINTR && signals::ending() == 0);
  int got = -1;
  while (is_terminal && (got = tcgetattr(INPUT, &saved_mode)) != 0 && errno == EINTR &&
         signals::ending() == 0) {
  }
  if (!is_terminal)
    failed(errno);
  else if (got == 0)
    have_saved_mode = 1;
  else
    signals::end_as(SIGHUP);
  signals::catch_all(restore);
  signals::on_stop(before_stop, after_stop);
  std::atexit(restore);
  set_raw();
}

void restore() {
  picture_shown = 0;
  // Each step is tried twice, and what still did not take is tried again by the next
  // restore(): the user's terminal must not be left raw, coloured or without its cursor
  // while it answers at all. The main screen first: the colours and the cursor are its own.
  static const char main_screen[] = "\033[?1049l";
  for (int tries = 0; tries < 2 && on_alternate_screen; ++tries)
    if (write_raw(STDOUT_FILENO, main_screen, sizeof main_screen - 1)) on_alternate_screen = 0;
  for (int tries = 0; tries < 2 && have_saved_mode && raw_now; ++tries) {
    if (tcsetattr(INPUT, TCSANOW, &saved_mode) == 0)
      raw_now = 0;
    else
      failed(errno);
  }
  static const char default_colours[] = "\033[0m";
  for (int tries = 0; tries < 2 && colours_changed; ++tries)
    if (write_raw(STDOUT_FILENO, default_colours, sizeof default_colours - 1)) colours_changed = 0;
  static const char show_cursor[] = "\033[?25h";
  for (int tries = 0; tries < 2 && cursor_hidden; ++tries)
    if (write_raw(STDOUT_FILENO, show_cursor, sizeof show_cursor - 1)) cursor_hidden = 0;
}

void use_alternate_screen() {
  alternate_screen_wanted = true;
}

void take() {
  set_raw();
}

void print(std::string_view text) {
  picture_shown = 0;
  write_all(STDOUT_FILENO, text);
}

void print_error(std::string_view text) {
  picture_shown = 0;
  write_all(STDERR_FILENO, text);
}

void clear() {
  print(
      "\033[0m"    // default colours, which the erase uses
      "\033[H"     // cursor to row 1, column 1
      "\033[2J");  // erase the whole screen
}

void show(Picture picture) {
  current_picture = std::move(picture);
  std::string frame;
  if (alternate_screen_wanted && !on_alternate_screen) {
    frame = "\033[?1049h";  // the alternate screen, the main one kept as it is
    on_alternate_screen = 1;
  }
  frame +=
      "\033[?25l"  // hide cursor
      "\033[0m"    // default colours for the erase
      "\033[H"     // cursor to row 1, column 1
      "\033[2J";   // erase the whole screen
  // Taken before the size is read: a resize that comes while the picture is made or written
  // stays for the next wait, which draws it again at the new size.
  signals::take_resize();
  frame += current_picture(size());
  cursor_hidden = 1;
  colours_changed = 1;
  // A picture ends in the default colours; one cut short may have left others.
  if (write_all(STDOUT_FILENO, frame)) colours_changed = 0;
  picture_shown = 1;
}

Size size() {
  struct winsize window = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0)
    return {window.ws_row, window.ws_col};
  return {25, 80};
}

int read_key() {
  for (;;) {
    const keys::Decoded found = keys::decode_key(pending, !input_ended);
    switch (found.kind) {
      case keys::Decoded::Kind::Key:
        pending.erase(0, found.used);
        return found.key;
      case keys::Decoded::Kind::NeedMore:
        if (!read_more(ESCAPE_WAIT_MS)) {
          const keys::Decoded finished = keys::decode_key(pending, false);
          pending.erase(0, finished.used);
          return finished.key;
        }
        break;
      case keys::Decoded::Kind::Empty:
        if (input_ended) return keys::EXTENDED;
        read_more(-1);
        break;
    }
  }
}

std::optional<std::string> read_line(std::string_view prompt, std::size_t max_characters,
                                     LineFlaws* flaws) {
  const bool was_raw = raw_now;
  restore();
  print(prompt);
  std::string line;
  bool got_any = false;
  bool ended = false;
  // A terminal in its own mode hands over one whole line per read, with a line end typed as
  // ^V^J inside it; elsewhere bytes are taken one at a time, so that what follows the line stays
  // for later reads.
  const std::size_t chunk_size = have_saved_mode ? INPUT_CHUNK : 1;
  while (!ended) {
    if (pending.empty()) {
      if (!wait_for_input(-1)) continue;
      char chunk[INPUT_CHUNK];
      const ssize_t n = read_input(chunk, chunk_size);
      if (n < 0 && have_saved_mode) {
        failed(errno);
        signals::check();
      }
      if (n <= 0) {
        // On a terminal that is Ctrl-D, and keys may still follow; elsewhere input is over.
        if (!have_saved_mode) input_ended = true;
        break;
      }
      pending.append(chunk, static_cast<std::size_t>(n));
      // A whole line from the terminal: only its last byte is its end.
      if (have_saved_mode && pending.back() == '\n') {
        line += pending.substr(0, pending.size() - 1);
        pending.clear();
        got_any = true;
        break;
      }
    }
    const char byte = pending.front();
    pending.erase(0, 1);
    got_any = true;
    if (byte == '\n')
      ended = true;
    else
      line.push_back(byte);
  }
  // A CR LF line end (from a file or a pipe) is a line end too; a CR elsewhere is text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  bool control = false;
  for (const char byte : line)
    control = control || is_control(static_cast<unsigned char>(byte));
  // Cut after `max_characters` UTF-8 characters.
  std::size_t characters = 0, kept = 0;
  for (; kept < line.size(); ++kept)
    if ((static_cast<unsigned char>(line[kept]) & 0xC0) != 0x80 && ++characters > max_characters)
      break;
  if (flaws != nullptr) *flaws = {kept < line.size(), control};
  line.resize(kept);
  if (was_raw) set_raw();
  if (!got_any) return std::nullopt;
  return line;
}

void drop_typeahead() {
  pending.clear();
  if (have_saved_mode && tcflush(INPUT, TCIFLUSH) != 0) failed(errno);
}

}  // namespace terminal
