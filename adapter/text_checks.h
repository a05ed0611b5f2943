// The text steps pgp2gpg takes around gpg's clear signatures: how long the lines of a text are,
// and the text a clear-signed message shows.
// All of them stream: chunks of any size in, a few bytes of state kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest line of a text, in bytes without its line feed (a lone CR is text to gpg).
class LongestLine {
 public:
  void feed(std::string_view bytes);
  std::size_t longest() const { return longest_ > current_ ? longest_ : current_; }

 private:
  std::size_t longest_ = 0;
  std::size_t current_ = 0;
};

// The text that a clear-signed message shows: the lines between the armour header's blank line
// and "-----BEGIN PGP SIGNATURE-----", dash-escaping undone. The line end before the signature
// line is not part of it (the signed text either ends there or ended with that line end). Holds
// one line, which gpg keeps short.
class ClearSignedBody {
 public:
  // Appends the text found in `bytes` to `out`.
  void feed(std::string_view bytes, std::string& out);
  // Whether the message had the whole form: header, text and signature line.
  bool finish(std::string& out);

 private:
  void end_line(std::string& out);

  enum class Place { BeforeHeader, Header, Text, Signature };
  Place place_ = Place::BeforeHeader;
  std::string line_;
  bool line_end_owed_ = false;  // the last text line's end, written once a text line follows
  bool broken_ = false;
};
