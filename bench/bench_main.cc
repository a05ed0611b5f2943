// How close MARSEAL and pgp2gpg run to the machine's limits: each piece of their work against
// the plainest program that does the same amount of it, side by side in one run, as ratios,
// and against the programs a user would reach for instead.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/c_filter.h"
#include "common/screen_image.h"
#include "frontend/launch.h"
#include "frontend/strip_quotes.h"
#include "platform/program_search.h"
#include "screens/images.h"
#include "tests/harness/gnupg_home.h"
#include "tests/harness/pty_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

TempDir* scratch = nullptr;

// A helper program built beside this one.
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

// The kinds of reply the filter is measured on, 64 MiB each.
struct FilterInput {
  const char* kind;
  std::string path;
  double copy_goal = 0;  // against a plain copy, where one is set
};
std::vector<FilterInput> filter_inputs() {
  constexpr std::size_t SIZE = 64u << 20;
  // Every line quoted, none as long as a piece.
  const std::string quoted = make_input("quoted", SIZE, [](std::size_t, unsigned seed) {
    return "XY> " + words(3 + seed % 10) + "\r\n";
  });
  // Quoted lines, plain ones and lines of 200 characters.
  const std::string mixed = make_input("mixed", SIZE, [](std::size_t line, unsigned seed) {
    if (line % 5 == 4) return std::string("XY> ") + words(33).substr(0, 196) + "\r\n";
    return std::string(line % 2 == 0 ? "XY> " : "") + words(2 + seed % 12) +
           (line % 11 == 0 ? " a > b, then" : "") + "\r\n";
  });
  // A letter quoted with its PGP blocks: nearly every line inside one.
  const std::string armoured = make_input("armoured", SIZE, [](std::size_t line, unsigned seed) {
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    switch (line % 50) {
      case 0:
        return std::string("XY> Here it is:\r\n");
      case 1:
        return std::string("XY> -----BEGIN PGP MESSAGE-----\r\n");
      case 2:
        return std::string("XY> Version: 2.6.3i\r\n");
      case 3:
        return std::string("XY>\r\n");
      case 48:
        return std::string("XY> =m0Xq\r\n");
      case 49:
        return std::string("XY> -----END PGP MESSAGE-----\r\n");
      default: {
        std::string text = "XY> ";
        for (unsigned i = 0, s = seed; i < 64; ++i, s = s * 1103515245 + 12345)
          text += base64[(s >> 16) % 64];
        return text + "\r\n";
      }
    }
  });
  // Quoted lines of 100 KiB: each far beyond the head the rules look at.
  const std::string long_lines = make_input("long-lines", SIZE, [](std::size_t, unsigned) {
    return "XY> " + words(100 << 10).substr(0, 100 << 10) + "\r\n";
  });
  // One line of 64 MiB.
  const std::string one_line = scratch->file("one-line");
  if (!std::filesystem::exists(one_line)) {
    std::ofstream out(one_line, std::ios::binary);
    out << "XY> ";
    const std::string text = words(1 << 20);
    for (std::size_t written = 4; written < SIZE; written += text.size())
      out << text;
    out << "\r\n";
  }
  return {{"plain quoting", quoted},
          {"mixed lines", mixed},
          {"quoted PGP blocks", armoured},
          {"quoted 100 KiB lines", long_lines},
          {"one line", one_line, 1.8}};
}

// Seconds `pass` takes from `input` into a fresh output file, which is removed afterwards.
double seconds_into_fresh_file(const std::string& input, const std::function<bool(int, int)>& pass,
                               const std::string& output) {
  std::filesystem::remove(output);
  const int in = open(input.c_str(), O_RDONLY);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const auto start = Clock::now();
  const bool done = in >= 0 && out >= 0 && pass(in, out);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(in);
  close(out);
  return done ? seconds : -1;
}

bool quote_filter_pass(int in, int out) {
  return filter_quotes(in, out).ok();
}
bool c_filter_pass(int in, int out) {
  return c_filter(in, out) == 0;
}
// A plain copy with the filter's 64 KiB reads.
bool copy_pass(int in, int out) {
  std::string chunk(1 << 16, '\0');
  for (ssize_t n; (n = read(in, chunk.data(), chunk.size())) > 0;)
    if (write(out, chunk.data(), static_cast<std::size_t>(n)) != n) return false;
  return true;
}

void BM_EncodeMenu(benchmark::State& state) {
  for (auto _ : state) {
    const std::string frame = encode_image(MENU_PAUSING_OFF, 25, 80);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_EncodeMenu)->Unit(benchmark::kMicrosecond);

struct Spread {
  double median, low, high;
};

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
double run_seconds(const std::vector<std::string>& argv, const std::string& output = "/dev/null",
                   const std::map<std::string, std::string>& env = {}, long* peak_kib = nullptr) {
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

// The time from a key to the whole frame drawn for it, `rounds` times, in one session.
std::vector<double> redraw_times(const std::vector<std::string>& argv, bool marseal, int rounds) {
  PtySession::Options options;
  options.argv = argv;
  options.directory = scratch->path();
  PtySession pty(options);
  pty.send("Y");
  pty.wait_until([&] { return whole_menu(pty); });
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    if (marseal) {  // pausing on (untimed), so that the 2 that is timed draws at once
      const std::size_t before = pty.output().size();
      pty.send("2");
      pty.wait_until(
          [&] { return pty.output().find("PRESS ANY KEY", before) != std::string::npos; });
      pty.send(" ");
      pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); });
    }
    const std::size_t before = pty.output().size();
    const auto start = Clock::now();
    pty.send("2");
    pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); });
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return times;
}

// How many write() calls MARSEAL makes for one redraw of the menu, as strace sees them.
int writes_per_redraw(const std::string& reply) {
  if (access("/usr/bin/strace", X_OK) != 0) return -1;
  const std::string trace = scratch->file("trace");
  PtySession::Options options;
  options.argv = {"/usr/bin/strace",       "-o",  trace,       "-e", "trace=read,write",
                  program_path("MARSEAL"), reply, "/bin/true", "NOS"};
  options.directory = scratch->path();
  {
    PtySession pty(options);
    pty.wait_for_text(8, 38, "[Y]es or [N]o");
    pty.send("Y");
    pty.wait_until([&] { return whole_menu(pty); });
    pty.send("2");
    pty.wait_for_anywhere("PRESS ANY KEY");
    pty.send(" ");
    pty.wait_until([&] { return pty.shows(11, 70, "ON   ") && whole_menu(pty); });
    const std::size_t before = pty.output().size();
    pty.send("2");
    pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); });
    pty.send("\033[A");
    pty.wait_exit();
  }
  // The writes after the last "2" was read, up to the next read.
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::size_t last_two = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("read(0, \"2\"", 0) == 0) last_two = i;
  if (last_two == lines.size()) return -1;
  int writes = 0;
  for (std::size_t i = last_two + 1; i < lines.size(); ++i) {
    if (lines[i].rfind("read(0,", 0) == 0) break;
    if (lines[i].rfind("write(1,", 0) == 0) ++writes;
  }
  return writes;
}

// Seconds from the D key to the menu drawn again, on `reply`, with `pgp` and `editor`.
double seconds_for_decrypt(const std::string& reply, const std::string& original,
                           const std::string& pgp, const std::string& editor) {
  std::filesystem::copy_file(original, reply, std::filesystem::copy_options::overwrite_existing);
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), reply, editor, "NOS", pgp};
  options.directory = scratch->path();
  options.env["STANDIN_LOG"] = "/dev/null";
  PtySession pty(options);
  pty.send("Y");
  pty.wait_until([&] { return whole_menu(pty); });
  const std::size_t before = pty.output().size();
  const auto start = Clock::now();
  pty.send("D");
  pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); },
                 std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pty.send("\033[A");
  pty.wait_exit();
  return seconds;
}

long marseal_peak_in_menu(const std::string& reply) {
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), reply, "/bin/true", "NOS"};
  options.directory = scratch->path();
  PtySession pty(options);
  pty.send("Y");
  pty.wait_until([&] { return whole_menu(pty); });
  std::ifstream status("/proc/" + std::to_string(pty.pid()) + "/status");
  std::string field;
  long kib = -1;
  while (status >> field)
    if (field == "VmHWM:") status >> kib;
  return kib;
}

// The filter in process against the plain C filter of the same rule and against a copy, each
// into a fresh file, on the three kinds of input.
void filter_against_yardsticks(int rounds) {
  const std::string ours = scratch->file("filtered-ours"), theirs = scratch->file("filtered-c");
  for (const FilterInput& input : filter_inputs()) {
    // The yardstick must write what the filter writes, or it measures another rule.
    seconds_into_fresh_file(input.path, quote_filter_pass, ours);
    seconds_into_fresh_file(input.path, c_filter_pass, theirs);
    if (read_file(ours) != read_file(theirs)) {
      std::printf("the C filter's output differs from the filter's on %s: no figure against it\n",
                  input.kind);
    } else {
      print_ratio(
          std::string("quote filter / plain C filter, ") + input.kind + ", 64 MiB",
          side_by_side(
              rounds, [&] { return seconds_into_fresh_file(input.path, quote_filter_pass, ours); },
              [&] { return seconds_into_fresh_file(input.path, c_filter_pass, theirs); }),
          1.05);
    }
    print_ratio(
        std::string("  quote filter / a 64 KiB read-write copy, ") + input.kind,
        side_by_side(
            rounds, [&] { return seconds_into_fresh_file(input.path, quote_filter_pass, ours); },
            [&] { return seconds_into_fresh_file(input.path, copy_pass, theirs); }),
        input.copy_goal);
  }
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}

// A GnuPG home whose ring holds 10,000 keys, person0@example.org to person9999@example.org,
// made once and kept beside the bench: gpg takes minutes for it, each key it adds rewriting the
// keybox.
std::string home_of_ten_thousand_keys() {
  const std::string home = programs::own_directory() + "/ring-10000";
  if (std::filesystem::exists(home + "/made")) return home;
  std::printf("making a ring of 10,000 keys once, in %s (minutes)...\n", home.c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  {
    std::ofstream parameters(home + "/parameters");
    for (int i = 0; i < 10000; ++i)
      parameters << "%no-protection\nKey-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\n"
                    "Subkey-Type: ecdh\nSubkey-Curve: cv25519\nSubkey-Usage: encrypt\n"
                    "Name-Real: Person "
                 << i << "\nName-Email: person" << i << "@example.org\nExpire-Date: 0\n%commit\n";
  }
  run_seconds({gpg_program(), "--homedir", home, "--batch", "--gen-key", home + "/parameters"},
              "/dev/null");
  std::ofstream(home + "/made") << "10000\n";
  return home;
}

// pgp2gpg against the gpg command line that does the same, for each form MARSEAL uses.
void adapter_against_gpg(int rounds) {
  std::printf("pgp2gpg, %d pairs each, on one processor:\n", rounds);
  GnupgHome home;
  home.generate("Alice <alice@example.org>");
  home.generate("Bob <bob@example.org>");
  // gpg then encrypts to Bob without asking, for pgp2gpg as for the gpg command line.
  {
    std::ofstream conf(home.path() + "/gpg.conf", std::ios::app);
    conf << "default-recipient bob\n";
  }
  const auto env = home.env();
  const std::string pgp2gpg = program_path("pgp2gpg"), gpg = gpg_program();
  // Each run on one processor, the one the bench is on (gpg-agent, started above, is not):
  // where each of two processes may run elsewhere, the pairs spread twice as far.
  cpu_set_t all, single;
  sched_getaffinity(0, sizeof all, &all);
  CPU_ZERO(&single);
  CPU_SET(static_cast<std::size_t>(sched_getcpu()), &single);
  sched_setaffinity(0, sizeof single, &single);
  const std::string dir = scratch->file("adapter");
  std::filesystem::create_directories(dir);
  auto in_dir = [&](const std::string& name) { return dir + "/" + name; };
  for (const std::size_t size : {std::size_t{1024}, std::size_t{10} << 20}) {
    std::string text;
    while (text.size() < size)
      text += "A line of the letter, plain text.\r\n";
    text.resize(size);
    write_file(in_dir("plain"), text);
    run_seconds(
        {gpg, "--armor", "--yes", "--output", in_dir("cipher.asc"), "--encrypt", in_dir("plain")},
        "/dev/null", env);
    run_seconds({gpg, "--armor", "--yes", "--output", in_dir("key.asc"), "--export", "alice"},
                "/dev/null", env);
    run_seconds({gpg, "--export", "alice"}, in_dir("key.gpg"), env);
    const std::string label = size == 1024 ? "1 KiB" : "10 MiB";
    struct Form {
      const char* what;
      std::vector<std::string> ours, theirs;
      std::function<void()> before;
      // The gpg command lines pgp2gpg starts, in turn ("--then" between them); its status lines
      // go to standard error here, where pgp2gpg reads them from a descriptor of its own.
      std::vector<std::string> steps = {};
      // Where the last step's standard output goes: the file pgp2gpg would write, when gpg
      // writes it to standard output for pgp2gpg.
      std::string steps_output = "/dev/null";
    };
    // Each run finds its targets as MARSEAL leaves them: a reply just written, work files gone.
    // A target left by the run before would hold blocks on the disk (ext4 writes a file renamed
    // over another at once), which pgp2gpg must overwrite and sync; that is measured apart.
    auto fresh = [&](std::initializer_list<const char*> gone, const char* written = nullptr) {
      for (const char* name : gone)
        std::filesystem::remove(in_dir(name));
      if (written != nullptr) write_file(in_dir(written), text);
    };
    const std::vector<Form> forms = {
        {"encrypt",
         {pgp2gpg, "-ea", "+force", in_dir("msg"), "-o", in_dir("msg")},
         {gpg, "--armor", "--yes", "--output", in_dir("msg.asc"), "--encrypt", in_dir("msg")},
         // pgp2gpg puts its result in the place of the reply, and ext4 writes a file renamed
         // over another out at once; the C program's gpg writes over what the run before
         // wrote, which ext4 writes out at once as well.
         [&] { fresh({"msg"}, "msg"); },
         {gpg, "--status-fd", "2", "--auto-key-locate", "local", "--armor", "--yes", "--output",
          "-", "--encrypt", "--", in_dir("msg")},
         in_dir("msg.asc")},
        {"clear-sign",
         {pgp2gpg, "-sta", "+clearsig=on", in_dir("pgptemp.txt")},
         {gpg, "--yes", "--output", in_dir("pgptemp.asc"), "--clearsign", in_dir("pgptemp.txt")},
         [&] {
           fresh({"pgptemp.txt", "pgptemp.asc"}, "pgptemp.txt");
         },
         {gpg, "--status-fd", "2", "--yes", "--output", "-", "--clearsign", "--",
          in_dir("pgptemp.txt")},
         in_dir("pgptemp.asc")},
        {"decrypt",
         {pgp2gpg, "+force", in_dir("cipher.asc"), in_dir("out")},
         {gpg, "--yes", "--output", in_dir("out"), "--decrypt", in_dir("cipher.asc")},
         [&] {
           fresh({"out", "out.yardstick"});
         },
         {gpg, "--status-fd", "2", "--yes", "--output", "-", "--decrypt", "--",
          in_dir("cipher.asc")},
         in_dir("out.yardstick")},
        {"add key",
         {pgp2gpg, "-ka", in_dir("key.asc"), in_dir("ring.kbx")},
         {gpg, "--no-default-keyring", "--keyring", in_dir("ring.kbx"), "--import",
          in_dir("key.asc")},
         [] {},
         // pgp2gpg decodes the armour itself and gives gpg the packets.
         {gpg, "--status-fd", "2", "--no-default-keyring", "--keyring", in_dir("ring.kbx"),
          "--no-armor", "--import", in_dir("key.gpg")}},
        {"extract key",
         {pgp2gpg, "-kxa", "alice", in_dir("tmpring"), home.pubring()},
         {gpg, "--no-default-keyring", "--keyring", home.pubring(), "--armor", "--yes", "--output",
          in_dir("tmpring.asc"), "--export", "alice"},
         [] {},
         {gpg, "--status-fd", "2", "--no-default-keyring", "--keyring", home.pubring(), "--armor",
          "--yes", "--output", "-", "--export", "--", "alice"},
         in_dir("tmpring.asc")},
    };
    for (const Form& form : forms) {
      if (size != 1024 && std::string(form.what) != "encrypt" &&
          std::string(form.what) != "decrypt")
        continue;
      // One command against another, in alternating runs, each on the form's fresh files.
      auto pair = [&](const std::vector<std::string>& one, const std::vector<std::string>& other,
                      const std::string& others_output = "/dev/null") {
        return side_by_side(
            rounds,
            [&] {
              form.before();
              return run_seconds(one, "/dev/null", env);
            },
            [&] {
              form.before();
              return run_seconds(other, others_output, env);
            });
      };
      // Add key reads the armour before gpg does, and extract key makes sure of one match: their
      // goal is against the one gpg command a user would type.
      const std::string what = form.what;
      const double against_one_command = what == "add key" || what == "extract key" ? 2.0 : 0;
      print_ratio("pgp2gpg / gpg command line, " + what + ", " + label,
                  pair(form.ours, form.theirs), against_one_command);
      if (size != 1024) continue;
      // The floor of what pgp2gpg does here: the same gpg command lines, one after the other.
      std::vector<std::string> stepped{helper("steps_wrapper")};
      stepped.insert(stepped.end(), form.steps.begin(), form.steps.end());
      print_ratio("  pgp2gpg / a C program starting the same gpg steps in turn",
                  pair(form.ours, stepped, form.steps_output), 1.05);
      // The floor: a C program that does nothing but start gpg and wait for it.
      std::vector<std::string> wrapped{helper("spawn_wrapper")};
      wrapped.insert(wrapped.end(), form.theirs.begin(), form.theirs.end());
      print_ratio("  C wrapper starting the same gpg command line / gpg itself",
                  pair(wrapped, form.theirs), 0);
      if (std::string(form.what) == "decrypt") {
        // The reply PGP writes over has reached the disk: its old bytes are overwritten and
        // synced before they are let go, which gpg alone does not do.
        const auto on_disk = [&] {
          write_file(in_dir("out"), text);
          const int fd = open(in_dir("out").c_str(), O_RDONLY);
          fdatasync(fd);
          close(fd);
        };
        print_ratio("  the same over a target on the disk, its old bytes overwritten",
                    side_by_side(
                        rounds,
                        [&] {
                          on_disk();
                          return run_seconds(form.ours, "/dev/null", env);
                        },
                        [&] {
                          on_disk();
                          return run_seconds(stepped, form.steps_output, env);
                        }),
                    0);
      }
    }
  }
  {
    // -kxa in a ring of 10,000 keys against the one gpg --export a user would type.
    const std::string many = home_of_ten_thousand_keys();
    const std::map<std::string, std::string> many_env{{"GNUPGHOME", many}};
    const std::string ring = many + "/pubring.kbx";
    print_ratio("pgp2gpg / gpg command line, extract key, 10,000 keys",
                side_by_side(
                    rounds,
                    [&] {
                      return run_seconds(
                          {pgp2gpg, "-kxa", "<person5000@example.org>", in_dir("tmpring"), ring},
                          "/dev/null", many_env);
                    },
                    [&] {
                      return run_seconds({gpg, "--no-default-keyring", "--keyring", ring, "--armor",
                                          "--yes", "--output", in_dir("tmpring.asc"), "--export",
                                          "<person5000@example.org>"},
                                         "/dev/null", many_env);
                    }),
                1.6);
  }
  sched_setaffinity(0, sizeof all, &all);
  // Memory: pgp2gpg's peak stays put however large the message.
  for (const std::size_t size : {std::size_t{10} << 20, std::size_t{200} << 20}) {
    std::string text;
    while (text.size() < (1u << 20))
      text += "A line of the letter, plain text.\r\n";
    {
      std::ofstream out(in_dir("big"), std::ios::binary);
      for (std::size_t written = 0; written < size; written += text.size())
        out << text;
    }
    run_seconds(
        {gpg, "--armor", "--yes", "--output", in_dir("big.asc"), "--encrypt", in_dir("big")},
        "/dev/null", env);
    long kib = 0;
    run_seconds({pgp2gpg, "+force", in_dir("big.asc"), in_dir("big.out")}, "/dev/null", env, &kib);
    std::printf("peak resident size of pgp2gpg decrypting %zu MiB: %ld KiB\n", size >> 20, kib);
  }
}

}  // namespace

// What a killed run left is found by the record each run keeps, never by listing a folder: the
// three runs that once listed one (pgp2gpg -ea the target's folder, -ka $TMPDIR, MARSEAL the
// reply's folder and the current one) in a folder of 100,000 other files, against the same in a
// folder of 10.
void crowded_folders(int rounds) {
  std::printf("in a folder of 100,000 other files / the same in a folder of 10:\n");
  GnupgHome home;
  home.generate("Bob <bob@example.org>");
  {
    std::ofstream conf(home.path() + "/gpg.conf", std::ios::app);
    conf << "default-recipient bob\n";
  }
  const std::string few = scratch->file("few"), many = scratch->file("many");
  for (const auto& [folder, count] : {std::pair{few, 10}, std::pair{many, 100000}}) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
      std::ofstream(folder + "/mutt-host-1000-" + std::to_string(i));
  }
  std::map<std::string, std::string> env = home.env();
  const std::string pgp2gpg = program_path("pgp2gpg");
  run_seconds(
      {gpg_program(), "--armor", "--yes", "--output", scratch->file("key.asc"), "--export", "bob"},
      "/dev/null", env);
  const auto encrypt_in = [&](const std::string& folder) {
    write_file(folder + "/msg", "A line of the letter, plain text.\r\n");
    return run_seconds({pgp2gpg, "-ea", "+force", folder + "/msg", "-o", folder + "/msg"},
                       "/dev/null", env);
  };
  print_ratio("pgp2gpg -ea, the target among them",
              side_by_side(
                  rounds, [&] { return encrypt_in(many); }, [&] { return encrypt_in(few); }),
              1.05);
  const auto add_key_with_tmpdir = [&](const std::string& folder) {
    std::map<std::string, std::string> with = env;
    with["TMPDIR"] = folder;
    return run_seconds({pgp2gpg, "-ka", scratch->file("key.asc"), scratch->file("ring.kbx")},
                       "/dev/null", with);
  };
  print_ratio("pgp2gpg -ka, $TMPDIR the folder",
              side_by_side(
                  rounds, [&] { return add_key_with_tmpdir(many); },
                  [&] { return add_key_with_tmpdir(few); }),
              1.05);
  const auto marseal_in = [&](const std::string& folder) {
    write_file(folder + "/reply", "Hello\n");
    const auto start = Clock::now();
    PtySession::Options options;
    options.argv = {program_path("MARSEAL"), folder + "/reply", "/bin/true", "NOS"};
    options.directory = folder;
    PtySession pty(options);
    pty.send("Y");
    pty.wait_until([&] { return whole_menu(pty); });
    pty.send("\x1b[A");
    pty.wait_exit();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  print_ratio("MARSEAL, start to its end by a cursor key, reply and current folder",
              side_by_side(
                  rounds, [&] { return marseal_in(many); }, [&] { return marseal_in(few); }),
              1.05);
}

int main(int argc, char** argv) {
  TempDir temp;
  scratch = &temp;
  // --only=filter, startup, decrypt, adapter, folders or memory: that part of the ratios alone.
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--only=", 0) != 0) continue;
    only = argv[i] + 7;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    --i;
  }
  const auto wanted = [&](const char* part) { return only.empty() || only == part; };
  benchmark::Initialize(&argc, argv);
  if (only.empty()) benchmark::RunSpecifiedBenchmarks();
  const int rounds = 21;

  std::printf(
      "\nRatios, each the median of pairs run in turn (%d unless said), lowest to "
      "highest pair in brackets:\n",
      rounds);
  if (wanted("filter")) filter_against_yardsticks(rounds);

  const std::string big = reply_64mib();
  const std::string filtered = temp.file("filtered");
  const std::string reply = make_reply(1000);
  // cat of the big reply into a fresh file: what any pass over it costs at least.
  const auto cat_into_fresh_file = [&] {
    std::filesystem::remove(filtered);
    return run_seconds({"/bin/cat", big}, filtered);
  };

  // The filter against what a user would script for its rule, and against cat.
  const std::vector<std::string> filter_file = {helper("filter_file"), big, filtered};
  if (wanted("filter")) {
    print_ratio("filter_file / cat, 64 MiB, whole programs",
                side_by_side(
                    rounds / 2, [&] { return run_seconds(filter_file); },
                    [&] {
                      return run_seconds({"/bin/cat", big}, filtered);
                    }),
                0);
    const struct {
      const char* name;
      std::vector<std::string> argv;
    } scripts[] = {
        {"sed", {"/bin/sed", "s/.*>.//", big}},
        {"awk",
         {"/usr/bin/awk", "{ if (match($0, /.*>./)) $0 = substr($0, RLENGTH + 1); print }", big}},
        {"perl", {"/usr/bin/perl", "-pe", "s/.*>.//", big}},
    };
    for (const auto& script : scripts) {
      if (access(script.argv[0].c_str(), X_OK) != 0) continue;
      print_ratio(std::string("filter_file / ") + script.name + " doing the same rule, 64 MiB",
                  side_by_side(
                      5, [&] { return run_seconds(filter_file); },
                      [&] { return run_seconds(script.argv, filtered); }),
                  0);
    }
  }

  // Start-up to the whole menu, and the redraw, against a C program writing the same frames.
  const std::string marseal = program_path("MARSEAL");
  const std::string frame_writer = helper("frame_writer");
  if (wanted("startup")) {
    print_ratio("start-up to the whole menu / C frame writer, 80x25 pty",
                side_by_side(
                    rounds,
                    [&] {
                      return seconds_until({marseal, reply, "/bin/true", "NOS"}, "Y", whole_menu);
                    },
                    [&] { return seconds_until({frame_writer}, "Y", whole_menu); }),
                1.25);
    for (const char* menu_program : {"/usr/bin/whiptail", "/usr/bin/dialog"}) {
      if (access(menu_program, X_OK) != 0) continue;
      const std::string name = std::filesystem::path(menu_program).filename();
      print_ratio("start-up to the whole menu / " + name + " --menu",
                  side_by_side(
                      rounds,
                      [&] {
                        return seconds_until({marseal, reply, "/bin/true", "NOS"}, "Y", whole_menu);
                      },
                      [&] {
                        return seconds_until({menu_program,
                                              "--menu",
                                              "MARSEAL FUNCTIONS",
                                              "20",
                                              "70",
                                              "11",
                                              "M",
                                              "Message Editor",
                                              "C",
                                              "Check Spelling",
                                              "D",
                                              "Decrypt/Reply to a Message",
                                              "E",
                                              "Encrypt a Message",
                                              "S",
                                              "Sign & Encrypt Message",
                                              "A",
                                              "Add a Public Key to PUBRING.PGP",
                                              "Q",
                                              "Quit & Save Message",
                                              "P",
                                              "Post a Public Key from PUBRING.PGP",
                                              "K",
                                              "Kill Message & Exit",
                                              "1",
                                              "Sign a Message",
                                              "2",
                                              "Screen Pausing: OFF"},
                                             "", [](PtySession& pty) {
                                               return pty.screen_contains("Screen Pausing: OFF");
                                             });
                      }),
                  0);
    }
    print_ratio("redraw, key 2 to the whole frame / C frame writer",
                ratio(redraw_times({marseal, reply, "/bin/true", "NOS"}, true, rounds),
                      redraw_times({frame_writer}, false, rounds)),
                1.10);
    std::printf("%-62s %d (goal 1)\n", "writes per redraw (strace)", writes_per_redraw(reply));
  }

  if (wanted("decrypt")) {
    // Key D on a 64 MiB reply against cat of the same file into a fresh one: D's own passes alone
    // (PGP and the editor do nothing), then with stand-ins that do what they would.
    print_ratio("key D, 64 MiB reply, PGP and editor /bin/true / cat of it (11)",
                side_by_side(
                    11,
                    [&] {
                      return seconds_for_decrypt(temp.file("d-reply"), big, "/bin/true",
                                                 "/bin/true");
                    },
                    cat_into_fresh_file),
                2.5);
    print_ratio("key D, 64 MiB reply, stand-ins for PGP and editor / cat of it (5)",
                side_by_side(
                    5,
                    [&] {
                      return seconds_for_decrypt(temp.file("d-reply"), big,
                                                 source_path("standins/pgp"),
                                                 source_path("standins/editor"));
                    },
                    cat_into_fresh_file),
                0);

    // What D cannot go below: the filter's pass and the stand-in PGP's own copy of the file.
    std::filesystem::copy_file(big, temp.file("marseal.tmp"),
                               std::filesystem::copy_options::overwrite_existing);
    print_ratio("  of which the stand-in PGP alone (+force, 64 MiB) / cat",
                side_by_side(
                    5,
                    [&] {
                      return run_seconds({source_path("standins/pgp"), "+force",
                                          temp.file("marseal.tmp"), temp.file("plain")});
                    },
                    cat_into_fresh_file),
                0);
  }

  // gpg's runs vary more than the margin measured: twice the pairs.
  if (wanted("adapter")) adapter_against_gpg(2 * rounds);
  if (wanted("folders")) crowded_folders(rounds);
  if (!wanted("memory")) return 0;

  const std::size_t frame = encode_image(MENU_PAUSING_OFF, 25, 80).size();
  std::printf("\nbytes in one menu frame: %zu\n", frame);
  std::printf("peak resident size of MARSEAL in the menu: %ld KiB\n", marseal_peak_in_menu(reply));
  long small_kib = 0, large_kib = 0;
  run_seconds({helper("filter_file"), make_reply(1u << 20), temp.file("filtered")}, "/dev/null", {},
              &small_kib);
  run_seconds({helper("filter_file"), big, temp.file("filtered")}, "/dev/null", {}, &large_kib);
  std::printf("peak resident size of the filter: %ld KiB on 1 MiB, %ld KiB on 64 MiB\n", small_kib,
              large_kib);
  benchmark::Shutdown();
  return 0;
}
