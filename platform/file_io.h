// Files by their names: looking at them, opening them safely, copying between descriptors,
// appending, and what kind of line end a file begins with.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/status.h"

namespace files {

// Locks the folder `directory` (flock on its own descriptor, so no lock file is left) for as
// long as `lock` stays open; EWOULDBLOCK when another process holds it.
Status lock_folder(const std::string& directory, Descriptor* lock);

// The current folder's absolute path; "." when it cannot be told.
std::string current_folder();

// The directory a path names its file in: "." for a bare name.
std::string directory_of(const std::string& path);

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

// Makes the empty file `to` share the blocks of all of `from`, where the filesystem can: at
// once, whatever the size. Both offsets are left at the start.
Status clone_whole(int from, int to);

// Copies what `from` holds into `to` (both open descriptors), to the end.
Status copy_all(int from, int to);

// Copies the next `length` bytes of `from` into `to`; a `from` that ends before is an error.
Status copy_part(int from, int to, std::size_t length);

// Appends `bytes` to an existing file (never creates it); when the write fails part way, the
// file is cut back to its old length.
Status append_existing(const std::string& path, std::string_view bytes);

enum class LineEnd { None, CrLf, Lf };
// The kind of the first line end in the file; None also when it cannot be read.
LineEnd first_line_end(const std::string& path);

}  // namespace files
