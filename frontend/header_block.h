// The letter's header block that Unix mail readers put at the top of the reply they hand over
// (mutt and NeoMutt with edit_headers, tin always): it is the reader's, and PGP must never see
// it.
//
// A header block runs from the first line to the first empty line, or to the first line made
// only of "-" characters (nmh ends its drafts' blocks so), which belongs to it; every line of
// it is a header field ("Name: value", the name printable ASCII without blanks or a colon), the
// continuation of one (a line that begins with a blank or a tab), or a comment (a line that
// begins with "#", as s-nail writes them), and at least one field is From, To, Cc, Bcc,
// Subject, Newsgroups, Reply-To or In-Reply-To, in any case.
#pragma once

#include <cstddef>
#include <string_view>

// Streams: feed() it the reply's first bytes in chunks of any size until it has decided. Holds
// a few bytes of state, whatever the length of the block.
class HeaderBlockReader {
 public:
  enum class Verdict { Undecided, Block, NoBlock };

  // Takes the next bytes of the reply; once decided, more bytes change nothing.
  Verdict feed(std::string_view bytes);
  // At the end of the reply: a block needs its empty line.
  Verdict finish();
  // Of a Block: its length in bytes, its empty line included.
  std::size_t length() const { return length_; }

 private:
  enum class Place { LineStart, AfterCr, Name, Value, Comment, Dashes, AfterDashesCr };
  void decide(Verdict verdict) { verdict_ = verdict; }
  void end_name();

  Verdict verdict_ = Verdict::Undecided;
  Place place_ = Place::LineStart;
  std::size_t length_ = 0;  // bytes taken so far
  bool first_line_ = true;
  bool known_field_ = false;  // one of the fields a letter's header has was seen
  char name_[12] = {};        // the first characters of the field name being read, lower case
  std::size_t name_length_ = 0;
};
