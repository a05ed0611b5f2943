#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "tests/harness/run_program.h"
#include "tests/harness/test_files.h"

namespace {

// A file as a killed run leaves it: noted in the record, made, and never crossed off.
void left_by_a_kill(const std::string& path, const std::string& bytes) {
  files::Descriptor record_lock;
  leftovers::note(path, &record_lock);
  write_file(path, bytes, 0600);
}

// The record lies where the XDG base directory rules put a user's cache: $XDG_CACHE_HOME when
// it is an absolute path, else ~/.cache, with the home from $HOME when that is absolute, else
// from the password database.
TEST(Leftovers, TheRecordLiesInTheUsersCacheFolder) {
  leftovers::keep_record_in("marseal");
  const char* const was_xdg = getenv("XDG_CACHE_HOME");
  const char* const was_home = getenv("HOME");
  const std::string xdg = was_xdg ? was_xdg : "", home = was_home ? was_home : "";
  const bool had_xdg = was_xdg != nullptr, had_home = was_home != nullptr;
  const struct passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::string own = std::string(user->pw_dir) + "/.cache/marseal/leftovers";
  const struct {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    std::string path;
  } cases[] = {
      {"/x/cache", "/h", "/x/cache/marseal/leftovers"},
      {"x/cache", "/h", "/h/.cache/marseal/leftovers"},
      {nullptr, "/h", "/h/.cache/marseal/leftovers"},
      {nullptr, nullptr, own},
      {nullptr, "h", own},
  };
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_CACHE_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CACHE_HOME");
    if (c.home)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(leftovers::record_path(), c.path)
        << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
  }
  if (had_xdg)
    setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
  if (had_home)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
  // A user the password database does not know (a container started with a number for a
  // user), with no HOME: no home, so no record, and nothing read through a missing name.
  if (geteuid() != 0) GTEST_SKIP() << "only root can become a user the system does not know";
  uid_t unknown = 40000;
  while (getpwuid(unknown) != nullptr)
    ++unknown;
  const int status = status_of_child([unknown] {
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    if (setgid(unknown) != 0 || setuid(unknown) != 0) return 2;
    return leftovers::record_path().empty() ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// What a killed program left is found by the record, never by listing a folder: each recorded
// file or folder that is ours and that no live program holds goes, its bytes overwritten first;
// anything else keeps its bytes, and a name that was never recorded is not even looked at.
// Names of files that held plaintext are the user's business: the record's folder, made when
// the first name is noted, is one only the user may enter, and the record one only the user
// may read.
TEST(Leftovers, TheRecordAndItsFolderAreTheUsersAlone) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  const std::filesystem::path record = leftovers::record_path();
  std::filesystem::remove_all(record.parent_path());
  const mode_t before = umask(0);
  {
    files::Descriptor record_lock;
    leftovers::note(temp.file(".marseal-ABC123"), &record_lock);
  }
  umask(before);
  EXPECT_EQ(std::filesystem::status(record.parent_path()).permissions(),
            std::filesystem::perms(0700));
  EXPECT_EQ(std::filesystem::status(record).permissions(), std::filesystem::perms(0600));
  leftovers::forget(temp.file(".marseal-ABC123"));
  // A link where the record should be is not followed: the file it leads to gets no names.
  std::filesystem::remove(record);
  write_file(temp.file("elsewhere"), "their bytes\n");
  std::filesystem::create_symlink(temp.file("elsewhere"), record);
  {
    files::Descriptor record_lock;
    leftovers::note(temp.file(".marseal-DEF456"), &record_lock);
  }
  EXPECT_EQ(read_file(temp.file("elsewhere")), "their bytes\n");
  std::filesystem::remove(record);
}

TEST(Leftovers, OnlyRecordedFilesOfOursThatNoLiveProgramHoldsGo) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  ASSERT_EQ(leftovers::record_path(), std::string(getenv("XDG_CACHE_HOME")) + "/marseal/leftovers");
  auto left_here = [&](const std::string& name, const std::string& bytes) {
    left_by_a_kill(temp.file(name), bytes);
  };
  left_here(".marseal-ABC123", "plaintext left by a kill\n");
  left_here(".pgp2gpg-XYZ789", "a result killed as it was named\n");
  left_here(".marseal-notours", "not a name of ours\n");
  left_here("+marseal-KPT444", "ours but for its first sign\n");
  left_here("reply.saved", "a copy kept for the user\n");
  left_here(".marseal-LNK111", "another name leads here too\n");
  std::filesystem::create_hard_link(temp.file(".marseal-LNK111"), temp.file("other name"));
  left_here(".marseal-HLD456", "a live program's\n");
  left_here(".marseal-FGT333", "crossed off, and still there\n");
  leftovers::forget(temp.file(".marseal-FGT333"));
  const int held = open(temp.file(".marseal-HLD456").c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const bool as_root = geteuid() == 0;
  if (as_root) {
    left_here(".marseal-OTH222", "another user's\n");
    ASSERT_EQ(chown(temp.file(".marseal-OTH222").c_str(), 65534, 65534), 0);
  }
  {
    files::Descriptor record_lock;
    leftovers::note(temp.file("pgp2gpg-DIR123"), &record_lock);
    std::filesystem::create_directory(temp.file("pgp2gpg-DIR123"));
  }
  write_file(temp.file("pgp2gpg-DIR123/pubring.kbx"), "a throwaway home's ring\n");
  // A folder that cannot be removed whole, for a file in it that is not ours to remove, keeps
  // its entry: a later run tries again.
  {
    files::Descriptor record_lock;
    leftovers::note(temp.file("pgp2gpg-DIR456"), &record_lock);
    std::filesystem::create_directory(temp.file("pgp2gpg-DIR456"));
  }
  const std::string blocker = temp.file("pgp2gpg-DIR456/held");
  write_file(blocker, "not ours to remove\n");
  if (as_root)
    ASSERT_EQ(chown(blocker.c_str(), 65534, 65534), 0);
  else
    ASSERT_EQ(chmod(temp.file("pgp2gpg-DIR456").c_str(), 0500), 0);
  write_file(temp.file(".marseal-QQQ999"), "never recorded\n", 0600);
  // Noted by a run killed before it made the file, or gone since, its folder too or a file in
  // the folder's place: nothing to clear, and its entry goes.
  for (const char* gone :
       {".marseal-GON777", "no such folder/.marseal-GON888", "reply.saved/.marseal-GON999"}) {
    files::Descriptor record_lock;
    leftovers::note(temp.file(gone), &record_lock);
  }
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
              {"+marseal-KPT444", "ours but for its first sign\n"},
              {"reply.saved", "a copy kept for the user\n"},
              {".marseal-LNK111", "another name leads here too\n"},
              {".marseal-HLD456", "a live program's\n"},
              {".marseal-FGT333", "crossed off, and still there\n"},
              {".marseal-QQQ999", "never recorded\n"},
              {".marseal-OTH222", "another user's\n"}};
  for (const auto& k : kept) {
    if (as_root || std::string(k.name) != ".marseal-OTH222") {
      EXPECT_EQ(read_file(temp.file(k.name)), k.bytes) << k.name;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp.file("pgp2gpg-DIR456")));
  EXPECT_EQ(read_file(leftovers::record_path()),
            "+" + temp.file(".marseal-HLD456") + '\0' + "+" + temp.file("pgp2gpg-DIR456") + '\0')
      << "only the entries of the live program's file and the folder that stays stay";

  close(held);
  if (as_root)
    ASSERT_EQ(chown(blocker.c_str(), geteuid(), getegid()), 0);
  else
    ASSERT_EQ(chmod(temp.file("pgp2gpg-DIR456").c_str(), 0700), 0);
  leftovers::clear_abandoned();
  EXPECT_FALSE(file_exists(temp.file(".marseal-HLD456"))) << "its program has ended";
  EXPECT_FALSE(std::filesystem::exists(temp.file("pgp2gpg-DIR456")));
  EXPECT_EQ(read_file(leftovers::record_path()), "");
  close(left);
}

// A name crossed off and then noted again (a run that made the same name twice) is noted: a
// kill after the second leaves a file the next run clears.
TEST(Leftovers, ANameNotedAgainAfterItWasCrossedOffIsCleared) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  std::filesystem::remove(leftovers::record_path());
  for (int time = 0; time < 2; ++time) {
    files::Descriptor record_lock;
    leftovers::note(temp.file(".marseal-TWC333"), &record_lock);
    write_file(temp.file(".marseal-TWC333"), "plaintext\n", 0600);
    if (time == 0) {
      std::filesystem::remove(temp.file(".marseal-TWC333"));
      record_lock = files::Descriptor();
      leftovers::forget(temp.file(".marseal-TWC333"));
    }
  }
  leftovers::clear_abandoned();
  EXPECT_FALSE(file_exists(temp.file(".marseal-TWC333")));
  EXPECT_EQ(read_file(leftovers::record_path()), "");
}

// What crosses off nothing (an entry of a record since rewritten) and a mark a kill cut short
// are dropped by the clean-up, so that the record does not grow with them.
TEST(Leftovers, MarksThatNameNothingNotedAreDropped) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  for (const std::string& junk : {std::string("-") + temp.file(".marseal-GON555") + '\0',
                                  std::string("+") + '\0', std::string("-")}) {
    std::filesystem::remove(leftovers::record_path());
    write_file(leftovers::record_path(), junk);
    leftovers::clear_abandoned();
    EXPECT_EQ(read_file(leftovers::record_path()), "") << ::testing::PrintToString(junk);
  }
  // Nor is a record made again to cross off a name, once it is gone, or by a clean-up that
  // finds none.
  std::filesystem::remove(leftovers::record_path());
  leftovers::forget(temp.file(".marseal-GON555"));
  EXPECT_FALSE(file_exists(leftovers::record_path()));
  leftovers::clear_abandoned();
  EXPECT_FALSE(file_exists(leftovers::record_path()));
}

// A record whose entries all stay is left as it is, not written again: a rewrite that failed
// (here past the file size limit) would lose them. Run in a child, whose limit this lowers.
TEST(Leftovers, ARecordWithNothingToDropIsNotWrittenAgain) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  std::filesystem::remove(leftovers::record_path());
  left_by_a_kill(temp.file(".marseal-LIV222"), "a live program's\n");
  const int held = open(temp.file(".marseal-LIV222").c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string record = read_file(leftovers::record_path());
  const int status = status_of_child([] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {8, 8};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    leftovers::clear_abandoned();
    return 0;
  });
  close(held);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(leftovers::record_path()), record);
  EXPECT_TRUE(file_exists(temp.file(".marseal-LIV222")));
}

// Whether process `pid` waits in flock() now, as the kernel tells.
bool waits_in_flock(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(syscall >> number) && number == SYS_flock;
}

// A signal that comes while a note waits for the record (a terminal resized, say) does not lose
// the note: the wait goes on until the record is free.
TEST(Leftovers, ANoteInterruptedWhileItWaitsForTheRecordIsMadeAllTheSame) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  std::filesystem::remove(leftovers::record_path());
  {
    files::Descriptor record_lock;
    leftovers::note(temp.file(".marseal-FST111"), &record_lock);
  }
  const int record = open(leftovers::record_path().c_str(), O_RDWR);
  ASSERT_GE(record, 0);
  ASSERT_EQ(flock(record, LOCK_EX), 0);
  int handled[2];
  ASSERT_EQ(pipe(handled), 0);
  const pid_t noter = fork();
  ASSERT_GE(noter, 0);
  if (noter == 0) {
    close(record);  // its lock is the parent's to let go of
    static int told = handled[1];
    struct sigaction tell = {};
    tell.sa_handler = [](int) { (void)!write(told, "x", 1); };
    sigaction(SIGUSR1, &tell, nullptr);  // no SA_RESTART: the wait is interrupted
    files::Descriptor record_lock;
    leftovers::note(temp.file(".marseal-SND222"), &record_lock);
    _exit(0);
  }
  while (!waits_in_flock(noter))
    usleep(1000);
  kill(noter, SIGUSR1);
  char byte;
  ASSERT_EQ(read(handled[0], &byte, 1), 1);
  close(record);  // the record free only once the wait was interrupted
  int status = 0;
  ASSERT_EQ(waitpid(noter, &status, 0), noter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(leftovers::record_path()),
            "+" + temp.file(".marseal-FST111") + '\0' + "+" + temp.file(".marseal-SND222") + '\0');
  close(handled[0]);
  close(handled[1]);
}

// A name noted from one folder is found again from another: the record holds where it is.
TEST(Leftovers, ANameNotedByItselfIsClearedFromAnyFolder) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  std::filesystem::create_directories(temp.file("where it was made"));
  std::filesystem::create_directories(temp.file("elsewhere"));
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(temp.file("where it was made"));
  left_by_a_kill(".marseal-REL444", "left by a kill\n");
  std::filesystem::current_path(temp.file("elsewhere"));
  write_file(".marseal-REL444", "another folder's own\n", 0600);
  leftovers::clear_abandoned();
  std::filesystem::current_path(was);
  EXPECT_FALSE(file_exists(temp.file("where it was made/.marseal-REL444")));
  EXPECT_EQ(read_file(temp.file("elsewhere/.marseal-REL444")), "another folder's own\n");
}

// A recorded file whose name cannot go (its folder made immutable) loses its bytes and keeps
// its entry: a later run, once the name may go, takes it.
TEST(Leftovers, AFileWhoseNameCannotGoIsEmptiedAndKeepsItsEntry) {
  TempDir temp;
  leftovers::keep_record_in("marseal");
  const std::string folder = temp.file("stuck"), left = folder + "/.marseal-STK777";
  std::filesystem::create_directory(folder);
  left_by_a_kill(left, "plaintext left by a kill\n");
  if (run_program({"/usr/bin/chattr", "+i", folder}).exit_code() != 0)
    GTEST_SKIP() << "chattr +i is not allowed here";
  leftovers::clear_abandoned();
  files::wait_for_dropped_files();
  run_program({"/usr/bin/chattr", "-i", folder});
  EXPECT_EQ(read_file(left), "") << "its text is still there";
  EXPECT_EQ(read_file(leftovers::record_path()), "+" + left + '\0');
  leftovers::clear_abandoned();
  EXPECT_FALSE(file_exists(left));
  EXPECT_EQ(read_file(leftovers::record_path()), "");
  // One that cannot even be opened (itself immutable) keeps its entry too.
  left_by_a_kill(left, "plaintext left by a kill\n");
  ASSERT_EQ(run_program({"/usr/bin/chattr", "+i", left}).exit_code(), 0);
  leftovers::clear_abandoned();
  files::wait_for_dropped_files();
  run_program({"/usr/bin/chattr", "-i", left});
  EXPECT_EQ(read_file(leftovers::record_path()), "+" + left + '\0');
  leftovers::clear_abandoned();
  EXPECT_FALSE(file_exists(left));
  EXPECT_EQ(read_file(leftovers::record_path()), "");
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
  const std::string named = copy.name();
  std::string kept;
  ASSERT_TRUE(copy.keep_as(temp.file("msg.saved"), &kept).ok());
  EXPECT_EQ(read_file(leftovers::record_path()), "+" + named + '\0' + "-" + named + '\0')
      << "its temporary name crossed off as it goes";
  EXPECT_FALSE(file_exists(named));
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
  // One renamed into place by its owner is crossed off as kept.
  std::filesystem::remove(leftovers::record_path());
  files::TemporaryFile placed;
  ASSERT_TRUE(placed.create_beside(temp.file("msg"), "marseal").ok());
  ASSERT_TRUE(placed.name_beside(temp.file("msg")).ok());
  const std::string placed_name = placed.name();
  ASSERT_EQ(::rename(placed_name.c_str(), temp.file("msg").c_str()), 0);
  placed.keep();
  EXPECT_EQ(read_file(leftovers::record_path()),
            "+" + placed_name + '\0' + "-" + placed_name + '\0');
  // A name that could not be made is crossed off at once: it names nothing of ours.
  std::filesystem::remove(leftovers::record_path());
  files::TemporaryFile unnamed;
  ASSERT_TRUE(unnamed.create_beside(temp.file("msg"), "marseal").ok());
  EXPECT_EQ(unnamed.name_beside(temp.file("gone/msg")).error(), ENOENT);
  const std::string record = read_file(leftovers::record_path());
  ASSERT_FALSE(record.empty()) << "the name was noted before it was tried";
  const std::string tried = record.substr(1, record.find('\0') - 1);
  EXPECT_EQ(tried.rfind(temp.file("gone/.marseal-"), 0), 0u) << record;
  EXPECT_EQ(record, "+" + tried + '\0' + "-" + tried + '\0');
}

}  // namespace
