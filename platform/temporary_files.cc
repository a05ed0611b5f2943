#include "platform/temporary_files.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/replace.h"
#include "platform/wipe.h"

namespace files {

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
  const int walked = ::nftw(
      path.c_str(),
      [](const char* entry, const struct stat* status, int type, struct FTW*) {
        if (type == FTW_F && S_ISREG(status->st_mode))
          (void)wipe_and_remove(entry);
        else if (type == FTW_DP || type == FTW_DNR)
          (void)::rmdir(entry);
        else
          (void)::remove(entry);  // a link, or what could not be looked at
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
  // A folder that cannot be walked may be empty all the same, as ours are once their files have
  // gone: it goes too.
  if (walked != 0) (void)::rmdir(path.c_str());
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

}  // namespace files
