/*
 * Turns raw bytes into base64 text and wraps that in armour. The body is cut into lines of 64
 * characters, while the checksum is taken over the raw bytes, not their base64.
 */
#include "tests/harness/armour.h"

#include <algorithm>

std::string base64(const std::string& bytes) {
  static const char* const digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned long v = 0;
    for (std::size_t j = 0; j < 3; ++j)
      v = v << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    // A last group of n bytes gives n + 1 digits, then padding: the single byte 0x41 makes v
    // 0x410000, digits 16 and 16, so "QQ==".
    for (std::size_t j = 0; j < 4; ++j)
      out += j <= n ? digits[(v >> (18 - 6 * j)) & 63] : '=';
  }
  return out;
}

namespace {

// The CRC-24 of RFC 4880, section 6.1.
unsigned long crc24(const std::string& bytes) {
  unsigned long crc = 0xB704CE;
  for (unsigned char c : bytes) {
    crc ^= static_cast<unsigned long>(c) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      // Bit 24 is the one just shifted out. The constant has that bit set too, so the xor clears
      // it.
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

}  // namespace

std::string checksum_line(const std::string& binary) {
  const unsigned long crc = crc24(binary);
  const std::string crc_bytes{static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                              static_cast<char>(crc)};
  return "=" + base64(crc_bytes);
}

std::string armoured_message(const std::string& binary) {
  const std::string body = base64(binary);
  std::string armour = "-----BEGIN PGP MESSAGE-----\n\n";
  for (std::size_t i = 0; i < body.size(); i += 64)
    armour += body.substr(i, 64) + "\n";
  return armour + checksum_line(binary) + "\n-----END PGP MESSAGE-----\n";
}
