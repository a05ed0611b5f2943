#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// $TMPDIR as a test sets it, given back as it was once the test is done, failed or not.
class TmpdirSetting {
 public:
  TmpdirSetting() {
    const char* was = std::getenv("TMPDIR");
    had_ = was != nullptr;
    if (had_) before_ = was;
  }
  ~TmpdirSetting() { set(had_ ? before_.c_str() : nullptr); }
  // nullptr: not set.
  void set(const char* value) {
    if (value != nullptr)
      ::setenv("TMPDIR", value, 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  bool had_ = false;
  std::string before_;
};

// A task's directory is made in $TMPDIR, or in /tmp when that is not set or empty.
TEST(TemporaryDirectory, IsMadeInTmpdirOrElseInTmp) {
  TempDir temp;
  TmpdirSetting tmpdir;
  const struct {
    const char* tmpdir;  // nullptr: not set
    std::string folder;
  } cases[] = {{temp.path().c_str(), temp.path()}, {"", "/tmp"}, {nullptr, "/tmp"}};
  for (const auto& c : cases) {
    tmpdir.set(c.tmpdir);
    files::TemporaryDirectory directory;
    EXPECT_TRUE(directory.create("marseal-test").ok()) << c.folder;
    EXPECT_EQ(directory.path().rfind(c.folder + "/marseal-test-", 0), 0u) << directory.path();
  }
}

// A task's directory that cannot be locked (here its descriptor cannot be had) is not made: a
// clean-up of another run could take it. The failure is told, and no folder is left. Run in a
// child, whose descriptors this limits.
TEST(TemporaryDirectory, IsNotMadeWhenItCannotBeLocked) {
  TempDir temp;
  const int status = status_of_child([&] {
    leftovers::keep_record_in("");  // no record, which would take a descriptor of its own
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    const int lowest_free = ::dup(0);
    if (lowest_free < 0 || ::close(lowest_free) != 0) return 2;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    files::TemporaryDirectory directory;
    const Status made = directory.create("marseal-test");
    return made.error() == EMFILE ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A task's directory goes with all it holds at the end of its scope, its files' bytes too: a
// descriptor still open on one finds nothing of the text. A link in it is removed, never
// followed.
TEST(TemporaryDirectory, GoesWithAllItHoldsButNothingALinkLeadsTo) {
  TempDir temp;
  TmpdirSetting tmpdir;
  tmpdir.set(temp.path().c_str());
  write_file(temp.file("outside"), "stays\n");
  std::filesystem::create_directory(temp.file("outside folder"));
  write_file(temp.file("outside folder/inside"), "stays\n");
  std::string made;
  int held = -1;
  {
    files::TemporaryDirectory directory;
    ASSERT_TRUE(directory.create("marseal-test").ok());
    made = directory.path();
    std::filesystem::create_directories(made + "/a/b");
    write_file(made + "/a/b/file", "goes\n");
    write_file(made + "/top", "goes\n");
    held = open((made + "/a/b/file").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    std::filesystem::create_symlink(temp.file("outside"), made + "/a/to file");
    std::filesystem::create_directory_symlink(temp.file("outside folder"), made + "/to folder");
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(made)));
  files::wait_for_dropped_files();
  char bytes[8] = {};
  const ssize_t n = pread(held, bytes, sizeof bytes, 0);
  close(held);
  EXPECT_EQ(std::string(bytes, n > 0 ? n : 0).find("goes"), std::string::npos) << "unlinked only";
  EXPECT_EQ(read_file(temp.file("outside")), "stays\n");
  EXPECT_EQ(read_file(temp.file("outside folder/inside")), "stays\n");
}

// A temporary file holds its lock for as long as it lives, once it has a name too: a clean-up
// in another run must see it held.
TEST(TemporaryFile, HoldsItsLockWhileItLives) {
  TempDir temp;
  write_file(temp.file("msg"), "the reply\n");
  files::TemporaryFile file;
  ASSERT_TRUE(file.create_beside(temp.file("msg"), "marseal").ok());
  ASSERT_TRUE(file.name_beside(temp.file("msg")).ok());
  const int other = open(file.name().c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(other);
}

// A flush works in a program whose input is closed, where the copy it closes gets descriptor 0.
// Run in a child, whose input this closes.
TEST(TemporaryFile, IsFlushedWhateverDescriptorItsCopyGets) {
  TempDir temp;
  const int status = status_of_child([&] {
    files::TemporaryFile file;
    if (!file.create_beside(temp.file("msg"), "marseal").ok() ||
        !files::write_all(file.descriptor().get(), "text\n").ok())
      return 2;
    ::close(0);
    return file.flush().ok() ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A name discarded is free for anyone: what takes it afterwards is never touched by the file
// that had it.
TEST(TemporaryFile, ANameDiscardedIsNotOursAnyMore) {
  TempDir temp;
  write_file(temp.file("msg"), "the reply\n");
  std::string name;
  {
    files::TemporaryFile file;
    ASSERT_TRUE(file.create_beside(temp.file("msg"), "marseal").ok());
    ASSERT_TRUE(file.name_beside(temp.file("msg")).ok());
    name = file.name();
    ASSERT_TRUE(file.discard().ok());
    EXPECT_FALSE(file_exists(name));
    write_file(name, "another run's file\n", 0600);
  }
  EXPECT_EQ(read_file(name), "another run's file\n");
}

// A file made without a name gets one where /proc is not there to lead to it, by the way that
// needs a privilege. Tried in a child with a mount namespace of its own and nothing on /proc.
// A copy kept beside the reply takes the first free name of REPLY.saved, REPLY.saved.1, ...
// REPLY.saved.999; with all of them taken it says so and takes none.
TEST(TemporaryFile, AKeptCopyTakesTheFirstFreeOfAThousandNames) {
  TempDir temp;
  write_file(temp.file("msg"), "the reply\n");
  write_file(temp.file("msg.saved"), "older\n");
  for (int number = 1; number < 1000; ++number)
    if (number != 500) write_file(temp.file("msg.saved." + std::to_string(number)), "older\n");
  auto keep = [&](std::string* kept) {
    files::TemporaryFile file;
    EXPECT_TRUE(file.create_beside(temp.file("msg"), "marseal").ok());
    EXPECT_TRUE(files::write_all(file.descriptor().get(), "kept\n").ok());
    return file.keep_as(temp.file("msg.saved"), kept);
  };
  std::string kept;
  ASSERT_TRUE(keep(&kept).ok());
  EXPECT_EQ(kept, temp.file("msg.saved.500"));
  EXPECT_EQ(read_file(kept), "kept\n");
  const Status none_left = keep(&kept);
  EXPECT_EQ(none_left.error(), EEXIST);
  EXPECT_FALSE(file_exists(temp.file("msg.saved.1000")));
}

// A link that is made is taken as made, whatever `errno` an earlier call left: no second name
// is tried, and none is left behind.
TEST(TemporaryFile, IsNamedOnceWhateverAnEarlierCallLeftInErrno) {
  for (const int before : {0, ENOENT, EEXIST}) {
    TempDir temp;
    write_file(temp.file("msg"), "the reply\n");
    files::TemporaryFile file;
    ASSERT_TRUE(file.create_beside(temp.file("msg"), "marseal").ok());
    errno = before;
    ASSERT_TRUE(file.name_beside(temp.file("msg")).ok()) << before;
    errno = before;
    std::string kept;
    ASSERT_TRUE(file.keep_as(temp.file("msg.saved"), &kept).ok()) << before;
    EXPECT_EQ(kept, temp.file("msg.saved")) << before;
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"msg", "msg.saved"})) << before;
  }
}

TEST(TemporaryFile, IsNamedWithoutProc) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc";
  TempDir temp;
  write_file(temp.file("msg"), "the reply\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(2);
    files::TemporaryFile file;
    if (!file.create_beside(temp.file("msg"), "marseal").ok()) _exit(3);
    if (!files::write_all(file.descriptor().get(), "named\n").ok()) _exit(4);
    if (!file.name_beside(temp.file("msg")).ok()) _exit(5);
    std::string kept;
    if (!file.keep_as(temp.file("msg.saved"), &kept).ok()) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace may be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(temp.file("msg.saved")), "named\n");
}

}  // namespace
