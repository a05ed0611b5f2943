/*
 * Turns armoured public key blocks into raw packet bytes, in one pass over the lines with a small
 * state machine. The base64 digits of a block gather across its lines and are decoded and checked
 * against the checksum only at its END line. One departure from the strict form gives nullopt for
 * the whole text, even after good blocks, so a caller never gets part of the keys.
 */
#include "adapter/armour.h"

#include <cstdint>

namespace {

constexpr std::string_view BEGIN = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view END = "-----END PGP PUBLIC KEY BLOCK-----";
constexpr std::size_t LONGEST_BASE64_LINE = 76;

// A base64 digit's value, or -1.
int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// `digits`, a multiple of four with at most two '=' at its end, decoded; nullopt otherwise.
std::optional<std::string> decoded(std::string_view digits) {
  if (digits.empty() || digits.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two '=' are counted as padding; a third, or one further in, reaches digit_value() as a
  // digit and is refused.
  while (padding < 2 && digits[digits.size() - 1 - padding] == '=')
    ++padding;
  std::string bytes;
  bytes.reserve(digits.size() / 4 * 3);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < digits.size() - padding; ++i) {
    const int value = digit_value(digits[i]);
    if (value < 0) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      bytes +=
          {static_cast<char>(group >> 16), static_cast<char>(group >> 8), static_cast<char>(group)};
      group = 0;
    }
  }
  // The last group lacks a digit for each '=', so it is shifted up to the full 24 bits before its
  // bytes are taken. "TQ==" leaves 19 << 6 | 16 = 0x4D0; shifted by 12 that is 0x4D0000, whose top
  // byte is "M".
  if (padding == 1) {
    group <<= 6;
    bytes += {static_cast<char>(group >> 16), static_cast<char>(group >> 8)};
  } else if (padding == 2) {
    group <<= 12;
    bytes += static_cast<char>(group >> 16);
  }
  return bytes;
}

// OpenPGP's CRC-24. A byte enters at the top of the 24 bits, through unsigned char so that one
// above 0x7F is not sign-extended; a bit shifted out to position 24 is cleared by the polynomial,
// which has that bit set too.
std::uint32_t crc24(std::string_view bytes) {
  std::uint32_t crc = 0xB704CE;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

// "Name: value", with a name of letters, digits and dashes.
bool is_armour_header(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (const char c : line.substr(0, colon))
    if (!(digit_value(c) >= 0 && c != '+' && c != '/') && c != '-') return false;
  return true;
}

// Lets '=' through at any place in the line; decoded() later refuses one that is not padding.
bool is_base64_line(std::string_view line) {
  if (line.empty() || line.size() > LONGEST_BASE64_LINE) return false;
  for (const char c : line)
    if (digit_value(c) < 0 && c != '=') return false;
  return true;
}

}  // namespace

std::optional<std::string> strict_public_key_blocks(std::string_view text) {
  enum { Outside, Headers, Body, AfterChecksum } state = Outside;
  std::string packets, digits;
  std::uint32_t checksum = 0;
  bool has_checksum = false;
  bool any_block = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // Only trailing blanks go: an indented or quoted BEGIN line still differs from BEGIN, and so
    // refuses the text.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    switch (state) {
      case Outside:
        // Other armour, or a marker where a reader might take it for one, is gpg's to judge.
        if (line == BEGIN)
          state = Headers;
        else if (line.find("-----BEGIN PGP") != std::string_view::npos ||
                 line.find("-----END PGP") != std::string_view::npos)
          return std::nullopt;
        break;
      case Headers:
        if (line.empty())
          state = Body;
        else if (!is_armour_header(line))
          return std::nullopt;
        break;
      case Body:
      case AfterChecksum:
        // END is looked for first because it may follow either the data or the checksum. A block
        // with no digits fails in decoded().
        if (line == END) {
          std::optional<std::string> block = decoded(digits);
          if (!block || (has_checksum && checksum != crc24(*block))) return std::nullopt;
          packets += *block;
          digits.clear();
          has_checksum = false;
          any_block = true;
          state = Outside;
        } else if (state == AfterChecksum) {
          return std::nullopt;
        } else if (line.size() == 5 && line[0] == '=') {
          // Four digits without padding give exactly 3 bytes, high byte first; a padded sum comes
          // out shorter and is refused.
          const std::optional<std::string> sum = decoded(line.substr(1));
          if (!sum || sum->size() != 3) return std::nullopt;
          checksum = std::uint32_t{static_cast<unsigned char>((*sum)[0])} << 16 |
                     std::uint32_t{static_cast<unsigned char>((*sum)[1])} << 8 |
                     static_cast<unsigned char>((*sum)[2]);
          has_checksum = true;
          state = AfterChecksum;
        } else if (is_base64_line(line) &&
                   (digits.empty() || digits.back() != '=')) {  // padding ends the data
          digits += line;
        } else {
          return std::nullopt;
        }
        break;
    }
  }
  // A text that stops before its END line is refused too.
  if (state != Outside || !any_block) return std::nullopt;
  return packets;
}
