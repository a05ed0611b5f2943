// The quote filter and the plain C filter of the same rule that the bench measures it against
// write the same bytes, on the bench's kinds of input and on lines far longer than a read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bench/c_filter.h"
#include "frontend/strip_quotes.h"
#include "tests/harness/test_files.h"

namespace {

// What `filter` writes for `input`, through files as the bench has it.
template <typename Filter>
std::string filtered(const TempDir& temp, const std::string& input, Filter filter) {
  write_file(temp.file("in"), input);
  const int in = open(temp.file("in").c_str(), O_RDONLY);
  // Both filters write to the same path, so O_TRUNC is needed: without it a shorter result would
  // keep the tail of the one before.
  const int out = open(temp.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string does not allow. A failed filter is reported and its partial output still compared.
  EXPECT_TRUE(filter(in, out));
  close(in);
  close(out);
  return read_file(temp.file("out"));
}

// Repeatable text of exactly `size` bytes. No pool entry holds a line feed, so the result stays
// one line however long it is.
std::string words(std::size_t size, unsigned seed) {
  static const char* const pool[] = {"alpha", "b>c", "-----", "x", "quoted", "> >", "END", "\r"};
  std::string text;
  while (text.size() < size) {
    text += pool[seed % 8];
    text += ' ';
    // Unsigned overflow wraps, and modulo 8 the step is 5 * seed + 1, which visits every pool
    // entry once in eight words: seed 7 picks 7, 4, 5, 2, 3, 0, 1, 6 and then 7 again.
    seed = seed * 1103515245 + 12345;
  }
  // The last word may be cut short: words(3, 0) gives "alp".
  text.resize(size);
  return text;
}

TEST(FilterYardstick, WritesWhatTheFilterWritesOnLinesOfEveryLength) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the C filter needs AVX2";
  TempDir temp;
  const std::string long_words = words(300000, 7);
  // `what` names the case when it fails. In the last case the lines take 65539 and 65533 bytes
  // with their line feeds, one on each side of 65536.
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"short quoted lines", "XY> one\r\nXY> two > three\r\nplain\r\n"},
      {"a 100 KiB quoted line and short ones",
       "XY> " + words(100 << 10, 1) + "\r\nXY> short\r\n" + "XY> " + words(100 << 10, 2) + "\r\n"},
      {"one line of 300,000 characters, no line end", "XY> " + long_words},
      {"one line of 300,000 characters, CRs inside", "> " + long_words + "\r\n"},
      {"a long line inside a PGP block, with its prefix",
       "XY> -----BEGIN PGP MESSAGE-----\r\nXY> " + std::string(200000, 'A') +
           "\r\nXY> -----END PGP MESSAGE-----\r\nXY> after\r\n"},
      {"a long line inside a PGP block, the bare prefix", "| -----BEGIN PGP MESSAGE-----\n|" +
                                                              std::string(150000, 'B') +
                                                              "\n| -----END PGP MESSAGE-----\n"},
      {"a long line inside a PGP block, another prefix",
       "> -----BEGIN PGP MESSAGE-----\n: " + words(150000, 3) + "\n> -----END PGP MESSAGE-----\n"},
      {"a long line that begins a block and ends it",
       "> -----BEGIN PGP MESSAGE----- " + std::string(140000, 'C') + " -----END PGP\n> x\n"},
      {"a Ctrl-Z inside a long line", "> " + words(140000, 4) + "\x1a" + "> after\r\n"},
      {"a long run of CRs before a line's first characters",
       std::string(140000, '\r') + "> " + words(3000, 5) + "\r\n> next\r\n"},
      {"a line just over a read, and one just under",
       "> " + std::string(65536, 'D') + "\n> " + std::string(65530, 'E') + "\n"},
  };
  for (const auto& c : cases) {
    const std::string ours =
        filtered(temp, c.input, [](int in, int out) { return filter_quotes(in, out).ok(); });
    const std::string theirs =
        filtered(temp, c.input, [](int in, int out) { return c_filter(in, out) == 0; });
    EXPECT_EQ(ours.size(), theirs.size()) << c.what;
    // Compared as a bool so that a failure does not print both long strings. Where one output is
    // only the start of the other, the byte given is the shorter one's length.
    EXPECT_TRUE(ours == theirs)
        << c.what << ": they differ first at byte "
        << std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end()).first -
               ours.begin();
  }
}

}  // namespace
