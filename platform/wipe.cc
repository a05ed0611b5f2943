#include "platform/wipe.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/descriptor.h"
#include "platform/file_io.h"

namespace files {

namespace {

// The files being dropped beside their callers, for wait_for_dropped_files().
std::mutex dropping_lock;
std::condition_variable dropped;
int being_dropped = 0;

// Empties and closes `fd`, a file no name reaches, on a thread of its own: freeing the pages of
// a large file takes a while that the caller need not wait for. Nothing of it is on the disk,
// so even a program killed first loses nothing by it: its end closes the file all the same.
void drop_beside_the_caller(int fd) {
  auto drop = [fd] {
    // Emptied first, in case another descriptor still holds the file; the close alone frees
    // it otherwise, so a failure here loses nothing.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    ::close(fd);
  };
  {
    const std::lock_guard<std::mutex> hold(dropping_lock);
    ++being_dropped;
  }
  auto drop_and_tell = [drop] {
    drop();
    const std::lock_guard<std::mutex> hold(dropping_lock);
    --being_dropped;
    dropped.notify_all();
  };
  // Signals stay with the thread that waits for them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread(drop_and_tell).detach();
  } catch (const std::system_error&) {
    drop_and_tell();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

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
  static const char zeros[CHUNK_SIZE] = {};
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

// overwrite_data(); `on_disk`: the file is known to have blocks on the disk already.
Status overwrite(int fd, bool on_disk) {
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
  // file. Blocks already written must take the zeros themselves, those that write-back gave the
  // file while the zeros went in too.
  if ((on_disk || has_blocks_on_disk(fd)) && ::fdatasync(fd) != 0) return Status::from_errno();
  return {};
}

}  // namespace

Status overwrite_data(int fd) {
  return overwrite(fd, false);
}

Status let_go(Descriptor file) {
  // Blocks already written hold the text on the disk: they take the zeros. Data only in the
  // page cache is dropped at once, before write-back could give it blocks, and goes with the
  // file: no zeros need writing for it.
  if (has_blocks_on_disk(file.get())) return overwrite(file.get(), true);
  drop_beside_the_caller(file.release());
  return {};
}

void wait_for_dropped_files() {
  std::unique_lock<std::mutex> hold(dropping_lock);
  dropped.wait(hold, [] { return being_dropped == 0; });
}

Status check_wipe(int fd, const std::string& path) {
  struct stat file, folder;
  if (::fstat(fd, &file) != 0) return Status::from_errno();
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(file.st_size) > limit.rlim_cur)
    return Status(EFBIG);
  const std::string directory = directory_of(path);
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return Status::from_errno();
  if (::stat(directory.c_str(), &folder) != 0) return Status::from_errno();
  const uid_t us = ::geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && us != 0 && us != file.st_uid && us != folder.st_uid)
    return Status(EPERM);
  // An immutable or append-only file, or folder, keeps its name whatever the permissions say.
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    return Status(EPERM);
  Descriptor opened_folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (opened_folder.is_open() && ::ioctl(opened_folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    return Status(EPERM);
  return {};
}

Status wipe_file(const std::string& path, WipeStep* failed) {
  Descriptor out(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  *failed = WipeStep::Open;
  if (!out.is_open()) return Status::from_errno();
  *failed = WipeStep::Check;
  if (Status possible = check_wipe(out.get(), path); !possible.ok()) return possible;
  *failed = WipeStep::Overwrite;
  if (Status wiped = overwrite_data(out.get()); !wiped.ok()) return wiped;
  *failed = WipeStep::Remove;
  if (::unlink(path.c_str()) != 0) return Status::from_errno();
  return {};
}

Status wipe_and_remove(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  const int looked = file.is_open() ? ::fstat(file.get(), &status) : ::lstat(path.c_str(), &status);
  if (looked != 0) return errno == ENOENT || errno == ENOTDIR ? Status() : Status::from_errno();
  // Another user's file, in a folder we share, is not ours to zero or remove.
  if (status.st_uid != ::geteuid()) return Status(EPERM, "it belongs to another user");
  // A file that another name also links to keeps its bytes: they are that name's too.
  const bool ours_alone = file.is_open() && S_ISREG(status.st_mode) && status.st_nlink == 1;
  // The name goes first, so that only this descriptor still reaches the data.
  const Status removed = remove_name(path);
  if (!ours_alone) return removed;
  // A name that stays would keep the text readable by it: nothing is left to read.
  if (!removed.ok()) {
    (void)empty_out(file.get());
    return removed;
  }
  return let_go(std::move(file));
}

Status empty_out(int fd) {
  if (Status zeroed = overwrite_data(fd); !zeroed.ok()) return zeroed;
  return ::ftruncate(fd, 0) == 0 ? Status() : Status::from_errno();
}

}  // namespace files
