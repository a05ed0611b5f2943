/*
 * Makes a sparse image in the temporary folder, formats it as btrfs and mounts it through a loop
 * device. Without root, or when sizing, formatting or mounting fails, nothing is mounted and the
 * destructor has nothing to undo.
 */
#include "tests/harness/sharing_filesystem.h"

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/harness/run_program.h"

SharingFilesystem::SharingFilesystem(const TempDir& temp) : folder_(temp.file("btrfs")) {
  // run_program() calls execv(), which does not search PATH, so the full path is looked up here.
  auto program = [](const char* name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
      if (file_exists(folder + std::string(name))) return folder + std::string(name);
    return std::string(name);
  };
  const std::map<std::string, std::string> env{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  const std::string image = temp.file("btrfs.img");
  std::filesystem::create_directory(folder_);
  write_file(image, "");
  if (geteuid() != 0 || ::truncate(image.c_str(), 120 << 20) != 0) return;
  if (run_program({program("mkfs.btrfs"), "-q", image}, env).exit_code() != 0) return;
  mounted_ = run_program({program("mount"), "-o", "loop", image, folder_}, env).exit_code() == 0;
}

SharingFilesystem::~SharingFilesystem() {
  // MNT_DETACH takes the mount out of the tree even while something still uses it.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}
