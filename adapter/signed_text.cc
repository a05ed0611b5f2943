#include "adapter/signed_text.h"

#include <fcntl.h>

#include "adapter/text_checks.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"

namespace {

constexpr std::size_t CHUNK = files::CHUNK_SIZE;

}  // namespace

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
  const Status read = files::for_each_chunk_from_start(signed_text, [&](std::string_view bytes) {
    body.feed(bytes, shown);
    compare(shown);
    return true;
  });
  const bool whole = read.ok() && body.finish(shown);
  compare(shown);
  // What is left of the text: nothing, or the line end that the signature line took.
  while (!text_ended && unread.size() < 2)
    read_more_text();
  return whole && same && (unread.empty() || unread == "\n");
}
