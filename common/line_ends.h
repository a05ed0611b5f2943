// Line ends of one style throughout a text, streaming: chunks of any size in, a byte of state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class LineEndStyle { CrLf, Lf };

// CrLf: a line feed without its carriage return gets one. Lf: the carriage returns right before a
// line feed go. A carriage return elsewhere is text to both and stays. Converting twice gives
// what converting once gave.
class LineEndConverter {
 public:
  explicit LineEndConverter(LineEndStyle style) : style_(style) {}
  // Appends the converted `bytes` to `out`.
  void feed(std::string_view bytes, std::string& out);
  // At the end of the text: what was held back.
  void finish(std::string& out);

 private:
  LineEndStyle style_;
  bool after_cr_ = false;     // CrLf: the last byte was a CR
  std::size_t held_crs_ = 0;  // Lf: the CRs at the end so far, held back until the next byte
};

// Whether a text has any line end that is not of `style`: a line feed without its carriage
// return for CrLf, a carriage return and line feed for Lf.
class LineEndCheck {
 public:
  explicit LineEndCheck(LineEndStyle style) : style_(style) {}
  void feed(std::string_view bytes);
  bool other_found() const { return other_found_; }

 private:
  LineEndStyle style_;
  char previous_ = 0;
  bool other_found_ = false;
};
