// Fuzzes the header-block reader against the plain model of its rule in tests/models. Whatever
// the input and however it is cut into chunks, the reader finds the block the model finds, and
// the block and the body after it are the input. The addresses taken from a block go to PGP's
// command line and to the screen: each is printable ASCII without blanks, with an "@", and
// appears in the block as it stands.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/header_block.h"
#include "frontend/recipients.h"
#include "tests/models/header_block_model.h"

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
  if (found != header_block_model::block_length(reply)) std::abort();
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
