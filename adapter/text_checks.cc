#include "adapter/text_checks.h"

namespace {

// A line of the armour, its CR LF or LF line end taken off.
std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void LongestLine::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      if (current_ > longest_) longest_ = current_;
      current_ = 0;
    } else {
      ++current_;
    }
  }
}

void ClearSignedBody::feed(std::string_view bytes, std::string& out) {
  // No line gpg writes is longer than this; a longer one is not its form.
  constexpr std::size_t LONGEST = 1 << 16;
  for (const char c : bytes) {
    if (c == '\n') {
      end_line(out);
    } else if (line_.size() < LONGEST) {
      line_.push_back(c);
    } else {
      broken_ = true;
    }
  }
}

void ClearSignedBody::end_line(std::string& out) {
  const std::string_view armour = without_cr(line_);
  switch (place_) {
    case Place::BeforeHeader:
      if (armour == "-----BEGIN PGP SIGNED MESSAGE-----")
        place_ = Place::Header;
      else
        broken_ = true;
      break;
    case Place::Header:
      if (armour.empty())
        place_ = Place::Text;
      else if (armour.find(':') == std::string_view::npos)
        broken_ = true;
      break;
    case Place::Text:
      if (armour == "-----BEGIN PGP SIGNATURE-----") {
        place_ = Place::Signature;
        break;
      }
      if (line_end_owed_) out.push_back('\n');
      if (line_.compare(0, 2, "- ") == 0)
        out.append(line_, 2);
      else if (!line_.empty() && line_.front() == '-')
        broken_ = true;  // gpg escapes every line that begins with a dash
      else
        out += line_;
      line_end_owed_ = true;
      break;
    case Place::Signature:
      break;
  }
  line_.clear();
}

bool ClearSignedBody::finish(std::string& out) {
  if (!line_.empty()) end_line(out);
  return !broken_ && place_ == Place::Signature;
}
