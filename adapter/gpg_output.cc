#include "adapter/gpg_output.h"

#include <fcntl.h>
#include <unistd.h>

#include "adapter/text_checks.h"
#include "common/line_ends.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/signals.h"

namespace {

// What one read or splice takes from gpg's pipe at the most; the pipe is made as wide.
constexpr int PIPE_SIZE = 1 << 20;
constexpr std::size_t CHUNK = files::CHUNK_SIZE;

}  // namespace

void copy_output(int from, int to, bool crlf, Status* written) {
  // Non-blocking, and as wide as may be: taken in large pieces, waited for only when empty.
  // Either may be refused: a blocking pipe is read all the same (a signal still interrupts the
  // read), and a narrow one in smaller pieces.
  (void)files::make_nonblocking(from);
  (void)files::widen_pipe(from, PIPE_SIZE);
  LineEndConverter lines(LineEndStyle::CrLf);
  std::string converted;
  char chunk[CHUNK];
  bool may_splice = !crlf;
  for (;;) {
    signals::check();
    ssize_t n;
    const bool splicing = may_splice && written->ok();
    if (splicing) {
      // Unchanged bytes go from the pipe to the file without a trip through this program.
      n = ::splice(from, nullptr, to, nullptr, PIPE_SIZE, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EINVAL) {
        may_splice = false;
        continue;
      }
    } else {
      n = ::read(from, chunk, sizeof chunk);
      if (n > 0 && written->ok()) {
        std::string_view bytes(chunk, static_cast<std::size_t>(n));
        if (crlf) {
          converted.clear();
          lines.feed(bytes, converted);
          bytes = converted;
        }
        *written = files::write_all(to, bytes);
      }
    }
    if (n == 0) return;  // gpg is done with it
    if (n > 0) continue;
    if (errno == EAGAIN || errno == EINTR) {
      (void)signals::wait_readable(from, -1);
      continue;
    }
    // A splice that fails may be the file's fault: the rest is read and dropped, so that gpg is
    // not held up. A pipe that cannot be read now will not be later: the output is not whole,
    // and the caller closes the pipe, which ends a gpg still writing into it.
    if (written->ok()) *written = Status::from_errno();
    if (!splicing) return;
  }
}

bool shows_the_text(int signed_text, const std::string& text_file) {
  files::Descriptor text;
  if (!files::open_regular(text_file, O_RDONLY, &text).ok()) return false;
  std::string unread;  // of the text file, read but not compared yet
  bool text_ended = false, same = true;
  char chunk[CHUNK];
  auto read_more_text = [&] {
    const ssize_t n = files::read_some(text.get(), chunk, sizeof chunk);
    if (n <= 0) text_ended = true;
    if (n > 0) unread.append(chunk, static_cast<std::size_t>(n));
  };
  // Compares the shown text found so far with as much of the text file, and drops both.
  auto compare = [&](std::string& shown) {
    while (same && !shown.empty()) {
      if (unread.empty()) read_more_text();
      if (unread.empty()) {
        same = false;  // the text file ended first
        break;
      }
      const std::size_t n = shown.size() < unread.size() ? shown.size() : unread.size();
      same = shown.compare(0, n, unread, 0, n) == 0;
      shown.erase(0, n);
      unread.erase(0, n);
    }
  };
  ClearSignedBody body;
  std::string shown;
  char signed_chunk[CHUNK];
  bool read_whole = true;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(signed_text, signed_chunk, sizeof signed_chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_whole = false;
    if (n <= 0) break;
    at += n;
    body.feed(std::string_view(signed_chunk, static_cast<std::size_t>(n)), shown);
    compare(shown);
  }
  const bool whole = read_whole && body.finish(shown);
  compare(shown);
  // What is left of the text: nothing, or the line end that the signature line took.
  while (!text_ended && unread.size() < 2)
    read_more_text();
  return whole && same && (unread.empty() || unread == "\n");
}
