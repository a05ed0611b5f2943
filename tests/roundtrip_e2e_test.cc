// MARSEAL with pgp2gpg as its PGP and real GnuPG keys: every command that touches cryptography.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/harness/gnupg_home.h"
#include "tests/harness/marseal_fixture.h"

namespace {

class RoundTrip : public MarsealTest {
 protected:
  static void SetUpTestSuite() {
    home = new GnupgHome;
    home->generate("Alice <alice@example.org>");
    home->generate("Bob <bob@example.org>");
  }
  static void TearDownTestSuite() { delete home; }

  std::unique_ptr<PtySession> start_with_gnupg(const std::string& key_ring) {
    return start_in_menu(home->env(), {message, editor, "NOS", program_path("pgp2gpg"), key_ring});
  }

  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
      ++n;
    return n;
  }

  // Answers gpg's recipient question with Bob, then an empty line.
  static void name_bob(PtySession& pty) {
    ASSERT_TRUE(
        pty.wait_until([&] { return count(pty.output(), "End with an empty line:") >= 1; }));
    pty.send("bob\r");
    ASSERT_TRUE(
        pty.wait_until([&] { return count(pty.output(), "End with an empty line:") >= 2; }));
    pty.send("\r");
  }

  // Encrypts to the recipients the header block names, as offered.
  static void take_offered_recipients(PtySession& pty) {
    ASSERT_TRUE(pty.wait_for_anywhere("any other key to Encrypt")) << pty.screen_text();
    pty.send(" ");
  }

  static std::string quoted(const std::string& text, const std::string& prefix) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out += prefix + text.substr(start, end - start) + "\r\n";
    return out;
  }

  static GnupgHome* home;
};
GnupgHome* RoundTrip::home = nullptr;

const std::string TEXT = "Dear Bob,\r\n\r\nthe meeting moves to Friday.\r\n\r\nAlice\r\n";

TEST_F(RoundTrip, EncryptThenDecryptGivesBackTheOriginalBytes) {
  write_file(message, TEXT);
  auto pty = start_with_gnupg(home->pubring());
  pty->send("E");
  name_bob(*pty);
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  ASSERT_EQ(read_file(message).find("-----BEGIN PGP MESSAGE-----"), 0u);
  pty->send("D");
  ASSERT_TRUE(wait_for_menus(*pty, 3));
  EXPECT_EQ(read_file(message), TEXT);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(RoundTrip, DecryptOfAQuotedMessagePutsThePlaintextInTheReply) {
  write_file(temp.file("plain"), TEXT);
  const Ran armour = home->gpg(
      {"--armor", "--recipient", "bob", "--output", "-", "--encrypt", temp.file("plain")});
  ASSERT_EQ(armour.exit_code(), 0) << armour.err;
  write_file(message, "Alice wrote:\r\n\r\n" + quoted(armour.out, "XY> "));
  auto pty = start_with_gnupg(home->pubring());
  pty->send("d");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(read_file(message), TEXT);
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u) << "the editor ran on the plaintext";
}

TEST_F(RoundTrip, ClearSignGivesAMessageThatGpgVerifies) {
  write_file(message, TEXT);
  auto pty = start_with_gnupg(home->pubring());
  pty->send("1");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(read_file(message).find("-----BEGIN PGP SIGNED MESSAGE-----"), 0u);
  const Ran verified = home->gpg({"--verify", message});
  EXPECT_EQ(verified.exit_code(), 0) << verified.err;
  EXPECT_TRUE(work_files().empty());
}

TEST_F(RoundTrip, PostedKeyQuotedInAReplyIsAddedToAnotherRing) {
  auto pty = start_with_gnupg(home->pubring());
  pty->send("P");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
  pty->send("Alice Smith\r");  // no such key: the message stays
  ASSERT_TRUE(pty->wait_for_anywhere("[A] to Abort"));
  pty->send(" ");
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE")) << "pgp2gpg's words stay";
  EXPECT_TRUE(pty->screen_contains("Key not found"));
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(read_file(message), "Hello\r\n");
  pty->send("P");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
  pty->send("Alice\r");
  ASSERT_TRUE(pty->wait_for_anywhere("[A] to Abort"));
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, 3));
  const std::string key = read_file(message);
  ASSERT_EQ(key.find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
  EXPECT_TRUE(work_files().empty());
  pty->send("\x1b[A");
  pty->wait_exit();

  write_file(message, "Here is Alice's key:\r\n" + quoted(key, "PT> "));
  const std::string second_ring = temp.file("second.kbx");
  auto again = start_with_gnupg(second_ring);
  again->send("A");
  ASSERT_TRUE(wait_for_menus(*again, 2));
  const Ran listed =
      run_program({gpg_program(), "--no-default-keyring", "--keyring", second_ring, "--list-keys"},
                  home->env());
  EXPECT_NE(listed.out.find("Alice <alice@example.org>"), std::string::npos) << listed.err;
  EXPECT_TRUE(work_files().empty());
}

// Replies as Unix readers hand them over: the header block first, LF line ends, "> " quoting
// with empty quoted lines as "> ".
class HeaderBlocks : public RoundTrip {
 protected:
  struct Reply {
    const char* reader;
    std::string header;  // the block, its empty line included
    std::string body;    // what follows it
  };

  // Each reader's reply from its fixture, the placeholder for the letter's armour replaced by
  // `armour`, quoted as the reader quotes.
  static std::vector<Reply> replies(const std::string& armour) {
    const struct {
      const char* reader;
      const char* file;
      const char* block_end;     // the line that ends its header block, its line end first
      const char* empty_quoted;  // how it quotes an empty line
    } readers[] = {
        {"mutt", "fixtures/reply-mutt-edit-headers.txt", "\n\n", "> "},
        {"NeoMutt", "fixtures/reply-neomutt-edit-headers.txt", "\n\n", "> "},
        {"tin", "fixtures/reply-tin.txt", "\n\n", "> "},
        {"s-nail", "fixtures/reply-s-nail.txt", "\n\n", "> "},
        {"nmh", "fixtures/reply-nmh-repl.txt", "\n--------\n", ">"},
    };
    std::vector<Reply> out;
    for (const auto& r : readers) {
      const std::string text = read_file(source_path(r.file));
      const std::size_t header_end = text.find(r.block_end) + std::strlen(r.block_end);
      std::string body = text.substr(header_end, text.find("> -----BEGIN PGP") - header_end);
      std::size_t start = 0;
      for (std::size_t end; (end = armour.find('\n', start)) != std::string::npos;
           start = end + 1) {
        const std::string line = armour.substr(start, end - start);
        body += (line.empty() ? r.empty_quoted : "> ") + line + "\n";
      }
      out.push_back({r.reader, text.substr(0, header_end), body});
    }
    return out;
  }

  // The armour of `text` encrypted to Bob.
  std::string encrypted_to_bob(const std::string& text) {
    write_file(temp.file("plain"), text);
    const Ran armour = home->gpg(
        {"--armor", "--recipient", "bob", "--output", "-", "--encrypt", temp.file("plain")});
    EXPECT_EQ(armour.exit_code(), 0) << armour.err;
    return armour.out;
  }

  // What gpg makes of `armour`: the decrypted or verified text, and whether it is sound.
  Ran gpg_reads(const std::string& armour) {
    write_file(temp.file("armour"), armour);
    return home->gpg({"--decrypt", temp.file("armour")});
  }

  // Expects the message to be `header` byte for byte and then something; returns that.
  std::string body_below(const std::string& header, const char* reader) {
    const std::string now = read_file(message);
    EXPECT_EQ(now.substr(0, header.size()), header) << reader << ": the header block is kept";
    return now.size() > header.size() ? now.substr(header.size()) : "";
  }
};

const std::string LETTER_LF = "Dear Bob,\n\nthe meeting moves to Friday.\n\nAlice\n";

TEST_F(HeaderBlocks, DecryptReplacesOnlyTheBodyInTheReplysLineEnds) {
  // The letter was written with DOS line ends; the reply has Unix ones. A carriage return that
  // ends no line is text, the letter's last byte too.
  const struct {
    std::string letter, body;
  } letters[] = {
      {"Dear Bob,\r\n\r\nthe meeting moves to Friday.\r\n\r\nAlice\r\n", LETTER_LF},
      {"Dear Bob,\r\n\r\nAlice\r", "Dear Bob,\n\nAlice\r"},
  };
  for (const auto& letter : letters)
    for (const Reply& reply : replies(encrypted_to_bob(letter.letter))) {
      write_file(message, reply.header + reply.body);
      std::filesystem::remove(log);
      auto pty = start_with_gnupg(home->pubring());
      const CommandRun run = run_command(*pty, 'D');
      EXPECT_EQ(run.pauses, 0) << reply.reader << "\n" << pty->screen_text();
      EXPECT_EQ(read_file(message), reply.header + letter.body) << reply.reader;
      EXPECT_EQ(log_lines().size(), 1u) << reply.reader << ": the editor ran on it";
      EXPECT_TRUE(work_files().empty()) << reply.reader;
      pty->send("\x1b[A");
      EXPECT_EQ(pty->wait_exit(), 0) << reply.reader;
    }
}

TEST_F(HeaderBlocks, EncryptSignAndClearSignActOnTheBodyAlone) {
  for (const Reply& reply : replies(encrypted_to_bob("earlier letter\n"))) {
    for (const char key : {'E', 'S', '1'}) {
      const std::string what = std::string(reply.reader) + " " + key;
      write_file(message, reply.header + reply.body);
      auto pty = start_with_gnupg(home->pubring());
      pty->send(std::string(1, key));
      if (key != '1') take_offered_recipients(*pty);
      ASSERT_TRUE(wait_for_menus(*pty, 2)) << what << "\n" << pty->screen_text();
      const std::string body = body_below(reply.header, what.c_str());
      EXPECT_EQ(body.find(key == '1' ? "-----BEGIN PGP SIGNED MESSAGE-----"
                                     : "-----BEGIN PGP MESSAGE-----"),
                0u)
          << what << ": the block is not inside the armour";
      const Ran read = gpg_reads(body);
      EXPECT_EQ(read.exit_code(), 0) << what << ": " << read.err;
      // A clear signature does not cover blanks at line ends, and gpg shows the text without.
      std::string expected = reply.body;
      if (key == '1')
        for (std::size_t at; (at = expected.find(" \n")) != std::string::npos;)
          expected.erase(at, 1);
      EXPECT_EQ(read.out, expected) << what;
      if (key != 'E') {
        EXPECT_NE(read.err.find("Good signature"), std::string::npos) << what << ": " << read.err;
      }
      EXPECT_TRUE(work_files().empty()) << what;
      pty->send("\x1b[A");
      EXPECT_EQ(pty->wait_exit(), 0) << what;
    }
  }
}

TEST_F(HeaderBlocks, PostPutsTheKeyBelowTheBlock) {
  const Reply reply = replies(encrypted_to_bob("x\n"))[2];
  write_file(message, reply.header + reply.body);
  auto pty = start_with_gnupg(home->pubring());
  begin_command(*pty, 'P', "Alice");
  ASSERT_TRUE(wait_for_menus(*pty, 2)) << pty->screen_text();
  const std::string key = body_below(reply.header, reply.reader);
  EXPECT_EQ(key.find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
  write_file(temp.file("key"), key);
  const Ran shown = home->gpg({"--show-keys", temp.file("key")});
  EXPECT_NE(shown.out.find("Alice <alice@example.org>"), std::string::npos) << shown.err;
  EXPECT_TRUE(work_files().empty());
}

// Without a block nothing changes: a body that merely starts like a header is encrypted whole,
// and D gives an LF reply LF lines and a CR LF reply CR LF lines.
TEST_F(HeaderBlocks, WithoutABlockTheWholeReplyIsTheBody) {
  const std::string note = "Note: call me\nabout the plan\n\nBob\n";
  write_file(message, note);
  auto pty = start_with_gnupg(home->pubring());
  pty->send("E");
  name_bob(*pty);
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(gpg_reads(read_file(message)).out, note);
  pty->send("\x1b[A");
  pty->wait_exit();

  const std::string armour = encrypted_to_bob("Hi Pat,\r\nline two\r\n");
  const struct {
    const char* what;
    std::string line_end, expected;
  } styles[] = {{"LF reply", "\n", "Hi Pat,\nline two\n"},
                {"CR LF reply", "\r\n", "Hi Pat,\r\nline two\r\n"}};
  for (const auto& style : styles) {
    std::string reply = "Pat wrote:" + style.line_end;
    std::size_t start = 0;
    for (std::size_t end; (end = armour.find('\n', start)) != std::string::npos; start = end + 1)
      reply += "> " + armour.substr(start, end - start) + style.line_end;
    write_file(message, reply);
    auto decrypting = start_with_gnupg(home->pubring());
    decrypting->send("D");
    ASSERT_TRUE(wait_for_menus(*decrypting, 2)) << style.what;
    EXPECT_EQ(read_file(message), style.expected) << style.what;
    decrypting->send("\x1b[A");
    decrypting->wait_exit();
  }
}

// The header block is the one the mail reader handed over, judged when MARSEAL starts: a
// decrypted letter whose plaintext begins with header lines is body, and never stays in the
// clear above the armour.
TEST_F(HeaderBlocks, ALetterThatBeginsLikeAHeaderIsEncryptedWhole) {
  const std::string letter =
      "To: Bob <bob@example.org>\nSubject: The merger\n\nWe sign on Monday.\n";
  const std::string armour = encrypted_to_bob(letter);
  const Reply mutt = replies(armour)[0];
  const struct {
    const char* what;
    std::string header;  // the reader's block, "" for none
    std::string body;
  } cases[] = {
      {"no block", "", "Bob wrote:\n" + quoted(armour, "> ")},
      {"a mutt block", mutt.header, mutt.body},
  };
  for (const auto& c : cases) {
    for (const char key : {'E', 'S', '1'}) {
      const std::string what = std::string(c.what) + ", D then " + key;
      write_file(message, c.header + c.body);
      auto pty = start_with_gnupg(home->pubring());
      ASSERT_EQ(run_command(*pty, 'D').pauses, 0) << what << "\n" << pty->screen_text();
      ASSERT_EQ(read_file(message), c.header + letter) << what;
      pty->send(std::string(1, key));
      if (key != '1' && c.header.empty()) name_bob(*pty);
      if (key != '1' && !c.header.empty()) take_offered_recipients(*pty);
      ASSERT_TRUE(wait_for_menus(*pty, 3)) << what << "\n" << pty->screen_text();
      const std::string body = body_below(c.header, what.c_str());
      EXPECT_EQ(body.find("-----BEGIN PGP"), 0u) << what << ": nothing above the armour";
      const Ran read = gpg_reads(body);
      EXPECT_EQ(read.exit_code(), 0) << what << ": " << read.err;
      EXPECT_EQ(read.out, letter) << what;
      pty->send("\x1b[A");
      EXPECT_EQ(pty->wait_exit(), 0) << what;
    }
  }
}

// E below a mutt header block to two recipients with keys and one without: both can decrypt
// it, and so can the sender; the third is named on the screen and left out.
TEST_F(HeaderBlocks, EncryptReachesTheHeadersRecipientsThatHaveKeys) {
  GnupgHome alice;
  alice.generate("Alice <alice@example.org>");
  alice.generate("Bob <bob@example.org>");
  alice.generate("Carol <carol@example.org>");
  GnupgHome bob, carol;
  bob.import_from(alice, "bob@example.org", true);
  carol.import_from(alice, "carol@example.org", true);
  const std::string header =
      "From: Alice Demo <alice@example.org>\nTo: Bob <bob@example.org>, dave@example.org\n"
      "Cc: Carol <carol@example.org>\nBcc: \nSubject: Friday\n\n";
  const std::string body = "The meeting moves to Friday.\n";
  write_file(message, header + body);
  auto pty = start_in_menu(alice.env(),
                           {message, editor, "NOS", program_path("pgp2gpg"), alice.pubring()});
  pty->send("E");
  ASSERT_TRUE(pty->wait_for_anywhere("any other key to Encrypt")) << pty->screen_text();
  EXPECT_TRUE(pty->screen_contains("  key     bob@example.org"));
  EXPECT_TRUE(pty->screen_contains("  no key  dave@example.org: left out, PGP has no key for it"));
  EXPECT_TRUE(pty->screen_contains("  key     carol@example.org"));
  EXPECT_TRUE(pty->screen_contains("  yours   alice@example.org"));
  // PGP's look for each key is made quietly: its words for the key it lacks show nowhere.
  EXPECT_EQ(pty->output().find("Key not found"), std::string::npos) << pty->output();
  EXPECT_EQ(pty->output().find("No public key"), std::string::npos) << pty->output();
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, 2)) << pty->screen_text();
  EXPECT_EQ(pty->output().find("You did not specify a user ID"), std::string::npos);
  const std::string armour = body_below(header, "mutt");
  write_file(temp.file("armour"), armour);
  for (const GnupgHome* reader : {&bob, &carol}) {
    const Ran read = reader->gpg({"--decrypt", temp.file("armour")});
    EXPECT_EQ(read.exit_code(), 0) << read.err;
    EXPECT_EQ(read.out, body);
  }
  // The sender's home knows every key, and names each that it was encrypted to.
  const Ran listed = alice.gpg({"--list-only", "--decrypt", temp.file("armour")});
  for (const char* user_id :
       {"Alice <alice@example.org>", "Bob <bob@example.org>", "Carol <carol@example.org>"})
    EXPECT_NE(listed.err.find(user_id), std::string::npos) << user_id << "\n" << listed.err;
  EXPECT_EQ(count(listed.err, "encrypted with"), 3u) << listed.err;
  EXPECT_TRUE(work_files().empty());
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

// A new letter in nmh: comp's draft is its header block alone, ended by dashes; the user fills
// in To and writes below. E keeps the block and encrypts the letter to Alice and to Bob, the
// sender.
TEST_F(HeaderBlocks, EncryptOfAnNmhCompDraftKeepsItsBlock) {
  std::string header = read_file(source_path("fixtures/draft-nmh-comp.txt"));
  header.replace(header.find("To:\n"), 4, "To: Alice Demo <alice@example.org>\n");
  const std::string letter = "Dear Alice,\n\nsee you on Friday.\n";
  write_file(message, header + letter);
  auto pty = start_with_gnupg(home->pubring());
  pty->send("E");
  ASSERT_TRUE(pty->wait_for_anywhere("any other key to Encrypt")) << pty->screen_text();
  EXPECT_TRUE(pty->screen_contains("  key     alice@example.org"));
  EXPECT_TRUE(pty->screen_contains("  yours   bob@example.org"));
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, 2)) << pty->screen_text();
  const std::string body = body_below(header, "nmh comp");
  EXPECT_EQ(body.find("-----BEGIN PGP MESSAGE-----"), 0u);
  const Ran read = gpg_reads(body);
  EXPECT_EQ(read.exit_code(), 0) << read.err;
  EXPECT_EQ(read.out, letter);
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

// A block the user changed (here by the spell checker) is judged again, in a session that
// began with one; in one that began without, a block typed at the top is body.
TEST_F(HeaderBlocks, ABlockChangedInTheSessionIsJudgedAgainOnlyWhereThereWasOne) {
  const Reply mutt = replies(encrypted_to_bob("x\n"))[0];
  const std::string fixer = temp.file("bin/fix-subject");
  write_file(
      fixer,
      "#!/bin/sh\n"
      "{ printf 'From: Alice <alice@example.org>\\nTo: Bob <bob@example.org>\\n"
      "Subject: Corrected\\n\\n'; sed '1,/^$/d' \"$1\"; } > \"$1.new\" && mv \"$1.new\" \"$1\"\n",
      0755);
  const std::string block =
      "From: Alice <alice@example.org>\nTo: Bob <bob@example.org>\n"
      "Subject: Corrected\n\n";
  // Longer than the block as handed over: the reply's start is long enough to be compared with
  // that block, and differs from it.
  const std::string text =
      "Thanks for the plan. I will be there on Monday at ten, with the papers you asked for\n"
      "and the key to the side door. See you then.\n";
  const struct {
    const char* what;
    std::string reply;  // as handed over
    std::string kept;   // the block kept in the clear after C and E
  } cases[] = {
      {"began with a block", mutt.header + "\n" + text, block},
      {"began without one", "Note: no block\n\n" + text, ""},
  };
  for (const auto& c : cases) {
    write_file(message, c.reply);
    auto pty = start_in_menu(home->env(),
                             {message, editor, fixer, program_path("pgp2gpg"), home->pubring()});
    ASSERT_EQ(run_command(*pty, 'C').pauses, 0) << c.what << "\n" << pty->screen_text();
    ASSERT_EQ(read_file(message).substr(0, block.size()), block) << c.what;
    pty->send("E");
    if (c.kept.empty())
      name_bob(*pty);
    else
      take_offered_recipients(*pty);
    ASSERT_TRUE(wait_for_menus(*pty, 3)) << c.what << "\n" << pty->screen_text();
    const std::string body = body_below(c.kept, c.what);
    EXPECT_EQ(body.find("-----BEGIN PGP MESSAGE-----"), 0u) << c.what;
    const Ran read = gpg_reads(body);
    EXPECT_EQ(read.out, c.kept.empty() ? block + text : "\n" + text) << c.what << ": " << read.err;
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << c.what;
  }
}

// slrn quotes a line that already begins with ">", ":", "=" or "|" with a bare ">": the armour's
// checksum line arrives as ">=...". D reads it all the same.
TEST_F(HeaderBlocks, DecryptReadsALetterQuotedAsSlrnQuotesIt) {
  const std::string armour = encrypted_to_bob(LETTER_LF);
  std::string reply = "Alice Demo <alice@example.org> wrote:\n";
  bool smart_quoted = false;
  std::size_t start = 0;
  for (std::size_t end; (end = armour.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = armour.substr(start, end - start);
    const bool quote_character = !line.empty() && std::strchr(">:=|", line[0]) != nullptr;
    smart_quoted = smart_quoted || quote_character;
    reply += (quote_character ? ">" : "> ") + line + "\n";
  }
  ASSERT_TRUE(smart_quoted) << "the armour has a checksum line";
  write_file(message, reply);
  auto pty = start_with_gnupg(home->pubring());
  EXPECT_EQ(run_command(*pty, 'D').pauses, 0) << pty->screen_text();
  EXPECT_EQ(read_file(message), LETTER_LF);
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

TEST_F(RoundTrip, KillRemovesTheMessage) {
  auto pty = start_with_gnupg(home->pubring());
  pty->send("K");
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(file_exists(message));
  EXPECT_TRUE(pty->screen_contains("wiped and deleted."));
}

// What a command makes of a reply that someone else owns: the reply keeps its permissions, and
// its owner and group where MARSEAL may keep them.
TEST_F(RoundTrip, AReplacedReplyKeepsItsModeAndOwner) {
  const bool root = geteuid() == 0;
  write_file(temp.file("plain"), TEXT);
  const Ran armour = home->gpg(
      {"--armor", "--recipient", "bob", "--output", "-", "--encrypt", temp.file("plain")});
  ASSERT_EQ(armour.exit_code(), 0) << armour.err;
  for (const char key : std::string("ES1DP")) {
    write_file(message, key == 'D' ? quoted(armour.out, "XY> ") : TEXT, 0644);
    if (root) {
      ASSERT_EQ(chown(message.c_str(), 65534, 65534), 0);
    }
    auto pty = start_with_gnupg(home->pubring());
    if (key == 'E' || key == 'S') {
      pty->send(std::string(1, key));
      name_bob(*pty);
      ASSERT_TRUE(wait_for_menus(*pty, 2)) << key;
    } else {
      const CommandRun run = run_command(*pty, key, "Alice");
      EXPECT_EQ(run.pauses, 0) << key << "\n" << pty->screen_text();
    }
    const std::string now = read_file(message);
    EXPECT_NE(now, key == 'D' ? quoted(armour.out, "XY> ") : TEXT) << key << ": it was replaced";
    struct stat status;
    ASSERT_EQ(stat(message.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << key;
    if (root) {
      EXPECT_EQ(status.st_uid, 65534u) << key;
      EXPECT_EQ(status.st_gid, 65534u) << key;
    }
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << key;
  }
}

// A filesystem image of our own, mounted while the test runs.
class MountedImage {
 public:
  explicit MountedImage(const TempDir& temp)
      : image_(temp.file("disk.img")), at_(temp.file("mnt")) {
    std::filesystem::create_directories(at_);
    write_file(image_, "");
    std::filesystem::resize_file(image_, 64u << 20);
    const std::map<std::string, std::string> sbin = {{"PATH", "/usr/sbin:/sbin:/usr/bin:/bin"}};
    if (run_program({"/bin/sh", "-c", "mkfs.ext4 -q -F \"$0\"", image_}, sbin).exit_code() != 0)
      return;
    mounted_ = run_program({"/bin/sh", "-c", "mount -o loop \"$0\" \"$1\"", image_, at_}, sbin)
                   .exit_code() == 0;
  }
  ~MountedImage() { unmount(); }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return at_; }
  // Unmounts it and gives every byte of the image.
  std::string bytes() {
    unmount();
    return read_file(image_);
  }

 private:
  void unmount() {
    if (mounted_) umount(at_.c_str());
    mounted_ = false;
  }
  std::string image_, at_;
  bool mounted_ = false;
};

// E, then K, on an ext4 filesystem: no line of the plaintext is left anywhere on the disk, not
// in the reply that the ciphertext replaced, not in the copy MARSEAL kept while gpg ran.
TEST_F(RoundTrip, EncryptThenKillLeavesNoPlaintextOnTheDisk) {
  MountedImage disk(temp);
  if (!disk.mounted()) GTEST_SKIP() << "no filesystem image can be mounted here";
  std::filesystem::create_directories(disk.path() + "/mail");
  std::filesystem::create_directories(disk.path() + "/work");
  message = disk.path() + "/mail/reply.msg";
  work = disk.path() + "/work";
  std::string plaintext;
  for (int i = 0; i < 300; ++i)
    plaintext += "SECRET-PLAN-LINE-" + std::to_string(1000 + i) + " meet at the old mill\r\n";
  write_file(message, plaintext);
  ASSERT_EQ(run_program({"/bin/sync"}).exit_code(), 0);  // a reply written long ago is on disk
  auto pty = start_with_gnupg(home->pubring());
  pty->send("E");
  ASSERT_TRUE(
      pty->wait_until([&] { return count(pty->output(), "End with an empty line:") >= 1; }));
  // While gpg asks, the copy MARSEAL keeps reaches the disk too.
  ASSERT_EQ(run_program({"/bin/sync"}).exit_code(), 0);
  pty->send("bob\r");
  ASSERT_TRUE(
      pty->wait_until([&] { return count(pty->output(), "End with an empty line:") >= 2; }));
  pty->send("\r");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  ASSERT_EQ(read_file(message).find("-----BEGIN PGP MESSAGE-----"), 0u);
  ASSERT_EQ(run_program({"/bin/sync"}).exit_code(), 0);
  pty->send("K");
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(file_exists(message));
  const std::string image = disk.bytes();
  EXPECT_EQ(image.find("SECRET-PLAN-LINE-"), std::string::npos)
      << "plaintext left on the disk at byte " << image.find("SECRET-PLAN-LINE-");
}

// A clear-signed letter as three readers quote it, with empty lines, a quote inside the signed
// text and a line longer than 79 characters: D gives back exactly what was signed, and gpg
// calls the signature good.
TEST_F(RoundTrip, DecryptChecksAClearSignedLetterHoweverItIsQuoted) {
  const std::string letter = "Hi Alice,\n\nyou wrote:\n> earlier text\n> > older still\n\n" +
                             std::string(120, 'w') + "\n- a list\nFrom here on\n\nBob\n";
  write_file(temp.file("letter"), letter);
  const Ran signed_letter =
      home->gpg({"--local-user", "bob", "--output", "-", "--clearsign", temp.file("letter")});
  ASSERT_EQ(signed_letter.exit_code(), 0) << signed_letter.err;
  // Each reader's way with a line: `prefix` before a line of text, `empty` for an empty line.
  const struct {
    const char* reader;
    std::string prefix, empty;
  } styles[] = {{"MultiMail", " BS> ", " BS>"}, {"mutt", "> ", "> "}, {"Alpine", "> ", ">"}};
  for (const auto& style : styles) {
    std::string quoted_letter = "Bob Smith wrote:\r\n\r\n";
    std::size_t start = 0;
    for (std::size_t end; (end = signed_letter.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = signed_letter.out.substr(start, end - start);
      quoted_letter += (line.empty() ? style.empty : style.prefix + line) + "\r\n";
    }
    write_file(message, quoted_letter);
    std::filesystem::remove(log);
    auto pty = start_with_gnupg(home->pubring());
    const CommandRun run = run_command(*pty, 'D');
    EXPECT_EQ(run.pauses, 0) << style.reader << "\n" << pty->screen_text();
    EXPECT_NE(pty->output().find("Good signature"), std::string::npos) << style.reader;
    // The work file, and so the text, has DOS line ends.
    std::string dos_letter;
    for (const char c : letter)
      dos_letter += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(read_file(message), dos_letter) << style.reader;
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << style.reader;
  }
}

}  // namespace
