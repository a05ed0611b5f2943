/*
 * Looks files up by name, opens or creates them, and copies bytes between open descriptors.
 * Openers fill the caller's Descriptor only once every check has passed; on an early return the
 * local one closes itself. Copying tries the cheapest way first: shared blocks, then a copy inside
 * the kernel, then reads and writes through a buffer. Appending and the line end check both go
 * through open_regular(), so neither can hang on a FIFO.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor.h"

namespace files {

Status lock_folder(const std::string& directory, Descriptor* lock) {
  Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return Status::from_errno();
  // The lock belongs to this open folder, not to the number: moving the Descriptor keeps it, and
  // closing the last copy drops it. LOCK_NB makes a held lock fail at once instead of waiting.
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return Status::from_errno();
  *lock = std::move(folder);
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
  // Works on the text alone: "a/b.txt" gives "a", "/b.txt" gives "/", and "a/b/" gives "a/b".
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status look_at(const std::string& path, bool* there, struct stat* status) {
  struct stat ignored;
  if (::lstat(path.c_str(), status != nullptr ? status : &ignored) == 0) {
    *there = true;
    return {};
  }
  *there = false;
  return errno == ENOENT || errno == ENOTDIR ? Status() : Status::from_errno();
}

bool exists_but_not_regular(const std::string& path) {
  struct stat status;
  // stat() follows links, so a link to a directory counts, while a dangling link gives false like
  // a missing name.
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool same_file(const std::string& followed, const std::string& itself) {
  struct stat leads_to, named;
  // An inode number is unique only within its device, so both must match. A failed lookup on
  // either side gives false.
  return ::stat(followed.c_str(), &leads_to) == 0 && ::lstat(itself.c_str(), &named) == 0 &&
         leads_to.st_dev == named.st_dev && leads_to.st_ino == named.st_ino;
}

Status open_regular(const std::string& path, int flags, Descriptor* opened) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for its other end for ever.
  Descriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) return Status::from_errno();
  // The check is made on the open descriptor, not on the path, so the file checked is the file
  // handed back even if the name changes meanwhile.
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return Status::from_errno();
  if (!S_ISREG(status.st_mode)) return Status(EINVAL, "not a regular file");
  // O_NONBLOCK was wanted for the open alone; the caller gets the descriptor without it.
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
  // O_EXCL fails with EEXIST when the name is taken, even by a dangling link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Status::from_errno();
  *created = Descriptor(fd);
  return {};
}

namespace {

Status copy_by_reading(int from, int to) {
  char buffer[CHUNK_SIZE];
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

Status clone_whole(int from, int to) {
  return ::ioctl(to, FICLONE, from) == 0 ? Status() : Status::from_errno();
}

Status copy_all(int from, int to) {
  // A filesystem that can share the blocks clones the file in one step; else the kernel copies
  // it without a trip through this program; a pipe or an old kernel takes the long way.
  struct stat source, target;
  // A clone takes the whole source from its first byte, so it equals a copy only when both offsets
  // are 0 and the target is empty. With `from` standing at 100, it would bring along 100 bytes too
  // many. A pipe fails the regular file test and goes on to the loop.
  if (::fstat(from, &source) == 0 && ::fstat(to, &target) == 0 && S_ISREG(source.st_mode) &&
      target.st_size == 0 && ::lseek(from, 0, SEEK_CUR) == 0 && ::lseek(to, 0, SEEK_CUR) == 0 &&
      clone_whole(from, to).ok()) {
    // Cloning moves neither offset; they are set to the end, where a copy by reading would leave
    // them.
    if (::lseek(from, 0, SEEK_END) < 0 || ::lseek(to, 0, SEEK_END) < 0) return Status::from_errno();
    return {};
  }
  for (bool copied_any = false;;) {
    // The null offsets make the kernel use and advance the descriptors' own, so each round goes on
    // where the last stopped, 1 GiB at most at a time.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    // Falling back is allowed only while nothing has been copied; a later error is told as it is.
    if (!copied_any && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF))
      return copy_by_reading(from, to);
    return Status::from_errno();
  }
}

Status copy_part(int from, int to, std::size_t length) {
  char buffer[CHUNK_SIZE];
  while (length > 0) {
    // Never asks for more than is left, so `from` ends up just after the part: 70000 bytes take a
    // read of at most 65536, then the remaining 4464 or more.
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

Status append_existing(const std::string& path, std::string_view bytes) {
  Descriptor out;
  if (Status opened = open_regular(path, O_WRONLY | O_APPEND, &out); !opened.ok()) return opened;
  struct stat before;
  // The length is taken before the write, as the one to cut back to.
  if (::fstat(out.get(), &before) != 0) return Status::from_errno();
  if (Status written = write_all(out.get(), bytes); !written.ok()) {
    // A tear line cut in half is worse than none: give the file its old length back.
    if (::ftruncate(out.get(), before.st_size) != 0) {
      // nothing more can be done; the write's own error is the one to tell
    }
    return written;
  }
  // Some filesystems report a failed write only at the close, so its outcome is the answer.
  return out.close();
}

LineEnd first_line_end(const std::string& path) {
  Descriptor in;
  if (!open_regular(path, O_RDONLY, &in).ok()) return LineEnd::None;
  char buffer[CHUNK_SIZE];
  char previous = 0;
  for (;;) {
    const ssize_t n = read_some(in.get(), buffer, sizeof buffer);
    if (n <= 0) return LineEnd::None;
    const void* newline = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
    if (newline != nullptr) {
      const char* at = static_cast<const char*>(newline);
      // A CR may be the last byte of one chunk and its newline the first of the next: `previous`
      // carries it over. It starts as 0, so a file that opens with a newline gives Lf.
      const char before = at == buffer ? previous : at[-1];
      return before == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    }
    previous = buffer[n - 1];
  }
}

}  // namespace files
