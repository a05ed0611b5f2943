// What gpg writes for a clear signature, held against the text it was to sign.
#pragma once

#include <string>

// Whether the clear-signed message in the open file `signed_text` shows exactly the text of the
// file `text_file`. Both are read a chunk at a time, side by side.
bool shows_the_text(int signed_text, const std::string& text_file);
