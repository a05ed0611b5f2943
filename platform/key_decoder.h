// Turns the bytes a terminal sends into key codes, one key press at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace keys {

inline constexpr int ESCAPE = 27;
// What every escape sequence (cursor, function and Alt keys) reads as: the "extended key".
inline constexpr int EXTENDED = 0;

struct Decoded {
  enum class Kind {
    Key,       // `key` is one whole key press, `used` bytes long
    NeedMore,  // the bytes so far begin a key press that is not complete yet
    Empty,     // there were no bytes
  };
  Kind kind;
  int key = 0;
  std::size_t used = 0;
};

// Decodes the key press at the front of `bytes`. With `more_may_follow`, an escape or UTF-8
// sequence cut short answers NeedMore; without it (the wait for the rest ran out, or the input
// ended) whatever stands is finished as one key press. Never answers NeedMore when
// `more_may_follow` is false, and always uses at least one byte when it answers Key.
Decoded decode_key(std::string_view bytes, bool more_may_follow);

}  // namespace keys
