// The quote filter against the plainest programs that do its work.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/c_filter.h"
#include "bench/pairs.h"
#include "bench/parts.h"
#include "frontend/strip_quotes.h"

namespace {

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

}  // namespace

void filter_part(int rounds) {
  filter_against_yardsticks(rounds);
  const std::string& big = reply_64mib();
  const std::string filtered = scratch->file("filtered");
  // The filter against what a user would script for its rule, and against cat.
  const std::vector<std::string> filter_file = {helper("filter_file"), big, filtered};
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
