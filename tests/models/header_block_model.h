// A plain model of the header-block rule, line by line, for the tests to hold the reader against:
// lines up to the first empty line (or one of dashes alone, which belongs to the block) must each
// be a field "Name: value" (the name printable ASCII without blanks or a colon), a continuation
// (a blank or a tab first, after a field), or a comment ("#" first); one field must be a
// letter's.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace header_block_model {

inline bool letter_field(std::string name) {
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* field :
       {"from", "to", "cc", "bcc", "subject", "reply-to", "in-reply-to", "newsgroups"})
    if (name == field) return true;
  return false;
}

inline bool name_character(char c) {
  return c > ' ' && c < 127 && c != ':';
}

// The length of the block at the start of `reply`, 0 for none.
inline std::size_t block_length(const std::string& reply) {
  bool field_seen = false, letter = false;
  for (std::size_t start = 0; start < reply.size();) {
    const std::size_t feed = reply.find('\n', start);
    if (feed == std::string::npos) return 0;  // a block needs the line that ends it
    const std::string line = reply.substr(start, feed - start);
    const std::size_t next = feed + 1;
    start = next;
    const std::string bare =
        !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    const bool dashes = !bare.empty() && bare.find_first_not_of('-') == std::string::npos;
    if (bare.empty() || dashes) {
      // An empty line, or dashes alone; "\r" only right before the line feed.
      if (line.size() > bare.size() + 1) return 0;
      if (bare.empty() && !field_seen) return 0;
      return letter ? next : 0;
    }
    if (line[0] == '#') continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (!field_seen) return 0;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return 0;
    for (std::size_t i = 0; i < colon; ++i)
      if (!name_character(line[i])) return 0;
    if (letter_field(line.substr(0, colon))) letter = true;
    field_seen = true;
  }
  return 0;
}

}  // namespace header_block_model
