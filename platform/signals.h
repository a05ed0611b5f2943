// The signals that would end the program, caught so that it can put the message and its work
// files right and give the terminal back before it goes; and the terminal's resize.
#pragma once

#include <signal.h>

namespace signals {

// Thrown where the program waits (for a key, a line or a child) once a signal has come whose
// default action would end it. What unwinds puts the files right; main() then gives the terminal
// back and ends the program by that signal with end_by().
struct Ending {
  int signal;
};

// Catches every signal whose default action ends the program. Those that mean a crash (SIGSEGV,
// SIGABRT and the like) run `last_words`, which must be async-signal-safe, and end the program at
// once; every other one is noted and wakes the program's waits. SIGXFSZ is ignored: a write past
// the file size limit fails instead. SIGCHLD gets its default back, so that children are ours
// to wait for. Called once, at start, by every program here (terminal::start() calls it for
// those that use the terminal).
void catch_all(void (*last_words)());

// Catches SIGTSTP (Ctrl-Z, a shell's job control): `before` runs, then the program stops as the
// signal's default would stop it; once continued (SIGCONT), `after` runs and the waits are woken
// as by a resize, so that the picture is drawn again. Both must be async-signal-safe.
void on_stop(void (*before)(), void (*after)());

// What ended a wait_readable().
enum class Wait {
  Readable,  // `fd` has something to read, has hung up, or failed (its read will tell)
  Woken,     // a signal came (an ending or a resize); the wake is used up
  TimedOut,
};
// Waits until `fd` is readable, `timeout_ms` pass (-1: no limit), or a signal comes: the one
// wait beside the signals that every waiting loop here uses.
Wait wait_readable(int fd, int timeout_ms);

// The ending signal that has come, or 0.
int ending();
// Takes `signal` for one that has come, when none has yet: for a terminal that fails, which
// ends the program as its hang-up would. Async-signal-safe.
void end_as(int signal);
// Throws Ending when an ending signal has come.
void check();
// Whether the terminal was resized since the last call.
bool take_resize();

// Ends the program by `signal`, as that signal's default action does.
[[noreturn]] void end_by(int signal);

// The signals a child must get back in their default disposition: all of them.
void all_signals(sigset_t* set);

}  // namespace signals
