#include "platform/key_decoder.h"

namespace keys {
namespace {

using Kind = Decoded::Kind;

unsigned char byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

Decoded key(int code, std::size_t used) {
  return {Kind::Key, code, used};
}
Decoded need_more() {
  return {Kind::NeedMore, 0, 0};
}

// One UTF-8 character at the front of `bytes` (which is not empty). A byte that cannot start a
// character, or a broken sequence, is one key with the byte's own value, so that nothing typed
// ever reads as the extended key.
Decoded decode_utf8(std::string_view bytes, bool more_may_follow) {
  const unsigned char lead = byte_at(bytes, 0);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000;
  } else {
    return key(lead, 1);
  }
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) {
      if (more_may_follow) return need_more();
      return key(lead, i);  // cut short for good: take what came as one key
    }
    const unsigned char b = byte_at(bytes, i);
    if (!is_continuation(b)) return key(lead, 1);
    code = (code << 6) | (b & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return key(lead, 1);
  return key(static_cast<int>(code), length);
}

// A control sequence after "ESC [": parameter bytes, intermediate bytes, one final byte. The
// Linux console's "ESC [ [ A" function keys carry one letter after a second "[".
Decoded decode_csi(std::string_view bytes, bool more_may_follow) {
  std::size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 < bytes.size()) return key(EXTENDED, i + 2);
    return more_may_follow ? need_more() : key(EXTENDED, bytes.size());
  }
  for (; i < bytes.size(); ++i) {
    const unsigned char b = byte_at(bytes, i);
    if (b >= 0x40 && b <= 0x7E) return key(EXTENDED, i + 1);
    // Anything outside the sequence's alphabet ends it before that byte, which then reads
    // as a key of its own: an unknown sequence is eaten whole, never half-reported.
    if (b < 0x20 || b > 0x3F) return key(EXTENDED, i);
  }
  return more_may_follow ? need_more() : key(EXTENDED, bytes.size());
}

// A key press that begins with ESC and whose second byte is not ESC (or that is a lone ESC).
Decoded decode_escape(std::string_view bytes, bool more_may_follow) {
  if (bytes.size() == 1) return more_may_follow ? need_more() : key(ESCAPE, 1);
  const unsigned char second = byte_at(bytes, 1);
  if (second == '[') return decode_csi(bytes, more_may_follow);
  if (second == 'O') {  // SS3: one more byte names the key
    if (bytes.size() == 2) return more_may_follow ? need_more() : key(EXTENDED, 2);
    const unsigned char third = byte_at(bytes, 2);
    return key(EXTENDED, third >= 0x20 && third <= 0x7E ? 3 : 2);
  }
  // Alt with any other key: the rest is read as one key press, the whole as the extended key.
  const Decoded rest =
      second < 0x80 ? key(second, 1) : decode_utf8(bytes.substr(1), more_may_follow);
  if (rest.kind == Kind::NeedMore) return rest;
  return key(EXTENDED, 1 + rest.used);
}

}  // namespace

Decoded decode_key(std::string_view bytes, bool more_may_follow) {
  if (bytes.empty()) return {Kind::Empty, 0, 0};
  const unsigned char first = byte_at(bytes, 0);
  if (first != 0x1B) return first < 0x80 ? key(first, 1) : decode_utf8(bytes, more_may_follow);
  // Some terminals send Alt with a key as ESC before the key's own bytes, an escape sequence
  // included (ESC ESC [ A): each ESC in front makes an Alt of what follows, and the whole run
  // is one key press. Counted, not followed one ESC at a time: a flood of them is one key in
  // constant stack.
  std::size_t leading = 0;
  while (leading + 1 < bytes.size() && byte_at(bytes, leading + 1) == 0x1B)
    ++leading;
  const Decoded innermost = decode_escape(bytes.substr(leading), more_may_follow);
  if (innermost.kind == Kind::NeedMore || leading == 0) return innermost;
  return key(EXTENDED, leading + innermost.used);
}

}  // namespace keys
