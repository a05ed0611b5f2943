#include "frontend/header_block.h"
#include "frontend/reply_layout.h"
#include "platform/descriptor.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/harness/pty_session.h"
#include "tests/models/header_block_model.h"

namespace {

// The length of the header block at the start of `reply`, or 0 when there is none: whole, and
// fed a byte at a time.
std::size_t block_length(const std::string& reply) {
  HeaderBlockReader whole, byte_by_byte;
  HeaderBlockReader::Verdict verdict = whole.feed(reply);
  if (verdict == HeaderBlockReader::Verdict::Undecided) verdict = whole.finish();
  for (const char c : reply)
    byte_by_byte.feed(std::string_view(&c, 1));
  EXPECT_EQ(byte_by_byte.finish(), verdict) << "a byte at a time";
  if (verdict != HeaderBlockReader::Verdict::Block) return 0;
  EXPECT_EQ(byte_by_byte.length(), whole.length()) << "a byte at a time";
  return whole.length();
}

}  // namespace

TEST(HeaderBlock, TheReadersBlocksAsTheyWriteThem) {
  // The first lines of a reply byte for byte as mutt, NeoMutt, tin, s-nail and nmh hand it over.
  const struct {
    const char* file;
    std::size_t length;
    std::string ending;  // the block's last bytes
  } cases[] = {
      {"fixtures/reply-mutt-edit-headers.txt", 163, "\n\n"},
      {"fixtures/reply-neomutt-edit-headers.txt", 160, "\n\n"},
      {"fixtures/reply-tin.txt", 170, "\n\n"},
      {"fixtures/reply-s-nail.txt", 409, "\n\n"},
      {"fixtures/reply-nmh-repl.txt", 313, "\n--------\n"},
  };
  for (const auto& c : cases) {
    const std::string reply = read_file(source_path(c.file));
    ASSERT_EQ(block_length(reply), c.length) << c.file;
    EXPECT_EQ(reply.substr(c.length - c.ending.size(), c.ending.size()), c.ending) << c.file;
  }
}

TEST(HeaderBlock, WhatIsAndIsNotABlock) {
  const struct {
    const char* what;
    std::string reply;
    std::size_t length;
  } cases[] = {
      {"To alone", "To: pat@example.org\n\nbody\n", 21},
      {"any case, CR LF lines", "SUBJECT: Re: x\r\nx-mailer: y\r\n\r\nbody\r\n", 31},
      {"a folded field", "Subject: a long\n  subject\n\tfolded twice\nTo: x\n\nbody\n", 47},
      {"an empty field, no blank after the colon", "Cc:\nFrom: a\n\n", 13},
      {"the empty line at the very end", "From: a\n\n", 9},
      {"a body that starts like a note", "Note: call me\nabout the plan\n\nbye\n", 0},
      {"a field of another kind only", "X-Note: call me\n\nbye\n", 0},
      {"no empty line after the fields", "From: a\nTo: b\n", 0},
      {"a line with no colon", "From: a\nhello there\n\n", 0},
      {"a blank in the name", "From: a\nMy Field: b\n\n", 0},
      {"a continuation first", " From: a\n\n", 0},
      {"a continuation first, fields after it", " x\nTo: a\n\n", 0},
      {"an empty first line", "\nFrom: a\n\n", 0},
      {"a quoted letter", "> From: a\n\n", 0},
      {"a name that only begins like one", "Tomorrow: yes\n\n", 0},
      {"a longer name ending like one", "X-To: a\n\n", 0},
      {"nothing at all", "", 0},
      {"a CR alone at a line start", "From: a\n\rx\n\n", 0},
      {"a CR alone before a field", "From: a\n\rTo: b\n\n", 0},
      {"comment lines first and among the fields (s-nail)",
       "# Message will be discarded unless file is saved\nTo: a\n# To:, Cc: and Bcc: x\n\nbody\n",
       78},
      {"comments alone", "# a comment\n# To: b\n\nbody\n", 0},
      {"a comment, then a continuation of nothing", "# a comment\n To: b\n\n", 0},
      {"a line of dashes ends it (nmh)", "To: a\nSubject: b\n--------\nbody\n", 26},
      {"a line of dashes, CR LF", "To: a\r\n---\r\nbody\r\n", 12},
      {"a single dash", "To: a\n-\nbody\n", 8},
      {"dashes before any field", "--------\nTo: a\n\n", 0},
      {"a line that begins with dashes", "To: a\n-----BEGIN PGP MESSAGE-----\n\n", 0},
      {"dashes and a word, no colon", "To: a\n--x\nbody\n", 0},
      {"Newsgroups and Message-ID alone (a news followup)",
       "Newsgroups: local.test\nMessage-ID: <x@y>\n\nbody\n", 42},
      {"a field whose name begins with a dash", "To: a\n-X: b\n\nbody\n", 13},
      {"a letter's field after a dash and a letter is another kind", "-XTo: a\n\nbody\n", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(block_length(c.reply), c.length) << c.what;
}

// Random replies made of the lines a header block is made of, and of those that end one or
// tell it is none: whole, a byte at a time and in chunks of random sizes, the reader finds the
// block a plain model of the rule finds.
TEST(HeaderBlock, FindsWhatAPlainModelOfTheRuleFinds) {
  std::mt19937 random(1225);
  auto pick = [&](std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
  };
  // Fields of a letter's and of other kinds, continuations, comments; the lines that end a
  // block; lines that no block holds, and a field of dashes.
  // clang-format off
  static const char* const IN_A_BLOCK[] = {
      "From: Alice <alice@example.org>", "to: bob@example.org", "CC:", "Bcc: x", "Subject: Re: x",
      "Reply-To: a@b", "In-Reply-To: <1@b>", "Newsgroups: local.test", "Message-ID: <x@y>",
      "X-Mailer: y", "References: <a@b>", "Tomorrow: yes", "X-To: a", "Fromage: b", "-X: b",
      "--XTo: b",
      "From:a", "SUBJECT:x", "Subject:  \t", "To: a\rb", " folded", "\tfolded", "# a comment",
      "#To: b"};
  static const char* const ENDING_ONE[] = {"", "-", "--------"};
  static const char* const NONE[] = {
      "-- ", "--x y", "---:", "My Field: b", "no colon here", ": empty name",
      "-----BEGIN PGP MESSAGE-----", "> From: a", "From a@b Mon", "\rx", "From\t: a", "\x7f: a",
      "From: a\r"};
  // clang-format on
  std::vector<const char*> any(std::begin(IN_A_BLOCK), std::end(IN_A_BLOCK));
  any.insert(any.end(), std::begin(ENDING_ONE), std::end(ENDING_ONE));
  any.insert(any.end(), std::begin(NONE), std::end(NONE));
  auto one_of = [&](std::span<const char* const> lines) { return lines[pick(lines.size())]; };
  int blocks = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string line_end = pick(3) == 0 ? "\r\n" : "\n";
    std::string reply;
    const std::size_t lines = pick(9);
    // Most replies are built as blocks are, a line of another kind now and then.
    const bool block_like = pick(3) != 0;
    for (std::size_t n = 0; n < lines; ++n) {
      const char* line = one_of(any);
      if (block_like && pick(12) != 0)
        line = n + 1 < lines ? one_of(IN_A_BLOCK) : one_of(ENDING_ONE);
      reply += line;
      if (n + 1 < lines || pick(4) != 0) reply += pick(12) == 0 ? "\n" : line_end;
    }
    if (pick(2) == 0) reply += "body text" + line_end;
    const std::size_t expected = header_block_model::block_length(reply);
    blocks += expected > 0;
    ASSERT_EQ(block_length(reply), expected) << "round " << round << ": " << reply;
    HeaderBlockReader chunked;
    HeaderBlockReader::Verdict verdict = HeaderBlockReader::Verdict::Undecided;
    for (std::size_t at = 0; at < reply.size();) {
      const std::size_t chunk = 1 + pick(7);
      verdict = chunked.feed(std::string_view(reply).substr(at, chunk));
      at += chunk;
    }
    if (verdict == HeaderBlockReader::Verdict::Undecided) verdict = chunked.finish();
    ASSERT_EQ(verdict == HeaderBlockReader::Verdict::Block ? chunked.length() : 0, expected)
        << "in chunks, round " << round << ": " << reply;
  }
  // Enough of them were blocks for the rule's every step to count.
  EXPECT_GT(blocks, 2000);
}

// The reply's line ends are those of its first line end wherever a read's chunk ends: the first
// line feed just before, at and just after the start of the second chunk, with and without its
// carriage return. A first line of letters may still be a header field's name when the chunk
// ends; one of words is plain text from its first blank on.
TEST(ReplyLayout, TheFirstLineEndIsToldWhereverAChunkEnds) {
  TempDir temp;
  const std::string reply = temp.file("reply");
  for (const std::string filler : {"x", "words "}) {
    for (const std::size_t feed_at :
         {files::CHUNK_SIZE - 1, files::CHUNK_SIZE, files::CHUNK_SIZE + 1}) {
      for (const bool carriage_return : {true, false}) {
        std::string text;
        while (text.size() < feed_at)
          text += filler;
        text.resize(feed_at);
        if (carriage_return) text.back() = '\r';
        write_file(reply, text + "\nsecond line\n");
        ReaderHeader header;
        ReplyLayout layout;
        ASSERT_TRUE(read_layout(reply, header, &layout).ok());
        EXPECT_EQ(layout.line_ends, carriage_return ? LineEndStyle::CrLf : LineEndStyle::Lf)
            << "\"" << filler << "\", line feed at " << feed_at
            << (carriage_return ? ", after a CR" : "");
        EXPECT_EQ(layout.header_length, 0u);
      }
    }
  }
}

// A header block longer than a read's chunk (a long References: field, folded) is found whole,
// and kept apart again on the next read.
TEST(ReplyLayout, AHeaderBlockLongerThanAChunkIsFoundWhole) {
  TempDir temp;
  const std::string reply = temp.file("reply");
  std::string block = "From: Alice <alice@example.org>\nReferences:";
  while (block.size() < files::CHUNK_SIZE + 100)
    block += "\n <a.long.message.id@example.org>";
  block += "\nSubject: Hello\n\n";
  write_file(reply, block + "Dear Bob,\n");
  ReaderHeader header;
  ReplyLayout layout;
  ASSERT_TRUE(read_layout(reply, header, &layout).ok());
  EXPECT_EQ(layout.header_length, block.size());
  EXPECT_EQ(layout.line_ends, LineEndStyle::Lf);
  ASSERT_TRUE(read_layout(reply, header, &layout).ok());
  EXPECT_EQ(layout.header_length, block.size()) << "read again";
}
