// Temporary files and folders of ours: noted in the record of leftovers before they are made,
// locked while they live, and let go of as plaintext is.
#pragma once

#include <string>

#include "platform/descriptor.h"
#include "platform/status.h"

namespace files {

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

// Removes `path` and all it holds, as far as it can, the data of each file overwritten first.
// Links are removed, never followed: what lies outside stays where it is.
void remove_tree(const std::string& path);

}  // namespace files
