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
  std::size_t start = 0;
  if (after_cr_) {  // a CR held back from the chunk before
    if (bytes.front() != '\n') out.push_back('\r');
    after_cr_ = false;
  }
  for (;;) {
    const std::size_t at = bytes.find('\r', start);
    if (at == std::string_view::npos) {
      out.append(bytes.substr(start));
      return;
    }
    out.append(bytes.substr(start, at - start));
    if (at + 1 == bytes.size()) {
      after_cr_ = true;  // whether it ends a line, the next chunk tells
      return;
    }
    if (bytes[at + 1] != '\n') out.push_back('\r');
    start = at + 1;
  }
}

void LineEndConverter::finish(std::string& out) {
  if (style_ == LineEndStyle::Lf && after_cr_) out.push_back('\r');
  after_cr_ = false;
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
