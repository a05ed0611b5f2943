#include "tests/harness/pty_session.h"

#include "common/screen_image.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

int colour_index(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // an RGB colour: never sent by our programs
}

}  // namespace

PtySession::PtySession(const Options& options)
    : traced_(options.traced || options.as_a_job), rows_(options.rows), columns_(options.columns) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (child_ == 0) {
    if (!options.read_only_directory.empty()) {
      const char* d = options.read_only_directory.c_str();
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(d, d, nullptr, MS_BIND, nullptr) != 0 ||
          mount(nullptr, d, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        _exit(125);
    }
    if (options.input_flags_on != 0) {
      struct termios mode;
      if (tcgetattr(STDIN_FILENO, &mode) != 0) _exit(123);
      mode.c_iflag |= options.input_flags_on;
      if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) _exit(123);
    }
    // After the mount: a current directory taken before it would still be the writable one.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.user >= 0) {
      const auto id = static_cast<unsigned>(options.user);
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(124);
    }
    if (options.file_size_limit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!options.blocked_signals.empty()) {
      sigset_t blocked;
      sigemptyset(&blocked);
      for (const int signal_number : options.blocked_signals)
        sigaddset(&blocked, signal_number);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
    for (const int signal_number : options.ignored_signals)
      signal(signal_number, SIG_IGN);
    setenv("TERM", "xterm", 1);
    for (const auto& [name, value] : options.env) {
      if (value.empty() && name.front() == '-')
        unsetenv(name.c_str() + 1);
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& argument : options.argv)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (options.as_a_job) {
      // As a job-control shell does: the job its own group, made the foreground, the leader
      // waiting, then ending as the job ended.
      signal(SIGTTOU, SIG_IGN);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
      }
      setpgid(job, job);
      tcsetpgrp(STDIN_FILENO, job);
      int status = 0;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Our own handle on the terminal's program side, to see what it has not read yet.
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  callbacks_.settermprop = &PtySession::on_termprop;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
  if (!exited_ && child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

int PtySession::on_termprop(VTermProp prop, VTermValue* value, void* self) {
  if (prop == VTERM_PROP_CURSORVISIBLE)
    static_cast<PtySession*>(self)->cursor_visible_ = value->boolean;
  return 1;
}

void PtySession::send(const std::string& bytes) {
  ssize_t n;
  do {
    n = write(master_, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to the pty");
}

void PtySession::resize(int rows, int columns) {
  pump();
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::hang_up() {
  pump();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

bool PtySession::read_some(int timeout_ms) {
  if (master_ < 0) {
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return false;
  }
  struct pollfd ready = {master_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return false;
  char chunk[8192];
  const ssize_t n = read(master_, chunk, sizeof chunk);
  if (n <= 0) return false;  // EIO once the child and everything it started have closed the pty
  output_.append(chunk, static_cast<std::size_t>(n));
  vterm_input_write(vterm_, chunk, static_cast<std::size_t>(n));
  return true;
}

void PtySession::pump() {
  while (read_some(0)) {
  }
}

bool PtySession::reap() {
  int status;
  if (!exited_ && waitpid(child_, &status, WNOHANG) == child_) {
    exited_ = true;
    status_ = status;
  }
  return exited_;
}

namespace {

// MARSEAL_TEST_TIME_SCALE, or 1: the one place every deadline of the harness is scaled.
double time_scale() {
  static const double scale = [] {
    const char* set = std::getenv("MARSEAL_TEST_TIME_SCALE");
    const double value = set != nullptr ? std::atof(set) : 1.0;
    return value > 0 ? value : 1.0;
  }();
  return scale;
}

}  // namespace

bool PtySession::wait_until(const std::function<bool()>& ready,
                            std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline * time_scale());
  for (;;) {
    pump();
    if (ready()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!read_some(static_cast<int>(std::min<long>(left.count(), 50)))) reap();
  }
}

pid_t PtySession::program() const {
  if (!traced_) return child_;
  std::ifstream children("/proc/" + std::to_string(child_) + "/task/" + std::to_string(child_) +
                         "/children");
  pid_t first = -1;
  return children >> first ? first : child_;
}

long PtySession::bytes_read_by_program() const {
  std::ifstream in("/proc/" + std::to_string(program()) + "/io");
  std::string field;
  long value = -1;
  while (in >> field >> value)
    if (field == "rchar:") return value;
  return -1;
}

namespace {

// Whether process `pid` is asleep in the kernel ("S"): a traced program stopped by its tracer
// at a read's exit ("t") still shows that read as its system call, though it has returned.
bool asleep(pid_t pid) {
  // getline(), not a stream iterator: a process gone while it is read makes the read fail,
  // which an iterator throws and getline() only tells.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const std::size_t after_name = text.rfind(") ");
  return after_name != std::string::npos && text.compare(after_name + 2, 1, "S") == 0;
}

// The wait process `pid` sleeps in, by what /proc/PID/syscall shows.
enum class Waiting { Other, ForInput, ForInputAWhile };
Waiting waiting_in(pid_t pid) {
  if (!asleep(pid)) return Waiting::Other;
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  std::getline(in, line);
  // "running" while it runs; a failed >> would read that as 0, which is SYS_read.
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return Waiting::Other;
  std::istringstream fields(line);
  long number;
  std::string descriptors, count, timeout;
  fields >> number >> std::hex >> descriptors >> count >> timeout;
  // poll(fds, nfds, -1): the timeout as the kernel shows the register.
  const bool for_ever = timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
  Waiting wait = Waiting::Other;
  if (number == SYS_read || (number == SYS_poll && for_ever))
    wait = Waiting::ForInput;
  else if (number == SYS_poll)
    wait = Waiting::ForInputAWhile;
  // Asleep before and after the look at its system call: the same wait throughout.
  return asleep(pid) ? wait : Waiting::Other;
}

// Whether the program sits in a wait that only input ends: a read, or a poll without a timeout
// (the wait for the rest of an escape sequence has one).
bool blocked_for_good(pid_t pid) {
  return waiting_in(pid) == Waiting::ForInput;
}

}  // namespace

bool PtySession::send_and_settle(const std::string& bytes, std::chrono::milliseconds deadline) {
  const long before = bytes_read_by_program();
  send(bytes);
  const std::string syscall_file = "/proc/" + std::to_string(program()) + "/syscall";
  const bool settled = wait_until(
      [&] {
        if (reap()) return true;  // nothing more will be read
        // The bytes reach the program's side of the pty a little later than our write returns;
        // so count what the program has read, then see it blocked in a read again.
        if (bytes_read_by_program() - before < static_cast<long>(bytes.size())) return false;
        int unread = 0;
        ioctl(slave_, FIONREAD, &unread);
        return unread == 0 && blocked_for_good(program());
      },
      deadline);
  if (!settled) {
    std::ifstream in(syscall_file);
    std::string state;
    std::getline(in, state);
    int unread = -1;
    ioctl(slave_, FIONREAD, &unread);
    std::fprintf(stderr, "not settled: read %ld of %zu bytes, syscall '%s', %d unread, exited %d\n",
                 bytes_read_by_program() - before, bytes.size(), state.c_str(), unread,
                 exited_ ? status_ : -1);
  }
  return settled;
}

bool PtySession::wait_for_rest_of_a_key(long before, std::size_t count,
                                        std::chrono::milliseconds deadline) {
  // The program waits only some milliseconds for the rest: looked at every 100 microseconds,
  // with no wait for output in between, which wait_until() makes.
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline * time_scale());
  while (std::chrono::steady_clock::now() < end) {
    if (reap()) return false;
    if (bytes_read_by_program() - before >= static_cast<long>(count) &&
        waiting_in(program()) == Waiting::ForInputAWhile)
      return true;
    usleep(100);
  }
  return false;
}

bool PtySession::wait_settled(std::chrono::milliseconds deadline) {
  return wait_until(
      [&] {
        if (reap()) return true;
        int unread = 0;
        ioctl(slave_, FIONREAD, &unread);
        return unread == 0 && blocked_for_good(program());
      },
      deadline);
}

bool PtySession::shows(int row, int column, const std::string& text) const {
  const std::string line = row_text(row);
  // row_text is UTF-8: find the byte offset of the column.
  std::size_t at = 0;
  for (int c = 1; c < column && at < line.size(); ++c) {
    ++at;
    while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
      ++at;
  }
  return line.compare(at, text.size(), text) == 0;
}

bool PtySession::wait_for_text(int row, int column, const std::string& text,
                               std::chrono::milliseconds deadline) {
  return wait_until([&] { return shows(row, column, text); }, deadline);
}

bool PtySession::wait_for_whole_picture(std::chrono::milliseconds deadline) {
  static const std::string end = "\0338\033[0m";  // restore cursor, default colours
  return wait_until(
      [&] {
        return output_.size() >= end.size() &&
               output_.compare(output_.size() - end.size(), end.size(), end) == 0;
      },
      deadline);
}

bool PtySession::screen_contains(const std::string& text) const {
  return screen_text().find(text) != std::string::npos;
}

bool PtySession::wait_for_anywhere(const std::string& text, std::chrono::milliseconds deadline) {
  return wait_until([&] { return screen_contains(text); }, deadline);
}

int PtySession::wait_exit(std::chrono::milliseconds deadline) {
  if (!wait_until([&] { return reap(); }, deadline)) return -1;
  pump();
  return status_;
}

ScreenCell PtySession::cell(int row, int column) const {
  VTermScreenCell raw;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  ScreenCell result;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
    append_utf8(result.text, raw.chars[i]);
  result.foreground = colour_index(raw.fg, true);
  result.background = colour_index(raw.bg, false);
  result.blink = raw.attrs.blink;
  result.bold = raw.attrs.bold;
  return result;
}

std::string PtySession::row_text(int row) const {
  std::string line;
  for (int column = 1; column <= columns_; ++column) {
    const ScreenCell c = cell(row, column);
    line += c.text.empty() ? " " : c.text;
  }
  return line;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row)
    text += row_text(row) + "\n";
  return text;
}

std::pair<int, int> PtySession::cursor_position() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row + 1, position.col + 1};
}
