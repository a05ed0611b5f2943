// Where a program named by the user is: the one walk through PATH that every program here uses.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace programs {

// Whether a path names something that can be started (exists and is not a directory).
bool is_program_file(const std::string& path);
// Whether a path names a file that this user may run.
bool is_executable(const std::string& path);

struct Search {
  // Also NAME.COM and NAME.EXE, in that order, for a name without an extension.
  bool dos_extensions = true;
  // What counts as found.
  std::function<bool(const std::string&)> is_file = is_program_file;
};

// The directory this program's own file lies in; empty when it cannot be told.
std::string own_directory();

// Whether the file name at the end of `name` has an extension: a dot after its first character.
bool has_extension(const std::string& name);

// A file installed with this program: `relative` to the folder above its own ("share/doc/...").
std::string installed_file(const std::string& relative);

// An answer that names no program as a whole, split at its blanks: the program and the options
// the user gave it ("aspell -c"). No shell, no quotes: the words as they stand.
std::vector<std::string> answer_words(const std::string& answer);

// Where the program `name` is: a name with a "/" at that path only, a bare name in the
// directories of `path_variable` (":"-separated, an empty entry the current directory; nullptr
// finds nothing), never in the current directory first. Empty when it is nowhere.
std::string find(const std::string& name, const char* path_variable, const Search& search = {});

}  // namespace programs
