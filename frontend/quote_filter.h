// The quote-stripping filter: turns a reply full of quoted lines ("XY> text") into text that PGP
// can read, by dropping from every line everything up to and including its last ">" and the one
// character after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Streams: feed() it the message file's bytes in chunks of any size, and it appends to `out`
// the work file's bytes. It reads as a DOS text-mode stream does (carriage returns dropped, the
// first Ctrl-Z ends the input), cuts lines into pieces of at most 79 characters as a 79-character
// line buffer does, and writes line ends as CR LF. Holds one piece, whatever the input's size.
class QuoteFilter {
 public:
  static constexpr std::size_t PIECE = 79;

  void feed(std::string_view bytes, std::string& out);
  // Writes out a last piece without a line end.
  void finish(std::string& out);
  // Whether a Ctrl-Z has ended the input: what follows it is not read.
  bool ended() const { return ended_; }

 private:
  void emit(std::string& out);

  char piece_[PIECE];
  std::size_t length_ = 0;
  bool ended_ = false;
};

// The output for one piece (the piece's own line end included, as "\n").
std::string strippiece(std::string_view piece);
