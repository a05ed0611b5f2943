#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/key_decoder.h"

namespace terminal {
namespace {

constexpr int INPUT = STDIN_FILENO;

// The user's own terminal mode, restored on every way out. Plain globals: the signal handler
// reads them.
struct termios saved_mode;
volatile sig_atomic_t have_saved_mode = 0;
volatile sig_atomic_t raw_now = 0;
const char* volatile dying_words = nullptr;

// Bytes read from the keyboard but not yet taken as keys.
std::string pending;
bool input_ended = false;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to write to (a hung-up terminal): nothing to be done
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void set_raw() {
  if (!have_saved_mode) return;
  struct termios mode = saved_mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed while a screen is drawn must not be lost.
  if (tcsetattr(INPUT, TCSANOW, &mode) == 0) raw_now = 1;
}

void set_normal() {
  if (have_saved_mode && raw_now) {
    tcsetattr(INPUT, TCSANOW, &saved_mode);
    raw_now = 0;
  }
}

void restore_at_exit() {
  set_normal();
}

void restore_and_reraise(int signal_number) {
  if (have_saved_mode) tcsetattr(INPUT, TCSANOW, &saved_mode);
  if (const char* words = dying_words) {
    std::size_t length = 0;
    while (words[length] != '\0')
      ++length;
    if (::write(STDERR_FILENO, words, length) < 0) {
      // nowhere to tell it
    }
  }
  static const char show_cursor[] = "\033[?25h";
  if (::write(STDOUT_FILENO, show_cursor, sizeof show_cursor - 1) < 0) {
    // the terminal may be gone; dying is all that is left
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Reads what the keyboard has sent, waiting at most `timeout_ms` (-1: as long as it takes).
// Returns false when nothing came in time; marks the end of input.
bool read_more(int timeout_ms) {
  if (input_ended) return false;
  if (timeout_ms >= 0) {
    struct pollfd ready = {INPUT, POLLIN, 0};
    int polled;
    do {
      polled = poll(&ready, 1, timeout_ms);
    } while (polled < 0 && errno == EINTR);
    if (polled == 0) return false;
  }
  char chunk[256];
  ssize_t n;
  do {
    n = ::read(INPUT, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {  // end of input, or a terminal that hung up (EIO)
    input_ended = true;
    return false;
  }
  pending.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

void start() {
  if (isatty(INPUT) && tcgetattr(INPUT, &saved_mode) == 0) have_saved_mode = 1;
  std::atexit(restore_at_exit);
  struct sigaction action = {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT})
    sigaction(signal_number, &action, nullptr);
  // A write past the file size limit then fails with EFBIG, which is handled, instead of killing
  // the program half way through a file.
  signal(SIGXFSZ, SIG_IGN);
  set_raw();
}

void handover() {
  set_normal();
}

void takeback() {
  set_raw();
}

void print(std::string_view text) {
  write_all(STDOUT_FILENO, text);
}

void printerror(std::string_view text) {
  write_all(STDERR_FILENO, text);
}

void clear() {
  print(
      "\033[0m"    // default colours, which the erase uses
      "\033[H"     // cursor to row 1, column 1
      "\033[2J");  // erase the whole screen
}

void cursor(bool visible) {
  print(visible ? "\033[?25h"    // show cursor
                : "\033[?25l");  // hide cursor
}

Size size() {
  struct winsize window = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0)
    return {window.ws_row, window.ws_col};
  return {25, 80};
}

int readkey() {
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

void setdyingwords(const char* line) {
  dying_words = line;
}

std::optional<std::string> readline(std::string_view prompt, std::size_t max_characters,
                                    bool* cut) {
  const bool was_raw = raw_now;
  set_normal();
  print(prompt);
  std::string line;
  std::size_t characters = 0;
  bool got_any = false;
  bool held_cr = false;
  auto take = [&](char byte) {
    const bool starts_character = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    if (starts_character) ++characters;
    if (characters <= max_characters) line.push_back(byte);
  };
  for (;;) {
    if (pending.empty()) {
      // One byte at a time, so that what follows the line stays for later reads.
      char byte;
      ssize_t n;
      do {
        n = ::read(INPUT, &byte, 1);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        // On a terminal that is Ctrl-D, and keys may still follow; elsewhere input is over.
        if (!have_saved_mode) input_ended = true;
        break;
      }
      pending.push_back(byte);
    }
    const char byte = pending.front();
    pending.erase(0, 1);
    got_any = true;
    if (byte == '\n') break;
    // A CR LF line end (from a file or a pipe) is a line end too; a CR elsewhere is text.
    if (held_cr) {
      held_cr = false;
      take('\r');
    }
    if (byte == '\r') {
      held_cr = true;
      continue;
    }
    take(byte);
  }
  if (cut != nullptr) *cut = characters > max_characters;
  if (was_raw) set_raw();
  if (!got_any) return std::nullopt;
  return line;
}

void drop_typeahead() {
  pending.clear();
  if (have_saved_mode) tcflush(INPUT, TCIFLUSH);
}

}  // namespace terminal
