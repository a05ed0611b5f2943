#include "platform/pipe_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <thread>

#include "tests/harness/test_files.h"

namespace {

// Bytes no chunk size divides evenly, none of them in the same place twice.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// Writes `bytes` into a new pipe from a thread of its own, as a child would, and copies the
// pipe into `to` meanwhile. The writer is joined before returning: a copy that stopped reading
// too early would leave it blocked, and the test would not end.
Status copy_through_pipe(const std::string& bytes, int to, const files::ChunkChange& change = {}) {
  files::Descriptor read_end, write_end;
  EXPECT_TRUE(files::make_pipe(&read_end, &write_end).ok());
  std::thread writer([&] {
    (void)files::write_all(write_end.get(), bytes);
    (void)write_end.close();
  });
  const Status copied = files::copy_from_pipe(read_end.get(), to, change);
  (void)read_end.close();  // a writer still writing then fails with EPIPE, as gpg would end
  writer.join();
  return copied;
}

// Of any size, down to a single byte, which comes in a read of its own.
TEST(PipeCopy, TakesEveryByteWhateverTheTargetCanDo) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{3 * (1 << 20) + 12345}}) {
    const std::string bytes = pattern(size);
    // A file opened for appending cannot be spliced into: the bytes go through the program.
    for (const int extra_flags : {0, O_APPEND}) {
      TempDir temp;
      files::Descriptor to(
          ::open(temp.file("out").c_str(), O_WRONLY | O_CREAT | extra_flags, 0600));
      ASSERT_TRUE(to.is_open());
      EXPECT_TRUE(copy_through_pipe(bytes, to.get()).ok()) << size << ", " << extra_flags;
      EXPECT_EQ(read_file(temp.file("out")), bytes) << size << ", " << extra_flags;
    }
  }
}

// A byte that waits in the pipe, its writer gone, comes in the first read: taken whatever an
// earlier call left in errno, spliced or read.
TEST(PipeCopy, AByteWaitingIsTakenWhateverErrnoHeld) {
  for (const int extra_flags : {0, O_APPEND}) {
    TempDir temp;
    files::Descriptor to(::open(temp.file("out").c_str(), O_WRONLY | O_CREAT | extra_flags, 0600));
    ASSERT_TRUE(to.is_open());
    files::Descriptor read_end, write_end;
    ASSERT_TRUE(files::make_pipe(&read_end, &write_end).ok());
    ASSERT_TRUE(files::write_all(write_end.get(), "x").ok());
    ASSERT_TRUE(write_end.close().ok());
    errno = ENOENT;
    EXPECT_TRUE(files::copy_from_pipe(read_end.get(), to.get(), {}).ok()) << extra_flags;
    EXPECT_EQ(read_file(temp.file("out")), "x") << extra_flags;
  }
}

TEST(PipeCopy, ChangesEachChunkOnItsWay) {
  TempDir temp;
  files::Descriptor to(::open(temp.file("out").c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_TRUE(to.is_open());
  const std::string bytes = pattern(2 * (1 << 20) + 3);
  const files::ChunkChange upper = [](std::string_view chunk, std::string& room) {
    room.assign(chunk);
    for (char& c : room)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::string_view(room);
  };
  EXPECT_TRUE(copy_through_pipe(bytes, to.get(), upper).ok());
  std::string expected = bytes;
  for (char& c : expected)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read_file(temp.file("out")), expected);
}

// A target that takes nothing: the failure comes back, and the writer was not left blocked,
// with or without a change on the way.
TEST(PipeCopy, AFailedWriteIsToldAndTheRestDrained) {
  TempDir temp;
  write_file(temp.file("read only"), "");
  files::Descriptor to(::open(temp.file("read only").c_str(), O_RDONLY));
  ASSERT_TRUE(to.is_open());
  const files::ChunkChange same = [](std::string_view chunk, std::string&) { return chunk; };
  for (const bool changed : {false, true}) {
    const Status copied = copy_through_pipe(pattern(4 << 20), to.get(), changed ? same : nullptr);
    EXPECT_EQ(copied.error(), EBADF) << changed;
  }
  EXPECT_EQ(read_file(temp.file("read only")), "");
}

// A pipe that cannot be read ends the copy at once with the reason.
TEST(PipeCopy, AFailedReadEndsTheCopy) {
  TempDir temp;
  files::Descriptor read_end, write_end;
  ASSERT_TRUE(files::make_pipe(&read_end, &write_end).ok());
  files::Descriptor to(::open(temp.file("out").c_str(), O_WRONLY | O_CREAT, 0600));
  EXPECT_EQ(files::copy_from_pipe(write_end.get(), to.get()).error(), EBADF);
}

// A pipe made non-blocking, a read end with no other flag set, is read at once when empty.
TEST(MakeNonblocking, AReadOfAnEmptyPipeReturnsAtOnce) {
  files::Descriptor read_end, write_end;
  ASSERT_TRUE(files::make_pipe(&read_end, &write_end).ok());
  ASSERT_TRUE(files::make_nonblocking(read_end.get()).ok());
  ASSERT_NE(::fcntl(read_end.get(), F_GETFL) & O_NONBLOCK, 0) << "a read would wait";
  char byte;
  EXPECT_EQ(::read(read_end.get(), &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
