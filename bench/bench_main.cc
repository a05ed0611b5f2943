// How close the front end runs to the machine's limits: each piece of its own work against the
// plainest program that does the same amount of that work, side by side in one run, as ratios.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/screen_image.h"
#include "frontend/strip_quotes.h"
#include "frontend/launch.h"
#include "screens/images.h"
#include "tests/harness/pty_session.h"

extern char** environ;

namespace {

TempDir* scratch = nullptr;

// A helper program built beside this one.
std::string helper(const std::string& name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// A reply of about `bytes`: a third of its lines quoted, some longer than 79 characters, CR LF.
std::string make_reply(std::size_t bytes) {
  const std::string path = scratch->file("reply-" + std::to_string(bytes));
  std::ofstream out(path, std::ios::binary);
  std::string text;
  unsigned seed = 12345;
  std::size_t written = 0;
  for (std::size_t line = 0; written < bytes; ++line) {
    seed = seed * 1103515245 + 12345;
    text.clear();
    if (line % 3 == 0) text = "XY> ";
    const std::size_t words = 4 + (seed >> 16) % (line % 7 == 0 ? 30 : 12);
    for (std::size_t w = 0; w < words; ++w)
      text += w == 0 ? "Lorem" : " ipsum";
    if (line % 11 == 0) text += " a > b, then";
    text += "\r\n";
    out << text;
    written += text.size();
  }
  return path;
}

const std::string& reply_64mib() {
  static const std::string path = make_reply(64u << 20);
  return path;
}

void stream_through(benchmark::State& state, bool filter) {
  const std::string& input = reply_64mib();
  const std::string output = scratch->file("out");
  for (auto _ : state) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (filter) {
      (void)filter_quotes(in, out);
    } else {
      // The same kind of stream: 64 KiB reads, one write a chunk.
      std::string chunk(1 << 16, '\0');
      for (ssize_t n; (n = read(in, chunk.data(), chunk.size())) > 0;)
        if (write(out, chunk.data(), static_cast<std::size_t>(n)) != n) break;
    }
    close(in);
    close(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}

void BM_QuoteFilter(benchmark::State& state) {
  stream_through(state, true);
}
void BM_PlainCopy(benchmark::State& state) {
  stream_through(state, false);
}
BENCHMARK(BM_QuoteFilter)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EncodeMenu(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string frame = encode_image(MENU_PAUSING_OFF, 25, 80);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeMenu)->Unit(benchmark::kMicrosecond);

void BM_LaunchThroughRunner(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(run_program("/bin/true", {}));
}
void BM_LaunchBare(benchmark::State& state) {
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    pid_t child;
    if (posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ) == 0) {
      int status;
      waitpid(child, &status, 0);
    }
  }
}
BENCHMARK(BM_LaunchThroughRunner)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_LaunchBare)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// Keeps each repetition's time, by benchmark name, as well as reporting it.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;
};

struct Spread {
  double median, low, high;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// Ratio of two benchmarks, repetition by repetition.
Spread ratio(const std::vector<double>& ours, const std::vector<double>& yardstick) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < yardstick.size(); ++i)
    ratios.push_back(ours[i] / yardstick[i]);
  return spread(ratios);
}

void print_ratio(const char* what, const Spread& s, double goal) {
  std::printf("%-44s %5.2f  (%.2f to %.2f)  goal <= %.1f  %s\n", what, s.median, s.low, s.high,
              goal, s.median <= goal ? "met" : "MISSED");
}

// Peak resident size (KiB) of a child process that runs `argv`.
long peak_kib(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child;
  if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  return usage.ru_maxrss;
}

// Seconds from the start of `program` in a pseudo-terminal until its menu is whole on screen.
double seconds_to_menu(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  PtySession::Options options;
  options.argv = argv;
  options.directory = scratch->path();
  PtySession pty(options);
  pty.send("Y");  // typed ahead: answers the question as soon as it is asked
  pty.wait_until([&] { return pty.shows(23, 1, "╚") && pty.shows(19, 35, "Version 1.7"); });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long marseal_peak_in_menu(const std::string& reply) {
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), reply, "/bin/true", "NOS"};
  options.directory = scratch->path();
  PtySession pty(options);
  pty.send("Y");
  pty.wait_until([&] { return pty.shows(19, 35, "Version 1.7"); });
  std::ifstream status("/proc/" + std::to_string(pty.pid()) + "/status");
  std::string field;
  long kib = -1;
  while (status >> field)
    if (field == "VmHWM:") status >> kib;
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  TempDir temp;
  scratch = &temp;
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  const std::string reply = make_reply(1000);
  const std::string marseal = program_path("MARSEAL");
  const std::string yardstick = helper("frame_writer");
  std::vector<double> ours, plain;
  for (int i = 0; i < 30; ++i) {  // interleaved, so that both see the same machine
    ours.push_back(seconds_to_menu({marseal, reply, "/bin/true", "NOS"}));
    plain.push_back(seconds_to_menu({yardstick}));
  }

  std::printf("\nRatios (median, lowest to highest of the repetitions):\n");
  auto& t = recorder.times;
  if (!t["BM_QuoteFilter"].empty() && !t["BM_PlainCopy"].empty())
    print_ratio("quote filter / plain copy, 64 MiB", ratio(t["BM_QuoteFilter"], t["BM_PlainCopy"]),
                2.0);
  if (!t["BM_LaunchThroughRunner"].empty() && !t["BM_LaunchBare"].empty())
    print_ratio("runner / bare posix_spawn, /bin/true x1000",
                ratio(t["BM_LaunchThroughRunner"], t["BM_LaunchBare"]), 1.1);
  print_ratio("start-up to the menu / minimal frame writer", ratio(ours, plain), 1.5);

  const std::size_t frame = encode_image(MENU_PAUSING_OFF, 25, 80).size();
  std::printf("\nbytes in one menu frame: %zu (goal <= 8192: %s)\n", frame,
              frame <= 8192 ? "met" : "MISSED");
  const long marseal_kib = marseal_peak_in_menu(reply);
  std::printf("peak resident size of MARSEAL in the menu: %ld KiB (goal <= 4096: %s)\n",
              marseal_kib, marseal_kib > 0 && marseal_kib <= 4096 ? "met" : "MISSED");
  const std::string small = make_reply(1u << 20);
  const long small_kib = peak_kib({helper("filter_file"), small, temp.file("filtered")});
  const long large_kib = peak_kib({helper("filter_file"), reply_64mib(), temp.file("filtered")});
  std::printf("peak resident size of the filter: %ld KiB on 1 MiB, %ld KiB on 64 MiB\n", small_kib,
              large_kib);
  benchmark::Shutdown();
  return 0;
}
