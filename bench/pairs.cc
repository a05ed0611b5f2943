#include "bench/pairs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

extern char** environ;

TempDir* scratch = nullptr;

std::string helper(const std::string& name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// A reply of about `bytes` written a line at a time by `next_line`, which is handed the line's
// number and a seed that changes from line to line, and returns the line, line end and all.
std::string make_input(const std::string& name, std::size_t bytes,
                       const std::function<std::string(std::size_t, unsigned)>& next_line) {
  const std::string path = scratch->file(name);
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  unsigned seed = 12345;
  for (std::size_t line = 0, written = 0; written < bytes; ++line) {
    seed = seed * 1103515245 + 12345;
    const std::string text = next_line(line, seed >> 16);
    out << text;
    written += text.size();
  }
  return path;
}

std::string words(std::size_t count) {
  std::string text = "Lorem";
  for (std::size_t w = 1; w < count; ++w)
    text += " ipsum";
  return text;
}

// A reply of about `bytes`: a third of its lines quoted, some longer than 79 characters, CR LF.
std::string make_reply(std::size_t bytes) {
  return make_input("reply-" + std::to_string(bytes), bytes, [](std::size_t line, unsigned seed) {
    return std::string(line % 3 == 0 ? "XY> " : "") + words(4 + seed % (line % 7 == 0 ? 30 : 12)) +
           (line % 11 == 0 ? " a > b, then" : "") + "\r\n";
  });
}

const std::string& reply_64mib() {
  static const std::string path = make_reply(64u << 20);
  return path;
}

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {0, 0, 0};
  return {values[values.size() / 2], values.front(), values.back()};
}

// Ratio of two series, pair by pair.
Spread ratio(const std::vector<double>& ours, const std::vector<double>& yardstick) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < yardstick.size(); ++i)
    ratios.push_back(ours[i] / yardstick[i]);
  return spread(ratios);
}

void print_ratio(const std::string& what, const Spread& s, double goal) {
  std::printf("%-62s %5.2f (%.2f to %.2f)", what.c_str(), s.median, s.low, s.high);
  if (goal > 0) std::printf("  goal <= %.2f  %s", goal, s.median <= goal ? "met" : "MISSED");
  std::printf("\n");
}

// Runs `ours` and `peer` in turn, `rounds` times each, and gives the ratio of their times.
Spread side_by_side(int rounds, const std::function<double()>& ours,
                    const std::function<double()>& peer) {
  std::vector<double> a, b;
  ours();  // warm up both
  peer();
  for (int i = 0; i < rounds; ++i) {
    a.push_back(ours());
    b.push_back(peer());
  }
  return ratio(a, b);
}

// Seconds a whole program takes, from its start to its end (its output to `output`, or
// nowhere). Also its peak resident size, in KiB, when asked.
double run_seconds(const std::vector<std::string>& argv, const std::string& output,
                   const std::map<std::string, std::string>& env, long* peak_kib) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable = *e;
    if (env.count(variable.substr(0, variable.find('='))) == 0) variables.push_back(variable);
  }
  for (const auto& [name, value] : env)
    variables.push_back(name + "=" + value);
  std::vector<char*> environment;
  for (std::string& v : variables)
    environment.push_back(v.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const auto start = Clock::now();
  pid_t child;
  if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), environment.data()) != 0)
    return -1;
  int status;
  if (peak_kib != nullptr) {
    // The peak of the program itself, as it runs: what wait4 tells counts this process's own
    // memory, which a spawned child shares until it execs.
    *peak_kib = 0;
    const std::string file = "/proc/" + std::to_string(child) + "/status";
    while (waitpid(child, &status, WNOHANG) == 0) {
      std::ifstream in(file);
      std::string field;
      long kib = 0;
      while (in >> field)
        if (field == "VmHWM:" && in >> kib) *peak_kib = std::max(*peak_kib, kib);
      usleep(500);
    }
  } else {
    waitpid(child, &status, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

// Seconds from the start of `argv` in an 80x25 pseudo-terminal until `shown` holds.
double seconds_until(const std::vector<std::string>& argv, const std::string& typed,
                     const std::function<bool(PtySession&)>& shown) {
  const auto start = Clock::now();
  PtySession::Options options;
  options.argv = argv;
  options.directory = scratch->path();
  PtySession pty(options);
  if (!typed.empty()) pty.send(typed);  // typed ahead: answers the question once it is asked
  pty.wait_until([&] { return shown(pty); });
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool whole_menu(PtySession& pty) {
  const std::string& out = pty.output();
  const std::size_t menu = out.find("MARSEAL FUNCTIONS");
  return menu != std::string::npos && out.size() >= 6 &&
         out.compare(out.size() - 6, 6, "\0338\033[0m") == 0;
}
