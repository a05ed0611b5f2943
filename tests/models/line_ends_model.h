// A plain model of the line-end conversion, for the tests to hold the converter against: CrLf
// gives a line feed without its carriage return one; Lf drops the carriage returns right before
// a line feed; nothing else changes.
#pragma once

#include <cstddef>
#include <string>

#include "common/line_ends.h"

namespace line_ends_model {

inline std::string converted(const std::string& text, LineEndStyle style) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (style == LineEndStyle::CrLf && text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += '\r';
    if (style == LineEndStyle::Lf && text[i] == '\r') {
      const std::size_t run_end = text.find_first_not_of('\r', i);
      if (run_end != std::string::npos && text[run_end] == '\n') continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace line_ends_model
