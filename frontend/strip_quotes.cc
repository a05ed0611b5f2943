#include "frontend/strip_quotes.h"

#include <unistd.h>

#include <cstring>
#include <memory>

#include "frontend/quote_filter.h"
#include "platform/file_io.h"

CopyFailure filter_quotes(int in, int out, int copy, Status* copied) {
  using Step = CopyFailure::Step;
  constexpr std::size_t CHUNK = files::CHUNK_SIZE;
  // What is filtered goes out in whole chunks, at offsets that are multiples of one: the page
  // cache then takes it in large pieces, which costs half as much to write, and a third as much
  // to drop, as writes of whatever length each chunk's lines came to.
  constexpr std::size_t GATHERED = 4 * CHUNK;
  QuoteFilter filter;
  const std::unique_ptr<char[]> chunk(new char[CHUNK]);
  const std::unique_ptr<char[]> filtered(new char[GATHERED + QuoteFilter::room(CHUNK)]);
  char* end = filtered.get();  // what is filtered and not yet written
  Status copy_status;
  while (!filter.ended()) {
    const ssize_t n = files::read_some(in, chunk.get(), CHUNK);
    if (n < 0) return {Step::ReadMessage, Status::from_errno()};
    if (n == 0) break;
    const std::string_view bytes(chunk.get(), static_cast<std::size_t>(n));
    // The copy is written while the chunk is at hand: a second pass over the file would cost
    // as much again.
    if (copy >= 0 && copy_status.ok()) copy_status = files::write_all(copy, bytes);
    end = filter.feed(bytes, end);
    const auto gathered = static_cast<std::size_t>(end - filtered.get());
    if (gathered < GATHERED) continue;
    const std::size_t whole = gathered / CHUNK * CHUNK;
    if (Status status = files::write_all(out, std::string_view(filtered.get(), whole));
        !status.ok())
      return {Step::WriteWorkFile, status};
    std::memmove(filtered.get(), filtered.get() + whole, gathered - whole);
    end = filtered.get() + (gathered - whole);
  }
  if (copy >= 0 && copy_status.ok()) copy_status = files::copy_all(in, copy);  // after a Ctrl-Z
  if (copied != nullptr) *copied = copy_status;
  end = filter.finish(end);
  if (Status status = files::write_all(
          out, std::string_view(filtered.get(), static_cast<std::size_t>(end - filtered.get())));
      !status.ok())
    return {Step::WriteWorkFile, status};
  return {};
}

CopyFailure strip_quotes(int in, std::size_t from, int out, int copy, Status* copied) {
  if (::lseek(in, static_cast<off_t>(from), SEEK_SET) < 0)
    return {CopyFailure::Step::ReadMessage, Status::from_errno()};
  return filter_quotes(in, out, copy, copied);
}
