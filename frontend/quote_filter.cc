#include "frontend/quote_filter.h"

#include <string.h>  // memrchr, memmem

#include <cstring>

namespace {

constexpr char QUOTE = '>';
constexpr char END_OF_FILE = 0x1A;  // Ctrl-Z
constexpr std::string_view BLOCK_BEGIN = "-----BEGIN PGP";
constexpr std::string_view BLOCK_END = "-----END PGP";

char* write_line_end(char* out) {
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// Writes one piece by the rule for quoted lines: `text` (no line end in it) less everything up
// to its last ">" and the one character after it, then the line end when `line_end`. A piece
// that ends with its ">" and goes on in the next one has nothing after it to drop: it is kept
// whole. A ">" right before the line end leaves the line end: an empty line.
char* write_piece(const char* text, std::size_t length, bool line_end, char* out) {
  std::size_t from = 0;
  if (const void* found = length == 0 ? nullptr : ::memrchr(text, QUOTE, length)) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text);
    if (line_end || at + 1 < length) from = at + 2 < length ? at + 2 : length;
  }
  std::memcpy(out, text + from, length - from);
  out += length - from;
  return line_end ? write_line_end(out) : out;
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

}  // namespace

QuoteFilter::Mode QuoteFilter::decide(std::string_view head, bool whole) {
  if (!in_block_) {
    const std::size_t begin = head.find(BLOCK_BEGIN);
    if (begin == std::string_view::npos) return Mode::Pieces;
    in_block_ = true;
    prefix_.assign(head.substr(0, begin));
    bare_prefix_.assign(without_trailing_blanks(prefix_));
    block_ends_here_ = head.find(BLOCK_END, begin) != std::string_view::npos;
    skip_ = prefix_.size();
    return Mode::Verbatim;
  }
  block_ends_here_ = head.find(BLOCK_END) != std::string_view::npos;
  if (starts_with(head, prefix_)) {
    skip_ = prefix_.size();
    return Mode::Verbatim;
  }
  if (whole && head == bare_prefix_) return Mode::Empty;
  return Mode::Pieces;
}

char* QuoteFilter::write_head(std::string_view head, bool line_end, char* out) {
  switch (mode_) {
    case Mode::Verbatim: {
      const std::size_t skipped = skip_ < head.size() ? skip_ : head.size();
      skip_ -= skipped;
      std::memcpy(out, head.data() + skipped, head.size() - skipped);
      out += head.size() - skipped;
      return line_end ? write_line_end(out) : out;
    }
    case Mode::Empty:
      return line_end ? write_line_end(out) : out;
    case Mode::Pieces:
    case Mode::Undecided:
      break;
  }
  const char* text = head.data();
  std::size_t length = head.size();
  for (; length >= PIECE; text += PIECE, length -= PIECE)
    out = write_piece(text, PIECE, false, out);
  if (line_end) return write_piece(text, length, true, out);
  // The line goes on: what is left of the head begins its next piece.
  std::memcpy(piece_, text, length);
  piece_length_ = length;
  return out;
}

char* QuoteFilter::write_rest(const char* from, const char* to, char* out) {
  if (mode_ == Mode::Verbatim) {
    const auto length = static_cast<std::size_t>(to - from);
    const std::size_t skipped = skip_ < length ? skip_ : length;
    skip_ -= skipped;
    std::memcpy(out, from + skipped, length - skipped);
    return out + (length - skipped);
  }
  for (; from < to; ++from) {
    piece_[piece_length_++] = *from;
    if (piece_length_ == PIECE) {
      out = write_piece(piece_, PIECE, false, out);
      piece_length_ = 0;
    }
  }
  return out;
}

char* QuoteFilter::end_line(bool line_end, char* out) {
  if (mode_ == Mode::Undecided) {
    mode_ = decide(head_, true);
    out = write_head(head_, line_end, out);
    head_.clear();
    // A head without its line end leaves a piece begun.
    if (!line_end && mode_ == Mode::Pieces && piece_length_ > 0)
      out = write_piece(piece_, piece_length_, false, out);
  } else if (mode_ == Mode::Pieces) {
    if (line_end || piece_length_ > 0) out = write_piece(piece_, piece_length_, line_end, out);
  } else if (line_end) {
    out = write_line_end(out);
  }
  piece_length_ = 0;
  mode_ = Mode::Undecided;
  if (block_ends_here_) in_block_ = false;
  block_ends_here_ = false;
  return out;
}

const char* QuoteFilter::take_slowly(const char* at, const char* end, char*& out) {
  while (at < end) {
    const char c = *at++;
    if (c == '\r') continue;  // a text-mode read drops every carriage return
    if (c == '\n') {
      out = end_line(true, out);
      return at;
    }
    if (mode_ != Mode::Undecided) {
      out = write_rest(&c, &c + 1, out);
      continue;
    }
    head_.push_back(c);
    if (head_.size() == HEAD) {
      mode_ = decide(head_, false);
      out = write_head(head_, false, out);
      head_.clear();
    }
  }
  return at;
}

char* QuoteFilter::feed(std::string_view bytes, char* out) {
  if (ended_) return out;
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  // Only what stands before the first Ctrl-Z is read.
  if (const void* stop = std::memchr(at, END_OF_FILE, bytes.size())) {
    end = static_cast<const char*>(stop);
    ended_ = true;
  }
  // The next carriage return: looked for once, not in every line.
  const char* next_cr =
      static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
  marker_known_ = false;
  while (at < end) {
    if (const char* next = write_whole_line(at, end, next_cr, out)) {
      at = next;
    } else {
      at = take_slowly(at, end, out);  // one line, or what the chunk holds of it
    }
    if (next_cr != nullptr && next_cr < at)
      next_cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
  }
  return out;
}

const char* QuoteFilter::write_whole_line(const char* at, const char* end, const char* next_cr,
                                          char*& out) {
  if (mode_ != Mode::Undecided || !head_.empty()) return nullptr;  // a line begun earlier
  const char* line_feed =
      static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
  if (line_feed == nullptr) return nullptr;  // it goes on in the next chunk
  const char* line_end = line_feed;
  if (next_cr != nullptr && next_cr < line_feed) {
    if (next_cr != line_feed - 1) return nullptr;  // a CR inside the line
    line_end = next_cr;
  }
  const auto length = static_cast<std::size_t>(line_end - at);
  if (length > HEAD) return nullptr;
  // Where the next line that may begin or end a block is: looked for once, not in every line.
  if (!marker_known_ || marker_for_block_ != in_block_ ||
      (next_marker_ != nullptr && next_marker_ < at) || marker_chunk_end_ != end) {
    const std::string_view marker = in_block_ ? BLOCK_END : BLOCK_BEGIN;
    next_marker_ = static_cast<const char*>(
        ::memmem(at, static_cast<std::size_t>(end - at), marker.data(), marker.size()));
    marker_known_ = true;
    marker_for_block_ = in_block_;
    marker_chunk_end_ = end;
  }
  const std::string_view line(at, length);
  const bool may_hold_marker = next_marker_ != nullptr && next_marker_ < line_end;
  mode_ = may_hold_marker || in_block_ ? decide(line, true) : Mode::Pieces;
  out = write_head(line, true, out);
  mode_ = Mode::Undecided;
  if (block_ends_here_) in_block_ = false;
  block_ends_here_ = false;
  return line_feed + 1;
}

char* QuoteFilter::finish(char* out) {
  if (mode_ == Mode::Undecided && head_.empty()) return out;
  return end_line(false, out);
}

void QuoteFilter::feed(std::string_view bytes, std::string& out) {
  const std::size_t used = out.size();
  out.resize(used + room(bytes.size()));
  out.resize(static_cast<std::size_t>(feed(bytes, out.data() + used) - out.data()));
}

void QuoteFilter::finish(std::string& out) {
  const std::size_t used = out.size();
  out.resize(used + room(0));
  out.resize(static_cast<std::size_t>(finish(out.data() + used) - out.data()));
}
