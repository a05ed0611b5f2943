#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/temporary_files.h"
#include "platform/wipe.h"

namespace files {

// The permission bits of a mode, which a replacement keeps.
constexpr mode_t PERMISSIONS = 07777;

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

Status make_backup(const std::string& path, const char* prefix, TemporaryFile* backup) {
  Descriptor in;
  if (Status opened = open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  if (Status made = backup->create_beside(path, prefix); !made.ok()) return made;
  if (Status copied = copy_all(in.get(), backup->descriptor().get()); !copied.ok()) return copied;
  return backup->flush();
}

}  // namespace files
