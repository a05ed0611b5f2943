// The file system calls of a program's run, as strace sees them, for a sweep that fails or kills
// each of them in turn (strace -e inject).
#pragma once

#include <string>
#include <vector>

// Where strace is; empty when it is not installed.
std::string strace_program();

// One call: the `occurrence`-th call (from 1) of the system call `name` in a run.
struct FileCall {
  std::string name;
  int occurrence;
};

// The file calls in the trace strace wrote with trace_arguments(): calls on the terminal (on
// descriptors 0 to 2) and close(), which closes even when it fails, are left out.
std::vector<FileCall> file_calls(const std::string& trace);

// The calls on the terminal (reads, writes and mode changes on descriptors 0 to 2) in the same
// trace.
std::vector<FileCall> terminal_calls(const std::string& trace);

// The program's calls in the same trace that open a descriptor which a program it starts would
// be handed: an open without O_CLOEXEC, a memfd without MFD_CLOEXEC, a copy by F_DUPFD.
std::vector<std::string> inheritable_opens(const std::string& trace);

// Which calls of `name` in a trace that strace wrote, counted from 1, have `text` on their line.
std::vector<int> occurrences_holding(const std::string& trace, const std::string& name,
                                     const std::string& text);

// How many bytes the program's writes on descriptors 1 and 2 put out, by their results in the
// same trace: the echo of what is typed, which the terminal adds, is not among them.
long bytes_written_to_the_terminal(const std::string& trace);

// strace's arguments, before the program's own, that trace the file calls into `log`.
std::vector<std::string> trace_arguments(const std::string& log);
// The same, with `action` ("error=EIO", "signal=SIGKILL") injected at `call`.
std::vector<std::string> injecting_arguments(const FileCall& call, const std::string& action,
                                             const std::string& log);

// The ways each call is made to fail: EIO for all, ENOSPC too for those that write; then the
// kill.
std::vector<std::string> faults_for(const FileCall& call);
