// Runs a program in a pseudo-terminal whose output goes through a real terminal emulator, so
// that a test can look at the screen as a user would see it.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/run_program.h"
#include "tests/harness/test_files.h"

struct ScreenCell {
  std::string text;  // the character in UTF-8 ("" for an empty cell)
  int foreground;    // palette index, -1 for the default colour
  int background;    // palette index, -1 for the default colour
  bool blink;
  bool bold;
};

class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv;           // argv[0] is the program's path
    std::string directory;                   // its current directory ("" keeps ours)
    std::map<std::string, std::string> env;  // set on top of ours
    int rows = 25;
    int columns = 80;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes for the program (-1: none)
    // Signals the program starts with blocked, as a parent that blocked them hands them on.
    std::vector<int> blocked_signals;
    // Signals the program starts with ignored, as a parent that ignored them hands them on.
    std::vector<int> ignored_signals;
    // Input mode bits (c_iflag) the terminal has on when the program starts, beside its usual
    // ones, as a terminal someone set up otherwise has them.
    unsigned input_flags_on = 0;
    // A directory made read-only for the program by a bind mount in a private mount namespace;
    // where the machine does not allow that, the program is not started and exits with 125.
    std::string read_only_directory;
    // Run as this user and group (root may); -1 keeps ours.
    int user = -1;
    // argv[0] is a tracer (strace) that runs the program as its child: what the program reads
    // is watched in that child.
    bool traced = false;
    // Run as a shell runs a job: in a process group of its own, the terminal's foreground one,
    // under a session leader that waits for it and ends as it ends. Only such a program can be
    // stopped by SIGTSTP: the kernel drops job-control stops for a session leader's own group.
    bool as_a_job = false;
  };

  explicit PtySession(const Options& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes `bytes` to the terminal in one write, as one key press or one typed line.
  void send(const std::string& bytes);

  // Reads output until `ready` holds or the deadline passes; returns whether it held. Every
  // deadline of the harness is a last resort, and is multiplied by MARSEAL_TEST_TIME_SCALE when
  // that is set (for a slow or a loaded machine): the waits themselves end on what the program
  // does.
  bool wait_until(const std::function<bool()>& ready,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Whether row `row` (1-based) shows `text` starting at column `column` (1-based).
  bool shows(int row, int column, const std::string& text) const;
  bool wait_for_text(int row, int column, const std::string& text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Waits until the output so far ends with a whole picture: one reaches us in pieces, and ends
  // by restoring the cursor and the default colours.
  bool wait_for_whole_picture(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Whether `text` stands anywhere on the screen.
  bool screen_contains(const std::string& text) const;
  bool wait_for_anywhere(const std::string& text,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // Sends `bytes` and waits until the program has read them all and sits in a read of the
  // keyboard again: every key has been taken, an Escape's wait for the rest of a sequence
  // included; or until it has ended. Only for moments when the program reads nothing but the
  // keyboard.
  bool send_and_settle(const std::string& bytes,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Waits until the program has read `count` bytes more than it had read when `before` was
  // taken (bytes_read()), and waits for the rest of an escape sequence: a poll with a timeout.
  bool wait_for_rest_of_a_key(long before, std::size_t count,
                              std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // What the program has read so far, in bytes, for wait_for_rest_of_a_key().
  long bytes_read() const { return bytes_read_by_program(); }
  // Waits until the program sits in a read of the keyboard (see send_and_settle()) or has
  // ended; returns whether it did either.
  bool wait_settled(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Gives the terminal a new size, as a window that is resized does: the program gets SIGWINCH.
  void resize(int rows, int columns);
  // Closes our side of the terminal, as a terminal window that is shut does: the program gets
  // SIGHUP. Nothing can be sent or read afterwards.
  void hang_up();
  // Waits for the program to end; its wait status, or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool exited() const { return exited_; }
  // Whether the program has ended by now, reaping it when it just has.
  bool reap();
  // Reads what the program wrote so far, without waiting.
  void pump();

  ScreenCell cell(int row, int column) const;
  std::string row_text(int row) const;  // the whole row, empty cells as blanks
  std::string screen_text() const;      // every row, each followed by "\n"
  bool cursor_visible() const { return cursor_visible_; }
  std::pair<int, int> cursor_position() const;  // 1-based row and column
  pid_t pid() const { return child_; }
  // The program itself: pid(), or its child when it is traced or runs as a job.
  pid_t program_pid() const { return program(); }
  int master() const { return master_; }
  const std::string& output() const { return output_; }  // every byte received

 private:
  static int on_termprop(VTermProp prop, VTermValue* value, void* self);
  bool read_some(int timeout_ms);
  long bytes_read_by_program() const;
  // The program's own process: ours, or the tracer's child.
  pid_t program() const;
  bool traced_ = false;

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  int status_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int rows_, columns_;
  std::string output_;
};
