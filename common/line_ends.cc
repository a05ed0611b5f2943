#include "common/line_ends.h"

void LineEndConverter::feed(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + (style_ == LineEndStyle::CrLf ? bytes.size() / 32 : 1));
  if (style_ == LineEndStyle::CrLf) {
    for (const char c : bytes) {
      if (c == '\n' && !after_cr_) out.push_back('\r');
      out.push_back(c);
      after_cr_ = c == '\r';
    }
    return;
  }
  for (const char c : bytes) {
    if (after_cr_ && c != '\n') out.push_back('\r');
    after_cr_ = c == '\r';
    if (!after_cr_) out.push_back(c);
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
