#include "adapter/key_material.h"

namespace {

// The longest start of a line that needs to be looked at: armour lines are short.
constexpr std::size_t LINE_START = 64;

// The packet tags that matter: a secret key, a secret subkey, and compressed data.
constexpr int SECRET_KEY = 5, SECRET_SUBKEY = 7, COMPRESSED = 8;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

KeyMaterial worse(KeyMaterial a, KeyMaterial b) {
  if (a == KeyMaterial::Secret || b == KeyMaterial::Secret) return KeyMaterial::Secret;
  if (a == KeyMaterial::Unreadable || b == KeyMaterial::Unreadable) return KeyMaterial::Unreadable;
  return KeyMaterial::PublicOnly;
}

}  // namespace

KeyMaterial KeyMaterialScanner::PacketWalk::take(unsigned char byte) {
  if (found_ != KeyMaterial::PublicOnly) return found_;  // nothing after that changes it
  switch (part_) {
    case Part::Header: {
      if ((byte & 0x80) == 0) return found_ = KeyMaterial::Unreadable;
      new_format_ = (byte & 0x40) != 0;
      const int tag = new_format_ ? (byte & 0x3F) : ((byte >> 2) & 0x0F);
      if (tag == SECRET_KEY || tag == SECRET_SUBKEY) return found_ = KeyMaterial::Secret;
      if (tag == COMPRESSED || tag == 0) return found_ = KeyMaterial::Unreadable;
      length_ = 0;
      length_read_ = 0;
      if (new_format_) {
        length_bytes_ = 0;  // told by the first length byte
      } else {
        const int type = byte & 0x03;
        if (type == 3) return found_ = KeyMaterial::Unreadable;  // runs to the end: cannot tell
        length_bytes_ = type == 2 ? 4 : type + 1;
      }
      part_ = Part::Length;
      return found_;
    }
    case Part::Length:
      if (new_format_ && length_read_ == 0) {
        if (byte < 192) {
          length_ = byte;
          length_bytes_ = 1;
        } else if (byte < 224) {
          length_ = static_cast<std::uint64_t>(byte - 192) << 8;
          length_bytes_ = 2;
        } else if (byte == 255) {
          length_bytes_ = 5;
        } else {
          return found_ = KeyMaterial::Unreadable;  // partial lengths: never in a key block
        }
      } else if (new_format_ && length_bytes_ == 2) {
        length_ += static_cast<std::uint64_t>(byte) + 192;
      } else {
        length_ = length_ << 8 | byte;
      }
      if (++length_read_ == length_bytes_) part_ = length_ == 0 ? Part::Header : Part::Body;
      return found_;
    case Part::Body:
      if (--length_ == 0) part_ = Part::Header;
      return found_;
  }
  return found_;
}

KeyMaterial KeyMaterialScanner::PacketWalk::end() const {
  if (found_ != KeyMaterial::PublicOnly) return found_;
  return part_ == Part::Header ? KeyMaterial::PublicOnly : KeyMaterial::Unreadable;
}

void KeyMaterialScanner::note(KeyMaterial material) {
  result_ = worse(result_, material);
}

void KeyMaterialScanner::feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (at_file_start_) {
      at_file_start_ = false;
      // gpg reads a file that begins with a packet as packets; it may still find armour in it
      // after all, so the lines are read as well.
      binary_ = (byte & 0x80) != 0;
    }
    if (binary_) note(binary_walk_.take(byte));
    take_line_byte(c);
  }
}

void KeyMaterialScanner::take_line_byte(char c) {
  if (c == '\n') {
    end_line();
    return;
  }
  if (line_start_.size() < LINE_START) line_start_.push_back(c);
  if (c == ':') line_has_colon_ = true;
  if (is_blank(c)) return;
  line_blank_ = false;
  if (line_kind_ == LineKind::Unknown)
    line_kind_ = c == '=' ? LineKind::Checksum : c == '-' ? LineKind::Dashes : LineKind::Text;
  if (place_ == Place::Body && line_kind_ == LineKind::Text) take_base64(c);
}

void KeyMaterialScanner::take_base64(char c) {
  if (c == '=') {
    padding_seen_ = true;
    return;
  }
  const int value = base64_value(c);
  if (value < 0 || padding_seen_) {
    note(KeyMaterial::Unreadable);
    return;
  }
  bits_ = (bits_ << 6 | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
  bit_count_ += 6;
  if (bit_count_ >= 8) {
    bit_count_ -= 8;
    note(block_walk_.take(static_cast<unsigned char>(bits_ >> bit_count_ & 0xFF)));
  }
}

void KeyMaterialScanner::end_line() {
  std::string_view line = line_start_;
  while (!line.empty() && is_blank(line.front()))
    line.remove_prefix(1);
  switch (place_) {
    case Place::Outside:
      if (starts_with(line, "-----BEGIN PGP ")) {
        // A clear-signed text is text up to its signature block, which is read as a block.
        if (!starts_with(line, "-----BEGIN PGP SIGNED MESSAGE")) {
          place_ = Place::Headers;
          block_walk_ = PacketWalk();
          bits_ = 0;
          bit_count_ = 0;
          padding_seen_ = false;
        }
      }
      break;
    case Place::Headers:
      if (line_blank_) {
        place_ = Place::Body;
      } else if (!line_has_colon_ || starts_with(line, "-----")) {
        note(KeyMaterial::Unreadable);  // not an armour header: what follows cannot be told
        place_ = Place::Outside;
      }
      break;
    case Place::Body:
    case Place::AfterChecksum:
      if (line_kind_ == LineKind::Dashes) {
        if (!starts_with(line, "-----END PGP ")) note(KeyMaterial::Unreadable);
        note(block_walk_.end());
        place_ = Place::Outside;
      } else if (line_kind_ == LineKind::Checksum && place_ == Place::Body) {
        place_ = Place::AfterChecksum;
      } else if (place_ == Place::AfterChecksum && !line_blank_) {
        note(KeyMaterial::Unreadable);
      }
      break;
  }
  line_start_.clear();
  line_has_colon_ = false;
  line_blank_ = true;
  line_kind_ = LineKind::Unknown;
}

KeyMaterial KeyMaterialScanner::finish() {
  if (!line_start_.empty() || !line_blank_) end_line();
  if (place_ != Place::Outside) note(KeyMaterial::Unreadable);  // a block that never ends
  if (binary_) note(binary_walk_.end());
  return result_;
}
