/*
 * Feeds keys::decode_key the bytes a terminal sends and checks what it makes of the front of them:
 * the kind of result, the key, and how many bytes the key took. A table of cases covers single
 * presses, and its flag tells the decoder whether more bytes may follow, so the same unfinished
 * sequence gives NeedMore with the flag set and a finished key without it. The stream tests then
 * call the decoder as a reader would, dropping the used bytes and decoding again, so a wrong count
 * shows up as wrong keys later on. A last test gives it a very long input.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = keys::Decoded::Kind;

struct Case {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  std::string bytes;
  bool more_may_follow;
  // For a kind other than Key, the two numbers below are not compared; the table writes 0, 0
  // there.
  Kind kind;
  int key;
  // Bytes taken from the front, not the length of the input: "ab" gives 'a' with 1 used, and the
  // 'b' is left for the next call.
  std::size_t used;
};

class DecodeKey : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeKey, GivesOneKeyPerPress) {
  const Case& c = GetParam();
  const keys::Decoded d = keys::decode_key(c.bytes, c.more_may_follow);
  EXPECT_EQ(d.kind, c.kind);
  if (c.kind == Kind::Key) {
    EXPECT_EQ(d.key, c.key);
    EXPECT_EQ(d.used, c.used);
  }
}

// Built from a count and a character, because a string made from the literal "\0" would stop at
// the zero byte and be empty, which is the case "nothing" instead.
const std::string NUL(1, '\0');

// A cursor, function or Alt key is expected as 0, the number Ctrl-@ gives too, so in those cases
// the used count tells how far the sequence was read. UTF-8 gives the character: C3 A9 is 3 * 64 +
// 0x29 = 0xE9. A sequence that is broken, overlong, a surrogate or past 0x10FFFF gives its lead
// byte with 1 used, so the next call starts at the byte after it; one merely cut short for good
// takes all its bytes, 2 for E2 82.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKey,
    ::testing::Values(Case{"letter", "a", true, Kind::Key, 'a', 1},
                      Case{"letter_leaves_the_rest", "ab", true, Kind::Key, 'a', 1},
                      Case{"enter", "\r", true, Kind::Key, 13, 1},
                      Case{"ctrl_c_is_a_key", "\x03", true, Kind::Key, 3, 1},
                      Case{"ctrl_at_is_zero", NUL, true, Kind::Key, 0, 1},
                      Case{"backspace", "\x7f", true, Kind::Key, 127, 1},
                      Case{"nothing", "", true, Kind::Empty, 0, 0},
                      Case{"escape_waits", "\x1b", true, Kind::NeedMore, 0, 0},
                      Case{"escape_alone", "\x1b", false, Kind::Key, 27, 1},
                      Case{"cursor_up", "\x1b[A", true, Kind::Key, 0, 3},
                      Case{"cursor_then_letter", "\x1b[Ax", true, Kind::Key, 0, 3},
                      Case{"ctrl_right_with_parameters", "\x1b[1;5C", true, Kind::Key, 0, 6},
                      Case{"f5", "\x1b[15~", true, Kind::Key, 0, 5},
                      Case{"ss3_f1", "\x1bOP", true, Kind::Key, 0, 3},
                      Case{"linux_console_f1", "\x1b[[A", true, Kind::Key, 0, 4},
                      Case{"linux_console_cut_short_waits", "\x1b[[", true, Kind::NeedMore, 0, 0},
                      Case{"linux_console_cut_short_for_good", "\x1b[[", false, Kind::Key, 0, 3},
                      Case{"alt_letter", "\x1bx", true, Kind::Key, 0, 2},
                      Case{"alt_cursor", "\x1b\x1b[A", true, Kind::Key, 0, 4},
                      Case{"alt_utf8", "\x1b\xc3\xa9", true, Kind::Key, 0, 3},
                      Case{"csi_cut_short_waits", "\x1b[1;", true, Kind::NeedMore, 0, 0},
                      Case{"csi_cut_short_for_good", "\x1b[1;", false, Kind::Key, 0, 4},
                      Case{"csi_bare_for_good", "\x1b[", false, Kind::Key, 0, 2},
                      Case{"ss3_cut_short_waits", "\x1bO", true, Kind::NeedMore, 0, 0},
                      Case{"alt_o_for_good", "\x1bO", false, Kind::Key, 0, 2},
                      // After ESC O, a byte outside 0x20..0x7E is a key of its own.
                      Case{"ss3_then_a_return", "\x1bO\r", true, Kind::Key, 0, 2},
                      Case{"ss3_then_a_utf8_lead", "\x1bO\xc3\xa9", true, Kind::Key, 0, 2},
                      Case{"ss3_then_a_delete", "\x1bO\x7f", true, Kind::Key, 0, 2},
                      Case{"ss3_then_a_unit_separator", "\x1bO\x1f", true, Kind::Key, 0, 2},
                      // and a byte at either end of that range names the key.
                      Case{"ss3_space", "\x1bO ", true, Kind::Key, 0, 3},
                      Case{"ss3_tilde", "\x1bO~", true, Kind::Key, 0, 3},
                      Case{"csi_broken_by_control", "\x1b[1\x03", true, Kind::Key, 0, 3},
                      // A CSI takes bytes 0x20..0x3F until its final byte, "?" and the blank
                      // included (a terminal's answer to a query reads so).
                      Case{"csi_private_parameter", "\x1b[?1;2c", true, Kind::Key, 0, 7},
                      Case{"csi_blank_then_lowest_final", "\x1b[ @", true, Kind::Key, 0, 4},
                      Case{"two_byte_utf8", "\xc3\xa9", true, Kind::Key, 0xE9, 2},
                      Case{"three_byte_utf8", "\xe2\x82\xac", true, Kind::Key, 0x20AC, 3},
                      Case{"four_byte_utf8", "\xf0\x9f\x94\x91", true, Kind::Key, 0x1F511, 4},
                      // The edges of each length, and just past them.
                      Case{"lowest_two_byte", "\xc2\x80", true, Kind::Key, 0x80, 2},
                      Case{"overlong_two_byte", "\xc1\xbf", true, Kind::Key, 0xC1, 1},
                      Case{"highest_two_byte", "\xdf\xbf", true, Kind::Key, 0x7FF, 2},
                      Case{"lowest_three_byte", "\xe0\xa0\x80", true, Kind::Key, 0x800, 3},
                      Case{"highest_three_byte", "\xef\xbf\xbf", true, Kind::Key, 0xFFFF, 3},
                      Case{"lowest_four_byte", "\xf0\x90\x80\x80", true, Kind::Key, 0x10000, 4},
                      Case{"last_character", "\xf4\x8f\xbf\xbf", true, Kind::Key, 0x10FFFF, 4},
                      Case{"past_the_last_character", "\xf4\x90\x80\x80", true, Kind::Key, 0xF4, 1},
                      Case{"lead_past_f4", "\xf5\x80\x80\x80", true, Kind::Key, 0xF5, 1},
                      Case{"utf8_cut_short_waits", "\xe2\x82", true, Kind::NeedMore, 0, 0},
                      Case{"utf8_cut_short_for_good", "\xe2\x82", false, Kind::Key, 0xE2, 2},
                      Case{"utf8_broken",
                           "\xe2"
                           "a",
                           true, Kind::Key, 0xE2, 1},
                      Case{"stray_continuation", "\x80", true, Kind::Key, 0x80, 1},
                      Case{"invalid_byte", "\xff", true, Kind::Key, 0xFF, 1},
                      Case{"overlong_nul_is_not_zero", "\xe0\x80\x80", true, Kind::Key, 0xE0, 1},
                      Case{"surrogate_is_not_a_character", "\xed\xa0\x80", true, Kind::Key, 0xED,
                           1},
                      Case{"last_surrogate", "\xed\xbf\xbf", true, Kind::Key, 0xED, 1},
                      Case{"past_the_surrogates", "\xee\x80\x80", true, Kind::Key, 0xE000, 3}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Decoding a whole stream, as the key reader does, takes every byte exactly once.
TEST(DecodeKeyStream, ConsumesEveryByte) {
  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
  // the E would become part of it. The zero byte is added apart, since a literal's conversion
  // would end there.
  const std::string typed = std::string(
                                "Y\x1b[A"
                                "2\x1b"
                                "E\x1bOQ\xc3\xa9") +
                            NUL + "q";
  std::string rest = typed;
  std::vector<int> got;
  while (!rest.empty()) {
    // With false the decoder may not ask for more, so each pass has to end in a key, even for a
    // sequence cut short.
    const keys::Decoded d = keys::decode_key(rest, false);
    ASSERT_EQ(d.kind, Kind::Key);
    // A key that used no bytes would leave the rest as it is and the loop would never end; the
    // assertion leaves the test first.
    ASSERT_GT(d.used, 0u);
    got.push_back(d.key);
    rest.erase(0, d.used);
  }
  // Fourteen bytes make eight keys: Y, cursor up (3 bytes), 2, Alt-E (2), ESC O Q (3), the
  // two-byte 0xE9, the zero byte and q.
  EXPECT_EQ(got, (std::vector<int>{'Y', 0, '2', 0, 0, 0xE9, 0, 'q'}));
}

// A flood of Escape bytes, as a held-down key or a hostile sender makes: one key press, decoded
// in constant stack, however long it is.
TEST(DecodeKeyStream, AFloodOfEscapesIsOneKey) {
  const std::string flood(1000000, '\x1b');
  // Escapes alone can still be the start of a longer key, so while more may follow even a million
  // of them decide nothing.
  const keys::Decoded waiting = keys::decode_key(flood, true);
  EXPECT_EQ(waiting.kind, Kind::NeedMore);
  const keys::Decoded done = keys::decode_key(flood, false);
  EXPECT_EQ(done.kind, Kind::Key);
  EXPECT_EQ(done.key, keys::EXTENDED);
  EXPECT_EQ(done.used, flood.size());
  // The last Escape and "[A" make a cursor key and the Escapes before it go with it, as in the
  // case "alt_cursor". That takes the flood and 2 bytes more, 1000002 in all, and leaves the x.
  const keys::Decoded then_a_cursor_key = keys::decode_key(flood + "[Ax", true);
  EXPECT_EQ(then_a_cursor_key.key, keys::EXTENDED);
  EXPECT_EQ(then_a_cursor_key.used, flood.size() + 2);
}

}  // namespace
