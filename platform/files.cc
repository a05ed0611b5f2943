#include "platform/files.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

TemporaryDirectory::~TemporaryDirectory() {
  // remove_all() does not follow links: what lies outside stays where it is.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Status TemporaryDirectory::create(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return Status::from_errno();
  path_ = pattern;
  return {};
}

Status create_memory_file(const char* name, Descriptor* created) {
  Descriptor file(::memfd_create(name, MFD_CLOEXEC));
  if (!file.is_open()) return Status::from_errno();
  if (file.get() < 10) file = Descriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, 10));
  if (!file.is_open()) return Status::from_errno();
  *created = std::move(file);
  return {};
}

std::string current_folder() {
  // getcwd() with no buffer of ours sizes its own: no path is too long for it.
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return ".";
  std::string path(here);
  std::free(here);
  return path;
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

bool exists_but_not_regular(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Status open_regular(const std::string& path, int flags, Descriptor* opened) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for its other end for ever.
  Descriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) return Status::from_errno();
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return Status::from_errno();
  if (!S_ISREG(status.st_mode)) return Status(EINVAL, "not a regular file");
  const int kept = ::fcntl(file.get(), F_GETFL);
  if (kept >= 0) ::fcntl(file.get(), F_SETFL, kept & ~O_NONBLOCK);
  *opened = std::move(file);
  return {};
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

ssize_t read_some(int fd, char* into, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, into, size);
  } while (n < 0 && errno == EINTR);
  return n;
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

namespace {

Status copy_by_reading(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read_some(from, buffer, sizeof buffer);
    if (n < 0) return Status::from_errno();
    if (n == 0) return {};
    if (Status written = write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)));
        !written.ok())
      return written;
  }
}

}  // namespace

Status copy_all(int from, int to) {
  // A filesystem that can share the blocks clones the file in one step; else the kernel copies
  // it without a trip through this program; a pipe or an old kernel takes the long way.
  struct stat source, target;
  if (::fstat(from, &source) == 0 && ::fstat(to, &target) == 0 && S_ISREG(source.st_mode) &&
      target.st_size == 0 && ::lseek(from, 0, SEEK_CUR) == 0 && ::lseek(to, 0, SEEK_CUR) == 0 &&
      ::ioctl(to, FICLONE, from) == 0) {
    if (::lseek(from, 0, SEEK_END) < 0 || ::lseek(to, 0, SEEK_END) < 0) return Status::from_errno();
    return {};
  }
  for (bool copied_any = false;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (!copied_any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF))
      return copy_by_reading(from, to);
    return Status::from_errno();
  }
}

Status copy_part(int from, int to, std::size_t length) {
  char buffer[65536];
  while (length > 0) {
    const ssize_t n = read_some(from, buffer, length < sizeof buffer ? length : sizeof buffer);
    if (n < 0) return Status::from_errno();
    if (n == 0) return Status(EIO, "the file ended early");
    if (Status written = write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)));
        !written.ok())
      return written;
    length -= static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

// Whether some of the file's data has reached the disk: a block only in the page cache, never
// allocated, holds nothing that outlives the file. When the filesystem cannot tell, yes.
bool has_blocks_on_disk(int fd) {
  constexpr __u32 AT_ONCE = 32;
  alignas(
      struct fiemap) char buffer[sizeof(struct fiemap) + AT_ONCE * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  for (__u64 start = 0;;) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = AT_ONCE;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return true;
    if (map->fm_mapped_extents == 0) return false;
    for (__u32 i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & (FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNWRITTEN)) == 0) return true;
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return false;
      start = extent.fe_logical + extent.fe_length;
    }
  }
}

Status write_zeros(int fd, off_t from, off_t to) {
  static const char zeros[65536] = {};
  while (from < to) {
    const std::size_t length = to - from < static_cast<off_t>(sizeof zeros)
                                   ? static_cast<std::size_t>(to - from)
                                   : sizeof zeros;
    const ssize_t n = ::pwrite(fd, zeros, length, from);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno();
    }
    from += n;
  }
  return {};
}

}  // namespace

Status overwrite_data(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return Status::from_errno();
  if (!S_ISREG(status.st_mode)) return Status(EINVAL, "not a regular file");
  // Only what the file holds: the holes of a sparse file take no room and stay holes.
  for (off_t at = 0; at < status.st_size;) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // no data after `at`
    if (data < 0) data = at;                // a filesystem that cannot tell: all of it
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > status.st_size) hole = status.st_size;
    if (Status zeroed = write_zeros(fd, data, hole); !zeroed.ok()) return zeroed;
    at = hole;
  }
  // Zeros in the page cache are enough for data that never reached the disk: it goes with the
  // file. Blocks already written must take the zeros themselves.
  if (has_blocks_on_disk(fd) && ::fdatasync(fd) != 0) return Status::from_errno();
  return {};
}

Status wipe_and_remove(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  // A file that another name also links to keeps its bytes: they are that name's too.
  if (file.is_open() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_nlink == 1) {
    if (Status wiped = overwrite_data(file.get()); !wiped.ok()) return wiped;
  }
  return remove_name(path);
}

namespace {

// Gives a finished temporary file the permissions `mode` (and the owner and group of `like`,
// where we may set them) and puts it on disk.
Status finish(TemporaryFile& file, mode_t mode, const struct stat* like = nullptr) {
  const int fd = file.descriptor().get();
  if (like != nullptr && ::fchown(fd, like->st_uid, like->st_gid) != 0) {
    // not ours to give away: the new file stays ours, with the old permissions
  }
  if (::fchmod(fd, mode) != 0) return Status::from_errno();
  if (::fsync(fd) != 0) return Status::from_errno();
  return file.descriptor().close();
}

}  // namespace

Status install_files(const std::vector<NewFile>& news, std::string* failed) {
  auto fail = [&](std::size_t which, Status status) {
    if (failed != nullptr) *failed = news[which].target;
    return status;
  };
  // Each target as it is now, to be given back should a later rename fail.
  std::vector<TemporaryFile> temporaries(news.size()), olds(news.size());
  std::vector<bool> had_old(news.size(), false);
  for (std::size_t i = 0; i < news.size(); ++i) {
    struct stat status;
    if (::lstat(news[i].target.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) return fail(i, Status(EISDIR));
      if (S_ISREG(status.st_mode)) {
        Descriptor old;
        Status kept = open_regular(news[i].target, O_RDONLY, &old);
        if (kept.ok()) kept = olds[i].create_beside(news[i].target);
        if (kept.ok()) kept = copy_all(old.get(), olds[i].descriptor().get());
        if (kept.ok()) kept = finish(olds[i], status.st_mode & 07777, &status);
        if (!kept.ok()) return fail(i, kept);
        had_old[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < news.size(); ++i) {
    Status status = temporaries[i].create_beside(news[i].target);
    if (status.ok()) status = write_all(temporaries[i].descriptor().get(), news[i].bytes);
    if (status.ok()) status = finish(temporaries[i], news[i].mode);
    if (!status.ok()) return fail(i, status);
  }
  for (std::size_t i = 0; i < news.size(); ++i) {
    if (::rename(temporaries[i].name().c_str(), news[i].target.c_str()) != 0) {
      const Status status = Status::from_errno();
      for (std::size_t j = 0; j < i; ++j) {
        if (!had_old[j]) {
          ::unlink(news[j].target.c_str());
        } else if (::rename(olds[j].name().c_str(), news[j].target.c_str()) == 0) {
          olds[j].keep();
        }
      }
      return fail(i, status);
    }
    temporaries[i].keep();
  }
  return {};
}

Status replace_with(const std::string& source, const std::string& target) {
  // The old target stays open: once the rename has let it go, its data is overwritten.
  Descriptor old(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat before;
  const bool had_target = ::lstat(target.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  if (had_target) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.is_open()) {
      if (::fchown(in.get(), before.st_uid, before.st_gid) != 0) {
        // not ours to give away: the new file stays ours, with the old permissions
      }
      if (::fchmod(in.get(), before.st_mode & 07777) != 0) return Status::from_errno();
    }
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    if (errno != EXDEV) return Status::from_errno();
    Descriptor in;
    if (Status opened = open_regular(source, O_RDONLY, &in); !opened.ok()) return opened;
    TemporaryFile file;
    Status status = file.create_beside(target);
    if (status.ok()) status = copy_all(in.get(), file.descriptor().get());
    if (status.ok())
      status = finish(file, had_target ? (before.st_mode & 07777) : 0600,
                      had_target ? &before : nullptr);
    if (status.ok() && ::rename(file.name().c_str(), target.c_str()) != 0)
      status = Status::from_errno();
    if (!status.ok()) return status;
    file.keep();
    if (Status removed = remove_name(source); !removed.ok()) return removed;
  }
  struct stat after;
  if (old.is_open() && ::fstat(old.get(), &after) == 0 && S_ISREG(after.st_mode) &&
      after.st_nlink == 0) {
    if (Status wiped = overwrite_data(old.get()); !wiped.ok()) return wiped;
  }
  return {};
}

Status append_existing(const std::string& path, std::string_view bytes, bool* opened) {
  Descriptor out;
  const Status status = open_regular(path, O_WRONLY | O_APPEND, &out);
  if (opened != nullptr) *opened = status.ok() || status.error() == EINVAL;
  if (!status.ok()) return status;
  struct stat before;
  if (::fstat(out.get(), &before) != 0) return Status::from_errno();
  if (Status written = write_all(out.get(), bytes); !written.ok()) {
    // A tear line cut in half is worse than none: give the file its old length back.
    if (::ftruncate(out.get(), before.st_size) != 0) {
      // nothing more can be done; the write's own error is the one to tell
    }
    return written;
  }
  return out.close();
}

Status make_backup(const std::string& path, std::string* backup) {
  Descriptor in;
  if (Status opened = open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  TemporaryFile copy;
  Status made = copy.create_beside(path);
  if (made.ok()) made = copy_all(in.get(), copy.descriptor().get());
  if (made.ok()) made = copy.descriptor().close();
  if (!made.ok()) {
    if (!copy.name().empty()) (void)wipe_and_remove(copy.name());
    copy.keep();
    return made;
  }
  *backup = copy.name();
  copy.keep();
  return {};
}

LineEnd first_line_end(const std::string& path) {
  Descriptor in;
  if (!open_regular(path, O_RDONLY, &in).ok()) return LineEnd::None;
  char buffer[65536];
  char previous = 0;
  for (;;) {
    const ssize_t n = read_some(in.get(), buffer, sizeof buffer);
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
