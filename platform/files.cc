#include "platform/files.h"

#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

namespace files {

// The permission bits of a mode, which a replacement keeps.
constexpr mode_t PERMISSIONS = 07777;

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

namespace {

// Six letters or digits for a temporary name, from the kernel's random source.
std::string random_suffix() {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned long>(::getpid()) * 2654435761UL ^
                      static_cast<unsigned long>(::time(nullptr));
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
  }
  std::string suffix;
  for (const unsigned char byte : bytes)
    suffix += letters[byte % (sizeof letters - 1)];
  return suffix;
}

// Whether `error`, from an open with O_TMPFILE, says that the filesystem (or the kernel) has no
// anonymous files, rather than that none can be made there.
bool no_anonymous_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives something of ours a new name `start` and six random letters: each name is noted in the
// record of leftovers before `make` makes it (and, for a file, takes its lock), the record held
// meanwhile, and crossed off again when `make` fails (false, errno set); a name taken already is
// followed by another. The name made, in `made`.
Status make_noted(const std::string& start, const std::function<bool(const std::string&)>& make,
                  std::string* made) {
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = start + random_suffix();
    Descriptor record_lock;
    leftovers::note(name, &record_lock);
    if (make(name)) {
      *made = name;
      return {};
    }
    const Status failed = Status::from_errno();
    (void)record_lock.close();  // the record is locked again to cross it off
    leftovers::forget(name);
    if (failed.error() != EEXIST) return failed;
  }
  return Status(EEXIST);
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  (void)discard();
}

Status TemporaryFile::create_beside(const std::string& target, const char* prefix) {
  prefix_ = prefix;
  const std::string directory = directory_of(target);
  Descriptor file(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file.is_open()) {
    // Held while it lives, so that a clean-up leaves it alone once it has a name; dropped with
    // the last descriptor, however this program ends. Without it another run could take it.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return Status::from_errno();
    descriptor_ = std::move(file);
    return {};
  }
  if (!no_anonymous_files(errno)) return Status::from_errno();
  return make_noted(
      directory + "/." + prefix_ + "-",
      [&](const std::string& name) {
        descriptor_ = Descriptor(
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!descriptor_.is_open()) return false;
        if (::flock(descriptor_.get(), LOCK_EX | LOCK_NB) == 0) return true;
        const int error = errno;  // an empty file of ours, unlocked: it goes at once
        (void)::unlink(name.c_str());
        (void)descriptor_.close();
        errno = error;
        return false;
      },
      &name_);
}

Status TemporaryFile::flush() {
  // Every close() of the file asks a network filesystem for its writes, a copy's too.
  const int copy = ::fcntl(descriptor_.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Status::from_errno();
  return ::close(copy) == 0 ? Status() : Status::from_errno();
}

Status TemporaryFile::name_beside(const std::string& target) {
  if (!name_.empty()) return {};
  return make_noted(
      directory_of(target) + "/." + prefix_ + "-",
      [&](const std::string& name) { return link_to(name); }, &name_);
}

bool TemporaryFile::link_to(const std::string& name) {
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(descriptor_.get());
  int linked = ::linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  // Without /proc, the way that needs a privilege.
  if (linked != 0 && errno == ENOENT)
    linked = ::linkat(descriptor_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
  return linked == 0;
}

Status TemporaryFile::keep_as(const std::string& wanted, std::string* kept_as) {
  // A failed replacement may have given it the target's permissions already.
  if (::fchmod(descriptor_.get(), 0600) != 0) return Status::from_errno();
  for (int number = 0; number < 1000; ++number) {
    const std::string name = number == 0 ? wanted : wanted + "." + std::to_string(number);
    if (link_to(name)) {
      if (!name_.empty()) {
        if (::unlink(name_.c_str()) == 0) leftovers::forget(name_);
        name_.clear();
      }
      *kept_as = name;
      (void)descriptor_.close();
      return {};
    }
    if (errno != EEXIST) return Status::from_errno();
  }
  return Status(EEXIST);
}

Status TemporaryFile::put_in_place_of(const std::string& target, Status* old_bytes) {
  if (Status named = name_beside(target); !named.ok()) return named;
  if (Status placed = replace_with(name_, target, prefix_.c_str(), old_bytes); !placed.ok())
    return placed;
  keep();
  return {};
}

Status TemporaryFile::discard() {
  // What it held may be plaintext. Its name goes first; then the file, still open, is let go
  // as let_go() says.
  Status wiped;
  if (descriptor_.is_open()) {
    struct stat status;
    if (!name_.empty() && ::unlink(name_.c_str()) != 0) {
      wiped = Status::from_errno();
      (void)empty_out(descriptor_.get());  // still named: nothing left to read by it
    } else if (::fstat(descriptor_.get(), &status) == 0 && status.st_nlink == 0) {
      wiped = let_go(std::move(descriptor_));
    }
  } else if (!name_.empty()) {
    wiped = wipe_and_remove(name_);
  }
  // One that kept its name stays noted, for the next run to remove.
  if (!name_.empty() && wiped.ok()) leftovers::forget(name_);
  name_.clear();
  (void)descriptor_.close();
  return wiped;
}

std::string TemporaryFile::release_name() {
  std::string name = std::move(name_);
  name_.clear();
  (void)descriptor_.close();
  return name;
}

void TemporaryFile::keep() {
  // Renamed into place: the name it had is gone.
  if (!name_.empty()) leftovers::forget(name_);
  name_.clear();
  (void)descriptor_.close();
}

void remove_tree(const std::string& path) {
  // (std::filesystem would do the same, at the cost of its path machinery in every program's
  // start-up.)
  (void)::nftw(
      path.c_str(),
      [](const char* entry, const struct stat* status, int, struct FTW*) {
        if (S_ISREG(status->st_mode))
          (void)wipe_and_remove(entry);
        else
          (void)::remove(entry);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  remove_tree(path_);
  if (::access(path_.c_str(), F_OK) != 0) leftovers::forget(path_);
}

Status TemporaryDirectory::create(const char* prefix) {
  const char* set = std::getenv("TMPDIR");
  const std::string base = set != nullptr && *set != '\0' ? set : "/tmp";
  return make_directory(base + "/" + prefix + "-");
}

Status TemporaryDirectory::create_beside(const std::string& target, const char* prefix) {
  return make_directory(directory_of(target) + "/." + prefix + "-");
}

Status TemporaryDirectory::make_directory(const std::string& start) {
  return make_noted(
      start,
      [&](const std::string& path) {
        if (::mkdir(path.c_str(), 0700) != 0) return false;
        lock_ = Descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (lock_.is_open() && ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return true;
        const int error = errno;  // an empty folder of ours, unlocked: it goes at once
        (void)lock_.close();
        (void)::rmdir(path.c_str());
        errno = error;
        return false;
      },
      &path_);
}

Status create_memory_file(const char* name, Descriptor* created) {
  Descriptor file(::memfd_create(name, MFD_CLOEXEC));
  if (!file.is_open()) return Status::from_errno();
  if (file.get() < 10) file = Descriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, 10));
  if (!file.is_open()) return Status::from_errno();
  *created = std::move(file);
  return {};
}

Status lock_folder(const std::string& directory, Descriptor* lock) {
  Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return Status::from_errno();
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
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_regular(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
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
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool same_file(const std::string& followed, const std::string& itself) {
  struct stat leads_to, named;
  return ::stat(followed.c_str(), &leads_to) == 0 && ::lstat(itself.c_str(), &named) == 0 &&
         leads_to.st_dev == named.st_dev && leads_to.st_ino == named.st_ino;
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

Status for_each_chunk(int fd, const std::function<bool(std::string_view)>& take) {
  char chunk[CHUNK_SIZE];
  for (;;) {
    const ssize_t n = read_some(fd, chunk, sizeof chunk);
    if (n < 0) return Status::from_errno();
    if (n == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(n)))) return {};
  }
}

std::string contents(int fd) {
  std::string bytes;
  char chunk[CHUNK_SIZE];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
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
  if (::fstat(from, &source) == 0 && ::fstat(to, &target) == 0 && S_ISREG(source.st_mode) &&
      target.st_size == 0 && ::lseek(from, 0, SEEK_CUR) == 0 && ::lseek(to, 0, SEEK_CUR) == 0 &&
      clone_whole(from, to).ok()) {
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
  char buffer[CHUNK_SIZE];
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

namespace {

// Gives the file open at `fd` the permissions `mode`, and the owner and group of `like` where we
// may set them: not ours to give away, the file stays ours, with those permissions.
Status give_owner_and_mode(int fd, mode_t mode, const struct stat* like) {
  if (like != nullptr && ::fchown(fd, like->st_uid, like->st_gid) != 0) {
    // kept ours, as said
  }
  return ::fchmod(fd, mode) == 0 ? Status() : Status::from_errno();
}

// Gives a finished temporary file the permissions `mode` (and the owner and group of `like`,
// where we may set them), puts it on disk, and names it beside `target` for the rename.
Status finish(TemporaryFile& file, const std::string& target, mode_t mode,
              const struct stat* like = nullptr) {
  const int fd = file.descriptor().get();
  if (Status given = give_owner_and_mode(fd, mode, like); !given.ok()) return given;
  if (::fsync(fd) != 0) return Status::from_errno();
  return file.name_beside(target);
}

}  // namespace

Status install_files(const std::vector<NewFile>& news, const char* prefix, std::string* failed) {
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
        if (kept.ok()) kept = olds[i].create_beside(news[i].target, prefix);
        if (kept.ok()) kept = copy_all(old.get(), olds[i].descriptor().get());
        if (kept.ok())
          kept = finish(olds[i], news[i].target, status.st_mode & PERMISSIONS, &status);
        if (!kept.ok()) return fail(i, kept);
        had_old[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < news.size(); ++i) {
    Status status = temporaries[i].create_beside(news[i].target, prefix);
    if (status.ok()) status = write_all(temporaries[i].descriptor().get(), news[i].bytes);
    if (status.ok()) status = finish(temporaries[i], news[i].target, news[i].mode);
    if (!status.ok()) return fail(i, status);
  }
  // Each renamed temporary is crossed off the record of leftovers only once all are in place:
  // no step but the renames may come between them.
  std::vector<std::string> placed;
  auto cross_off = [&] {
    for (const std::string& name : placed)
      leftovers::forget(name);
  };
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
      cross_off();
      return fail(i, status);
    }
    placed.push_back(temporaries[i].release_name());
  }
  cross_off();
  return {};
}

Status replace_with(const std::string& source, const std::string& target, const char* prefix,
                    Status* old_bytes) {
  if (old_bytes != nullptr) *old_bytes = {};
  // The old target stays open: once the rename has let it go, its data is overwritten.
  Descriptor old(old_bytes == nullptr ? -1
                                      : ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK |
                                                                   O_NOCTTY | O_CLOEXEC));
  struct stat before;
  const bool had_target = ::lstat(target.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  if (had_target) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.is_open())
      if (Status given = give_owner_and_mode(in.get(), before.st_mode & PERMISSIONS, &before);
          !given.ok())
        return given;
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    if (errno != EXDEV) return Status::from_errno();
    Descriptor in;
    if (Status opened = open_regular(source, O_RDONLY, &in); !opened.ok()) return opened;
    TemporaryFile file;
    Status status = file.create_beside(target, prefix);
    if (status.ok()) status = copy_all(in.get(), file.descriptor().get());
    if (status.ok())
      status = finish(file, target, had_target ? (before.st_mode & PERMISSIONS) : 0600,
                      had_target ? &before : nullptr);
    if (status.ok() && ::rename(file.name().c_str(), target.c_str()) != 0)
      status = Status::from_errno();
    if (!status.ok()) return status;
    file.keep();
    if (Status removed = remove_name(source); !removed.ok()) return removed;
  }
  struct stat after;
  if (old.is_open() && ::fstat(old.get(), &after) == 0 && S_ISREG(after.st_mode) &&
      after.st_nlink == 0)
    *old_bytes = let_go(std::move(old));
  return {};
}

Status append_existing(const std::string& path, std::string_view bytes) {
  Descriptor out;
  if (Status opened = open_regular(path, O_WRONLY | O_APPEND, &out); !opened.ok()) return opened;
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

Status make_backup(const std::string& path, const char* prefix, TemporaryFile* backup) {
  Descriptor in;
  if (Status opened = open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  if (Status made = backup->create_beside(path, prefix); !made.ok()) return made;
  if (Status copied = copy_all(in.get(), backup->descriptor().get()); !copied.ok()) return copied;
  return backup->flush();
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
      const char before = at == buffer ? previous : at[-1];
      return before == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    }
    previous = buffer[n - 1];
  }
}

}  // namespace files
