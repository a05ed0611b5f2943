#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "platform/temporary_files.h"
#include "platform/wipe.h"
#include "tests/harness/run_program.h"
#include "tests/harness/test_files.h"

namespace {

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

// A target that is a link, or is not there, has no mode of its own to pass on: the new file
// stays the user's alone, as it was made (a link's 0777 would let anyone read the text). The
// link is replaced, and the file it led to stays as it was.
TEST(ReplaceWith, GivesANewFileTheUsersModeWhereTheTargetIsNoFile) {
  TempDir temp;
  std::vector<std::string> places{temp.path()};
  if (std::filesystem::is_directory("/dev/shm")) places.push_back("/dev/shm");
  write_file(temp.file("led to"), "the old text\n", 0640);
  for (const std::string& place : places) {
    const std::string target = place + "/marseal-files-test-" + std::to_string(getpid());
    for (const bool linked : {true, false}) {
      const std::string what = place + (linked ? ", a link" : ", nothing there");
      if (linked) std::filesystem::create_symlink(temp.file("led to"), target);
      write_file(temp.file("result"), "the new text\n", 0600);
      ASSERT_TRUE(files::replace_with(temp.file("result"), target, "marseal", nullptr).ok())
          << what;
      EXPECT_FALSE(std::filesystem::is_symlink(target)) << what;
      EXPECT_EQ(read_file(target), "the new text\n") << what;
      EXPECT_EQ(mode_of(target), 0600) << what;
      EXPECT_EQ(read_file(temp.file("led to")), "the old text\n") << what;
      std::filesystem::remove(target);
    }
  }
}

// The record of leftovers crosses off each temporary name it notes: none is left for a later
// clean-up to look for.
void expect_every_name_crossed_off() {
  const std::string record = read_file(leftovers::record_path());
  std::set<std::string> noted, crossed_off;
  for (std::size_t at = 0, end; (end = record.find('\0', at)) != std::string::npos; at = end + 1)
    (record[at] == '+' ? noted : crossed_off).insert(record.substr(at + 1, end - at - 1));
  EXPECT_FALSE(noted.empty()) << record;
  EXPECT_EQ(noted, crossed_off) << record;
}

TEST(InstallFiles, AllOrNone) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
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
  std::filesystem::remove(leftovers::record_path());
  ASSERT_TRUE(files::install_files(
                  {{temp.file("first"), 0644, "new first\n"}, {temp.file("second"), 0755, "s\n"}},
                  "marseal", &failed)
                  .ok());
  EXPECT_EQ(read_file(temp.file("first")), "new first\n");
  EXPECT_EQ(mode_of(temp.file("second")), 0755);
  expect_every_name_crossed_off();
}

// A rename into place that fails after another went in puts that one back (or takes it away,
// where there was none), and crosses every temporary name off the record of leftovers: none is
// left for a later clean-up to look for.
TEST(InstallFiles, ARenameThatFailsLaterPutsTheFirstBackAndCrossesEveryNameOff) {
  for (const bool first_was_there : {true, false}) {
    SCOPED_TRACE(first_was_there ? "the first replaced" : "the first new");
    TempDir temp;
    leftovers::keep_record_in("marseal");
    std::filesystem::remove(leftovers::record_path());
    if (first_was_there) write_file(temp.file("first"), "old first\n", 0644);
    write_file(temp.file("second"), "old second\n", 0644);
    if (run_program({"/usr/bin/chattr", "+i", temp.file("second")}).exit_code() != 0)
      GTEST_SKIP() << "chattr +i is not allowed here";
    const Status status = files::install_files(
        {{temp.file("first"), 0644, "new first\n"}, {temp.file("second"), 0644, "new second\n"}},
        "marseal", nullptr);
    run_program({"/usr/bin/chattr", "-i", temp.file("second")});
    EXPECT_FALSE(status.ok());
    if (first_was_there) {
      EXPECT_EQ(read_file(temp.file("first")), "old first\n");
    }
    EXPECT_EQ(read_file(temp.file("second")), "old second\n");
    EXPECT_EQ(names_in(temp.path()), first_was_there ? (std::vector<std::string>{"first", "second"})
                                                     : (std::vector<std::string>{"second"}));
    expect_every_name_crossed_off();
  }
}

}  // namespace
