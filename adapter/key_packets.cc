#include "adapter/key_packets.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int SECRET_KEY = 5, SECRET_SUBKEY = 7;

}  // namespace

bool may_hold_a_secret_key(std::string_view packets) {
  std::size_t at = 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(packets[i]); };
  while (at < packets.size()) {
    const std::uint8_t header = byte(at++);
    if ((header & 0x80) == 0) return true;  // no packet header: not what gpg exports
    int tag;
    std::size_t length = 0, length_bytes;
    if (header & 0x40) {  // the new format
      tag = header & 0x3f;
      if (at >= packets.size()) return true;
      const std::uint8_t first = byte(at);
      if (first < 192) {
        length_bytes = 1;
        length = first;
      } else if (first < 224) {
        length_bytes = 2;
        if (at + 1 >= packets.size()) return true;
        length = ((first - 192u) << 8) + byte(at + 1) + 192u;
      } else if (first == 255) {
        length_bytes = 5;
        if (at + 4 >= packets.size()) return true;
        length = (std::size_t{byte(at + 1)} << 24) | (std::size_t{byte(at + 2)} << 16) |
                 (std::size_t{byte(at + 3)} << 8) | byte(at + 4);
      } else {
        return true;  // partial lengths are for data packets, never for keys
      }
    } else {  // the old format
      tag = (header >> 2) & 0x0f;
      const int type = header & 0x03;
      if (type == 3) return true;  // a length to the end: not what gpg exports
      length_bytes = type == 0 ? 1 : type == 1 ? 2 : 4;
      if (at + length_bytes > packets.size()) return true;
      for (std::size_t i = 0; i < length_bytes; ++i)
        length = (length << 8) | byte(at + i);
    }
    if (tag == SECRET_KEY || tag == SECRET_SUBKEY) return true;
    at += length_bytes;
    if (length > packets.size() - at) return true;  // cut short
    at += length;
  }
  return false;
}
