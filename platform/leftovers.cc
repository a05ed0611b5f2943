#include "platform/leftovers.h"

#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/temporary_files.h"
#include "platform/wipe.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace leftovers {

namespace {

std::string record_folder;  // set once by the program's main

// The user's cache folder, as the XDG base directory rules name it; empty when there is no home.
std::string cache_home() {
  if (const char* set = std::getenv("XDG_CACHE_HOME"); set != nullptr && set[0] == '/') return set;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const struct passwd* user = ::getpwuid(::geteuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.cache";
}

// Opens and locks the record. `create`: also makes it, and the folders it lies in below the home.
files::Descriptor open_record(bool create) {
  const std::string path = record_path();
  if (path.empty()) return {};
  if (create) {
    // Each a folder only the user may enter; one that is there already stays as it is.
    const std::string cache = cache_home();
    (void)::mkdir(cache.c_str(), 0700);
    (void)::mkdir((cache + "/" + record_folder).c_str(), 0700);
  }
  files::Descriptor record(::open(
      path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  if (!record.is_open()) return {};
  // Noting is quick, and a clean-up takes a few file steps: the wait is short.
  while (::flock(record.get(), LOCK_EX) != 0)
    if (errno != EINTR) return {};
  return record;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return files::current_folder() + "/" + path;
}

void append(int record, char mark, const std::string& path) {
  std::string entry(1, mark);
  entry += absolute(path);
  entry += '\0';
  (void)files::write_all(record, entry);
}

// Whether `name` is one that our temporary files and folders are given: ".PREFIX-XXXXXX" or
// "PREFIX-XXXXXX", the prefix of letters and digits, the six last characters letters or digits.
bool named_as_ours(std::string_view name) {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != 6) return false;
  auto alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (std::size_t i = 0; i < name.size(); ++i)
    if (i != dash && !alphanumeric(name[i])) return false;
  return true;
}

// Removes what `path` names when it is an abandoned file or folder of ours; whether its entry
// stays (a live program holds it, or it could not be removed).
bool clear_one(const std::string& path) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
  const std::size_t slash = path.rfind('/');
  if (!named_as_ours(std::string_view(path).substr(slash + 1)) || named.st_uid != ::geteuid())
    return false;
  const bool folder = S_ISDIR(named.st_mode);
  if (!folder && !(S_ISREG(named.st_mode) && named.st_nlink == 1)) return false;
  files::Descriptor opened(::open(
      path.c_str(),
      (folder ? O_RDONLY | O_DIRECTORY : O_RDWR | O_NONBLOCK | O_NOCTTY) | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (!opened.is_open() || ::fstat(opened.get(), &status) != 0) return true;
  if (status.st_dev != named.st_dev || status.st_ino != named.st_ino) return true;  // moved on
  if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0) return true;  // a live program's
  if (folder) {
    files::remove_tree(path);
    return ::access(path.c_str(), F_OK) == 0;
  }
  if (::unlink(path.c_str()) != 0) {
    (void)files::empty_out(opened.get());
    return true;
  }
  (void)files::let_go(std::move(opened));
  return false;
}

}  // namespace

void keep_record_in(const std::string& folder) {
  record_folder = folder;
}

std::string record_path() {
  if (record_folder.empty()) return "";
  const std::string cache = cache_home();
  if (cache.empty()) return "";
  return cache + "/" + record_folder + "/leftovers";
}

void note(const std::string& path, files::Descriptor* lock) {
  files::Descriptor record = open_record(true);
  if (!record.is_open()) return;
  append(record.get(), '+', path);
  *lock = std::move(record);
}

void forget(const std::string& path) {
  files::Descriptor record = open_record(false);
  if (record.is_open()) append(record.get(), '-', path);
}

void clear_abandoned() {
  files::Descriptor record = open_record(false);
  if (!record.is_open()) return;
  const std::string text = files::contents(record.get());
  if (text.empty()) return;
  // The entries still noted, in the order they were, each once.
  std::vector<std::string> noted;
  std::unordered_map<std::string, std::size_t> where;
  bool crossed_off = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();  // cut short by a kill
    const char mark = text[start];
    std::string path = text.substr(start + 1, end - start - 1);
    start = end + 1;
    if (mark == '+' && !path.empty()) {
      if (where.emplace(path, noted.size()).second) noted.push_back(std::move(path));
    } else if (const auto found = where.find(path); found != where.end()) {
      noted[found->second].clear();
      where.erase(found);
      crossed_off = true;
    } else {
      crossed_off = true;  // a mark cut short, or crossing off nothing
    }
  }
  std::string kept;
  bool dropped = false;
  for (const std::string& path : noted) {
    if (path.empty()) continue;
    if (clear_one(path)) {
      kept += '+';
      kept += path;
      kept += '\0';
    } else {
      dropped = true;
    }
  }
  if (!crossed_off && !dropped) return;
  if (::ftruncate(record.get(), 0) == 0) (void)files::write_all(record.get(), kept);
}

}  // namespace leftovers
