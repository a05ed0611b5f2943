#include "frontend/strip_quotes.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "frontend/quote_filter.h"
#include "platform/files.h"

Status filter_quotes(int in, int out, int copy, Status* copied) {
  constexpr std::size_t CHUNK = files::CHUNK_SIZE;
  QuoteFilter filter;
  const std::unique_ptr<char[]> chunk(new char[CHUNK]);
  const std::unique_ptr<char[]> filtered(new char[QuoteFilter::room(CHUNK)]);
  Status copy_status;
  while (!filter.ended()) {
    const ssize_t n = files::read_some(in, chunk.get(), CHUNK);
    if (n < 0) return Status::from_errno();
    if (n == 0) break;
    const std::string_view bytes(chunk.get(), static_cast<std::size_t>(n));
    // The copy is written while the chunk is at hand: a second pass over the file would cost
    // as much again.
    if (copy >= 0 && copy_status.ok()) copy_status = files::write_all(copy, bytes);
    const char* written = filter.feed(bytes, filtered.get());
    if (Status status = files::write_all(
            out,
            std::string_view(filtered.get(), static_cast<std::size_t>(written - filtered.get())));
        !status.ok())
      return status;
  }
  if (copy >= 0 && copy_status.ok()) copy_status = files::copy_all(in, copy);  // after a Ctrl-Z
  if (copied != nullptr) *copied = copy_status;
  const char* written = filter.finish(filtered.get());
  return files::write_all(
      out, std::string_view(filtered.get(), static_cast<std::size_t>(written - filtered.get())));
}

StripFailure strip_quotes(const std::string& message, std::size_t from, int out, int copy,
                          Status* copied) {
  files::Descriptor in;
  if (Status opened = files::open_regular(message, O_RDONLY, &in); !opened.ok())
    return {StripFailure::Step::ReadMessage, opened};
  if (::lseek(in.get(), static_cast<off_t>(from), SEEK_SET) < 0)
    return {StripFailure::Step::ReadMessage, Status::from_errno()};
  if (Status status = filter_quotes(in.get(), out, copy, copied); !status.ok())
    return {StripFailure::Step::WriteWorkFile, status};
  return {};
}
