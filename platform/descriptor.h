// Open descriptors and the plain reads and writes on them, each step with its outcome told.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace files {

// How much of a file one read or write takes at once: a stack buffer's worth.
inline constexpr std::size_t CHUNK_SIZE = 1 << 16;

// An open descriptor, closed at the end of the scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // Closes now, telling whether the last writes made it.
  Status close();

 private:
  int fd_ = -1;
};

// A new file that lives in memory only, named `name` for the curious, at a descriptor number
// above those a child is handed things under (0 to 9).
Status create_memory_file(const char* name, Descriptor* created);

// Reads at most `size` bytes from `fd` into `into`, reading again when a signal interrupts it:
// the count read, 0 at the end, or -1 with errno set.
ssize_t read_some(int fd, char* into, std::size_t size);

// Reads `fd` from where it stands to its end, a chunk at a time, handing each to `take`; stops
// early when `take` says false.
Status for_each_chunk(int fd, const std::function<bool(std::string_view)>& take);

// The same from the start of the open file `fd`, whatever its offset, which stays where it is.
Status for_each_chunk_from_start(int fd, const std::function<bool(std::string_view)>& take);

// All that the open file `fd` holds, read from its start whatever its offset (a file of memory
// a child wrote, say); what could be read when a read fails.
std::string contents(int fd);

// Makes reads of `fd` return at once when nothing is there (EAGAIN) rather than wait.
Status make_nonblocking(int fd);

// Asks the kernel to make the pipe at `fd` hold `bytes` (F_SETPIPE_SZ); a pipe may stay
// narrower, which only means smaller pieces.
Status widen_pipe(int fd, int bytes);

// Writes all of `bytes` to `fd`.
Status write_all(int fd, std::string_view bytes);

}  // namespace files
