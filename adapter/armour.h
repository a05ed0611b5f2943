// Public key blocks in ASCII armour, read by the letter of the standard and nothing looser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The packets of every "-----BEGIN PGP PUBLIC KEY BLOCK-----" in `text`, joined, when each block
// is written exactly as the standard says (armour headers, a blank line, base64 lines of at most
// 76 characters, an optional checksum that matches, the END line) and `text` holds no other
// armour line. Anything else, or no block at all, is nullopt: such a text is for gpg to read.
// Lines may end in CR LF, and blanks at a line's end do not count.
std::optional<std::string> strict_public_key_blocks(std::string_view text);
