// pgp2gpg on its own, with real gpg in throwaway homes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "adapter/requests.h"
#include "tests/harness/gnupg_home.h"
#include "tests/harness/pty_session.h"

namespace {

// Checks the argument parser of pgp2gpg on its own, then runs the program as a child process on
// files in a temporary directory. The fixture builds two gpg homes once: the program works with
// the one holding Alice and Bob, while Carol's key exists only in the other. Runs without typing
// go through adapter(), and those that need a terminal, a signal or a file size limit start a
// PtySession. A typical test writes the input and an old target, runs the program, then compares
// the exit code, the target's bytes and the directory listing, so a failure must leave neither
// damage nor stray files.
TEST(ParseRequest, KnowsTheFormsMarsealIssues) {
  using Args = std::vector<std::string>;
  // The four strings count only for accepted forms. For example, {"-kxa", "John", "Smith",
  // "tmpring", "ring"} takes the last two words as output and ring, joins the words before them
  // into "John Smith", and gives "tmpring" the ending .asc, while "key.txt" keeps its own.
  struct Case {
    Args arguments;
    Action action;
    std::string input, output, ring, user_id;
  } cases[] = {
      {{"-ea", "+force", "m", "-o", "m"}, Action::Encrypt, "m", "m", "", ""},
      {{"-sea", "+force", "/a b/m", "-o", "/a b/m"},
       Action::SignEncrypt,
       "/a b/m",
       "/a b/m",
       "",
       ""},
      {{"-sta", "+clearsig=on", "pgptemp.txt"},
       Action::ClearSign,
       "pgptemp.txt",
       "pgptemp.asc",
       "",
       ""},
      {{"-sta", "+clearsig=on", "dir.d/text"},
       Action::ClearSign,
       "dir.d/text",
       "dir.d/text.asc",
       "",
       ""},
      {{"-w", "m"}, Action::Wipe, "m", "", "", ""},
      {{"+force", "marseal.tmp", "m"}, Action::Decrypt, "marseal.tmp", "m", "", ""},
      {{"-ka", "marseal.tmp", "ring"}, Action::AddKeys, "marseal.tmp", "", "ring", ""},
      {{"-kxa", "John Smith", "tmpring", "ring"},
       Action::ExtractKey,
       "",
       "tmpring.asc",
       "ring",
       "John Smith"},
      {{"-kxa", "John", "Smith", "tmpring", "ring"},
       Action::ExtractKey,
       "",
       "tmpring.asc",
       "ring",
       "John Smith"},
      {{"-kxa", "Pat", "key.txt"}, Action::ExtractKey, "", "key.txt", "", "Pat"},
      {{"-kxa", "Pat"}, Action::ExtractKey, "", "", "", "Pat"},
      {{"-kxa"}, Action::ExtractKey, "", "", "", ""},
      {{}, Action::Usage, "", "", "", ""},
      {{"-ea", "+force", "a", "-o", "b"}, Action::Usage, "", "", "", ""},
      {{"-ea", "a", "-o", "a"}, Action::Usage, "", "", "", ""},
      {{"-sta +clearsig=on", "pgptemp.txt"}, Action::Usage, "", "", "", ""},
      {{"-w"}, Action::Usage, "", "", "", ""},
      {{"+force", "only"}, Action::Usage, "", "", "", ""},
      {{"-ka", "work"}, Action::Usage, "", "", "", ""},
      {{"-kg"}, Action::Usage, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const Request r = parserequest(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(r.action, c.action) << shown;
    // For a rejected command line only the action matters, so the blank strings in those rows
    // promise nothing about the other fields.
    if (c.action == Action::Usage) continue;
    EXPECT_EQ(r.input, c.input) << shown;
    EXPECT_EQ(r.output, c.output) << shown;
    EXPECT_EQ(r.ring, c.ring) << shown;
    EXPECT_EQ(r.user_id, c.user_id) << shown;
  }
}

// ASCII armour around `binary`, with its CRC-24, as OpenPGP writes it.
std::string armoured_message(const std::string& binary) {
  static const char* const digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto base64 = [&](const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // n is the number of real bytes in this group of three. The inner loop fills the missing
      // ones with zero bits, so v always holds 24 bits.
      const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
      unsigned long v = 0;
      for (std::size_t j = 0; j < 3; ++j)
        v = v << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
      // n bytes yield n + 1 digits and the rest is padding. The single byte 0x4D gives v =
      // 0x4D0000, whose top two six-bit groups are 19 and 16, so the result is "TQ==".
      for (std::size_t j = 0; j < 4; ++j)
        out += j <= n ? digits[(v >> (18 - 6 * j)) & 63] : '=';
    }
    return out;
  };
  unsigned long crc = 0xB704CE;
  for (unsigned char c : binary) {
    // The byte enters at the top of the 24-bit register, and the eight shifts below then push it
    // out bit by bit.
    crc ^= static_cast<unsigned long>(c) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      // Bit 24 is the one just shifted out. The polynomial has that bit set too, so the xor also
      // clears it and crc stays within 24 bits.
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  crc &= 0xFFFFFF;
  const std::string body = base64(binary);
  std::string armour = "-----BEGIN PGP MESSAGE-----\n\n";
  for (std::size_t i = 0; i < body.size(); i += 64)
    armour += body.substr(i, 64) + "\n";
  // The checksum goes out high byte first, each cast keeping the low eight bits of its shift.
  // Three bytes make exactly four digits, so this line never carries padding after its leading
  // "=".
  const std::string crc_bytes{static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                              static_cast<char>(crc)};
  return armour + "=" + base64(crc_bytes) + "\n-----END PGP MESSAGE-----\n";
}

// Generated keys are shared through static homes, because the fixture object is built anew for
// each test. temp belongs to that object, so files don't carry over from one test to the next, but
// a change to the keys in home would.
class Adapter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new GnupgHome;
    home->generate("Alice <alice@example.org>");
    home->generate("Bob <bob@example.org>");
    stranger = new GnupgHome;
    stranger->generate("Carol <carol@example.org>");
  }
  static void TearDownTestSuite() {
    delete home;
    delete stranger;
  }

  Ran adapter(const std::vector<std::string>& arguments,
              std::map<std::string, std::string> env = {}, const std::string& input = "") {
    std::vector<std::string> argv{program_path("pgp2gpg")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Set after the caller's entries, so a test can change PATH or add variables but can't point
    // the program at another home. The run starts in temp, which is why tests can pass bare names
    // such as "msg".
    env["GNUPGHOME"] = home->path();
    return run_program(argv, env, input, temp.path());
  }

  // Everything in the working directory: no temporary file may stay behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to let tests compare the
    // whole list. Subdirectories count as entries too, but their contents are not listed.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Returns gpg's standard output, armoured or binary. The owner's home must hold the recipient's
  // key; a failing gpg marks the test as failed but still returns whatever was printed.
  std::string encrypted_to(const GnupgHome& owner, const std::string& recipient,
                           const std::string& text, bool armour = true) {
    write_file(temp.file("plain"), text);
    std::vector<std::string> arguments{"--recipient", recipient,   "--output",
                                       "-",           "--encrypt", temp.file("plain")};
    if (armour) arguments.insert(arguments.begin(), "--armor");
    const Ran ran = owner.gpg(arguments);
    // Removed here because tests compare the full listing of this directory, where a leftover
    // "plain" would look like a stray file.
    std::filesystem::remove(temp.file("plain"));
    EXPECT_EQ(ran.exit_code(), 0) << ran.err;
    return ran.out;
  }

  static GnupgHome* home;
  static GnupgHome* stranger;
  TempDir temp;
};
GnupgHome* Adapter::home = nullptr;
GnupgHome* Adapter::stranger = nullptr;

TEST_F(Adapter, UnknownFormsGetTheUsageAndExit5) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"-x"}, {"-ea", "+force", "a", "-o", "b"}, {"-w"}}) {
    const Ran ran = adapter(arguments);
    EXPECT_EQ(ran.exit_code(), 5);
    EXPECT_NE(ran.err.find("usage: pgp2gpg"), std::string::npos);
  }
}

TEST_F(Adapter, ClearSignWritesTheAscFileThatGpgVerifies) {
  write_file(temp.file("pgptemp.txt"), "Meet at noon.\r\n");
  const Ran ran = adapter({"-sta", "+clearsig=on", "pgptemp.txt"});
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  const std::string signed_text = read_file(temp.file("pgptemp.asc"));
  // Position 0 is demanded, not just presence, so nothing may precede the signature header in the
  // file.
  EXPECT_EQ(signed_text.find("-----BEGIN PGP SIGNED MESSAGE-----"), 0u);
  EXPECT_NE(signed_text.find("Meet at noon."), std::string::npos);
  EXPECT_EQ(home->gpg({"--verify", temp.file("pgptemp.asc")}).exit_code(), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"pgptemp.asc", "pgptemp.txt"}));
  EXPECT_EQ(adapter({"-sta", "+clearsig=on", "missing.txt"}).exit_code(), 2);
}

TEST_F(Adapter, DecryptPutsThePlaintextInTheMessage) {
  const std::string secret = "The plan:\r\n\tno change.\r\n";
  // The lines around the armour must not reach the target, while the CRLF endings and the tab
  // inside the secret must survive byte for byte.
  write_file(temp.file("marseal.tmp"), "Hi,\r\n" + encrypted_to(*home, "bob", secret) + "Bye\r\n");
  write_file(temp.file("msg"), "the reply\r\n");
  const Ran ran = adapter({"+force", "marseal.tmp", "msg"});
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  EXPECT_EQ(read_file(temp.file("msg")), secret);
  EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"}));
}

TEST_F(Adapter, DecryptOfAClearSignedMessageChecksItAndWritesTheText) {
  write_file(temp.file("text"), "Signed words\n");
  const Ran signed_text = home->gpg({"--output", "-", "--clearsign", temp.file("text")});
  write_file(temp.file("marseal.tmp"), signed_text.out);
  write_file(temp.file("msg"), "the reply\r\n");
  const Ran ran = adapter({"+force", "marseal.tmp", "msg"});
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  EXPECT_EQ(read_file(temp.file("msg")), "Signed words\n");
  EXPECT_NE(ran.err.find("Good signature"), std::string::npos) << "gpg's verdict stays visible";

  std::string forged = signed_text.out;
  // Both phrases are 12 characters long, so only the signed words change and the signature block
  // stays as it was. The signature then no longer matches, which must give exit code 30 and keep
  // the old target.
  forged.replace(forged.find("Signed words"), 12, "Forged words");
  write_file(temp.file("marseal.tmp"), forged);
  write_file(temp.file("msg"), "the reply\r\n");
  EXPECT_EQ(adapter({"+force", "marseal.tmp", "msg"}).exit_code(), 30);
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
}

TEST_F(Adapter, FailedDecryptionLeavesTheMessageAlone) {
  std::string text;
  // Makes 67,890 bytes: 3000 lines with 19 fixed characters each, plus 10,890 digits for the
  // numbers 0 to 2999.
  for (int i = 0; i < 3000; ++i)
    text += "line " + std::to_string(i) + " of the plan\r\n";
  const std::string armour = encrypted_to(*home, "bob", text);
  // Half of the armour is cut away but a proper end line is put back, so the block looks complete
  // while its data stops short.
  const std::string truncated =
      armour.substr(0, armour.size() / 2) + "\n-----END PGP MESSAGE-----\n";
  // One byte of the encrypted data changed, armoured with a right checksum: gpg writes
  // plaintext before its integrity check fails at the end.
  std::string binary = encrypted_to(*home, "bob", text, false);
  // An xor with a nonzero value always changes the byte, and the length stays the same.
  binary[binary.size() / 2] ^= 0x55;
  const std::string corrupted = armoured_message(binary);
  // Damage to the armour and input without PGP data must give 1, while data that gpg reads but
  // can't decrypt properly gives 32.
  const struct {
    const char* what;
    std::string work;
    int exit;
  } cases[] = {
      {"truncated", truncated, 1},
      {"corrupted", corrupted, 32},
      {"for someone else", encrypted_to(*stranger, "carol", "not for you"), 32},
      {"no PGP data", "just words\r\n", 1},
  };
  for (const auto& c : cases) {
    // Both files are written afresh on each pass, so damage done in one case can't hide or cause a
    // failure in the next.
    write_file(temp.file("marseal.tmp"), c.work);
    write_file(temp.file("msg"), "the reply\r\n");
    const Ran ran = adapter({"+force", "marseal.tmp", "msg"});
    EXPECT_EQ(ran.exit_code(), c.exit) << c.what << ": " << ran.err;
    EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n") << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"})) << c.what;
  }
  std::filesystem::remove(temp.file("marseal.tmp"));
  EXPECT_EQ(adapter({"+force", "marseal.tmp", "msg"}).exit_code(), 2);
}

TEST_F(Adapter, AddKeysPutsThemInTheNamedRingFile) {
  write_file(temp.file("marseal.tmp"),
             "Here is my key:\r\n" + home->gpg({"--armor", "--export", "alice"}).out);
  const Ran ran =
      adapter({"-ka", "marseal.tmp", "friends.kbx"});  // relative: in the current directory
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  // Listing without the default keyring matters, since Alice is also in the home's own ring and
  // would be found there even if the import had gone elsewhere.
  const Ran listed = run_program(
      {gpg_program(), "--no-default-keyring", "--keyring", temp.file("friends.kbx"), "--list-keys"},
      home->env());
  EXPECT_NE(listed.out.find("Alice <alice@example.org>"), std::string::npos) << listed.err;
  // gpg looks for a keyring name without a slash in its home directory, so a bare "friends.kbx"
  // handed on unchanged would end up there.
  EXPECT_FALSE(file_exists(home->path() + "/friends.kbx"));

  write_file(temp.file("marseal.tmp"), "no keys in here\r\n");
  EXPECT_EQ(adapter({"-ka", "marseal.tmp", "friends.kbx"}).exit_code(), 1);
  EXPECT_EQ(adapter({"-ka", "missing", "friends.kbx"}).exit_code(), 2);
}

TEST_F(Adapter, ExtractWritesTheArmouredKeyOrSaysKeyNotFound) {
  const Ran ran = adapter({"-kxa", "Alice", "<alice@example.org>", "tmpring", home->pubring()});
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  const std::string key = read_file(temp.file("tmpring.asc"));
  EXPECT_EQ(key.find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
  const Ran shown =
      run_program({gpg_program(), "--show-keys", temp.file("tmpring.asc")}, home->env());
  EXPECT_NE(shown.out.find("Alice <alice@example.org>"), std::string::npos);

  // Clears the first result, so that the empty listing at the end proves the failed extraction
  // created no file.
  std::filesystem::remove(temp.file("tmpring.asc"));
  const Ran missing = adapter({"-kxa", "Nobody", "tmpring", home->pubring()});
  EXPECT_EQ(missing.exit_code(), 1);
  EXPECT_NE(missing.err.find("Key not found"), std::string::npos);
  EXPECT_TRUE(files().empty());
}

TEST_F(Adapter, ExtractWithoutArgumentsAsksOnTheTerminal) {
  PtySession::Options options;
  options.argv = {program_path("pgp2gpg"), "-kxa"};
  options.directory = temp.path();
  options.env = home->env();
  PtySession pty(options);
  // ASSERT ends the test if a prompt never appears, instead of typing an answer that nobody asked
  // for. The carriage return in each answer is what the Enter key sends.
  ASSERT_TRUE(pty.wait_for_anywhere("Enter the key's user ID:"));
  pty.send("bob\r");
  ASSERT_TRUE(pty.wait_for_anywhere("Extract the above key into which file?"));
  pty.send("bobkey\r");
  const int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pty.screen_text();
  EXPECT_EQ(read_file(temp.file("bobkey.asc")).find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
}

TEST_F(Adapter, WipeRemovesTheMessage) {
  write_file(temp.file("msg"), "secret\r\n");
  const Ran ran = adapter({"-w", "msg"});
  EXPECT_EQ(ran.exit_code(), 0);
  EXPECT_EQ(ran.out, "File msg wiped and deleted.\n");
  EXPECT_TRUE(files().empty());
  // The file is already gone, so a second wipe must report missing input with 2.
  EXPECT_EQ(adapter({"-w", "msg"}).exit_code(), 2);
}

// Encrypts `msg` in a terminal, answering gpg's recipient prompt with `recipients`.
int encrypt_in_terminal(const std::string& option, const std::string& directory,
                        const GnupgHome& home, const std::vector<std::string>& recipients) {
  PtySession::Options options;
  options.argv = {program_path("pgp2gpg"), option, "+force", "msg", "-o", "msg"};
  options.directory = directory;
  options.env = home.env();
  PtySession pty(options);
  for (const std::string& recipient : recipients) {
    // Each answer waits for its own prompt, counted over the output so far. With {"bob", ""},
    // "bob" is sent once one prompt is seen and the empty line once there are two; looking for
    // just one match would let the second answer go out too early.
    EXPECT_TRUE(pty.wait_until([&] {
      const std::string& out = pty.output();
      std::size_t n = 0;
      for (std::size_t at = 0; (at = out.find("End with an empty line:", at)) != std::string::npos;
           ++at)
        ++n;
      // The reference points into the vector, so the pointer difference is the index of this
      // recipient. Iterating over copies would break it.
      return n > static_cast<std::size_t>(&recipient - &recipients[0]);
    })) << pty.screen_text();
    pty.send(recipient + "\r");
  }
  const int status = pty.wait_exit(std::chrono::seconds(20));
  // The exit status means something only after a normal exit. Death by a signal becomes -1, which
  // no caller expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Adapter, EncryptAsksForRecipientsAndReplacesTheMessage) {
  const std::string text = "Dear Bob,\r\nsee you.\r\n";
  for (const std::string option : {"-ea", "-sea"}) {
    write_file(temp.file("msg"), text);
    EXPECT_EQ(encrypt_in_terminal(option, temp.path(), *home, {"bob", ""}), 0) << option;
    const std::string armour = read_file(temp.file("msg"));
    EXPECT_EQ(armour.find("-----BEGIN PGP MESSAGE-----"), 0u) << option;
    const Ran decrypted = home->gpg({"--status-fd", "2", "--decrypt", temp.file("msg")});
    EXPECT_EQ(decrypted.out, text) << option;
    // The comparison works both ways: -sea must produce a good signature and -ea must produce
    // none. GOODSIG comes from the status lines, which --status-fd 2 sends to the error output.
    EXPECT_EQ(decrypted.err.find("GOODSIG") != std::string::npos, option == "-sea") << option;
    EXPECT_EQ(files(), std::vector<std::string>{"msg"});
  }
}

TEST_F(Adapter, EncryptToAnUnknownRecipientKeepsTheMessage) {
  write_file(temp.file("msg"), "Dear nobody\r\n");
  EXPECT_EQ(encrypt_in_terminal("-ea", temp.path(), *home, {"nobody@example.org", ""}), 11);
  EXPECT_EQ(read_file(temp.file("msg")), "Dear nobody\r\n");
  EXPECT_EQ(files(), std::vector<std::string>{"msg"});
}

TEST_F(Adapter, TargetKeepsItsBytesWhenGpgFailsIsKilledOrMissing) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  std::filesystem::create_directories(temp.file("nogpg"));
  // The fake directory comes first, so a search for gpg along PATH finds the copy before an
  // installed one. FAKE_GPG then picks how it misbehaves.
  const std::string fake_path = temp.file("fake") + ":/usr/bin:/bin";
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    int exit;
  } cases[] = {
      {"gpg fails", {{"PATH", fake_path}, {"FAKE_GPG", "fail"}}, 32},
      {"gpg is killed", {{"PATH", fake_path}, {"FAKE_GPG", "kill"}}, 6},
      {"no gpg", {{"PATH", temp.file("nogpg")}}, 127},
  };
  for (const auto& c : cases) {
    write_file(temp.file("marseal.tmp"), "-----BEGIN PGP MESSAGE-----\r\n");
    write_file(temp.file("msg"), "the reply\r\n");
    const Ran ran = adapter({"+force", "marseal.tmp", "msg"}, c.env);
    EXPECT_EQ(ran.exit_code(), c.exit) << c.what << ": " << ran.err;
    EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n") << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"fake", "marseal.tmp", "msg", "nogpg"})) << c.what;
  }
}

TEST_F(Adapter, NoTemporaryFileRemainsWhenTheAdapterIsTerminated) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  write_file(temp.file("msg"), "the reply\r\n");
  PtySession::Options options;
  options.argv = {program_path("pgp2gpg"), "-ea", "+force", "msg", "-o", "msg"};
  options.directory = temp.path();
  options.env = {{"PATH", temp.file("fake") + ":/usr/bin:/bin"},
                 {"FAKE_GPG", "hang"},
                 {"GNUPGHOME", home->path()}};
  PtySession pty(options);
  // The signal must arrive while gpg is running. Sent earlier, it could end the program before
  // there was anything to clean up, and the test would prove nothing.
  ASSERT_TRUE(pty.wait_for_anywhere("GPG RUNNING"));
  kill(pty.pid(), SIGTERM);
  const int status = pty.wait_exit();
  // The program must clean up and still be seen to die from SIGTERM; an ordinary exit with some
  // code would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"fake", "msg"}));
}

}  // namespace

namespace {

TEST_F(Adapter, TargetKeepsItsBytesWhenTheDiskIsFull) {
  std::string text;
  // 400 lines of 27 bytes make 10,800 bytes of plaintext, well over the limit of 4096 set below.
  for (int i = 0; i < 400; ++i)
    text += "a line of the secret plan\r\n";
  write_file(temp.file("marseal.tmp"), encrypted_to(*home, "bob", text));
  write_file(temp.file("msg"), "the reply\r\n");
  PtySession::Options options;
  options.argv = {program_path("pgp2gpg"), "+force", "marseal.tmp", "msg"};
  options.directory = temp.path();
  options.env = home->env();
  options.file_size_limit = 4096;  // the plaintext does not fit
  PtySession pty(options);
  const int status = pty.wait_exit(std::chrono::seconds(20));
  // A normal exit is required, so being killed by a signal at the limit fails the test. The exact
  // code is left open as long as it isn't zero.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"}));
}

}  // namespace
