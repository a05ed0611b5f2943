// A small btrfs, where files can share their blocks, for tests of the copies that clone a file
// at once: those are not taken on ext4 or tmpfs.
#pragma once

#include <string>

#include "tests/harness/test_files.h"

// Mounted in `temp` for as long as it lives. Not ready where this machine cannot make one (no
// mkfs.btrfs, no loop device, not root).
class SharingFilesystem {
 public:
  explicit SharingFilesystem(const TempDir& temp);
  ~SharingFilesystem();
  SharingFilesystem(const SharingFilesystem&) = delete;
  SharingFilesystem& operator=(const SharingFilesystem&) = delete;
  bool ready() const { return mounted_; }
  const std::string& path() const { return folder_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  bool mounted_ = false;
};
