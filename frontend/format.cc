#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "frontend/marseal.h"
#include "frontend/quote_filter.h"
#include "frontend/workfiles.h"
#include "platform/files.h"
#include "platform/terminal.h"

int format(const std::string& one) {
  // A fresh work file each time: appending to one left from an interrupted run would hand PGP
  // the old message first.
  int error = files::removename(WORK_FILE);
  const int out = error == 0 ? files::createnew(WORK_FILE, 0600) : -1;
  if (error == 0 && out < 0) error = errno;
  const int in = ::open(one.c_str(), O_RDONLY | O_CLOEXEC);
  terminal::clear();
  if (out >= 0 && in >= 0) {
    QuoteFilter filter;
    std::string chunk(1 << 16, '\0');
    std::string filtered;
    while (error == 0 && !filter.ended()) {
      const ssize_t n = ::read(in, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filtered.clear();
      filter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), filtered);
      error = files::writeall(out, filtered);
    }
    filtered.clear();
    filter.finish(filtered);
    if (error == 0) error = files::writeall(out, filtered);
  }
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
  return error;
}
