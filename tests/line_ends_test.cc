#include "common/line_ends.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "frontend/results.h"
#include "tests/harness/test_files.h"
#include "tests/models/line_ends_model.h"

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
    // An empty piece between two, as a read that returned nothing gives, changes nothing.
    for (const char byte : c.text) {
      pieces.feed(std::string_view(&byte, 1));
      pieces.feed(std::string_view());
    }
    EXPECT_EQ(whole.other_found(), c.other) << ::testing::PrintToString(c.text);
    EXPECT_EQ(pieces.other_found(), c.other)
        << "a byte at a time: " << ::testing::PrintToString(c.text);
  }
}

// Random texts of CRs, line feeds and a letter, in chunks of random sizes: the converter writes
// what a plain model of the conversion writes, converting that again changes nothing, and the
// check finds a line end of the other style exactly when the conversion changes the text.
TEST(LineEndConverter, ConvertsAsAPlainModelDoesInChunksOfAnySize) {
  std::mt19937 random(1225);
  auto pick = [&](std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
  };
  auto in_chunks = [&](const std::string& text, LineEndStyle style) {
    LineEndConverter converter(style);
    LineEndCheck check(style);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::string_view chunk = std::string_view(text).substr(at, 1 + pick(9));
      converter.feed(chunk, out);
      check.feed(chunk);
      at += chunk.size();
    }
    converter.finish(out);
    return std::make_pair(out, check.other_found());
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t n = pick(40); n > 0; --n)
      text += "\r\na"[pick(3)];
    for (const LineEndStyle style : {LineEndStyle::CrLf, LineEndStyle::Lf}) {
      const auto [once, other] = in_chunks(text, style);
      ASSERT_EQ(once, line_ends_model::converted(text, style)) << ::testing::PrintToString(text);
      EXPECT_EQ(in_chunks(once, style).first, once) << ::testing::PrintToString(text);
      EXPECT_EQ(other, once != text) << ::testing::PrintToString(text);
    }
  }
}

// A file is looked at whole: a line end of the other style far into it, after many reads, counts
// as one at its start does.
TEST(HasOtherLineEnds, LooksAtTheWholeFile) {
  TempDir temp;
  std::string lines;
  while (lines.size() < 300000)
    lines += "a line of the reply\n";
  const struct {
    std::string text;
    bool other;
  } cases[] = {{lines, false}, {"CR LF\r\n" + lines, true}, {lines + "CR LF\r\n", true}};
  for (const auto& c : cases) {
    write_file(temp.file("reply"), c.text);
    bool found = !c.other;
    ASSERT_TRUE(has_other_line_ends(temp.file("reply"), LineEndStyle::Lf, &found).ok());
    EXPECT_EQ(found, c.other) << c.text.size();
  }
}
