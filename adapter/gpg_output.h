// What gpg writes for a request: taken from its pipe into the result file, and, for a clear
// signature, held against the text it was to sign.
#pragma once

#include <string>

#include "platform/status.h"

// Copies what gpg writes on `from` (a pipe) into `to` until gpg closes it, in CR LF line ends
// when `crlf`. A write that fails is kept in `written` and the rest read and dropped, so that
// gpg is not left blocked; a read that fails is kept there too and ends the copy, and the caller
// closes the pipe then. Throws signals::Ending when a signal ends this program meanwhile.
void copy_output(int from, int to, bool crlf, Status* written);

// Whether the clear-signed message in the open file `signed_text` shows exactly the text of the
// file `text_file`. Both are read a chunk at a time, side by side.
bool shows_the_text(int signed_text, const std::string& text_file);
