// The quote-stripping filter: turns a reply full of quoted lines ("XY> text") into text that PGP
// can read.
//
// Outside a PGP block, every line loses everything up to and including its last ">" and the one
// character after it, in pieces of at most 79 characters as a 79-character line buffer reads
// them; a ">" that stands right before the line end leaves an empty line. Inside a PGP block
// (from a line holding "-----BEGIN PGP" through the next line holding "-----END PGP") a line
// that begins with the prefix that stood before "-----BEGIN PGP" loses exactly that prefix and
// nothing more, whatever its length, so that a clear-signed text comes out byte for byte as it
// was signed; a line equal to the prefix without its trailing blanks becomes empty, and one that
// begins with that shorter prefix loses it; any other line of the block is read as lines outside
// are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Streams: feed() it the message file's bytes in chunks of any size, and it writes the work
// file's bytes. It reads as a DOS text-mode stream does (carriage returns dropped, the first
// Ctrl-Z ends the input) and writes line ends as CR LF. Holds the first HEAD characters of one
// line at most, whatever the input's size.
class QuoteFilter {
 public:
  // The pieces lines outside PGP blocks are read in.
  static constexpr std::size_t PIECE = 79;
  // How much of a line is looked at to find "-----BEGIN PGP" or "-----END PGP": the longest
  // prefix of a quoted block.
  static constexpr std::size_t HEAD = 1024;
  // The room feed() needs at `out` for `input_size` bytes; finish() needs room(0).
  static constexpr std::size_t room(std::size_t input_size) {
    return 2 * input_size + 2 * HEAD + 32;
  }

  // Filters `bytes`, writing from `out` on; returns the end of what it wrote.
  char* feed(std::string_view bytes, char* out);
  // Writes out a last line without a line end.
  char* finish(char* out);
  // Whether a Ctrl-Z has ended the input: what follows it is not read.
  bool ended() const { return ended_; }

  // The same, appending to a string.
  void feed(std::string_view bytes, std::string& out);
  void finish(std::string& out);

 private:
  // How the current line is written, once its head has been seen.
  enum class Mode {
    Undecided,  // its head is being gathered
    Pieces,     // by the rule for quoted lines, a piece at a time
    Verbatim,   // a line of a PGP block: all of it after the block's prefix
    Empty,      // a line of a PGP block that is its prefix alone: an empty line
  };

  // Tells how a line whose first characters are `head` is written (`whole`: that is all of
  // it), and keeps track of the PGP block.
  Mode decide(std::string_view head, bool whole);
  // Writes a line's first characters, or all of it when `line_end`, by `mode_`.
  char* write_head(std::string_view head, bool line_end, char* out);
  // Writes the characters of a line beyond its head.
  char* write_rest(const char* from, const char* to, char* out);
  // Verbatim: writes `length` characters of a block's line, less what is left of its prefix.
  char* write_verbatim(const char* from, std::size_t length, char* out);
  // Ends the current line.
  char* end_line(bool line_end, char* out);
  // Forgets the line just written: the next one is undecided, and a block it ended is over.
  void next_line();
  // Takes bytes a character at a time: for lines that cross a chunk or hold stray CRs.
  const char* take_slowly(const char* at, const char* end, char*& out);
  // Writes the whole line at `at` straight from the chunk, when it lies within it, is short and
  // holds no stray CR; returns where the next line begins, or nullptr when it does not.
  const char* write_whole_line(const char* at, const char* end, char*& out);
  // Outside a block: writes, straight from the chunk, the lines from `at` on that need nothing
  // but the rule for quoted lines (no "-", no stray CR, within the chunk, at most HEAD long);
  // returns where the first other line begins.
  const char* write_plain_lines(const char* at, const char* end, char*& out);
  // Inside a block: the same for the lines that need nothing but their prefix dropped (no "-",
  // no stray CR, within the chunk, at most HEAD long, beginning with the prefix).
  const char* write_block_lines(const char* at, const char* end, char*& out);

  Mode mode_ = Mode::Undecided;
  std::string head_;      // the line's first characters while its mode is undecided
  std::size_t skip_ = 0;  // Verbatim: characters of the prefix still to drop
  char piece_[PIECE];     // Pieces: a piece begun and not yet written
  std::size_t piece_length_ = 0;

  bool in_block_ = false;
  bool block_ends_here_ = false;  // the line being written holds "-----END PGP"
  std::string prefix_;            // what stood before "-----BEGIN PGP"
  std::string bare_prefix_;       // the same without its trailing blanks

  bool ended_ = false;
};
