/*
 * Copies a message through the quote filter into a newly created work file. The caller-facing
 * routine opens and closes both descriptors; the copy loop only borrows them, moving up to 64 KiB
 * per read.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "frontend/marseal.h"
#include "frontend/quote_filter.h"
#include "frontend/workfiles.h"
#include "platform/files.h"
#include "platform/terminal.h"

// Stops at end of input, at the first error or once the filter has ended, so input may be left
// unread.
int quotefilter(int in, int out) {
  constexpr std::size_t CHUNK = 1 << 16;
  QuoteFilter filter;
  const std::unique_ptr<char[]> chunk(new char[CHUNK]);
  const std::unique_ptr<char[]> filtered(new char[QuoteFilter::room(CHUNK)]);
  int error = 0;
  while (error == 0 && !filter.ended()) {
    const ssize_t n = ::read(in, chunk.get(), CHUNK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    const char* written =
        filter.feed(std::string_view(chunk.get(), static_cast<std::size_t>(n)), filtered.get());
    error = files::writeall(
        out, std::string_view(filtered.get(), static_cast<std::size_t>(written - filtered.get())));
  }
  // The loop has already written out the buffer, so its space is reused; after an error these last
  // bytes are dropped.
  const char* written = filter.finish(filtered.get());
  if (error == 0)
    error = files::writeall(
        out, std::string_view(filtered.get(), static_cast<std::size_t>(written - filtered.get())));
  return error;
}

int format(const std::string& one) {
  // A fresh work file each time: appending to one left from an interrupted run would hand PGP
  // the old message first.
  int error = files::removename(WORK_FILE);
  const int out = error == 0 ? files::createnew(WORK_FILE, 0600) : -1;
  // Taken before the next open can change errno.
  if (error == 0 && out < 0) error = errno;
  const int in = ::open(one.c_str(), O_RDONLY | O_CLOEXEC);
  terminal::clear();
  if (out >= 0 && in >= 0) error = quotefilter(in, out);
  if (in >= 0) ::close(in);
  // Closing can report a late write failure, which counts unless an earlier error is already held.
  if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
  return error;
}
