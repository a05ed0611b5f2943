/*
 * Reads strace's output line by line and builds the arguments for the runs that make it. A first
 * run with trace_arguments() gives a log; file_calls() or terminal_calls() turns that into names
 * with occurrence numbers; faults_for() and injecting_arguments() then aim a failure at one such
 * call in a later run. This works only while both runs make the same calls in the same order, and
 * while occurrences are counted as strace counts them, from the start of the process.
 */
#include "tests/harness/file_calls.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/program_search.h"

namespace {

// Every call that touches a file or a folder: opening, reading, writing, looking, naming,
// syncing, locking.
const char* const FILE_CALLS =
    "open,openat,creat,read,pread64,write,pwrite64,lseek,newfstatat,fstat,stat,lstat,statx,"
    "rename,renameat,renameat2,unlink,unlinkat,link,linkat,ftruncate,fsync,fdatasync,"
    "copy_file_range,splice,ioctl,flock,getdents64,faccessat,faccessat2,fchmod,fchown,mkdir,"
    "mkdirat,rmdir,memfd_create,fcntl,fallocate";

// Compared whole with the name in the trace, so each must be spelled as strace prints it.
const char* const WRITING_CALLS[] = {"write",  "pwrite64",  "copy_file_range",
                                     "splice", "fallocate", "ftruncate"};

}  // namespace

std::string strace_program() {
  return programs::find("strace", "/usr/bin:/bin",
                        {.dos_extensions = false, .is_file = programs::is_executable});
}

namespace {

// The lines of `trace`, and where the program's own calls start among them.
struct TraceLines {
  std::vector<std::string> lines;
  // An index into lines; it equals their number when nothing follows the loader's calls.
  std::size_t program_start = 0;
};

TraceLines trace_lines(const std::string& trace) {
  std::vector<std::string> lines;
  {
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
  }
  // The loader's calls come first: up to its last shared object, and what it then reads of it
  // by the descriptor it opened it as (3, unless the program was handed more).
  std::size_t program_start = 0;
  std::string loader_descriptor = "(3,";
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(".so") != std::string::npos) {
      // Each later line that names a shared object moves the start on, so the last one decides.
      program_start = i + 1;
      // What follows the last "= " is the call's result: a line ending in "= 3" gives "(3,".
      loader_descriptor = "(" + lines[i].substr(lines[i].rfind("= ") + 2) + ",";
    }
  // Passes over the unbroken run of calls on that descriptor and stops at the first line without
  // it.
  while (program_start < lines.size() &&
         lines[program_start].find(loader_descriptor) != std::string::npos)
    ++program_start;
  return {std::move(lines), program_start};
}

// The calls of the program itself (the loader's come first) in `trace`; each on the terminal,
// or each not on it, as `on_the_terminal` says.
std::vector<FileCall> program_calls(const std::string& trace, bool on_the_terminal) {
  const auto [lines, program_start] = trace_lines(trace);
  std::vector<FileCall> calls;
  std::map<std::string, int> seen;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    const std::size_t paren = line.find('(');
    // Lines that begin with "+++" tell of the process's end and those with "---" of a signal;
    // neither is a call.
    if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
      continue;
    const std::string name = line.substr(0, paren);
    if (name.find(' ') != std::string::npos) continue;  // "<... resumed>" and the like
    // Counted before the loader's calls are dropped, because strace's when= counts those too. If
    // the loader makes two openat calls, the program's first is occurrence 3.
    const int occurrence = ++seen[name];
    if (index < program_start) continue;
    // The first argument of a call on a descriptor: the terminal is 0, 1 and 2.
    const std::string first = line.substr(paren + 1, line.find_first_of(",)", paren) - paren - 1);
    const bool on_terminal = first == "0" || first == "1" || first == "2";
    const bool by_descriptor = name == "read" || name == "write" || name == "ioctl" ||
                               name == "fstat" || name == "fcntl" || name == "lseek";
    // write(1, ...) is a terminal call and write(5, ...) a file call. A name outside the
    // by_descriptor list is a file call whatever its first argument.
    if ((by_descriptor && on_terminal) != on_the_terminal) continue;
    calls.push_back({name, occurrence});
  }
  return calls;
}

}  // namespace

std::vector<FileCall> file_calls(const std::string& trace) {
  return program_calls(trace, false);
}

std::vector<FileCall> terminal_calls(const std::string& trace) {
  std::vector<FileCall> calls;
  // fstat, fcntl and lseek on descriptors 0 to 2 are dropped here, and file_calls() leaves them
  // out as well, so they are in neither list.
  for (const FileCall& call : program_calls(trace, true))
    if (call.name == "read" || call.name == "write" || call.name == "ioctl") calls.push_back(call);
  return calls;
}

std::vector<std::string> inheritable_opens(const std::string& trace) {
  const auto [lines, program_start] = trace_lines(trace);
  std::vector<std::string> found;
  for (std::size_t index = program_start; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    const bool opens = line.rfind("open(", 0) == 0 || line.rfind("openat(", 0) == 0;
    // creat has no flag argument to ask for close-on-exec, so it counts each time. The comma after
    // F_DUPFD keeps F_DUPFD_CLOEXEC from matching.
    if ((opens && line.find("O_CLOEXEC") == std::string::npos) || line.rfind("creat(", 0) == 0 ||
        (line.rfind("memfd_create(", 0) == 0 && line.find("MFD_CLOEXEC") == std::string::npos) ||
        (line.rfind("fcntl(", 0) == 0 && line.find("F_DUPFD,") != std::string::npos))
      found.push_back(line);
  }
  return found;
}

// The loader's calls are counted here too, so the numbers agree with FileCall::occurrence. The "("
// added to the name keeps "open" from matching "openat(".
std::vector<int> occurrences_holding(const std::string& trace, const std::string& name,
                                     const std::string& text) {
  std::vector<int> found;
  int occurrence = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + "(", 0) != 0) continue;
    ++occurrence;
    if (line.find(text) != std::string::npos) found.push_back(occurrence);
  }
  return found;
}

long bytes_written_to_the_terminal(const std::string& trace) {
  long total = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("write(1,", 0) != 0 && line.rfind("write(2,", 0) != 0) continue;
    // Searched from the end, since the written data on the same line may hold ") = " itself. A
    // line ending in ") = 12" adds 12; a failed write shows -1 and adds nothing.
    const std::size_t result = line.rfind(") = ");
    if (result == std::string::npos) continue;
    const long written = std::strtol(line.c_str() + result + 4, nullptr, 10);
    if (written > 0) total += written;
  }
  return total;
}

// The -qq and signal=none options keep strace's exit messages and signal reports out of the log.
// The caller appends the program and its arguments.
std::vector<std::string> trace_arguments(const std::string& log) {
  return {strace_program(), "-qq", "-e", std::string("trace=") + FILE_CALLS, "-e",
          "signal=none",    "-o",  log};
}

// Occurrence 3 of write with "error=EIO" gives "inject=write:error=EIO:when=3".
std::vector<std::string> injecting_arguments(const FileCall& call, const std::string& action,
                                             const std::string& log) {
  std::vector<std::string> arguments = trace_arguments(log);
  arguments.insert(arguments.end(), {"-e", "inject=" + call.name + ":" + action +
                                               ":when=" + std::to_string(call.occurrence)});
  return arguments;
}

std::vector<std::string> faults_for(const FileCall& call) {
  std::vector<std::string> faults{"error=EIO"};
  for (const char* writing : WRITING_CALLS)
    if (call.name == writing) faults.push_back("error=ENOSPC");
  faults.push_back("signal=SIGKILL");
  return faults;
}
