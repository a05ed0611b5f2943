#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "platform/temporary_files.h"
#include "platform/wipe.h"
#include "tests/harness/in_child.h"
#include "tests/harness/test_files.h"

namespace {

TEST(WipeAndRemove, OverwritesOnlyWhatNoOtherNameHolds) {
  TempDir temp;
  write_file(temp.file("alone"), "plaintext\n");
  write_file(temp.file("shared"), "plaintext\n");
  std::filesystem::create_hard_link(temp.file("shared"), temp.file("other name"));
  write_file(temp.file("target"), "plaintext\n");
  std::filesystem::create_symlink(temp.file("target"), temp.file("link"));
  const int alone = open(temp.file("alone").c_str(), O_RDONLY);
  const std::size_t open_before = names_in("/proc/self/fd").size();
  for (const char* name : {"alone", "shared", "link", "missing"})
    EXPECT_TRUE(files::wipe_and_remove(temp.file(name)).ok()) << name;
  files::wait_for_dropped_files();
  EXPECT_EQ(names_in("/proc/self/fd").size(), open_before) << "a descriptor of the wipe left open";
  // Overwritten, or dropped before it reached the disk: the text is gone either way.
  char bytes[16] = {};
  const ssize_t n = pread(alone, bytes, sizeof bytes, 0);
  close(alone);
  EXPECT_TRUE(n == 0 || (n == 10 && std::string(bytes, 10) == std::string(10, '\0'))) << n;
  EXPECT_EQ(read_file(temp.file("other name")), "plaintext\n");
  EXPECT_EQ(read_file(temp.file("target")), "plaintext\n");
  EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"other name", "target"}));
}

// A file let go of: data already on the disk is overwritten; data that never left the page
// cache is dropped, without zeros. Read through a descriptor held from before. Room set aside
// (fallocate) holds nothing itself: alone it is dropped too, but data written after it is on
// the disk.
TEST(WipeAndRemove, OverwritesWhatReachedTheDiskAndDropsWhatDidNot) {
  TempDir temp;
  const std::string text(100000, 'p');
  enum class Kept { Synced, InCache, SyncedAfterRoomSetAside, RoomSetAsideOnly };
  const struct {
    Kept kept;
    const char* name;
  } cases[] = {{Kept::Synced, "synced"},
               {Kept::InCache, "in cache"},
               {Kept::SyncedAfterRoomSetAside, "synced after room set aside"},
               {Kept::RoomSetAsideOnly, "room set aside only"}};
  for (const auto& c : cases) {
    const std::string path = temp.file(c.name);
    const bool set_aside =
        c.kept == Kept::SyncedAfterRoomSetAside || c.kept == Kept::RoomSetAsideOnly;
    const off_t room = set_aside ? 65536 : 0;
    const std::string written = c.kept == Kept::RoomSetAsideOnly ? "" : text;
    write_file(path, "", 0600);
    const int held = open(path.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    if (room > 0 && fallocate(held, 0, 0, room) != 0) {
      close(held);
      continue;  // a filesystem that cannot set room aside has no such file
    }
    ASSERT_EQ(pwrite(held, written.data(), written.size(), room),
              static_cast<ssize_t>(written.size()));
    if (c.kept != Kept::InCache) {
      ASSERT_EQ(fdatasync(held), 0);
    }
    errno = ENXIO;  // left by an earlier call: only the wipe's own calls count
    ASSERT_TRUE(files::wipe_and_remove(path).ok());
    EXPECT_FALSE(file_exists(path));
    files::wait_for_dropped_files();  // what never reached the disk is dropped beside us
    std::string left(room + written.size(), 'x');
    const ssize_t n = pread(held, left.data(), left.size(), 0);
    struct stat after;
    ASSERT_EQ(fstat(held, &after), 0);
    close(held);
    left.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(left.find('p'), std::string::npos) << c.name << ": text left";
    if (c.kept == Kept::Synced || c.kept == Kept::SyncedAfterRoomSetAside) {
      EXPECT_EQ(left, std::string(room + written.size(), '\0'))
          << c.name << ": overwritten where it lay";
      EXPECT_EQ(after.st_size, static_cast<off_t>(room + written.size()))
          << c.name << ": zeros written past its end";
    }
    if (c.kept == Kept::RoomSetAsideOnly) {
      EXPECT_EQ(n, 0) << c.name << ": dropped, with no zeros written for it";
    }
  }
}

// A file of more pieces than one look at its blocks takes: each is looked at, to the file's end.
// Forty pieces a hole apart, in the page cache, are dropped; with one more already on the disk,
// far past them all, the file is overwritten where it lies.
TEST(WipeAndRemove, LooksAtEveryPieceOfAFileOfMany) {
  TempDir temp;
  {
    write_file(temp.file("probe"), "p");
    files::Descriptor probe(open(temp.file("probe").c_str(), O_RDONLY));
    struct fiemap map = {};
    map.fm_length = FIEMAP_MAX_OFFSET;
    if (ioctl(probe.get(), FS_IOC_FIEMAP, &map) != 0)
      GTEST_SKIP() << "this filesystem cannot tell where a file's blocks are";
  }
  constexpr off_t APART = 8192;
  for (const bool last_on_disk : {false, true}) {
    const std::string path = temp.file(last_on_disk ? "one on the disk" : "all in cache");
    write_file(path, "", 0600);
    const int held = open(path.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    const off_t end = 200 * APART + 1;
    if (last_on_disk) {
      ASSERT_EQ(pwrite(held, "p", 1, 200 * APART), 1);
      ASSERT_EQ(fdatasync(held), 0);
    }
    for (int piece = 0; piece < 40; ++piece) {
      ASSERT_EQ(pwrite(held, "p", 1, piece * APART), 1);
    }
    ASSERT_TRUE(files::wipe_and_remove(path).ok());
    files::wait_for_dropped_files();
    std::string left(end, 'x');
    const ssize_t n = pread(held, left.data(), left.size(), 0);
    close(held);
    if (last_on_disk) {
      EXPECT_EQ(n, end);
      EXPECT_EQ(left, std::string(end, '\0')) << "overwritten where it lay";
    } else {
      EXPECT_EQ(n, 0) << "dropped, with no zeros written for it";
    }
  }
}

// Where the filesystem cannot tell what reached the disk (tmpfs has no FIEMAP), the data of a
// file let go of is overwritten all the same: nothing is taken for "never written".
TEST(LetGo, AFileWhoseBlocksCannotBeToldIsOverwritten) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const std::string path = "/dev/shm/marseal-let-go-" + std::to_string(getpid());
  write_file(path, "plaintext\n", 0600);
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(files::let_go(files::Descriptor(dup(fd))).ok());  // it closes what it is given
  char bytes[10] = {'x'};
  EXPECT_EQ(pread(fd, bytes, sizeof bytes, 0), 10) << "overwritten, not dropped";
  EXPECT_EQ(std::string(bytes, 10), std::string(10, '\0'));
  close(fd);
}

// How many of the file's pages in the page cache are dirty: written, not yet on the disk. -1
// where the kernel cannot tell (cachestat came in Linux 6.5).
long dirty_pages(int fd) {
  struct {
    std::uint64_t offset, length;
  } range = {0, 0};  // a length of 0: to the file's end
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } counts = {};
  constexpr long CACHESTAT = 451;
  if (syscall(CACHESTAT, fd, &range, &counts, 0) != 0) return -1;
  return static_cast<long>(counts.dirty);
}

// Text that had reached the disk is overwritten there, not only in the page cache, before its
// name goes: blocks freed with the text on them would keep it for whoever gets them next.
TEST(WipeFile, TheZerosReachTheDiskBeforeTheNameGoes) {
  TempDir temp;
  const std::string path = temp.file("secret");
  write_file(path, std::string(100000, 'p'), 0600);
  files::Descriptor held(open(path.c_str(), O_RDONLY));
  ASSERT_TRUE(held.is_open());
  ASSERT_EQ(fdatasync(held.get()), 0);
  if (dirty_pages(held.get()) != 0) GTEST_SKIP() << "this kernel cannot tell dirty pages";
  files::WipeStep failed;
  ASSERT_TRUE(files::wipe_file(path, &failed).ok());
  EXPECT_FALSE(file_exists(path));
  std::string left(100000, 'x');
  ASSERT_EQ(pread(held.get(), left.data(), left.size(), 0), 100000);
  EXPECT_EQ(left, std::string(100000, '\0'));
  EXPECT_EQ(dirty_pages(held.get()), 0) << "zeros left in the page cache only";
}

// A FIFO where a file to wipe was (put there meanwhile, say) is not waited on for a reader that
// never comes: wipe_file() refuses it and leaves it, wipe_and_remove() takes its name as it
// takes any that is not a regular file's. Each runs in a child that an alarm ends if it waits.
TEST(WipeFile, AFifoIsNotWaitedOn) {
  TempDir temp;
  for (const bool removing : {false, true}) {
    const std::string fifo = temp.file(removing ? "removed" : "refused");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int status = status_of_child([&] {
      files::WipeStep failed;
      const bool ok =
          removing ? files::wipe_and_remove(fifo).ok() : !files::wipe_file(fifo, &failed).ok();
      return ok ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << removing << ": " << status;
    EXPECT_EQ(std::filesystem::is_fifo(fifo), !removing) << removing;
  }
}

// In a sticky folder only the file's owner, the folder's owner and root may remove a file, so
// only they may wipe it: anyone else is refused before a byte is overwritten. In a folder open
// to all without the sticky bit, anyone may. Each runs in a child, as the user it names.
TEST(WipeFile, InAStickyFolderOnlyThoseWhoMayRemoveTheFileWipeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other users'";
  TempDir temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const uid_t nobody = 65534, other = 2;
  const struct {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner, file_owner, wiper;
    bool wiped;
  } cases[] = {
      {"root, in another user's folder, on a third user's file", 01777, nobody, other, 0, true},
      {"a user, on their own file in root's folder", 01777, 0, nobody, nobody, true},
      {"a user, on root's file in root's folder", 01777, 0, 0, nobody, false},
      {"a user, on another user's file in their own folder", 01777, nobody, other, nobody, true},
      {"a user, on root's file in root's folder, not sticky", 0777, 0, 0, nobody, true},
  };
  for (const auto& c : cases) {
    const std::string folder = temp.file(std::string("shared ") + c.what);
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/msg";
    write_file(file, "plaintext\n", 0666);
    ASSERT_EQ(chown(file.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    const int status = status_of_child([&] {
      if (c.wiper != 0 && (setgid(c.wiper) != 0 || setuid(c.wiper) != 0)) return 2;
      files::WipeStep failed;
      const Status wiped = files::wipe_file(file, &failed);
      return wiped.ok() ? 0 : wiped.error() == EPERM && failed == files::WipeStep::Check ? 1 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.wiped ? 0 : 1) << c.what;
    EXPECT_EQ(file_exists(file), !c.wiped) << c.what;
    if (!c.wiped) {
      EXPECT_EQ(read_file(file), "plaintext\n") << c.what;
    }
  }
}

}  // namespace
