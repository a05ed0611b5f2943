// Fuzzes the header-block reader against a plain model of its rule, line by line: lines up to
// the first empty line (or one of dashes alone, which belongs to the block) must each be a field
// "Name: value" (the name printable ASCII without blanks or a colon), a continuation (a blank or
// a tab first, after a field), or a comment ("#" first); one field must be a letter's. Whatever
// the input and however it is cut into chunks, the reader finds the block the model finds, and
// the block and the body after it are the input. The addresses taken from a block go to PGP's
// command line and to the screen: each is printable ASCII without blanks, with an "@", and
// appears in the block as it stands.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/header_block.h"
#include "frontend/recipients.h"

namespace {

bool letter_field(std::string name) {
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* field :
       {"from", "to", "cc", "bcc", "subject", "reply-to", "in-reply-to", "newsgroups"})
    if (name == field) return true;
  return false;
}

bool name_character(char c) {
  return c > ' ' && c < 127 && c != ':';
}

// The length of the block at the start of `reply`, 0 for none.
std::size_t model(const std::string& reply) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 61;
  const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  HeaderBlockReader reader;
  HeaderBlockReader::Verdict verdict = HeaderBlockReader::Verdict::Undecided;
  for (std::size_t at = 0; at < reply.size() && verdict == HeaderBlockReader::Verdict::Undecided;
       at += chunk)
    verdict = reader.feed(std::string_view(reply).substr(at, chunk));
  if (verdict == HeaderBlockReader::Verdict::Undecided) verdict = reader.finish();
  const std::size_t found = verdict == HeaderBlockReader::Verdict::Block ? reader.length() : 0;
  if (found != model(reply)) std::abort();
  if (found > reply.size() || reply.substr(0, found) + reply.substr(found) != reply) std::abort();
  const std::string block = reply.substr(0, found);
  const HeaderAddresses addresses = addresses_in(block);
  std::vector<std::string> all = addresses.recipients;
  if (!addresses.sender.empty()) all.push_back(addresses.sender);
  for (const std::string& address : all) {
    if (address.find('@') == std::string::npos || block.find(address) == std::string::npos)
      std::abort();
    for (const char c : address)
      if (c <= ' ' || c >= 127 || c == '<' || c == '>') std::abort();
  }
  return 0;
}
