// Fuzzes the key decoder: it consumes every byte, makes the extended key (0) only from a NUL or
// an escape sequence, and always makes progress.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // With more to come, an answer is a key within the bytes, or "need more" for a sequence begun.
  const keys::Decoded first = keys::decode_key(input, true);
  if (size == 0) {
    check(first.kind == keys::Decoded::Kind::Empty);
    return 0;
  }
  if (first.kind == keys::Decoded::Kind::NeedMore) check(data[0] == 0x1B || data[0] >= 0xC2);
  if (first.kind == keys::Decoded::Kind::Key) check(first.used >= 1 && first.used <= size);

  // The wait ran out: every byte is taken, a key at a time, each at least one byte long.
  std::string_view rest = input;
  std::size_t keys_read = 0;
  while (!rest.empty()) {
    const keys::Decoded d = keys::decode_key(rest, false);
    check(d.kind == keys::Decoded::Kind::Key);
    check(d.used >= 1 && d.used <= rest.size());
    if (d.key == keys::EXTENDED) check(rest[0] == '\0' || rest[0] == '\x1b');
    if (rest[0] != '\x1b' && static_cast<unsigned char>(rest[0]) < 0x80)
      check(d.key == rest[0] && d.used == 1);
    rest.remove_prefix(d.used);
    check(++keys_read <= size);
  }
  return 0;
}
