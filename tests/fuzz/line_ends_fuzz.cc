// Fuzzes the line-end converter and check: whatever the input and however it is cut into chunks,
// the converter changes nothing but the line ends of the other style (CrLf: a line feed without
// its carriage return gets one; Lf: the carriage returns right before a line feed go), converting
// twice gives what converting once gave, and the check finds another line end exactly when the
// conversion changes the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/line_ends.h"
#include "tests/models/line_ends_model.h"

namespace {

std::string converted(const std::string& text, LineEndStyle style, std::size_t chunk) {
  LineEndConverter converter(style);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += chunk)
    converter.feed(std::string_view(text).substr(at, chunk), out);
  converter.finish(out);
  return out;
}

bool other_found(const std::string& text, LineEndStyle style, std::size_t chunk) {
  LineEndCheck check(style);
  for (std::size_t at = 0; at < text.size(); at += chunk)
    check.feed(std::string_view(text).substr(at, chunk));
  return check.other_found();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 61;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const LineEndStyle style : {LineEndStyle::CrLf, LineEndStyle::Lf}) {
    const std::string once = converted(text, style, chunk);
    if (once != line_ends_model::converted(text, style)) std::abort();
    if (converted(once, style, chunk) != once) std::abort();
    if (other_found(text, style, chunk) != (once != text)) std::abort();
  }
  return 0;
}
