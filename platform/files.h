// File steps with their outcome told: the work files and the replacement of the message file.
// Every function returns 0 or the errno of the step that failed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// The directory a path names its file in: "." for a bare name.
std::string directoryof(const std::string& path);

// Whether `path` is a regular file itself (a symbolic link is not, whatever it points to).
bool isregular(const std::string& path);

// Removes the name `path` when it is there (a link is removed, never what it points to).
// 0 when the name is gone afterwards.
int removename(const std::string& path);

// Creates `path`, which must not exist yet, for writing: never through a symbolic link.
// Returns the descriptor, or -1 with errno set.
int createnew(const std::string& path, mode_t mode);

// Writes all of `bytes` to `fd`.
int writeall(int fd, std::string_view bytes);

// Copies what `from` holds into `to` (both open descriptors), to the end.
int copyall(int from, int to);

// Puts `source` in the place of `target` in one step, so that `target` is at every moment
// either the old file or the whole new one: a rename within a filesystem; across filesystems a
// copy into a temporary file beside `target`, flushed to disk and renamed over it, then
// `source` removed. On failure `target` is as it was and no temporary file remains.
int replacewith(const std::string& source, const std::string& target);

// Writes a new `target` in one step as above, from what `write` puts into the descriptor it is
// given (it returns 0 or an errno), with permissions `mode`.
int installfile(const std::string& target, mode_t mode, const std::function<int(int fd)>& write);

// Writes several new files as installfile() does, all of them or none: every one is complete
// on disk before the first is renamed into place. On failure `failed` names the file concerned.
struct NewFile {
  std::string target;
  mode_t mode;
  std::string bytes;
};
int installfiles(const std::vector<NewFile>& news, std::string* failed);

// Appends `bytes` to an existing file (never creates it); when the write fails part way, the
// file is cut back to its old length. `opened` tells whether the file could be opened at all.
int appendexisting(const std::string& path, std::string_view bytes, bool* opened = nullptr);

// Copies `path` into a new file beside it with the same permissions, named in `backup`.
int makebackup(const std::string& path, std::string* backup);

enum class LineEnd { None, CrLf, Lf };
// The kind of the first line end in the file (None also when it cannot be read).
LineEnd firstlineend(const std::string& path);

}  // namespace files
