#include "tests/harness/test_files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef MARSEAL_BINARY_DIR
#error "MARSEAL_BINARY_DIR must name the directory of the built programs"
#endif
#ifndef MARSEAL_TESTS_DIR
#error "MARSEAL_TESTS_DIR must name the tests' source directory"
#endif

namespace {

// Where the tests' folders are made, whatever TMPDIR says: their paths go into answers marsetup
// takes only up to 79 characters long, and onto 80-column pages whose layout a test checks cell
// by cell, so their length must be short and known.
constexpr const char* SHORT_TEMPORARY_FOLDER = "/tmp";

// Every program a test starts keeps its record of what killed runs left in a cache folder of
// this test process's own (as the user's own ~/.cache would be): tests run side by side never
// clear each other's leftovers, and no test touches the record of whoever runs them. Open to
// all, sticky, for the tests that run a program as another user.
class PrivateCacheHome {
 public:
  PrivateCacheHome() {
    std::string pattern = std::string(SHORT_TEMPORARY_FOLDER) + "/marseal-test-cache-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    chmod(pattern.c_str(), 01777);
    path_ = pattern;
    setenv("XDG_CACHE_HOME", path_.c_str(), 1);
  }
  ~PrivateCacheHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};
const PrivateCacheHome private_cache_home;

}  // namespace

std::string program_path(const std::string& name) {
  const char* elsewhere = std::getenv("MARSEAL_BINARY_DIR");
  return std::string(elsewhere != nullptr && *elsewhere != '\0' ? elsewhere : MARSEAL_BINARY_DIR) +
         "/" + name;
}

std::string program_copy_in(const std::string& folder, const std::string& name) {
  const std::string copy = folder + "/" + name;
  std::filesystem::copy_file(program_path(name), copy,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy;
}

std::string source_path(const std::string& relative) {
  return std::string(MARSEAL_TESTS_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string pattern = std::string(SHORT_TEMPORARY_FOLDER) + "/marseal-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& bytes, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool file_exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

int mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
