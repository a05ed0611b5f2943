#include "adapter/key_packets.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int SIGNATURE = 2, SECRET_KEY = 5, PUBLIC_KEY = 6, SECRET_SUBKEY = 7, TRUST = 12,
              USER_ID = 13, PUBLIC_SUBKEY = 14, USER_ATTRIBUTE = 17;

// Calls `take(tag)` for each packet of `packets` in turn while it returns true: false when a
// packet cannot be read whole or `take` stopped, true after the last.
template <typename Take>
bool each_packet(std::string_view packets, Take take) {
  std::size_t at = 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(packets[i]); };
  while (at < packets.size()) {
    const std::uint8_t header = byte(at++);
    if ((header & 0x80) == 0) return false;  // no packet header: not what gpg exports
    int tag;
    std::size_t length = 0, length_bytes;
    if (header & 0x40) {  // the new format
      tag = header & 0x3f;
      if (at >= packets.size()) return false;
      const std::uint8_t first = byte(at);
      if (first < 192) {
        length_bytes = 1;
        length = first;
      } else if (first < 224) {
        length_bytes = 2;
        if (at + 1 >= packets.size()) return false;
        length = ((first - 192u) << 8) + byte(at + 1) + 192u;
      } else if (first == 255) {
        length_bytes = 5;
        if (at + 4 >= packets.size()) return false;
        length = (std::size_t{byte(at + 1)} << 24) | (std::size_t{byte(at + 2)} << 16) |
                 (std::size_t{byte(at + 3)} << 8) | byte(at + 4);
      } else {
        return false;  // partial lengths are for data packets, never for keys
      }
    } else {  // the old format
      tag = (header >> 2) & 0x0f;
      const int type = header & 0x03;
      if (type == 3) return false;  // a length to the end: not what gpg exports
      length_bytes = type == 0 ? 1 : type == 1 ? 2 : 4;
      if (at + length_bytes > packets.size()) return false;
      for (std::size_t i = 0; i < length_bytes; ++i)
        length = (length << 8) | byte(at + i);
    }
    if (!take(tag)) return false;
    at += length_bytes;
    if (length > packets.size() - at) return false;  // cut short
    at += length;
  }
  return true;
}

}  // namespace

bool may_hold_a_secret_key(std::string_view packets) {
  return !each_packet(packets, [](int tag) { return tag != SECRET_KEY && tag != SECRET_SUBKEY; });
}

KeyPackets read_key_packets(std::string_view packets) {
  bool secret = false, only_public = true;
  const bool whole = each_packet(packets, [&](int tag) {
    secret = secret || tag == SECRET_KEY || tag == SECRET_SUBKEY;
    only_public = only_public && (tag == PUBLIC_KEY || tag == PUBLIC_SUBKEY || tag == USER_ID ||
                                  tag == USER_ATTRIBUTE || tag == SIGNATURE || tag == TRUST);
    return true;
  });
  if (secret) return KeyPackets::Secret;
  return whole && only_public && !packets.empty() ? KeyPackets::PublicOnly : KeyPackets::Other;
}
