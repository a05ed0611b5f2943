// A plain model of the quote filter's rules, line by line, for the tests to hold it against: read
// as a text stream (CRs dropped, Ctrl-Z ends); outside a PGP block each line cut into pieces as a
// 79-character line buffer reads them, each piece reversed, everything before its first ">"
// kept but the last character before that ">" (a ">" right before the line end leaves the line
// end); inside a block (its first line holding "-----BEGIN PGP" within 1024 characters, its last
// "-----END PGP"), a line that begins with the block's prefix loses just that, one equal to the
// prefix without trailing blanks is empty, and one that begins with that shorter prefix loses
// it. Written with CR LF line ends.

#pragma once

#include <cstddef>
#include <string>

namespace quote_filter_model {

// How much of a line is looked at for a PGP block's first and last lines.
constexpr std::size_t HEAD = 1024;

inline std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The rule for quoted lines over one line, `line` ending in "\n" unless it is the last.
inline std::string pieces(const std::string& line) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    // One read: at most 79 characters, stopping after a line feed.
    std::string piece;
    while (at < line.size() && piece.size() < 79) {
      piece += line[at++];
      if (piece.back() == '\n') break;
    }
    const std::string reversed(piece.rbegin(), piece.rend());
    const std::size_t i = reversed.find('>');
    std::string written;
    if (i == std::string::npos) {
      written = piece;
    } else if (i == 1 && reversed[0] == '\n') {
      written = "\n";  // a quoted empty line
    } else {
      // The first i - 1 characters of the reversed piece; i == 0 means no limit.
      const std::string kept = i == 0 ? reversed : reversed.substr(0, i - 1);
      written.assign(kept.rbegin(), kept.rend());
    }
    out += written;
  }
  return out;
}

inline std::string filtered(const std::string& bytes) {
  std::string text;  // the text-mode stream
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  std::string out, prefix, bare;
  bool in_block = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t line_feed = text.find('\n', start);
    const bool has_end = line_feed != std::string::npos;
    const std::string line = text.substr(start, has_end ? line_feed - start : std::string::npos);
    start = has_end ? line_feed + 1 : text.size();
    const std::string end = has_end ? "\n" : "";
    const std::string head = line.substr(0, HEAD);
    if (!in_block) {
      const std::size_t begin = head.find("-----BEGIN PGP");
      if (begin == std::string::npos) {
        out += pieces(line + end);
        continue;
      }
      in_block = head.find("-----END PGP", begin) == std::string::npos;
      prefix = head.substr(0, begin);
      bare = prefix.substr(0, prefix.find_last_not_of(" \t") + 1);
      out += line.substr(begin) + end;
      continue;
    }
    const bool last = head.find("-----END PGP") != std::string::npos;
    if (line.compare(0, prefix.size(), prefix) == 0)
      out += line.substr(prefix.size()) + end;
    else if (line == bare)
      out += end;
    else if (!bare.empty() && line.compare(0, bare.size(), bare) == 0)
      out += line.substr(bare.size()) + end;
    else
      out += pieces(line + end);
    if (last) in_block = false;
  }
  return with_crlf(out);
}

}  // namespace quote_filter_model
