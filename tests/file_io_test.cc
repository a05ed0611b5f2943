#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include "tests/harness/sharing_filesystem.h"
#include "tests/harness/test_files.h"

namespace {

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
  // Made as descriptor 0, in a program whose input is closed. Run in a child, whose input
  // this closes.
  const int status = status_of_child([&] {
    ::close(0);
    files::Descriptor first;
    return files::create_new(temp.file("first"), 0600, &first).ok() && first.get() == 0 ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ExistsButNotRegular, ForADirectoryOrAFifoNotAFileOrALinkToOne) {
  TempDir temp;
  write_file(temp.file("file"), "x");
  std::filesystem::create_symlink(temp.file("file"), temp.file("link"));
  std::filesystem::create_directory(temp.file("directory"));
  ASSERT_EQ(mkfifo(temp.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(files::exists_but_not_regular(temp.file("file")));
  EXPECT_TRUE(files::exists_but_not_regular(temp.file("fifo")));
  EXPECT_TRUE(files::exists_but_not_regular(temp.file("directory")));
  EXPECT_FALSE(files::exists_but_not_regular(temp.file("link"))) << "it leads to a regular file";
  EXPECT_FALSE(files::exists_but_not_regular(temp.file("missing")));
}

// A descriptor holds and closes descriptor 0 as any other, when it goes or takes another: a program
// started with its input closed gets 0 for the first file it opens. Run in a child, whose own
// input this may close.
TEST(Descriptor, ClosesWhatItHoldsEvenDescriptorZero) {
  const int status = status_of_child([] {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) != 0) return 2;
    {
      files::Descriptor held(0);
      if (!held.is_open()) return 4;
    }
    if (fcntl(0, F_GETFD) != -1 || errno != EBADF) return 1;
    if (dup2(null, 0) != 0) return 2;
    {
      files::Descriptor held(0);
      held = files::Descriptor(::open("/dev/null", O_RDONLY));
      if (fcntl(0, F_GETFD) != -1 || errno != EBADF) return 3;
    }
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The folder a file's temporaries go in, beside it, however its path is spelt.
TEST(DirectoryOf, IsTheFolderThePathNames) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"msg", "."}, {"d/msg", "d"}, {"/msg", "/"}, {"/d/msg", "/d"}, {"a b/c d/msg", "a b/c d"}};
  for (const auto& c : cases)
    EXPECT_EQ(files::directory_of(c.path), c.folder) << c.path;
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
               {std::string(70000, 'x') + "\r\n", files::LineEnd::CrLf},
               // The CR ends one 64 KiB read and the LF begins the next; or an LF begins it.
               {std::string(65535, 'x') + "\r\n", files::LineEnd::CrLf},
               {std::string(65536, 'x') + "\n", files::LineEnd::Lf}};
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

// Reading a file from its start leaves its offset alone, and a read that fails ends it with the
// reason.
TEST(ForEachChunkFromStart, KeepsTheOffsetAndTellsAFailedRead) {
  TempDir temp;
  write_file(temp.file("text"), "first\nsecond\n");
  files::Descriptor both(::open(temp.file("text").c_str(), O_RDWR));
  ASSERT_TRUE(both.is_open());
  ASSERT_EQ(::lseek(both.get(), 6, SEEK_SET), 6);
  std::string read;
  errno = EINTR;  // left by an earlier call: only a read's own failure counts
  EXPECT_TRUE(files::for_each_chunk_from_start(both.get(), [&](std::string_view chunk) {
                read += chunk;
                return true;
              }).ok());
  EXPECT_EQ(read, "first\nsecond\n");
  EXPECT_EQ(::lseek(both.get(), 0, SEEK_CUR), 6);
  files::Descriptor write_only(::open(temp.file("text").c_str(), O_WRONLY));
  ASSERT_TRUE(write_only.is_open());
  EXPECT_EQ(
      files::for_each_chunk_from_start(write_only.get(), [](std::string_view) { return true; })
          .error(),
      EBADF);
}

// What the kernel cannot copy by itself (from a pipe) is read and written instead.
TEST(CopyAll, TakesTheLongWayFromAPipe) {
  TempDir temp;
  // More than one read's worth too (the pipe widened to hold it all), and a target that takes
  // no writes: its failure is told, not read past.
  std::string long_text;
  for (int line = 0; long_text.size() < 3 * files::CHUNK_SIZE; ++line)
    long_text += "line " + std::to_string(line) + " through a pipe\n";
  const struct {
    const char* what;
    std::string text;
    bool writable;
  } cases[] = {
      {"a line", "through a pipe\n", true},
      {"three reads' worth", long_text, true},
      {"a target open for reading only", "through a pipe\n", false},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    files::Descriptor read_end(ends[0]), write_end(ends[1]);
    ASSERT_GE(fcntl(write_end.get(), F_SETPIPE_SZ, static_cast<int>(c.text.size())), 0);
    ASSERT_TRUE(files::write_all(write_end.get(), c.text).ok());
    ASSERT_TRUE(write_end.close().ok());
    const std::string target = temp.file("to");
    std::filesystem::remove(target);
    write_file(target, "");
    files::Descriptor to(::open(target.c_str(), c.writable ? O_WRONLY : O_RDONLY));
    ASSERT_TRUE(to.is_open());
    const Status copied = files::copy_all(read_end.get(), to.get());
    EXPECT_EQ(copied.ok(), c.writable) << c.what;
    EXPECT_EQ(read_file(target), c.writable ? c.text : "") << c.what;
  }
}

// A copy after bytes already written (a header block's) takes the file's bytes, however few,
// whatever errno held before: the kernel's copy of the last byte is a copy, not a failure.
TEST(CopyAll, CopiesAFileOfAnySizeAfterWhatTheTargetHolds) {
  TempDir temp;
  for (const std::string text : {"", "x", "xy", "line\n"}) {
    write_file(temp.file("from"), text);
    write_file(temp.file("to"), "head\n");
    files::Descriptor from(::open(temp.file("from").c_str(), O_RDONLY));
    files::Descriptor to(::open(temp.file("to").c_str(), O_WRONLY));
    ASSERT_TRUE(from.is_open() && to.is_open());
    ASSERT_EQ(::lseek(to.get(), 0, SEEK_END), 5);
    errno = ENOENT;
    const Status copied = files::copy_all(from.get(), to.get());
    EXPECT_TRUE(copied.ok()) << text.size() << " bytes: " << copied.reason();
    EXPECT_EQ(read_file(temp.file("to")), "head\n" + text) << text.size() << " bytes";
  }
}

// A read gives what it read, and the end of a file or a pipe is the end, whatever errno held
// before: an EINTR left by an earlier call makes no read go round again, past its bytes or for
// ever. Run in a child that an alarm ends if it does.
TEST(ReadSome, GivesWhatItReadAndEndsAtTheEndWhateverErrnoHeld) {
  TempDir temp;
  write_file(temp.file("empty"), "");
  write_file(temp.file("two"), "ab");
  const int status = status_of_child([&] {
    files::Descriptor empty(::open(temp.file("empty").c_str(), O_RDONLY));
    files::Descriptor two(::open(temp.file("two").c_str(), O_RDONLY));
    int ends[2];
    if (!empty.is_open() || !two.is_open() || pipe(ends) != 0) return 2;
    close(ends[1]);
    char byte = 0;
    errno = EINTR;
    const ssize_t first = files::read_some(two.get(), &byte, 1);
    if (first != 1 || byte != 'a') return 3;
    errno = EINTR;
    const ssize_t from_file = files::read_some(empty.get(), &byte, 1);
    errno = EINTR;
    const ssize_t from_pipe = files::read_some(ends[0], &byte, 1);
    return from_file == 0 && from_pipe == 0 ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A part of a file is copied to its last byte, however short; a file that ends before the part
// does is told (as a reply cut short meanwhile would be), not waited on. Run in a child that an
// alarm ends if it waits.
TEST(CopyPart, CopiesTheLengthAskedAndTellsAnEarlyEnd) {
  TempDir temp;
  write_file(temp.file("from"), "header\nbody\n");
  const int status = status_of_child([&] {
    const struct {
      std::size_t length;
      int error;
      const char* copied;
    } cases[] = {{1, 0, "h"}, {7, 0, "header\n"}, {12, 0, "header\nbody\n"}, {13, EIO, ""}};
    int failures = 0;
    for (const auto& c : cases) {
      const std::string to = temp.file("to" + std::to_string(c.length));
      files::Descriptor in(::open(temp.file("from").c_str(), O_RDONLY));
      files::Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
      const Status copied = files::copy_part(in.get(), out.get(), c.length);
      if (copied.error() != c.error || (c.error == 0 && read_file(to) != c.copied)) ++failures;
    }
    return failures;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Where the blocks are shared, the copy is whole and the offsets end up where a copy would leave
// them, so that what is written next follows it; a target that holds bytes already is written
// over from its start, and keeps what lies past the copy.
TEST(CopyAll, AClonedCopyIsACopy) {
  TempDir temp;
  const SharingFilesystem btrfs(temp);
  if (!btrfs.ready()) GTEST_SKIP() << "no btrfs can be mounted here";
  const std::string text = std::string(300000, 'a') + "the end\n";
  write_file(btrfs.file("from"), text);
  write_file(btrfs.file("full"), std::string(400000, 'x'));
  files::Descriptor from(::open(btrfs.file("from").c_str(), O_RDONLY));
  files::Descriptor to(::open(btrfs.file("to").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  files::Descriptor full(::open(btrfs.file("full").c_str(), O_RDWR));
  ASSERT_TRUE(from.is_open() && to.is_open() && full.is_open());
  ASSERT_TRUE(files::copy_all(from.get(), to.get()).ok());
  ASSERT_TRUE(files::write_all(to.get(), "more\n").ok());
  char byte;
  EXPECT_EQ(::read(from.get(), &byte, 1), 0) << "the source read to its end";
  EXPECT_EQ(read_file(btrfs.file("to")), text + "more\n");
  ASSERT_EQ(::lseek(from.get(), 0, SEEK_SET), 0);
  ASSERT_TRUE(files::copy_all(from.get(), full.get()).ok());
  EXPECT_EQ(read_file(btrfs.file("full")), text + std::string(400000 - text.size(), 'x'));
  // Also where the source ends on a block's edge, so that its blocks could be shared with the
  // start of a longer target: what is written next follows the copy.
  const std::string blocks(65536, 'b');
  write_file(btrfs.file("blocks"), blocks);
  write_file(btrfs.file("longer"), std::string(200000, 'x'));
  files::Descriptor aligned(::open(btrfs.file("blocks").c_str(), O_RDONLY));
  files::Descriptor longer(::open(btrfs.file("longer").c_str(), O_RDWR));
  ASSERT_TRUE(aligned.is_open() && longer.is_open());
  ASSERT_TRUE(files::copy_all(aligned.get(), longer.get()).ok());
  ASSERT_TRUE(files::write_all(longer.get(), "more\n").ok());
  EXPECT_EQ(read_file(btrfs.file("longer")), blocks + "more\n" + std::string(200000 - 65541, 'x'));

  // A source read from part way (past a reply's header block) gives the rest alone.
  ASSERT_EQ(::lseek(from.get(), 100, SEEK_SET), 100);
  files::Descriptor rest(::open(btrfs.file("rest").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(rest.is_open());
  ASSERT_TRUE(files::copy_all(from.get(), rest.get()).ok());
  EXPECT_EQ(read_file(btrfs.file("rest")), text.substr(100));

  files::TemporaryFile backup;
  ASSERT_TRUE(files::make_backup(btrfs.file("from"), "marseal", &backup).ok());
  EXPECT_EQ(files::contents(backup.descriptor().get()), text);

  // An empty file, as a reply may be, is copied as well: there is nothing to share.
  write_file(btrfs.file("empty"), "");
  files::Descriptor empty(::open(btrfs.file("empty").c_str(), O_RDONLY));
  files::Descriptor copy(::open(btrfs.file("copy").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(empty.is_open() && copy.is_open());
  EXPECT_TRUE(files::copy_all(empty.get(), copy.get()).ok());
  EXPECT_EQ(read_file(btrfs.file("copy")), "");
}

}  // namespace
