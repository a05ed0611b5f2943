// Who a reply is for: the addresses E and S take from the reader's header block.

#include "frontend/recipients.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/test_files.h"

namespace {

using Addresses = std::vector<std::string>;

TEST(AddressesIn, TakeEachAddressOfToCcAndBccOnceAndTheSender) {
  const struct {
    const char* what;
    std::string block;
    Addresses recipients;
    // Empty where the block has no From: field, and also where that field holds no address, as in
    // "From: <>".
    std::string sender;
  } cases[] = {
      {"names and bare addresses",
       "From: Alice Demo <alice@example.org>\nTo: Bob <bob@example.org>, carol@example.org\n"
       "Cc: \nBcc: dave@example.org\nSubject: Hi, <not@example.org>\n\n",
       {"bob@example.org", "carol@example.org", "dave@example.org"},
       "alice@example.org"},
      {"quoted names with commas and angles, comments",
       "To: \"Doe, John <x@y>\" <john@example.org>, (Sales, team) sue@example.org (Sue)\n\n",
       {"john@example.org", "sue@example.org"},
       ""},
      {"folded fields, CRLF line ends, names in any case",
       "TO: Bob <bob@example.org>,\r\n\tcarol@example.org\r\nCC: Dave\r\n <dave@example.org>\r\n"
       "fRoM: me@example.org\r\n\r\n",
       {"bob@example.org", "carol@example.org", "dave@example.org"},
       "me@example.org"},
      {"no blank after the colon or the commas",
       "From:alice@example.org\nTo:bob@example.org,carol@example.org\n\n",
       {"bob@example.org", "carol@example.org"},
       "alice@example.org"},
      {"a quoted name or a comment right after the colon",
       "To:\"Doe, John\" <john@example.org>\nCc:(Sales, team) sue@example.org\n\n",
       {"john@example.org", "sue@example.org"},
       ""},
      {"a group, and one address twice in other cases",
       "To: Team: bob@example.org, Carol <carol@example.org>;, BOB@example.org\n"
       "Cc: bob@EXAMPLE.org\n\n",
       {"bob@example.org", "carol@example.org"},
       ""},
      {"s-nail's comments and its ?single modifier",
       "# Message will be discarded unless file is saved\nFrom: Bob <bob@example.org>\n"
       "# To:, Cc: and Bcc: support a ?single modifier: To?: exa, <m@ple>\n"
       "To?single: Alice <alice@example.org>\n\n",
       {"alice@example.org"},
       "bob@example.org"},
      {"nmh's dashes end the block",
       "From: Bob <bob@example.org>\nTo: alice@example.org\ncc: \n--------\nTo: eve@example.org\n",
       {"alice@example.org"},
       "bob@example.org"},
      {"what is no address, or could act as more than one, is not taken",
       "To: Bob, undisclosed-recipients:;, <@relay.org:ann@example.org>, @x.org, y@, "
       "\"sp ace\"@example.org, <a b@example.org>, <-o@example.org>, bob@s>x.org, "
       "a\"x\"@example.org, <a;b@example.org>\n"
       "From: <>\n\n",
       {"ann@example.org", "-o@example.org"},
       ""},
      {"a line that is no field ends the one before: what folds under it belongs to none",
       "To: alice@example.org\nnot a field\n bob@example.org\nCc: carol@example.org\n\n",
       {"alice@example.org", "carol@example.org"},
       ""},
      {"a comment inside a comment",
       "To: (Sales (east) team) sue@example.org, bob@example.org\n\n",
       {"sue@example.org", "bob@example.org"},
       ""},
      {"quoted pairs in a quoted name and in a comment",
       "To: \"Doe \\\" <x@y>\" <john@example.org>, (a \\) <z@y>) sue@example.org\n\n",
       {"john@example.org", "sue@example.org"},
       ""},
      {"a last entry left inside a comment or a quote",
       "To: bob@example.org, carol@example.org (no end\nCc: dave@example.org, "
       "\"eve@example.org\n\n",
       {"bob@example.org", "dave@example.org"},
       ""},
      {"an entry with two angle addresses: the last",
       "To: Bob <old@example.org> <bob@example.org>\n\n",
       {"bob@example.org"},
       ""},
      {"a control character leaves the address out",
       "To: <bob@exam\x1b[2Jple.org>, carol@example.org\n\n",
       {"carol@example.org"},
       ""},
  };
  for (const auto& c : cases) {
    const HeaderAddresses found = addresses_in(c.block);
    EXPECT_EQ(found.recipients, c.recipients) << c.what;
    // Checked in blocks without a From: too, so a recipient that turned up as the sender would
    // fail here.
    EXPECT_EQ(found.sender, c.sender) << c.what;
  }
}

TEST(AddressesIn, ReadTheFixturesOfEachReader) {
  const struct {
    const char* file;
    Addresses recipients;
    std::string sender;
  } cases[] = {
      {"fixtures/reply-mutt-edit-headers.txt", {"alice@example.org"}, "bob@example.org"},
      {"fixtures/reply-neomutt-edit-headers.txt", {"alice@example.org"}, "bob@example.org"},
      {"fixtures/reply-tin.txt", {"bob@example.org"}, "alice@example.org"},
      {"fixtures/reply-s-nail.txt", {"alice@example.org"}, "bob@example.org"},
      {"fixtures/reply-nmh-repl.txt", {"alice@example.org"}, "bob@example.org"},
  };
  for (const auto& c : cases) {
    // The whole reply: the body's "wrote:" lines and quoted armour are not header.
    const HeaderAddresses found = addresses_in(read_file(source_path(c.file)));
    // Each fixture expects exactly one recipient, so an address picked up from the body would make
    // the list longer and fail the comparison.
    EXPECT_EQ(found.recipients, c.recipients) << c.file;
    EXPECT_EQ(found.sender, c.sender) << c.file;
  }
}

// The angle brackets do two things. GnuPG takes a user id written in them as an exact mail
// address, where a bare one may match part of a longer address. They also put "<" first, so the
// argument cannot begin with a dash.
TEST(UserIdOf, NamesTheWholeAddressAndNeverAnOption) {
  EXPECT_EQ(user_id_of("bob@example.org"), "<bob@example.org>");
  EXPECT_EQ(user_id_of("-o@example.org"), "<-o@example.org>");
}

}  // namespace
