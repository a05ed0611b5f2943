// How the front end starts PGP, the editor and the spell checker, and tells a failed start.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

// The argument vector for `program`: the program name, then `arguments` up to the first empty
// one, which ends the list.
std::vector<std::string> argument_list(const std::string& program,
                                       const std::vector<std::string>& arguments);

// An option string that holds several option words, split at its blanks, as a system that hands
// a child one command line would split it.
std::vector<std::string> option_words(const std::string& options);

// Runs the user's `program` (a path, or a bare name found on PATH) with `arguments` and waits
// for it; keys typed ahead are dropped first, and the terminal is the child's while it runs.
process::Launch run_program(const std::string& program, const std::vector<std::string>& arguments);

// Replaces the front end by `program`; returns only when that failed, with the errno.
int replace_by(const std::string& program, const std::vector<std::string>& arguments);

// The words "Spawn Error" gives for a failed start.
std::string spawn_error_text(int error);

// Tells on standard error that `launch` did not start: "Spawn Error: " and the reason. A
// program that did not start, was killed or ended with a non-zero status has left words on the
// screen: they are held for reading (hold_for_reading()).
void report(const process::Launch& launch);
