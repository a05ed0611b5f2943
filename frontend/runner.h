// How the front end starts PGP, the editor and the spell checker.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Whether a path names something that can be started (exists and is not a directory).
bool isprogramfile(const std::string& path);

// Where the program `name` is: a name with a "/" at that path only, a bare name in the
// directories of `path_variable` (":"-separated, an empty entry the current directory); in each
// place the name as written, then, when it has no extension, with ".COM" and ".EXE" appended.
// Empty when it is nowhere.
std::string findprogram(const std::string& name, const char* path_variable,
                        const std::function<bool(const std::string&)>& is_file = isprogramfile);

// The argument vector for `program`: the program name, then `arguments` up to the first empty
// one, which ends the list.
std::vector<std::string> argumentlist(const std::string& program,
                                      const std::vector<std::string>& arguments);

// An option string that holds several option words, split at its blanks, as a system that hands
// a child one command line would split it.
std::vector<std::string> optionwords(const std::string& options);

// Runs `program` with `arguments`, waits for it and returns its wait status, or -1 when it could
// not be started (the reason is left in errno). The terminal is the child's while it runs.
int runwait(const std::string& program, const std::vector<std::string>& arguments);

// Replaces the front end by `program`; returns -1 (errno set) only when that failed.
int replace(const std::string& program, const std::vector<std::string>& arguments);

// The words "Spawn Error" gives for a failed start.
std::string spawnerrortext(int error);

// Reports a failed start on standard error: "Spawn Error: " and the reason.
void spawnerror(int error);
