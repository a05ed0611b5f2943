// The quote-stripping filter: turns a reply full of quoted lines ("XY> text") into text that PGP
// can read, by dropping from every line everything up to and including its last ">" and the one
// character after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Streams: feed() it the message file's bytes in chunks of any size, and it writes the work
// file's bytes. It reads as a DOS text-mode stream does (carriage returns dropped, the first
// Ctrl-Z ends the input), cuts lines into pieces of at most 79 characters as a 79-character line
// buffer does, and writes line ends as CR LF. Holds one piece, whatever the input's size.
class QuoteFilter {
 public:
  static constexpr std::size_t PIECE = 79;
  // The room feed() needs at `out` for `input_size` bytes; finish() needs room(0).
  // (80 more than the most it writes: pieces are copied 80 bytes at a time.)
  static constexpr std::size_t room(std::size_t input_size) {
    return 2 * input_size + PIECE + 2 + 80;
  }

  // Filters `bytes`, writing from `out` on; returns the end of what it wrote.
  char* feed(std::string_view bytes, char* out);
  // Writes out a last piece without a line end.
  char* finish(char* out);
  // Whether a Ctrl-Z has ended the input: what follows it is not read.
  bool ended() const { return ended_; }

  // The same, appending to a string.
  void feed(std::string_view bytes, std::string& out);
  void finish(std::string& out);

 private:
  char piece_[PIECE + 80];  // a piece begun in an earlier chunk, and room to copy it 80 at a time
  std::size_t length_ = 0;
  bool ended_ = false;
};
