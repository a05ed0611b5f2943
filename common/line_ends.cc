#include "common/line_ends.h"

void LineEndConverter::feed(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  out.reserve(out.size() + bytes.size() + (style_ == LineEndStyle::CrLf ? bytes.size() / 32 : 1));
  // Whole runs between line ends are copied at once: the text is mostly runs.
  if (style_ == LineEndStyle::CrLf) {
    for (std::size_t start = 0;;) {
      const std::size_t at = bytes.find('\n', start);
      if (at == std::string_view::npos) {
        out.append(bytes.substr(start));
        break;
      }
      const bool carriage_return = at > 0 ? bytes[at - 1] == '\r' : after_cr_;
      out.append(bytes.substr(start, at - start));
      if (!carriage_return) out.push_back('\r');
      out.push_back('\n');
      start = at + 1;
    }
    after_cr_ = bytes.back() == '\r';
    return;
  }
  // A run of CRs right before a line feed is part of its line end ("\r\r\n", as a text-mode
  // write of "\r\n" makes it) and goes whole: what is left holds no CR LF, and converting it
  // again changes nothing. CRs are held back until the byte after them tells which they are.
  for (std::size_t start = 0;;) {
    const std::size_t at = bytes.find('\r', start);
    const std::size_t text_end = at == std::string_view::npos ? bytes.size() : at;
    if (text_end > start) {
      if (held_crs_ > 0 && bytes[start] != '\n') out.append(held_crs_, '\r');
      held_crs_ = 0;
      out.append(bytes.substr(start, text_end - start));
    }
    if (at == std::string_view::npos) return;
    ++held_crs_;
    start = at + 1;
  }
}

void LineEndConverter::finish(std::string& out) {
  if (style_ == LineEndStyle::Lf) out.append(held_crs_, '\r');
  held_crs_ = 0;
}

void LineEndCheck::feed(std::string_view bytes) {
  if (bytes.empty() || other_found_) return;
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos; ++at) {
    const bool after_cr = (at == 0 ? previous_ : bytes[at - 1]) == '\r';
    if (after_cr != (style_ == LineEndStyle::CrLf)) {
      other_found_ = true;
      return;
    }
  }
  previous_ = bytes.back();
}
