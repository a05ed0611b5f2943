#include "frontend/quote_filter.h"

#include <cstring>

namespace {

constexpr char QUOTE = '>';
constexpr char END_OF_FILE = 0x1A;  // Ctrl-Z

// Appends `text` with its line end (only ever its last character) written as CR LF.
void write_text(std::string& out, std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    out.append(text.data(), text.size() - 1);
    out += "\r\n";
  } else {
    out.append(text);
  }
}

// What is kept of a piece: all that follows its last ">" and the one character after that.
std::string_view kept_part(std::string_view piece) {
  const std::size_t quote = piece.rfind(QUOTE);
  // A piece that ends with the quote character has nothing after it to drop and is kept whole.
  if (quote == std::string_view::npos || quote + 1 == piece.size()) return piece;
  return piece.substr(quote + 2);
}

}  // namespace

std::string strippiece(std::string_view piece) {
  return std::string(kept_part(piece));
}

void QuoteFilter::emit(std::string& out) {
  write_text(out, kept_part(std::string_view(piece_, length_)));
  length_ = 0;
}

void QuoteFilter::feed(std::string_view bytes, std::string& out) {
  if (ended_) return;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    // Take a run of ordinary characters at once: up to a line end, a CR, a Ctrl-Z or a full piece.
    const std::size_t room = PIECE - length_;
    const std::size_t available = static_cast<std::size_t>(end - at);
    const std::size_t span = available < room ? available : room;
    std::size_t run = 0;
    while (run < span) {
      const char c = at[run];
      if (c == '\n' || c == '\r' || c == END_OF_FILE) break;
      ++run;
    }
    std::memcpy(piece_ + length_, at, run);
    length_ += run;
    at += run;
    if (length_ == PIECE) {
      emit(out);
      continue;
    }
    if (at == end) break;
    const char c = *at++;
    if (c == '\r') continue;
    if (c == END_OF_FILE) {
      ended_ = true;
      return;
    }
    piece_[length_++] = '\n';
    emit(out);
  }
}

void QuoteFilter::finish(std::string& out) {
  if (length_ > 0) emit(out);
}
