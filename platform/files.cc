#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace files {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Status Descriptor::close() {
  const int fd = release();
  return ::close(fd) == 0 ? Status() : Status::from_errno();
}

TemporaryFile::~TemporaryFile() {
  if (!name_.empty()) ::unlink(name_.c_str());
}

Status TemporaryFile::create_beside(const std::string& target, const char* prefix) {
  std::string pattern = directory_of(target) + "/." + prefix + "-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::from_errno();
  name_ = pattern;
  descriptor_ = Descriptor(fd);
  return {};
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_regular(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Status remove_name(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Status::from_errno();
}

Status create_new(const std::string& path, mode_t mode, Descriptor* created) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Status::from_errno();
  *created = Descriptor(fd);
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status copy_all(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno();
    }
    if (n == 0) return {};
    if (Status written = write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)));
        !written.ok())
      return written;
  }
}

namespace {

// Gives a finished temporary file its permissions and puts it on disk.
Status finish(TemporaryFile& file, mode_t mode) {
  if (::fchmod(file.descriptor().get(), mode) != 0) return Status::from_errno();
  if (::fsync(file.descriptor().get()) != 0) return Status::from_errno();
  return file.descriptor().close();
}

}  // namespace

Status install_file(const std::string& target, mode_t mode,
                    const std::function<Status(int fd)>& write) {
  TemporaryFile file;
  if (Status created = file.create_beside(target); !created.ok()) return created;
  if (Status written = write(file.descriptor().get()); !written.ok()) return written;
  if (Status finished = finish(file, mode); !finished.ok()) return finished;
  if (::rename(file.name().c_str(), target.c_str()) != 0) return Status::from_errno();
  file.keep();
  return {};
}

Status install_files(const std::vector<NewFile>& news, std::string* failed) {
  std::vector<TemporaryFile> temporaries(news.size());
  for (std::size_t i = 0; i < news.size(); ++i) {
    Status status = temporaries[i].create_beside(news[i].target);
    if (status.ok()) status = write_all(temporaries[i].descriptor().get(), news[i].bytes);
    if (status.ok()) status = finish(temporaries[i], news[i].mode);
    if (!status.ok()) {
      if (failed != nullptr) *failed = news[i].target;
      return status;
    }
  }
  for (std::size_t i = 0; i < news.size(); ++i) {
    if (::rename(temporaries[i].name().c_str(), news[i].target.c_str()) != 0) {
      if (failed != nullptr) *failed = news[i].target;
      return Status::from_errno();
    }
    temporaries[i].keep();
  }
  return {};
}

Status replace_with(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) == 0) return {};
  if (errno != EXDEV) return Status::from_errno();
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.is_open()) return Status::from_errno();
  struct stat status;
  const mode_t mode = ::stat(target.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0600;
  if (Status installed = install_file(target, mode, [&](int fd) { return copy_all(in.get(), fd); });
      !installed.ok())
    return installed;
  return remove_name(source);
}

Status append_existing(const std::string& path, std::string_view bytes, bool* opened) {
  Descriptor out(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (opened != nullptr) *opened = out.is_open();
  if (!out.is_open()) return Status::from_errno();
  struct stat status;
  if (::fstat(out.get(), &status) != 0) return Status::from_errno();
  if (Status written = write_all(out.get(), bytes); !written.ok()) {
    // A tear line cut in half is worse than none: give the file its old length back.
    if (::ftruncate(out.get(), status.st_size) != 0) {
      // nothing more can be done; the write's own error is the one to tell
    }
    return written;
  }
  return out.close();
}

Status make_backup(const std::string& path, std::string* backup) {
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.is_open()) return Status::from_errno();
  struct stat status;
  if (::fstat(in.get(), &status) != 0) return Status::from_errno();
  if (!S_ISREG(status.st_mode)) return Status(EINVAL);
  TemporaryFile copy;
  Status made = copy.create_beside(path);
  if (made.ok()) made = copy_all(in.get(), copy.descriptor().get());
  if (made.ok() && ::fchmod(copy.descriptor().get(), status.st_mode & 07777) != 0)
    made = Status::from_errno();
  if (made.ok()) made = copy.descriptor().close();
  if (!made.ok()) return made;
  *backup = copy.name();
  copy.keep();
  return {};
}

LineEnd first_line_end(const std::string& path) {
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.is_open()) return LineEnd::None;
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
