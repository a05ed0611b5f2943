// Putting a new file in the place of an old one in one step, several at once, and a backup.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/temporary_files.h"

namespace files {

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

// Copies the regular file `path` into the new temporary file `backup` beside it, named with
// `prefix`.
Status make_backup(const std::string& path, const char* prefix, TemporaryFile* backup);

}  // namespace files
