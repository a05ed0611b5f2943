#include "frontend/quote_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string filter(const std::string& input) {
  QuoteFilter f;
  std::string out;
  f.feed(input, out);
  f.finish(out);
  return out;
}

std::string filter_byte_by_byte(const std::string& input) {
  QuoteFilter f;
  std::string out;
  for (char c : input)
    f.feed(std::string(1, c), out);
  f.finish(out);
  return out;
}

struct Case {
  std::string line;
  std::string written;
};

// The worked results: one line of the message each, and what reaches the work file.
TEST(QuoteFilter, WorkedResults) {
  const std::string x100(100, 'x');
  const Case cases[] = {
      {"XY> hello\n", "hello\r\n"},
      {"no quote here\n", "no quote here\r\n"},
      {"XY> \n", "\r\n"},
      {"XY>\n", ""},
      {"A> B> text\n", "text\r\n"},
      {">text\n", "ext\r\n"},
      {"XY> if a > b then\n", "b then\r\n"},
      {"XY> -----BEGIN PGP MESSAGE-----\n", "-----BEGIN PGP MESSAGE-----\r\n"},
      {"last line ends in quote>", "last line ends in quote>"},
      {"XY> " + x100 + "\n", x100 + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter(c.line), c.written) << c.line;
    EXPECT_EQ(filter_byte_by_byte(c.line), c.written) << c.line;
  }
}

TEST(QuoteFilter, ReadsAsATextModeStream) {
  const Case cases[] = {
      {"XY> hello\r\nno quote\r\n", "hello\r\nno quote\r\n"},  // CR LF in, CR LF out
      {"a\rb\n", "ab\r\n"},                                    // every CR is dropped
      {"one\n\x1aXY> two\n", "one\r\n"},                       // Ctrl-Z ends the input
      {"one\x1a", "one"},
      {"", ""},
      {std::string("nul\0byte\n", 9), std::string("nul\0byte\r\n", 10)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filter(c.line), c.written) << c.line;
}

TEST(QuoteFilter, CutsLongLinesIntoPiecesOf79) {
  const std::string x75(75, 'x'), y79(79, 'y');
  // The last ">" of each piece counts, so a ">" in a later piece cuts that piece again.
  EXPECT_EQ(filter("XY> " + x75 + "ab>cd\n"), x75 + "d\r\n");
  // A line of exactly 79 characters: the line end arrives as a piece of its own.
  EXPECT_EQ(filter(y79 + "\n"), y79 + "\r\n");
  EXPECT_EQ(filter("XY> " + x75 + "\n"), x75 + "\r\n");
  // A piece that ends with ">" because the 79 characters ran out is written whole.
  const std::string ends_in_quote = std::string(78, 'z') + ">";
  EXPECT_EQ(filter(ends_in_quote + "rest\n"), ends_in_quote + "rest\r\n");
  // Carriage returns do not count towards the 79.
  std::string with_cr;
  for (int i = 0; i < 79; ++i)
    with_cr += "y\r";
  EXPECT_EQ(filter(with_cr + "\n"), y79 + "\r\n");
}

TEST(QuoteFilter, ChunkBoundariesDoNotMatter) {
  std::string input;
  for (int i = 0; i < 50; ++i) {
    input += "PT> line " + std::to_string(i) + "\r\n";
    input += std::string(static_cast<std::size_t>(i * 7), 'q') + "> tail\r\n";
  }
  const std::string whole = filter(input);
  EXPECT_EQ(filter_byte_by_byte(input), whole);
  QuoteFilter f;
  std::string out;
  for (std::size_t at = 0; at < input.size(); at += 13)
    f.feed(input.substr(at, 13), out);
  f.finish(out);
  EXPECT_EQ(out, whole);
}

}  // namespace
