// File steps with their outcome told: the work files, the copies kept of the message, and the
// replacement of a file by a new one in one step. Every step that can fail returns a Status.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace files {

// How much of a file one read or write takes at once: a stack buffer's worth.
inline constexpr std::size_t CHUNK_SIZE = 1 << 16;

// An open descriptor, closed at the end of the scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // Closes now, telling whether the last writes made it.
  Status close();

 private:
  int fd_ = -1;
};

// A new temporary file beside a target, readable by the user only, so that it can take the
// target's place in one step. Where the filesystem allows it the file has no name until then
// (O_TMPFILE), so that a program killed meanwhile leaves nothing behind; elsewhere it is named
// ".PREFIX-XXXXXX". Every name it gets is noted first in the record of leftovers (see
// leftovers.h), and it holds a lock for as long as it lives, by which a clean-up tells one of a
// live program from one a killed program left. Let go unplaced, its data is overwritten first.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates it in the directory of `target`.
  Status create_beside(const std::string& target, const char* prefix);
  Descriptor& descriptor() { return descriptor_; }
  // Whether its writes have all been taken, as closing it would tell (a network filesystem
  // writes back on close); the file stays open.
  Status flush();
  // Puts it in the place of `target` as replace_with() does; then it is no longer ours. A
  // failure leaves `target` as it was, and the file ours.
  Status put_in_place_of(const std::string& target, Status* old_bytes);
  // Gives it a name of its own in the directory of `target`, unless it has one; name() tells it.
  Status name_beside(const std::string& target);
  const std::string& name() const { return name_; }
  // Renamed into place by its name: no longer ours to remove.
  void keep();
  // The same, without crossing its old name off the record of leftovers, which is left to the
  // caller: that name, which is returned.
  std::string release_name();
  // Gives it the name `wanted` (or `wanted`.1, .2, ... when that is taken), told in `kept_as`,
  // and lets it stay there: a name no clean-up takes, for the user to deal with.
  Status keep_as(const std::string& wanted, std::string* kept_as);
  // Lets it go now, its data overwritten first, telling how that went.
  Status discard();

 private:
  bool link_to(const std::string& name);  // false with errno set
  std::string name_;                      // empty while it has none
  std::string prefix_;
  Descriptor descriptor_;
};

// A new directory that only the user can enter, for the length of one task: it and all it holds
// are removed at the end of the scope, the data of its files overwritten first. It is noted in
// the record of leftovers before it is made and holds a lock while it lives, so that a clean-up
// can tell one that a killed program left, and remove it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() = default;
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  // Creates "PREFIX-XXXXXX" in $TMPDIR, or in /tmp when that is not set.
  Status create(const char* prefix);
  // Creates ".PREFIX-XXXXXX" in the directory of `target`, on its filesystem.
  Status create_beside(const std::string& target, const char* prefix);
  const std::string& path() const { return path_; }

 private:
  Status make_directory(const std::string& start);
  std::string path_;
  Descriptor lock_;
};

// A new file that lives in memory only, named `name` for the curious, at a descriptor number
// above those a child is handed things under (0 to 9).
Status create_memory_file(const char* name, Descriptor* created);

// Locks the folder `directory` (flock on its own descriptor, so no lock file is left) for as
// long as `lock` stays open; EWOULDBLOCK when another process holds it.
Status lock_folder(const std::string& directory, Descriptor* lock);

// The current folder's absolute path; "." when it cannot be told.
std::string current_folder();

// The directory a path names its file in: "." for a bare name.
std::string directory_of(const std::string& path);

// Whether `path` is a regular file itself (a symbolic link is not, whatever it points to).
bool is_regular(const std::string& path);

// Looks at the name `path` itself (lstat): whether it is there, in `there`, and what it is, in
// `status`. Only ENOENT (or ENOTDIR) means that it is not there; any other failure is told.
Status look_at(const std::string& path, bool* there, struct stat* status = nullptr);

// Whether `path`, or what it leads to, exists and is something other than a regular file (a
// directory, a FIFO, a device).
bool exists_but_not_regular(const std::string& path);

// Whether the file `followed` leads to (through links) is the name `itself`, by device and
// inode, however their paths are spelt: a link named `itself` is not the file it leads to.
bool same_file(const std::string& followed, const std::string& itself);

// Opens the regular file `path` with `flags` (O_RDONLY, or O_WRONLY with O_APPEND...). Never
// blocks: a FIFO or a device is refused, not opened for good ("not a regular file").
Status open_regular(const std::string& path, int flags, Descriptor* opened);

// Removes the name `path` when it is there (a link is removed, never what it points to). Done
// when the name is gone afterwards.
Status remove_name(const std::string& path);

// Creates `path`, which must not exist yet, for writing: never through a symbolic link.
Status create_new(const std::string& path, mode_t mode, Descriptor* created);

// Reads at most `size` bytes from `fd` into `into`, reading again when a signal interrupts it:
// the count read, 0 at the end, or -1 with errno set.
ssize_t read_some(int fd, char* into, std::size_t size);

// Reads `fd` from where it stands to its end, a chunk at a time, handing each to `take`; stops
// early when `take` says false.
Status for_each_chunk(int fd, const std::function<bool(std::string_view)>& take);

// All that the open file `fd` holds, read from its start whatever its offset (a file of memory
// a child wrote, say); what could be read when a read fails.
std::string contents(int fd);

// Writes all of `bytes` to `fd`.
Status write_all(int fd, std::string_view bytes);

// Makes the empty file `to` share the blocks of all of `from`, where the filesystem can: at
// once, whatever the size. Both offsets are left at the start.
Status clone_whole(int from, int to);

// Copies what `from` holds into `to` (both open descriptors), to the end.
Status copy_all(int from, int to);

// Copies the next `length` bytes of `from` into `to`; a `from` that ends before is an error.
Status copy_part(int from, int to, std::size_t length);

// Overwrites the data a file holds with zeros (its holes stay holes) and makes sure that no
// block of it on disk still holds the old bytes: for files that held plaintext, before they are
// let go.
Status overwrite_data(int fd);

// Lets go of the data of a file that no name links to any more, held open by `file`, so that
// none of it stays readable on the disk: what reached the disk is overwritten (overwrite_data())
// before it returns; what did not is dropped from the page cache at once, which costs no write,
// and without the caller waiting for the pages to be freed. The file is closed either way.
Status let_go(Descriptor file);

// Returns once every file let_go() dropped beside its caller is gone; a program's end waits for
// it, so that no drop is left half done.
void wait_for_dropped_files();

// Whether the file open at `fd`, named `path`, can be wiped whole: all its data overwritten
// (the file size limit allows it) and then its name removed (the folder may be written, no
// sticky bit or immutable flag stands in the way). Asked before a byte is overwritten.
Status check_wipe(int fd, const std::string& path);

// Overwrites the file `path` (never through a link) as overwrite_data() does, then removes it.
// Done when the name is gone afterwards; a name that stays is left naming an empty file. A name
// that another user owns is left alone (EPERM).
Status wipe_and_remove(const std::string& path);

// Overwrites the data of the file open at `fd` and cuts it to nothing: for a file whose name
// cannot be removed.
Status empty_out(int fd);

// Removes `path` and all it holds, as far as it can, the data of each file overwritten first.
// Links are removed, never followed: what lies outside stays where it is.
void remove_tree(const std::string& path);

// Puts `source` in the place of `target` in one step, so that `target` is at every moment
// either the old file or the whole new one: a rename within a filesystem; across filesystems a
// copy into a temporary file beside `target`, flushed to disk and renamed over it, then
// `source` removed. On failure `target` is as it was and no temporary file remains. The new
// `target` keeps the old one's permissions, and its owner and group where we may set them. The
// old one's data is overwritten once no name links to it any more: how that went is told in
// `old_bytes`, apart from the replacement, which has happened by then. Without `old_bytes`
// (nullptr) it is left as the filesystem leaves a removed file: for an old target that can
// hold nothing secret. Where `source` cannot be renamed there (another filesystem), it is copied
// into a temporary file of ours named with `prefix` first.
Status replace_with(const std::string& source, const std::string& target, const char* prefix,
                    Status* old_bytes);

// Writes several new files, each in one step as replace_with() puts a file in place, all of them
// or none: every one is complete on disk, and every target a name a file may take, before the
// first is renamed into place; if a later rename still fails, the earlier targets get their old
// files back. On failure `failed` names the file concerned. The temporary files are named with
// `prefix`.
struct NewFile {
  std::string target;
  mode_t mode;
  std::string bytes;
};
Status install_files(const std::vector<NewFile>& news, const char* prefix, std::string* failed);

// Appends `bytes` to an existing file (never creates it); when the write fails part way, the
// file is cut back to its old length.
Status append_existing(const std::string& path, std::string_view bytes);

// Copies the regular file `path` into the new temporary file `backup` beside it, named with
// `prefix`.
Status make_backup(const std::string& path, const char* prefix, TemporaryFile* backup);

enum class LineEnd { None, CrLf, Lf };
// The kind of the first line end in the file; None also when it cannot be read.
LineEnd first_line_end(const std::string& path);

}  // namespace files
