/*
 * Turns a program name and its arguments into a child process or a replacement of this one.
 * runwait() and replace() both resolve the name through findprogram() and PATH, build the vector
 * with argumentlist(), and put the start between terminal::handover() and terminal::takeback(). A
 * failed start comes back as -1 with the reason in errno, which spawnerror() can put into words.
 */
#include "frontend/runner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/terminal.h"

namespace {

bool has_extension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // The dot must lie past the first character of the file part: "pgp.exe" has an extension, ".pgp"
  // and "tools.d/pgp" have none.
  return dot != std::string::npos && dot > file;
}

// The name as written, then NAME.COM and NAME.EXE when it has no extension.
std::string try_names(const std::string& base,
                      const std::function<bool(const std::string&)>& is_file) {
  if (is_file(base)) return base;
  if (has_extension(base)) return {};
  for (const char* extension : {".COM", ".EXE"})
    if (is_file(base + extension)) return base + extension;
  return {};
}

}  // namespace

// stat() follows links, so a link counts as what it points to. Execute permission is not looked
// at, so a file accepted here may still fail to start with EACCES.
bool isprogramfile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::string findprogram(const std::string& name, const char* path_variable,
                        const std::function<bool(const std::string&)>& is_file) {
  if (name.empty() || name.back() == '/') return {};  // no file name part
  if (name.find_first_of("*?") != std::string::npos) return {};
  // A name with a directory part is looked for there only. A bare one is not looked for in the
  // current directory first: a file dropped there must not stand in for PGP or the editor.
  if (name.find('/') != std::string::npos) return try_names(name, is_file);
  if (path_variable == nullptr) return {};
  const std::string path = path_variable;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    // An empty entry, also one made by a leading or trailing colon, becomes ".": "/bin::/opt"
    // looks in /bin, then the current directory, then /opt. An empty variable counts as one such
    // entry.
    const std::string directory = path.substr(start, end == std::string::npos ? end : end - start);
    const std::string found =
        try_names((directory.empty() ? "." : directory) + "/" + name, is_file);
    if (!found.empty()) return found;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::vector<std::string> argumentlist(const std::string& program,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> list{program};
  for (const std::string& argument : arguments) {
    if (argument.empty()) break;
    list.push_back(argument);
  }
  return list;
}

std::vector<std::string> optionwords(const std::string& options) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = options.find_first_not_of(' ', start)) != std::string::npos) {
    const std::size_t end = options.find(' ', start);
    words.push_back(options.substr(start, end == std::string::npos ? end : end - start));
    // After the last word start is npos, from which find_first_not_of() finds nothing, so the loop
    // ends.
    start = end;
  }
  return words;
}

int runwait(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string found = findprogram(program, std::getenv("PATH"));
  if (found.empty()) {
    errno = ENOENT;
    return -1;
  }
  terminal::drop_typeahead();
  terminal::handover();
  // The child is started from the path that was found, but its first argument is the name as the
  // caller gave it.
  const process::Result result = process::run_and_wait(found, argumentlist(program, arguments));
  terminal::takeback();
  if (!result.started) {
    errno = result.error;
    return -1;
  }
  return result.status;
}

int replace(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string found = findprogram(program, std::getenv("PATH"));
  if (found.empty()) {
    errno = ENOENT;
    return -1;
  }
  terminal::handover();
  // On success control does not come back here. The error is held in a local and put into errno
  // last, since takeback() could change errno.
  const int error = process::replace(found, argumentlist(program, arguments));
  terminal::takeback();
  errno = error;
  return -1;
}

std::string spawnerrortext(int error) {
  switch (error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case ENOMEM:
      return "Not enough memory";
    case E2BIG:
      return "Arg list too big";
    case ENOEXEC:
      return "Exec format error";
    default:
      return std::strerror(error);
  }
}

void spawnerror(int error) {
  terminal::printerror("Spawn Error: " + spawnerrortext(error) + "\n");
}
