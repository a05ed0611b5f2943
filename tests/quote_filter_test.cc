#include "frontend/quote_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "frontend/strip_quotes.h"
#include "platform/descriptor.h"
#include "tests/harness/test_files.h"
#include "tests/models/quote_filter_model.h"

namespace {

std::string filter(const std::string& input) {
  QuoteFilter f;
  std::string out;
  f.feed(input, out);
  f.finish(out);
  return out;
}

// What filter_quotes() writes for `reply`, read from a file of it into another.
std::string filtered_over_files(const TempDir& temp, const std::string& reply) {
  write_file(temp.file("reply"), reply);
  const int in = open(temp.file("reply").c_str(), O_RDONLY);
  const int out = open(temp.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_TRUE(in >= 0 && out >= 0);
  EXPECT_TRUE(filter_quotes(in, out).ok());
  close(in);
  close(out);
  return read_file(temp.file("out"));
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
      {"XY>\n", "\r\n"},  // a quoted empty line stays an empty line
      {"A> B>\n", "\r\n"},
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
    // Lines in a PGP block, too, and lines of it without its prefix.
    if (i == 10) input += "PT> -----BEGIN PGP MESSAGE-----\r\n";
    if (i == 40) input += "PT> -----END PGP MESSAGE-----\r\n";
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

// The filter reads only the bytes it is given, however a piece of the input starts or ends:
// each piece comes in a buffer of its own exact size, where the sanitizer build finds a read
// past either end. Empty lines fall at the pieces' starts, with and without a CR.
TEST(QuoteFilter, ReadsNoByteOutsideWhatItIsGiven) {
  const std::string input =
      "\n\r\nfirst\n\nPT> \r\n\r\nPT> -----BEGIN PGP MESSAGE-----\r\nPT> \r\n\nPT> x\n"
      "PT> -----END PGP MESSAGE-----\n\n\r\nlast";
  const std::string whole = filter(input);
  for (std::size_t size = 1; size <= 16; ++size) {
    QuoteFilter f;
    std::string out;
    for (std::size_t at = 0; at < input.size(); at += size) {
      const std::size_t length = std::min(size, input.size() - at);
      const auto piece = std::make_unique<char[]>(length);
      std::memcpy(piece.get(), input.data() + at, length);
      f.feed(std::string_view(piece.get(), length), out);
    }
    f.finish(out);
    EXPECT_EQ(out, whole) << size;
  }
}

// Inside a PGP block a line loses exactly the prefix that stood before "-----BEGIN PGP", so a
// clear-signed text quoted by any reader comes out as it was signed.
TEST(QuoteFilter, PgpBlocksLoseExactlyTheirPrefix) {
  const std::string x100(100, 'x');
  const std::string x1010(1010, 'x'), x1011(1011, 'x');
  const Case cases[] = {
      // MultiMail's initials, an empty line quoted with and without its blank, a nested quote,
      // a dash-escaped line, a line longer than 79 characters.
      {"Bob wrote:\n"
       " BS> -----BEGIN PGP SIGNED MESSAGE-----\n"
       " BS> Hash: SHA256\n"
       " BS>\n"
       " BS> Hi Alice,\n"
       " BS> \n"
       " BS> > earlier text\n"
       " BS> - -dash\n"
       " BS> " +
           x100 +
           "\n"
           " BS> -----BEGIN PGP SIGNATURE-----\n"
           " BS> \n"
           " BS> iHUE\n"
           " BS> -----END PGP SIGNATURE-----\n"
           "XY> after the block\n",
       "Bob wrote:\r\n"
       "-----BEGIN PGP SIGNED MESSAGE-----\r\n"
       "Hash: SHA256\r\n"
       "\r\n"
       "Hi Alice,\r\n"
       "\r\n"
       "> earlier text\r\n"
       "- -dash\r\n" +
           x100 +
           "\r\n"
           "-----BEGIN PGP SIGNATURE-----\r\n"
           "\r\n"
           "iHUE\r\n"
           "-----END PGP SIGNATURE-----\r\n"
           "after the block\r\n"},
      // mutt and Alpine: "> ", an empty line as a bare ">", a quote quoted again.
      {"> -----BEGIN PGP SIGNED MESSAGE-----\n>\n> > > twice\n> -----END PGP SIGNATURE-----\n",
       "-----BEGIN PGP SIGNED MESSAGE-----\r\n\r\n> > twice\r\n-----END PGP SIGNATURE-----\r\n"},
      // slrn: a line that began with a quote character gets a bare ">", and loses just that:
      // the checksum "=Ma9t", a line ">x" of the text; "XY>" and indented quoting alike.
      {"> -----BEGIN PGP MESSAGE-----\n> \n> hQEMA\n>=Ma9t\n>>x\n> -----END PGP MESSAGE-----\n",
       "-----BEGIN PGP MESSAGE-----\r\n\r\nhQEMA\r\n=Ma9t\r\n>x\r\n-----END PGP MESSAGE-----\r\n"},
      {"  XY> -----BEGIN PGP MESSAGE-----\n  XY>=Ma9t\n  XY> -----END PGP MESSAGE-----\n",
       "-----BEGIN PGP MESSAGE-----\r\n=Ma9t\r\n-----END PGP MESSAGE-----\r\n"},
      // Two levels of quoting make one prefix.
      {"A> B> -----BEGIN PGP MESSAGE-----\nA> B> hQEM>x\nA> B> -----END PGP MESSAGE-----\n",
       "-----BEGIN PGP MESSAGE-----\r\nhQEM>x\r\n-----END PGP MESSAGE-----\r\n"},
      // A line of the block without the prefix is read as any other line.
      {"XY> -----BEGIN PGP MESSAGE-----\nAB> abc\nXY> -----END PGP MESSAGE-----\n",
       "-----BEGIN PGP MESSAGE-----\r\nabc\r\n-----END PGP MESSAGE-----\r\n"},
      // An unquoted block passes as it stands, ">" and all.
      {"-----BEGIN PGP MESSAGE-----\na > b\n-----END PGP MESSAGE-----\nXY> c\n",
       "-----BEGIN PGP MESSAGE-----\r\na > b\r\n-----END PGP MESSAGE-----\r\nc\r\n"},
      // A stray CR, a line far longer than the head that is looked at, a "-" that ends nothing,
      // each in a block: they lose the prefix alone too.
      {"XY> -----BEGIN PGP MESSAGE-----\nXY> a\rb\nXY> " + std::string(1500, 'x') +
           "\nXY> a-b\nXY> -----END PGP MESSAGE-----\n",
       "-----BEGIN PGP MESSAGE-----\r\nab\r\n" + std::string(1500, 'x') +
           "\r\na-b\r\n-----END PGP MESSAGE-----\r\n"},
      // A marker is looked for in a line's first 1024 characters: after 1010 it ends just
      // inside them, after 1011 just outside, and the lines are text.
      {x1010 + "-----BEGIN PGP MESSAGE-----\n" + x1010 + "hQEMA\n" + x1010 +
           "-----END PGP MESSAGE-----\n",
       "-----BEGIN PGP MESSAGE-----\r\nhQEMA\r\n-----END PGP MESSAGE-----\r\n"},
      {x1011 + "-----BEGIN PGP MESSAGE-----\n" + x1011 + "hQEMA\n",
       x1011 + "-----BEGIN PGP MESSAGE-----\r\n" + x1011 + "hQEMA\r\n"},
      // CR LF input, and a block that the input ends inside.
      {"XY> -----BEGIN PGP MESSAGE-----\r\nXY> a>b\r\nXY> last",
       "-----BEGIN PGP MESSAGE-----\r\na>b\r\nlast"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter(c.line), c.written) << c.line;
    EXPECT_EQ(filter_byte_by_byte(c.line), c.written) << c.line;
  }
}

// A Ctrl-Z ends the input wherever it stands, a long way into a line too.
TEST(QuoteFilter, CtrlZEndsTheInputAfterALongStretchOfALine) {
  EXPECT_EQ(filter("one\n" + std::string(40, 'y') + "\x1a rest\n"),
            "one\r\n" + std::string(40, 'y'));
  EXPECT_EQ(filter("XY> " + std::string(90, 'z') + "\x1a\n"),
            std::string(75, 'z') + std::string(15, 'z'));
}

}  // namespace

// Over files, the filter writes what it filters a few chunks at a time: a reply of many chunks,
// its lines cut by every chunk boundary, comes out whole and in order, and a Ctrl-Z ends it.
TEST(FilterQuotes, AReplyOfManyChunksComesOutWholeAndInOrder) {
  TempDir temp;
  std::string reply, expected;
  for (int i = 0; expected.size() < 1500000; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(i % 60, '.');
    reply += "XY> " + text + "\r\n";
    expected += text + "\r\n";
  }
  for (const bool ended : {false, true}) {
    EXPECT_TRUE(filtered_over_files(temp, ended ? reply + "last\x1a after\r\n" : reply + "last") ==
                expected + "last")
        << (ended ? "Ctrl-Z" : "plain");
  }
  // A first line of one character that the vector scan leaves to the rest: it ends one byte into
  // the read buffer.
  EXPECT_TRUE(filtered_over_files(temp, "-\n" + reply) ==
              quote_filter_model::filtered("-\n" + reply));
}

// Random replies: lines of lengths about the filter's bounds (a 64-byte block, the 79 of a piece,
// the 1024 looked at for a PGP block), quoted each way, with ">" and "-" and stray CRs among
// their characters, PGP blocks, a Ctrl-Z now and then. Fed whole, in chunks of random sizes, and
// over files of many read chunks, the filter writes what a plain model of its rules writes.
std::string random_reply(std::mt19937& random) {
  auto pick = [&](std::size_t below) {
    return static_cast<std::size_t>(
        std::uniform_int_distribution<std::size_t>(0, below - 1)(random));
  };
  static const char* const PREFIXES[] = {"", "> ", ">> ", "| ", "   > ", "XY> ", "> > ", ">"};
  static const std::size_t LENGTHS[][2] = {{0, 8},     {56, 72},     {74, 84},
                                           {120, 136}, {154, 162},   {184, 200},
                                           {230, 250}, {1010, 1040}, {0, 400}};
  const std::string prefix = PREFIXES[pick(std::size(PREFIXES))];
  const std::string line_end = pick(3) == 0 ? "\n" : "\r\n";
  std::string reply;
  const std::size_t lines = 1 + pick(14);
  for (std::size_t n = 0; n < lines; ++n) {
    // Most lines take the reply's prefix; some another, or none.
    std::string line = pick(5) == 0 ? PREFIXES[pick(std::size(PREFIXES))] : prefix;
    switch (pick(12)) {
      case 0:
        line += "-----BEGIN PGP MESSAGE-----";
        break;
      case 1:
        line += "-----END PGP MESSAGE-----";
        break;
      case 2:
        line = line.substr(0, line.find_last_not_of(' ') + 1);
        break;  // the bare prefix
      default: {
        const std::size_t* range = LENGTHS[pick(std::size(LENGTHS))];
        const std::size_t length = range[0] + pick(range[1] - range[0] + 1);
        // Most lines hold no "-" or stray CR, which send the filter down its general path.
        const std::size_t odd = pick(4) == 0 ? 3 : 0;
        for (std::size_t i = 0; i < length; ++i) {
          const std::size_t roll = pick(1000);
          line += roll < 40              ? '>'
                  : roll < 40 + odd      ? '-'
                  : roll < 40 + 2 * odd  ? '\r'
                  : roll < 140 + 2 * odd ? ' '
                                         : static_cast<char>('a' + pick(26));
        }
        if (pick(4) == 0) line += '>';
      }
    }
    reply += line;
    if (n + 1 < lines || pick(3) != 0) reply += line_end;
  }
  if (pick(20) == 0) reply.insert(pick(reply.size() + 1), 1, '\x1a');
  return reply;
}

TEST(QuoteFilter, WritesWhatAPlainModelOfItsRulesWrites) {
  std::mt19937 random(20261225);
  for (int round = 0; round < 20000; ++round) {
    const std::string reply = random_reply(random);
    const std::string expected = quote_filter_model::filtered(reply);
    ASSERT_EQ(filter(reply), expected) << "whole, round " << round << ": " << reply;
    QuoteFilter f;
    std::string out;
    for (std::size_t at = 0; at < reply.size();) {
      const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 300)(random);
      f.feed(std::string_view(reply).substr(at, chunk), out);
      at += chunk;
    }
    f.finish(out);
    ASSERT_EQ(out, expected) << "in chunks, round " << round << ": " << reply;
  }
}

TEST(FilterQuotes, WritesWhatAPlainModelOfTheRulesWritesOverManyReadChunks) {
  TempDir temp;
  std::mt19937 random(1225);
  for (int round = 0; round < 3; ++round) {
    std::string reply;
    while (reply.size() < 3 * files::CHUNK_SIZE + 12345) {
      std::string part = random_reply(random);
      part.erase(std::remove(part.begin(), part.end(), '\x1a'), part.end());
      reply += part + "\n";
    }
    if (round == 2) reply.insert(2 * files::CHUNK_SIZE + 7, 1, '\x1a');
    EXPECT_TRUE(filtered_over_files(temp, reply) == quote_filter_model::filtered(reply)) << round;
  }
}

// A failure names its side: a message that cannot be read is not a work file that cannot be
// written, and the user is told which.
TEST(FilterQuotes, AFailureSaysWhetherTheReadOrTheWriteFailed) {
  TempDir temp;
  write_file(temp.file("reply"), "XY> quoted\r\n");
  write_file(temp.file("read-only"), "");
  const int reply = open(temp.file("reply").c_str(), O_RDONLY);
  const int folder = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);  // reads fail: EISDIR
  const int out = open(temp.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int read_only = open(temp.file("read-only").c_str(), O_RDONLY);  // writes fail: EBADF
  ASSERT_TRUE(reply >= 0 && folder >= 0 && out >= 0 && read_only >= 0);
  const CopyFailure unreadable = filter_quotes(folder, out);
  EXPECT_EQ(unreadable.step, CopyFailure::Step::ReadMessage);
  EXPECT_EQ(unreadable.status.error(), EISDIR);
  const CopyFailure unwritable = filter_quotes(reply, read_only);
  EXPECT_EQ(unwritable.step, CopyFailure::Step::WriteWorkFile);
  EXPECT_EQ(unwritable.status.error(), EBADF);
  for (const int fd : {reply, folder, out, read_only})
    close(fd);
}

namespace {

// Lines of every length up to 300, and some about the longest the fast paths take, at every
// offset of a 128-byte window (two of the filter's 64-byte blocks), quoted with each prefix
// (none too, for a block that stands unquoted): outside a block, one ending in ">" too, and
// inside one, after lines that begin with a dash or a stray CR; in and out of it, one with a
// stray CR a byte before its end. Whole lines in one chunk take the vector paths; a byte at a
// time takes the general one. Both must write the same.
TEST(QuoteFilter, FastPathsWriteWhatTheGeneralPathWrites) {
  int compared = 0;
  for (const std::string prefix : {"> ", "| ", "   > ", "XY> ", ""}) {
    // CR LF line ends too, for one prefix: a CR in a block's last byte waits for the next block
    // to tell whether it is a line end's.
    for (const std::string line_end : {"\n", "\r\n"}) {
      if (line_end == "\r\n" && prefix != "> ") continue;
      // And lines about as long as the longest the fast paths take, which span the most blocks,
      // and one longer than any they take.
      std::vector<std::size_t> lengths;
      for (std::size_t length = 0; length <= 300; ++length)
        lengths.push_back(length);
      if (prefix == "> ") {
        constexpr std::size_t HEAD = QuoteFilter::HEAD;
        lengths.insert(lengths.end(),
                       {HEAD - 64, HEAD - 63, HEAD - 2, HEAD - 1, HEAD, HEAD + 1, HEAD + 129});
      }
      for (const std::size_t length : lengths) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
          text += static_cast<char>('a' + (i * 7 + length) % 26);
        for (std::size_t offset = 0; offset < 128; ++offset) {
          // A first line that puts the lines after it `offset` bytes into the window.
          std::string input = offset == 0 ? "" : std::string(offset - 1, 'o') + "\n";
          input += prefix + text + line_end;
          input += prefix + text + ">" + line_end;
          // A stray CR a byte before the line's end: some offset puts it in a block's last byte.
          input += prefix + text + "\rx" + line_end;
          input += prefix + "-----BEGIN PGP MESSAGE-----" + line_end;
          input += prefix + text + line_end;
          input += prefix + text.substr(0, length / 2) + ">" + text.substr(length / 2) + line_end;
          // Lines whose first byte stops the fast path: a dash, a stray CR.
          input += prefix + "-" + text + line_end;
          input += prefix + "\r" + text + line_end;
          input += prefix + text + line_end;
          input += prefix + text + "\rx" + line_end;
          input += prefix + "-----END PGP MESSAGE-----" + line_end;
          input += prefix + text;  // no line end
          const std::string whole = filter(input);
          ASSERT_EQ(whole, filter_byte_by_byte(input))
              << "prefix '" << prefix << "', length " << length << ", offset " << offset
              << (line_end == "\n" ? "" : ", CR LF");
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, (6 * 301 + 2 * 7) * 128);
}

}  // namespace
