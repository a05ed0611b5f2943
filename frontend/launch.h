// How the front end starts PGP, the editor and the spell checker, and tells a failed start.
#pragma once

#include <string>
#include <vector>

#include "frontend/session.h"
#include "platform/process.h"

// The argument vector for `program`: the program name, then `arguments` up to the first empty
// one, which ends the list.
std::vector<std::string> argument_list(const std::string& program,
                                       const std::vector<std::string>& arguments);

// Runs the user's `program` (a path, or a bare name found on PATH) with `arguments` and waits
// for it; keys typed ahead are dropped first, and the terminal is the child's while it runs. An
// answer that names no program whole but holds blanks is its first word, run with the other
// words before `arguments`.
process::Launch run_program(const std::string& program, const std::vector<std::string>& arguments);

// Runs `program` as run_program() does, but apart from the terminal: its input and output are
// /dev/null and the screen stays as it is. For a question answered by the exit status alone.
process::Launch run_quietly(const std::string& program, const std::vector<std::string>& arguments);

// Hands the front end over to `program`, which takes its place; returns only when that failed,
// with why.
Status hand_over_to(const std::string& program, const std::vector<std::string>& arguments);

// The words "Spawn Error" gives for a failed start.
std::string spawn_error_text(int error);

// Tells on standard error that `launch` did not start: "Spawn Error: " and the reason, then which
// program it was, its `role` ("the spell checker") and the `answer` as the user gave it. A
// program that did not start, was killed or ended with a non-zero status has left words on the
// screen: they are held for reading in the session (Session::held_for_reading).
void report(Session& session, const process::Launch& launch, const char* role,
            const std::string& answer);

// The roles of the user's programs, as report() names them.
inline constexpr const char* PGP_ROLE = "PGP";
inline constexpr const char* EDITOR_ROLE = "the editor";
inline constexpr const char* SPELLER_ROLE = "the spell checker";
