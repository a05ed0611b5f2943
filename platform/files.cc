#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace files {
namespace {

// Closes a descriptor at the end of the scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, telling whether the last writes made it.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A new, empty temporary file in the directory of `path`, so that it can be renamed over it;
// its name in `name`. Returns the descriptor, or -1 with errno set.
int create_beside(const std::string& path, std::string* name) {
  *name = directoryof(path) + "/.marseal-XXXXXX";
  return ::mkostemp(name->data(), O_CLOEXEC);
}

}  // namespace

std::string directoryof(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isregular(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int removename(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

int createnew(const std::string& path, mode_t mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int writeall(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int copyall(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int error = writeall(to, std::string_view(buffer, static_cast<std::size_t>(n))))
      return error;
  }
}

int installfile(const std::string& target, mode_t mode, const std::function<int(int fd)>& write) {
  std::string temporary;
  const int fd = create_beside(target, &temporary);
  if (fd < 0) return errno;
  Descriptor out(fd);
  int error = write(fd);
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (const int closed = out.close(); error == 0) error = closed;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

int installfiles(const std::vector<NewFile>& news, std::string* failed) {
  std::vector<std::string> temporaries;
  auto give_up = [&](std::size_t which, int error) {
    for (const std::string& temporary : temporaries)
      ::unlink(temporary.c_str());
    if (failed != nullptr) *failed = news[which].target;
    return error;
  };
  for (std::size_t i = 0; i < news.size(); ++i) {
    std::string temporary;
    const int fd = create_beside(news[i].target, &temporary);
    if (fd < 0) return give_up(i, errno);
    temporaries.push_back(temporary);
    Descriptor out(fd);
    int error = writeall(fd, news[i].bytes);
    if (error == 0 && ::fchmod(fd, news[i].mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (const int closed = out.close(); error == 0) error = closed;
    if (error != 0) return give_up(i, error);
  }
  for (std::size_t i = 0; i < news.size(); ++i) {
    if (::rename(temporaries[i].c_str(), news[i].target.c_str()) != 0) {
      const int error = errno;
      temporaries.erase(temporaries.begin(), temporaries.begin() + static_cast<long>(i));
      return give_up(i, error);
    }
  }
  return 0;
}

int replacewith(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return errno;
  struct stat status;
  const mode_t mode = ::stat(target.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0600;
  if (const int error = installfile(target, mode, [&](int fd) { return copyall(in.get(), fd); }))
    return error;
  return removename(source);
}

int appendexisting(const std::string& path, std::string_view bytes, bool* opened) {
  Descriptor out(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (opened != nullptr) *opened = out.get() >= 0;
  if (out.get() < 0) return errno;
  struct stat status;
  if (::fstat(out.get(), &status) != 0) return errno;
  int error = writeall(out.get(), bytes);
  if (error != 0) {
    // A tear line cut in half is worse than none: give the file its old length back.
    if (::ftruncate(out.get(), status.st_size) != 0) {
      // nothing more can be done; the write's own error is the one to tell
    }
    return error;
  }
  return out.close();
}

int makebackup(const std::string& path, std::string* backup) {
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat status;
  if (::fstat(in.get(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  std::string name;
  Descriptor out(create_beside(path, &name));
  if (out.get() < 0) return errno;
  int error = copyall(in.get(), out.get());
  if (error == 0 && ::fchmod(out.get(), status.st_mode & 07777) != 0) error = errno;
  if (const int closed = out.close(); error == 0) error = closed;
  if (error != 0) {
    ::unlink(name.c_str());
    return error;
  }
  *backup = name;
  return 0;
}

LineEnd firstlineend(const std::string& path) {
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return LineEnd::None;
  char buffer[65536];
  char previous = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return LineEnd::None;
    const void* newline = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
    if (newline != nullptr) {
      const char* at = static_cast<const char*>(newline);
      const char before = at == buffer ? previous : at[-1];
      return before == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    }
    previous = buffer[n - 1];
  }
}

}  // namespace files
