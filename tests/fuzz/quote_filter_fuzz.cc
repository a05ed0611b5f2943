// Fuzzes the quote filter against a plain model of its algorithm: read as a text stream (CRs
// dropped, Ctrl-Z ends), cut into pieces as a 79-character line buffer does, each piece reversed,
// everything before its first ">" kept but the last character before that ">", written with
// CR LF line ends. The input is fed in chunks whose sizes the fuzzer picks too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/quote_filter.h"

namespace {

std::string model(const std::string& bytes) {
  std::string text;  // the text-mode stream
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // One read: at most 79 characters, stopping after a line feed.
    std::string piece;
    while (at < text.size() && piece.size() < 79) {
      piece += text[at++];
      if (piece.back() == '\n') break;
    }
    std::string reversed(piece.rbegin(), piece.rend());
    std::string written;
    const std::size_t i = reversed.find('>');
    if (i == std::string::npos) {
      written = piece;
    } else {
      // The first i - 1 characters of the reversed piece; i == 0 means no limit.
      std::string kept = i == 0 ? reversed : reversed.substr(0, i - 1);
      written.assign(kept.rbegin(), kept.rend());
    }
    for (char c : written) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 97;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  QuoteFilter filter;
  std::string out;
  for (std::size_t at = 0; at < input.size(); at += chunk)
    filter.feed(std::string_view(input).substr(at, chunk), out);
  filter.finish(out);
  if (out != model(input)) std::abort();
  return 0;
}
