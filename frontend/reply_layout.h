// How the reply is laid out: the mail reader's header block at its top, which PGP never sees and
// which stays as it is, and the style of its line ends.
#pragma once

#include <cstddef>
#include <string>

#include "common/line_ends.h"
#include "platform/status.h"

// The header block the mail reader handed over, judged once for the session: text that PGP or
// the user puts at the top of the body later ("To: Bob" in a decrypted letter) is body, never a
// block to be left in the clear.
struct ReaderHeader {
  bool judged = false;            // the reply has been read once
  bool began_with_block = false;  // ... and it started with a header block then
  std::string block;              // the block as last seen, its ending line included
};

struct ReplyLayout {
  std::size_t header_length = 0;  // the header block's bytes, its ending line included; 0: none
  LineEndStyle line_ends = LineEndStyle::CrLf;  // LF when its first line end is LF alone
};

// Reads as much of `message` as tells its layout. The first read judges `header` for the
// session. Later, a reply that still starts with the block keeps exactly that block; one whose
// block was changed (by the editor or the spell checker) is judged again, but only in a session
// that began with a block: in one that began without, all of the reply is body. A message that
// is not there has no layout; the first time, it judges that the session began without a block.
Status read_layout(const std::string& message, ReaderHeader& header, ReplyLayout* layout);
// The same from the reply open at `in`, read from its start.
Status read_layout(int in, ReaderHeader& header, ReplyLayout* layout);
// What read_layout() makes of a reply that is not there.
void judge_absent(ReaderHeader& header);
