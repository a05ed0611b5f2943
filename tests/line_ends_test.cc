#include "common/line_ends.h"

#include <gtest/gtest.h>

TEST(LineEndConverter, GivesEveryLineEndTheOneStyle) {
  const struct {
    LineEndStyle style;
    std::string in, out;
  } cases[] = {
      {LineEndStyle::CrLf, "a\nb\n", "a\r\nb\r\n"},
      {LineEndStyle::CrLf, "a\r\nb\r\n", "a\r\nb\r\n"},
      {LineEndStyle::CrLf, "-----BEGIN\n\nbody\r\n", "-----BEGIN\r\n\r\nbody\r\n"},
      {LineEndStyle::CrLf, "\n\n", "\r\n\r\n"},
      {LineEndStyle::CrLf, "cr\ralone", "cr\ralone"},
      {LineEndStyle::Lf, "Hi Pat,\r\nline two\r\n", "Hi Pat,\nline two\n"},
      {LineEndStyle::Lf, "a\nb\r\nc", "a\nb\nc"},
      {LineEndStyle::Lf, "cr\ralone\r\r\n", "cr\ralone\n"},
      {LineEndStyle::Lf, "\r\r", "\r\r"},
      {LineEndStyle::Lf, "ends in a CR\r", "ends in a CR\r"},
      {LineEndStyle::Lf, "\r\n\r\n", "\n\n"},
  };
  for (const auto& c : cases) {
    LineEndConverter whole(c.style), pieces(c.style);
    std::string out, piecewise;
    whole.feed(c.in, out);
    whole.finish(out);
    for (const char byte : c.in)
      pieces.feed(std::string_view(&byte, 1), piecewise);
    pieces.finish(piecewise);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(piecewise, c.out) << "split between CR and LF: " << ::testing::PrintToString(c.in);
  }
}

TEST(LineEndCheck, FindsALineEndOfTheOtherStyle) {
  const struct {
    LineEndStyle style;
    std::string text;
    bool other;
  } cases[] = {
      {LineEndStyle::Lf, "a\nb\n", false},        {LineEndStyle::Lf, "a\nb\r\n", true},
      {LineEndStyle::Lf, "cr\ralone\n", false},   {LineEndStyle::CrLf, "a\r\nb\r\n", false},
      {LineEndStyle::CrLf, "a\r\nb\n", true},     {LineEndStyle::CrLf, "\n", true},
      {LineEndStyle::CrLf, "no line end", false}, {LineEndStyle::Lf, "", false},
  };
  for (const auto& c : cases) {
    LineEndCheck whole(c.style), pieces(c.style);
    whole.feed(c.text);
    for (const char byte : c.text)
      pieces.feed(std::string_view(&byte, 1));
    EXPECT_EQ(whole.other_found(), c.other) << ::testing::PrintToString(c.text);
    EXPECT_EQ(pieces.other_found(), c.other)
        << "a byte at a time: " << ::testing::PrintToString(c.text);
  }
}
