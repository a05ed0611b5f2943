#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace programs {

std::string own_directory() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  const std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

bool has_extension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > file;
}

std::string installed_file(const std::string& relative) {
  const std::string bin = own_directory();
  const std::size_t slash = bin.rfind('/');
  return (slash == std::string::npos ? std::string(".") : bin.substr(0, slash)) + "/" + relative;
}

namespace {

// The name as written, then NAME.COM and NAME.EXE when the search allows.
std::string try_names(const std::string& base, const Search& search) {
  if (search.is_file(base)) return base;
  if (!search.dos_extensions || has_extension(base)) return {};
  for (const char* extension : {".COM", ".EXE"})
    if (search.is_file(base + extension)) return base + extension;
  return {};
}

}  // namespace

bool is_program_file(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool is_executable(const std::string& path) {
  return is_program_file(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string find(const std::string& name, const char* path_variable, const Search& search) {
  if (name.empty() || name.back() == '/') return {};  // no file name part
  // Wildcards, where a DOS-style search reads them: such a name stands for no one program.
  if (name.find_first_of("*?") != std::string::npos) return {};
  // A name with a directory part is looked for there only. A bare one is not looked for in the
  // current directory first: a file dropped there must not stand in for PGP or the editor.
  if (name.find('/') != std::string::npos) return try_names(name, search);
  if (path_variable == nullptr) return {};
  const std::string path = path_variable;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find(':', start);
    const std::string directory = path.substr(start, end == std::string::npos ? end : end - start);
    const std::string found = try_names((directory.empty() ? "." : directory) + "/" + name, search);
    if (!found.empty()) return found;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::vector<std::string> answer_words(const std::string& answer) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = answer.find_first_not_of(' ', start)) != std::string::npos) {
    const std::size_t end = answer.find(' ', start);
    words.push_back(answer.substr(start, end == std::string::npos ? end : end - start));
    start = end;
  }
  return words;
}

}  // namespace programs
