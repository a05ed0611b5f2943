// What every part of the bench shares: the scratch folder, the inputs it makes, programs run
// and timed, and the pairing of two commands run in turn into one ratio.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/pty_session.h"

using Clock = std::chrono::steady_clock;

// The folder the bench's inputs and outputs go in, for the run.
extern TempDir* scratch;

// A helper program built beside this one.
std::string helper(const std::string& name);

// A reply of about `bytes` written a line at a time by `next_line`, which is handed the line's
// number and a seed that changes from line to line, and returns the line, line end and all.
std::string make_input(const std::string& name, std::size_t bytes,
                       const std::function<std::string(std::size_t, unsigned)>& next_line);
// "Lorem ipsum ipsum ...", `count` words.
std::string words(std::size_t count);
// A reply of about `bytes`: a third of its lines quoted, some longer than 79 characters, CR LF.
std::string make_reply(std::size_t bytes);
const std::string& reply_64mib();

// The median of a series of ratios, with the lowest and the highest.
struct Spread {
  double median, low, high;
};
Spread spread(std::vector<double> values);
// Ratio of two series, pair by pair.
Spread ratio(const std::vector<double>& ours, const std::vector<double>& yardstick);
// One line of the report: what, the ratio and its spread, and the goal when there is one (> 0).
void print_ratio(const std::string& what, const Spread& s, double goal);
// Runs `ours` and `peer` in turn, `rounds` times each, and gives the ratio of their times.
Spread side_by_side(int rounds, const std::function<double()>& ours,
                    const std::function<double()>& peer);

// Seconds a whole program takes, from its start to its end (its output to `output`, or
// nowhere). Also its peak resident size, in KiB, when asked.
double run_seconds(const std::vector<std::string>& argv, const std::string& output = "/dev/null",
                   const std::map<std::string, std::string>& env = {}, long* peak_kib = nullptr);
// Seconds from the start of `argv` in an 80x25 pseudo-terminal until `shown` holds.
double seconds_until(const std::vector<std::string>& argv, const std::string& typed,
                     const std::function<bool(PtySession&)>& shown);
// Whether the menu stands whole on the screen, its last frame ended.
bool whole_menu(PtySession& pty);
