#include "platform/pipe_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace files {

namespace {

// What one read or splice takes from the pipe at the most; the pipe is made as wide.
constexpr int PIPE_SIZE = 1 << 20;

}  // namespace

Status make_pipe(Descriptor* read_end, Descriptor* write_end) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return Status::from_errno();
  *read_end = Descriptor(ends[0]);
  *write_end = Descriptor(ends[1]);
  return {};
}

Status copy_from_pipe(int from, int to, const ChunkChange& change) {
  // Non-blocking, and as wide as may be: taken in large pieces, waited for only when empty.
  // Either may be refused: a blocking pipe is read all the same (a signal still interrupts the
  // read), and a narrow one in smaller pieces.
  (void)make_nonblocking(from);
  (void)widen_pipe(from, PIPE_SIZE);
  std::string room;
  char chunk[CHUNK_SIZE];
  bool may_splice = !change;
  Status written;
  for (;;) {
    signals::check();
    ssize_t n;
    const bool splicing = may_splice && written.ok();
    if (splicing) {
      n = ::splice(from, nullptr, to, nullptr, PIPE_SIZE, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EINVAL) {  // a file the kernel cannot splice into
        may_splice = false;
        continue;
      }
    } else {
      n = ::read(from, chunk, sizeof chunk);
      if (n > 0 && written.ok()) {
        const std::string_view bytes(chunk, static_cast<std::size_t>(n));
        written = write_all(to, change ? change(bytes, room) : bytes);
      }
    }
    if (n == 0) return written;  // the writer is done with it
    if (n > 0) continue;
    if (errno == EAGAIN || errno == EINTR) {
      (void)signals::wait_readable(from, -1);
      continue;
    }
    // A splice that fails may be the file's fault: the rest is read and dropped. A pipe that
    // cannot be read now will not be later.
    if (written.ok()) written = Status::from_errno();
    if (!splicing) return written;
  }
}

}  // namespace files
