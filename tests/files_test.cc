// The file steps of platform/files: what each does to the files it is given, and what it leaves
// alone when it fails.

#include "platform/files.h"
#include "platform/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/harness/test_files.h"

namespace {

int mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CreateNew, NeverOpensWhatIsThereAlready) {
  TempDir temp;
  write_file(temp.file("target"), "keep me\n");
  std::filesystem::create_symlink(temp.file("target"), temp.file("link"));
  write_file(temp.file("taken"), "mine\n");
  for (const char* name : {"taken", "link"}) {
    files::Descriptor fd;
    const Status status = files::create_new(temp.file(name), 0600, &fd);
    EXPECT_EQ(status.error(), EEXIST) << name;
    EXPECT_FALSE(fd.is_open()) << name;
  }
  EXPECT_EQ(read_file(temp.file("target")), "keep me\n");
  EXPECT_EQ(read_file(temp.file("taken")), "mine\n");
  files::Descriptor fd;
  ASSERT_TRUE(files::create_new(temp.file("new"), 0600, &fd).ok());
  EXPECT_EQ(mode_of(temp.file("new")), 0600);
}

TEST(IsRegular, OnlyForAFileItself) {
  TempDir temp;
  write_file(temp.file("file"), "x");
  std::filesystem::create_symlink(temp.file("file"), temp.file("link"));
  std::filesystem::create_directory(temp.file("directory"));
  ASSERT_EQ(mkfifo(temp.file("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(files::is_regular(temp.file("file")));
  for (const char* name : {"link", "directory", "fifo", "missing"})
    EXPECT_FALSE(files::is_regular(temp.file(name))) << name;
  EXPECT_TRUE(files::exists_but_not_regular(temp.file("fifo")));
  EXPECT_TRUE(files::exists_but_not_regular(temp.file("directory")));
  EXPECT_FALSE(files::exists_but_not_regular(temp.file("link"))) << "it leads to a regular file";
  EXPECT_FALSE(files::exists_but_not_regular(temp.file("missing")));
}

TEST(SameFile, ByDeviceAndInodeHoweverSpelt) {
  TempDir temp;
  std::filesystem::create_directory(temp.file("d"));
  write_file(temp.file("file"), "x");
  std::filesystem::create_hard_link(temp.file("file"), temp.file("hard"));
  std::filesystem::create_symlink(temp.file("file"), temp.file("soft"));
  write_file(temp.file("other"), "x");
  EXPECT_TRUE(files::same_file(temp.file("hard"), temp.file("file")));
  EXPECT_TRUE(files::same_file(temp.file("d/../file"), temp.file("file")));
  EXPECT_TRUE(files::same_file(temp.file("soft"), temp.file("file"))) << "the first is followed";
  EXPECT_FALSE(files::same_file(temp.file("file"), temp.file("soft"))) << "the second is not";
  EXPECT_FALSE(files::same_file(temp.file("file"), temp.file("other")));
  EXPECT_FALSE(files::same_file(temp.file("missing"), temp.file("file")));
}

TEST(OpenRegular, RefusesWhatIsNotAFileWithoutWaiting) {
  TempDir temp;
  write_file(temp.file("file"), "x");
  ASSERT_EQ(mkfifo(temp.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(temp.file("directory"));
  files::Descriptor fd;
  EXPECT_TRUE(files::open_regular(temp.file("file"), O_RDONLY, &fd).ok());
  for (const int flags : {O_RDONLY, O_WRONLY | O_APPEND}) {
    files::Descriptor none;
    // Opening a FIFO for reading would wait for a writer for ever; for writing it fails at once.
    const Status fifo = files::open_regular(temp.file("fifo"), flags, &none);
    EXPECT_FALSE(fifo.ok());
    EXPECT_FALSE(none.is_open());
  }
  files::Descriptor none;
  EXPECT_EQ(files::open_regular(temp.file("fifo"), O_RDONLY, &none).reason(), "not a regular file");
  EXPECT_FALSE(files::open_regular(temp.file("directory"), O_RDONLY, &none).ok());
  EXPECT_EQ(files::first_line_end(temp.file("fifo")), files::LineEnd::None);
}

TEST(FirstLineEnd, TellsTheKindOfTheFirstLineEnd) {
  TempDir temp;
  const struct {
    std::string text;
    files::LineEnd end;
  } cases[] = {{"a\r\nb\n", files::LineEnd::CrLf},
               {"a\nb\r\n", files::LineEnd::Lf},
               {"\n", files::LineEnd::Lf},
               {"no end", files::LineEnd::None},
               {std::string(70000, 'x') + "\r\n", files::LineEnd::CrLf}};
  for (const auto& c : cases) {
    write_file(temp.file("text"), c.text);
    EXPECT_EQ(files::first_line_end(temp.file("text")), c.end) << c.text.substr(0, 10);
  }
}

// A tear line that does not fit leaves the message at its old length.
TEST(AppendExisting, GivesTheFileItsOldLengthBackWhenAWriteFails) {
  TempDir temp;
  write_file(temp.file("msg"), std::string(4000, 'm'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // as every program here does at start
    const struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Status status = files::append_existing(temp.file("msg"), std::string(200, 't'));
    _exit(status.error() == EFBIG ? 0 : 1);
  }
  int status;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(temp.file("msg")), std::string(4000, 'm'));
  EXPECT_EQ(files::append_existing(temp.file("missing"), "x").error(), ENOENT);
  EXPECT_FALSE(file_exists(temp.file("missing"))) << "never created";
}

// A copy has no name until it is put in place, so that a kill leaves nothing; named, it is the
// user's alone and stands beside the message.
TEST(MakeBackup, IsNamelessUntilPlacedAndTheUsersAlone) {
  TempDir temp;
  write_file(temp.file("msg"), "the reply\r\n", 0644);
  {
    files::TemporaryFile backup;
    ASSERT_TRUE(files::make_backup(temp.file("msg"), "marseal", &backup).ok());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "only the message has a name";
    ASSERT_TRUE(backup.name_beside(temp.file("msg")).ok());
    EXPECT_EQ(read_file(backup.name()), "the reply\r\n");
    EXPECT_EQ(mode_of(backup.name()), 0600);
    EXPECT_EQ(std::filesystem::path(backup.name()).parent_path(), temp.path());
    EXPECT_EQ(std::filesystem::path(backup.name()).filename().string().rfind(".marseal-", 0), 0u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "let go, it is gone";
}

// What a killed program left is found by the record, never by listing a folder: each recorded
// file or folder that is ours and that no live program holds goes, its bytes overwritten first;
// anything else keeps its bytes, and a name that was never recorded is not even looked at.
TEST(Leftovers, OnlyRecordedFilesOfOursThatNoLiveProgramHoldsGo) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  ASSERT_EQ(leftovers::record_path(), std::string(getenv("XDG_CACHE_HOME")) + "/marseal/leftovers");
  auto left_by_a_kill = [&](const std::string& name, const std::string& bytes) {
    files::Descriptor record_lock;
    leftovers::note(temp.file(name), &record_lock);
    write_file(temp.file(name), bytes, 0600);
  };
  left_by_a_kill(".marseal-ABC123", "plaintext left by a kill\n");
  left_by_a_kill(".pgp2gpg-XYZ789", "a result killed as it was named\n");
  left_by_a_kill(".marseal-notours", "not a name of ours\n");
  left_by_a_kill("reply.saved", "a copy kept for the user\n");
  left_by_a_kill(".marseal-LNK111", "another name leads here too\n");
  std::filesystem::create_hard_link(temp.file(".marseal-LNK111"), temp.file("other name"));
  left_by_a_kill(".marseal-HLD456", "a live program's\n");
  const int held = open(temp.file(".marseal-HLD456").c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const bool as_root = geteuid() == 0;
  if (as_root) {
    left_by_a_kill(".marseal-OTH222", "another user's\n");
    ASSERT_EQ(chown(temp.file(".marseal-OTH222").c_str(), 65534, 65534), 0);
  }
  {
    files::Descriptor record_lock;
    leftovers::note(temp.file("pgp2gpg-DIR123"), &record_lock);
    std::filesystem::create_directory(temp.file("pgp2gpg-DIR123"));
  }
  write_file(temp.file("pgp2gpg-DIR123/pubring.kbx"), "a throwaway home's ring\n");
  write_file(temp.file(".marseal-QQQ999"), "never recorded\n", 0600);
  const int left = open(temp.file(".marseal-ABC123").c_str(), O_RDONLY);

  leftovers::clear_abandoned();
  files::wait_for_dropped_files();
  EXPECT_FALSE(file_exists(temp.file(".marseal-ABC123")));
  char bytes[8] = {};
  const ssize_t n = pread(left, bytes, sizeof bytes, 0);
  EXPECT_TRUE(n == 0 || (n == 8 && std::string(bytes, 8) == std::string(8, '\0')))
      << "its text gone before it went";
  EXPECT_FALSE(file_exists(temp.file(".pgp2gpg-XYZ789")));
  EXPECT_FALSE(file_exists(temp.file("pgp2gpg-DIR123")));
  const struct {
    const char* name;
    const char* bytes;
  } kept[] = {{".marseal-notours", "not a name of ours\n"},
              {"reply.saved", "a copy kept for the user\n"},
              {".marseal-LNK111", "another name leads here too\n"},
              {".marseal-HLD456", "a live program's\n"},
              {".marseal-QQQ999", "never recorded\n"},
              {".marseal-OTH222", "another user's\n"}};
  for (const auto& k : kept) {
    if (as_root || std::string(k.name) != ".marseal-OTH222") {
      EXPECT_EQ(read_file(temp.file(k.name)), k.bytes) << k.name;
    }
  }
  EXPECT_EQ(read_file(leftovers::record_path()), "+" + temp.file(".marseal-HLD456") + '\0')
      << "only the live program's entry stays";

  close(held);
  leftovers::clear_abandoned();
  EXPECT_FALSE(file_exists(temp.file(".marseal-HLD456"))) << "its program has ended";
  EXPECT_EQ(read_file(leftovers::record_path()), "");
  close(left);
}

// A temporary file's name is noted before it exists and crossed off once it is gone, and one
// kept for the user under a name of its own is crossed off too.
TEST(Leftovers, ATemporaryFilesNamesAreNotedAndCrossedOff) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  write_file(temp.file("msg"), "the reply\n");
  std::filesystem::remove(leftovers::record_path());
  {
    files::TemporaryFile file;
    ASSERT_TRUE(file.create_beside(temp.file("msg"), "marseal").ok());
    ASSERT_TRUE(file.name_beside(temp.file("msg")).ok());
    EXPECT_EQ(read_file(leftovers::record_path()), "+" + file.name() + '\0');
  }
  leftovers::clear_abandoned();
  EXPECT_EQ(read_file(leftovers::record_path()), "") << "let go, it was crossed off";
  write_file(temp.file("msg.saved"), "an older copy\n");
  files::TemporaryFile copy;
  ASSERT_TRUE(files::make_backup(temp.file("msg"), "marseal", &copy).ok());
  ASSERT_TRUE(copy.name_beside(temp.file("msg")).ok());
  std::string kept;
  ASSERT_TRUE(copy.keep_as(temp.file("msg.saved"), &kept).ok());
  EXPECT_EQ(kept, temp.file("msg.saved.1")) << "the older copy stays";
  EXPECT_EQ(read_file(kept), "the reply\n");
  EXPECT_EQ(mode_of(kept), 0600);
  EXPECT_EQ(read_file(temp.file("msg.saved")), "an older copy\n");
  leftovers::clear_abandoned();
  EXPECT_EQ(read_file(leftovers::record_path()), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                          std::filesystem::directory_iterator()),
            3)
      << "the reply and its two copies, nothing else";
}

// Replacing keeps the target's permissions, leaves another name of the old file its bytes,
// and overwrites the old bytes once nothing names them; across filesystems too.
TEST(ReplaceWith, KeepsTheModeAndLetsGoOfTheOldBytes) {
  TempDir temp;
  std::vector<std::string> places{temp.path()};
  if (std::filesystem::is_directory("/dev/shm")) places.push_back("/dev/shm");
  for (const std::string& place : places) {
    const std::string target = place + "/marseal-files-test-" + std::to_string(getpid());
    const std::string other = target + "-other-name";
    for (const bool linked : {true, false}) {
      write_file(target, "the old text\n", 0640);
      if (linked) std::filesystem::create_hard_link(target, other);
      const int old = open(target.c_str(), O_RDONLY);
      ASSERT_GE(old, 0);
      write_file(temp.file("result"), "the new text\n", 0600);
      Status old_bytes(EIO);
      ASSERT_TRUE(files::replace_with(temp.file("result"), target, "marseal", &old_bytes).ok())
          << place;
      EXPECT_TRUE(old_bytes.ok()) << place;
      EXPECT_EQ(read_file(target), "the new text\n") << place;
      EXPECT_EQ(mode_of(target), 0640) << place;
      EXPECT_FALSE(file_exists(temp.file("result"))) << place;
      char bytes[32] = {};
      files::wait_for_dropped_files();
      const ssize_t n = pread(old, bytes, sizeof bytes, 0);
      close(old);
      const std::string seen(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (linked) {
        EXPECT_EQ(read_file(other), "the old text\n") << place;
        EXPECT_EQ(seen, "the old text\n") << place;
        std::filesystem::remove(other);
      } else {
        // Overwritten where it reached the disk, or dropped before it did.
        EXPECT_TRUE(seen.empty() || seen == std::string(13, '\0')) << place;
      }
    }
    std::filesystem::remove(target);
  }
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{}) << "no temporary file remains";
}

TEST(InstallFiles, AllOrNone) {
  TempDir temp;
  write_file(temp.file("first"), "old first\n", 0644);
  std::filesystem::create_directories(temp.file("second/inside"));
  std::string failed;
  const Status status = files::install_files(
      {{temp.file("first"), 0644, "new first\n"}, {temp.file("second"), 0755, "new second\n"}},
      "marseal", &failed);
  EXPECT_EQ(status.error(), EISDIR);
  EXPECT_EQ(failed, temp.file("second"));
  EXPECT_EQ(read_file(temp.file("first")), "old first\n");
  EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"first", "second"}));
  std::filesystem::remove_all(temp.file("second"));
  ASSERT_TRUE(files::install_files(
                  {{temp.file("first"), 0644, "new first\n"}, {temp.file("second"), 0755, "s\n"}},
                  "marseal", &failed)
                  .ok());
  EXPECT_EQ(read_file(temp.file("first")), "new first\n");
  EXPECT_EQ(mode_of(temp.file("second")), 0755);
}

TEST(WipeAndRemove, OverwritesOnlyWhatNoOtherNameHolds) {
  TempDir temp;
  write_file(temp.file("alone"), "plaintext\n");
  write_file(temp.file("shared"), "plaintext\n");
  std::filesystem::create_hard_link(temp.file("shared"), temp.file("other name"));
  write_file(temp.file("target"), "plaintext\n");
  std::filesystem::create_symlink(temp.file("target"), temp.file("link"));
  const int alone = open(temp.file("alone").c_str(), O_RDONLY);
  for (const char* name : {"alone", "shared", "link", "missing"})
    EXPECT_TRUE(files::wipe_and_remove(temp.file(name)).ok()) << name;
  files::wait_for_dropped_files();
  // Overwritten, or dropped before it reached the disk: the text is gone either way.
  char bytes[16] = {};
  const ssize_t n = pread(alone, bytes, sizeof bytes, 0);
  close(alone);
  EXPECT_TRUE(n == 0 || (n == 10 && std::string(bytes, 10) == std::string(10, '\0'))) << n;
  EXPECT_EQ(read_file(temp.file("other name")), "plaintext\n");
  EXPECT_EQ(read_file(temp.file("target")), "plaintext\n");
  EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"other name", "target"}));
}

}  // namespace

// A file let go of: data already on the disk is overwritten; data that never left the page
// cache is dropped, without zeros. Read through a descriptor held from before.
TEST(WipeAndRemove, OverwritesWhatReachedTheDiskAndDropsWhatDidNot) {
  TempDir temp;
  const std::string text(100000, 'p');
  for (const bool synced : {true, false}) {
    const std::string path = temp.file(synced ? "on-disk" : "in-cache");
    write_file(path, text, 0600);
    const int held = open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    if (synced) {
      ASSERT_EQ(fdatasync(held), 0);
    }
    ASSERT_TRUE(files::wipe_and_remove(path).ok());
    EXPECT_FALSE(file_exists(path));
    files::wait_for_dropped_files();  // what never reached the disk is dropped beside us
    std::string left(text.size(), 'x');
    const ssize_t n = pread(held, left.data(), left.size(), 0);
    close(held);
    left.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(left.find('p'), std::string::npos) << (synced ? "synced" : "cached") << ": text left";
    if (synced) {
      EXPECT_EQ(left, std::string(text.size(), '\0')) << "overwritten where it lay";
    }
  }
}

// A task's directory goes with all it holds at the end of its scope; a link in it is removed,
// never followed.
TEST(TemporaryDirectory, GoesWithAllItHoldsButNothingALinkLeadsTo) {
  TempDir temp;
  const char* was = std::getenv("TMPDIR");
  const std::string before = was != nullptr ? was : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  write_file(temp.file("outside"), "stays\n");
  std::filesystem::create_directory(temp.file("outside folder"));
  write_file(temp.file("outside folder/inside"), "stays\n");
  std::string made;
  {
    files::TemporaryDirectory directory;
    ASSERT_TRUE(directory.create("marseal-test").ok());
    made = directory.path();
    std::filesystem::create_directories(made + "/a/b");
    write_file(made + "/a/b/file", "goes\n");
    write_file(made + "/top", "goes\n");
    std::filesystem::create_symlink(temp.file("outside"), made + "/a/to file");
    std::filesystem::create_directory_symlink(temp.file("outside folder"), made + "/to folder");
  }
  if (was != nullptr)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(made)));
  EXPECT_EQ(read_file(temp.file("outside")), "stays\n");
  EXPECT_EQ(read_file(temp.file("outside folder/inside")), "stays\n");
}

namespace {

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

}  // namespace
