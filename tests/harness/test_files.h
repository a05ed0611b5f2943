// Files for tests: where the built programs and the tests' own files are, throwaway folders, and
// whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

// The path of a program built beside the tests, e.g. program_path("MARSEAL"); the environment
// variable MARSEAL_BINARY_DIR, when set, names another folder that holds them.
std::string program_path(const std::string& name);
// A copy of the built program `name` in `folder`, for a test that runs it as another user: the
// build folder may lie where only its owner may enter (root's home, a mktemp -d folder).
std::string program_copy_in(const std::string& folder, const std::string& name);
// The path of a file under tests/, e.g. source_path("standins/editor").
std::string source_path(const std::string& relative);

// A fresh empty directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, int mode = 0644);
bool file_exists(const std::string& path);
// The permission bits of the file `path` leads to; -1 when it cannot be looked at.
int mode_of(const std::string& path);
// The names in `directory`, sorted.
std::vector<std::string> names_in(const std::string& directory);
