// pgp2gpg on its own, with real gpg in throwaway homes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/harness/armour.h"
#include "tests/harness/file_calls.h"
#include "tests/harness/gnupg_home.h"
#include "tests/harness/pty_session.h"

namespace {

class Adapter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new GnupgHome;
    home->generate("Alice <alice@example.org>");
    home->generate("Bob <bob@example.org>");
    stranger = new GnupgHome;
    stranger->generate("Carol <carol@example.org>");
    // Alice and Carol together, to sign one text twice; Carol's key is not in `home`.
    signers = new GnupgHome;
    signers->import_from(*home, "alice", true);
    signers->import_from(*stranger, "carol", true);
    signers->import_from(*home, "bob");
  }
  static void TearDownTestSuite() {
    delete home;
    delete stranger;
    delete signers;
  }

  Ran adapter(const std::vector<std::string>& arguments,
              std::map<std::string, std::string> env = {}, const std::string& input = "") {
    std::vector<std::string> argv{program_path("pgp2gpg")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    env["GNUPGHOME"] = home->path();
    return run_program(argv, env, input, temp.path());
  }

  // Everything in the working directory: no temporary file may stay behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string encrypted_to(const GnupgHome& owner, const std::string& recipient,
                           const std::string& text, bool armour = true) {
    write_file(temp.file("plain"), text);
    std::vector<std::string> arguments{"--recipient", recipient,   "--output",
                                       "-",           "--encrypt", temp.file("plain")};
    if (armour) arguments.insert(arguments.begin(), "--armor");
    const Ran ran = owner.gpg(arguments);
    std::filesystem::remove(temp.file("plain"));
    EXPECT_EQ(ran.exit_code(), 0) << ran.err;
    return ran.out;
  }

  // pgp2gpg in a terminal, its file size limited to `limit` bytes (-1: none).
  int adapter_in_terminal(const std::vector<std::string>& arguments, long limit,
                          std::string* screen = nullptr) {
    PtySession::Options options;
    options.argv = {program_path("pgp2gpg")};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.directory = temp.path();
    options.env = home->env();
    options.file_size_limit = limit;
    // Messages name files by their whole paths, which no row may cut in two.
    options.columns = 300;
    PtySession pty(options);
    const int status = pty.wait_exit(std::chrono::seconds(20));
    if (screen != nullptr) *screen = pty.screen_text();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static GnupgHome* home;
  static GnupgHome* stranger;
  static GnupgHome* signers;
  TempDir temp;
};
GnupgHome* Adapter::home = nullptr;
GnupgHome* Adapter::stranger = nullptr;
GnupgHome* Adapter::signers = nullptr;

TEST_F(Adapter, UnknownFormsGetTheUsageAndExit5) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"-x"}, {"-ea", "+force", "a", "-o", "b"}, {"-w"}}) {
    const Ran ran = adapter(arguments);
    EXPECT_EQ(ran.exit_code(), 5);
    EXPECT_NE(ran.err.find("usage: pgp2gpg"), std::string::npos);
  }
}

// Also a text whose last line has no line end, as a reply's may.
TEST_F(Adapter, ClearSignWritesTheAscFileThatGpgVerifies) {
  for (const char* text : {"Meet at noon.\r\n", "Meet at noon.\nat the bridge"}) {
    write_file(temp.file("pgptemp.txt"), text);
    const Ran ran = adapter({"-sta", "+clearsig=on", "pgptemp.txt"});
    EXPECT_EQ(ran.exit_code(), 0) << text << ": " << ran.err;
    const std::string signed_text = read_file(temp.file("pgptemp.asc"));
    EXPECT_EQ(signed_text.find("-----BEGIN PGP SIGNED MESSAGE-----"), 0u) << text;
    EXPECT_NE(signed_text.find("Meet at noon."), std::string::npos) << text;
    EXPECT_EQ(home->gpg({"--verify", temp.file("pgptemp.asc")}).exit_code(), 0) << text;
    EXPECT_EQ(files(), (std::vector<std::string>{"pgptemp.asc", "pgptemp.txt"})) << text;
    std::filesystem::remove(temp.file("pgptemp.asc"));
  }
  EXPECT_EQ(adapter({"-sta", "+clearsig=on", "missing.txt"}).exit_code(), 2);
}

TEST_F(Adapter, DecryptPutsThePlaintextInTheMessage) {
  const std::string secret = "The plan:\r\n\tno change.\r\n";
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
  forged.replace(forged.find("Signed words"), 12, "Forged words");
  write_file(temp.file("marseal.tmp"), forged);
  write_file(temp.file("msg"), "the reply\r\n");
  EXPECT_EQ(adapter({"+force", "marseal.tmp", "msg"}).exit_code(), 30);
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
}

TEST_F(Adapter, FailedDecryptionLeavesTheMessageAlone) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "line " + std::to_string(i) + " of the plan\r\n";
  const std::string armour = encrypted_to(*home, "bob", text);
  const std::string truncated =
      armour.substr(0, armour.size() / 2) + "\n-----END PGP MESSAGE-----\n";
  // One byte of the encrypted data changed, armoured with a right checksum: gpg writes
  // plaintext before its integrity check fails at the end.
  std::string binary = encrypted_to(*home, "bob", text, false);
  binary[binary.size() / 2] ^= 0x55;
  const std::string corrupted = armoured_message(binary);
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
  const Ran listed = run_program(
      {gpg_program(), "--no-default-keyring", "--keyring", temp.file("friends.kbx"), "--list-keys"},
      home->env());
  EXPECT_NE(listed.out.find("Alice <alice@example.org>"), std::string::npos) << listed.err;
  EXPECT_FALSE(file_exists(home->path() + "/friends.kbx"));

  write_file(temp.file("marseal.tmp"), "no keys in here\r\n");
  EXPECT_EQ(adapter({"-ka", "marseal.tmp", "friends.kbx"}).exit_code(), 1);
  EXPECT_EQ(adapter({"-ka", "missing", "friends.kbx"}).exit_code(), 2);
}

// Armour as the standard writes it is decoded by pgp2gpg: gpg runs once, on the packets alone,
// never on the text. Armour written otherwise still reaches the ring, read by gpg itself.
TEST_F(Adapter, AddKeysGivesGpgPlainArmoursPacketsAndLeavesOtherArmourToGpg) {
  const std::string binary = home->gpg({"--export", "alice", "bob"}).out;
  const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
  const std::string end = "-----END PGP PUBLIC KEY BLOCK-----";
  auto armoured = [&](std::size_t width, const std::string& line_end) {
    const std::string text = base64(binary);
    std::string out = begin + line_end + "Version: 2.6.3i" + line_end + line_end;
    for (std::size_t at = 0; at < text.size(); at += width)
      out += text.substr(at, width) + line_end;
    return out + checksum_line(binary) + line_end + end + line_end;
  };
  std::filesystem::create_directories(temp.file("logged"));
  write_file(temp.file("logged/gpg"),
             "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$GPG_LOG\"\n"
             "exec " +
                 gpg_program() + " \"$@\"\n");
  ASSERT_EQ(chmod(temp.file("logged/gpg").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string work;
    std::size_t gpg_runs;
  } cases[] = {
      {"lines of 64, CR LF, in a letter", "Hi,\r\n" + armoured(64, "\r\n") + "Bye\r\n", 1},
      {"lines of 100, which gpg reads and the standard does not allow", armoured(100, "\n"), 2},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(temp.file("friends.kbx"));
    std::filesystem::remove(temp.file("gpg.log"));
    write_file(temp.file("marseal.tmp"), c.work);
    const Ran ran = adapter(
        {"-ka", "marseal.tmp", "friends.kbx"},
        {{"PATH", temp.file("logged") + ":/usr/bin:/bin"}, {"GPG_LOG", temp.file("gpg.log")}});
    EXPECT_EQ(ran.exit_code(), 0) << c.what << ": " << ran.err;
    const Ran listed = run_program({gpg_program(), "--no-default-keyring", "--keyring",
                                    temp.file("friends.kbx"), "--list-keys"},
                                   home->env());
    EXPECT_NE(listed.out.find("Alice <alice@example.org>"), std::string::npos) << c.what;
    EXPECT_NE(listed.out.find("Bob <bob@example.org>"), std::string::npos) << c.what;
    std::vector<std::string> runs;
    std::istringstream log(read_file(temp.file("gpg.log")));
    for (std::string line; std::getline(log, line);)
      runs.push_back(line);
    ASSERT_EQ(runs.size(), c.gpg_runs) << c.what;
    // The ring's import reads packets from standard input, and nothing else.
    EXPECT_EQ(runs.back(), "--status-fd 3 --no-default-keyring --keyring " +
                               temp.file("friends.kbx") + " --no-armor --import")
        << c.what;
  }
}

TEST_F(Adapter, ExtractWritesTheArmouredKeyOrSaysKeyNotFound) {
  const Ran ran = adapter({"-kxa", "Alice", "<alice@example.org>", "tmpring", home->pubring()});
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  const std::string key = read_file(temp.file("tmpring.asc"));
  EXPECT_EQ(key.find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
  const Ran shown =
      run_program({gpg_program(), "--show-keys", temp.file("tmpring.asc")}, home->env());
  EXPECT_NE(shown.out.find("Alice <alice@example.org>"), std::string::npos);

  std::filesystem::remove(temp.file("tmpring.asc"));
  const Ran missing = adapter({"-kxa", "Nobody", "tmpring", home->pubring()});
  EXPECT_EQ(missing.exit_code(), 1);
  EXPECT_NE(missing.err.find("Key not found"), std::string::npos);
  EXPECT_TRUE(files().empty());
}

// -kv lists the keys of a user ID that can encrypt, by gpg's own key ID, and says 11 when there
// are none: on the default ring, on the user's own keys, and on a named ring without it.
TEST_F(Adapter, ViewKeysListsTheKeysThatCanEncrypt) {
  const Ran listed = home->gpg({"--with-colons", "--list-keys", "<bob@example.org>"});
  const std::size_t pub = listed.out.find("pub:");
  ASSERT_NE(pub, std::string::npos) << listed.out;
  std::size_t start = pub;
  for (int colon = 0; colon < 4; ++colon)
    start = listed.out.find(':', start) + 1;
  const std::string key_id = listed.out.substr(start, listed.out.find(':', start) - start);
  GnupgHome others;
  others.generate("Carol <carol@example.org>");
  std::filesystem::copy_file(others.pubring(), temp.file("carols.kbx"));
  const struct {
    std::vector<std::string> arguments;
    int exit;
    std::string out;
  } cases[] = {
      {{"-kv", "<bob@example.org>"}, 0, "pub  " + key_id + "  Bob <bob@example.org>\n"},
      {{"-kv", "<bob@example.org>", "secring.pgp"},
       0,
       "sec  " + key_id + "  Bob <bob@example.org>\n"},
      {{"-kv", "<nobody@example.org>"}, 11, ""},
      {{"-kv", "<bob@example.org>", temp.file("carols.kbx")}, 11, ""},
  };
  for (const auto& c : cases) {
    const Ran ran = adapter(c.arguments);
    EXPECT_EQ(ran.exit_code(), c.exit) << ::testing::PrintToString(c.arguments) << ": " << ran.err;
    EXPECT_EQ(ran.out, c.out) << ::testing::PrintToString(c.arguments);
  }
}

TEST_F(Adapter, ExtractWithoutArgumentsAsksOnTheTerminal) {
  PtySession::Options options;
  options.argv = {program_path("pgp2gpg"), "-kxa"};
  options.directory = temp.path();
  options.env = home->env();
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_for_anywhere("Enter the key's user ID:"));
  pty.send("bob\r");
  ASSERT_TRUE(pty.wait_for_anywhere("Extract the above key into which file?"));
  pty.send("bobkey\r");
  const int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pty.screen_text();
  EXPECT_EQ(read_file(temp.file("bobkey.asc")).find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
}

// Answers from a pipe whose lines end in CR LF are the same answers.
TEST_F(Adapter, ExtractTakesAnswersWithCrLfLineEnds) {
  const Ran ran = adapter({"-kxa"}, {}, "bob\r\nbobkey\r\n");
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  EXPECT_EQ(read_file(temp.file("bobkey.asc")).find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
  EXPECT_EQ(files(), std::vector<std::string>{"bobkey.asc"});
}

// Either answer left empty names no key: nothing is extracted, whatever the other answer.
TEST_F(Adapter, ExtractWithAnEmptyAnswerNamesNoKey) {
  const struct {
    std::vector<std::string> arguments;
    const char* answers;
  } cases[] = {
      {{"-kxa"}, "\nbobkey\n"},
      {{"-kxa"}, "bob\n\n"},
      {{"-kxa", "bob"}, "\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = adapter(c.arguments, {}, c.answers);
    EXPECT_EQ(ran.exit_code(), 5) << c.answers << ran.err;
    EXPECT_NE(ran.err.find("no key was named."), std::string::npos) << ran.err;
    EXPECT_TRUE(files().empty()) << c.answers;
  }
}

TEST_F(Adapter, WipeRemovesTheMessage) {
  write_file(temp.file("msg"), "secret\r\n");
  const Ran ran = adapter({"-w", "msg"});
  EXPECT_EQ(ran.exit_code(), 0);
  EXPECT_EQ(ran.out, "File msg wiped and deleted.\n");
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(adapter({"-w", "msg"}).exit_code(), 2);
}

// Asked to end at its very last step, its work done, pgp2gpg still ends by the signal: its caller
// takes that for a PGP that was ended, whose result it does not keep.
TEST_F(Adapter, ASignalAtTheLastStepEndsItByThatSignal) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(temp.file("msg"), "secret\r\n");
  // The wipe's last call is the write of its words, its only write.
  const Ran ended = run_program({strace_program(), "-qq", "-e", "signal=none", "-e", "trace=write",
                                 "-e", "inject=write:signal=SIGTERM:when=1", "-o", "/dev/null",
                                 program_path("pgp2gpg"), "-w", "msg"},
                                home->env(), "", temp.path());
  EXPECT_EQ(ended.out, "File msg wiped and deleted.\n");
  EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGTERM)
      << "status " << ended.status << "\n"
      << ended.err;
  EXPECT_TRUE(files().empty());
}

// A file whose name cannot go (the file immutable, or its folder append-only or immutable) is not
// overwritten: the name would stay, with nothing left to read under it.
TEST_F(Adapter, AWipeWhoseNameCannotGoLeavesTheFileAsItWas) {
  std::filesystem::create_directories(temp.file("kept"));
  const struct {
    const char* what;
    std::string marked;  // what chattr marks
    const char* flag;
  } cases[] = {{"an immutable file", temp.file("kept/msg"), "+i"},
               {"an append-only folder", temp.file("kept"), "+a"},
               {"an immutable folder", temp.file("kept"), "+i"}};
  for (const auto& c : cases) {
    write_file(temp.file("kept/msg"), "secret\r\n");
    if (run_program({"/usr/bin/chattr", c.flag, c.marked}).exit_code() != 0) {
      std::printf("skipped: %s (chattr %s is not allowed here)\n", c.what, c.flag);
      continue;
    }
    const Ran ran = adapter({"-w", "kept/msg"});
    run_program({"/usr/bin/chattr", std::string("-") + (c.flag + 1), c.marked});
    EXPECT_NE(ran.exit_code(), 0) << c.what;
    EXPECT_EQ(read_file(temp.file("kept/msg")), "secret\r\n") << c.what;
  }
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
    EXPECT_TRUE(pty.wait_until([&] {
      const std::string& out = pty.output();
      std::size_t n = 0;
      for (std::size_t at = 0; (at = out.find("End with an empty line:", at)) != std::string::npos;
           ++at)
        ++n;
      return n > static_cast<std::size_t>(&recipient - &recipients[0]);
    })) << pty.screen_text();
    pty.send(recipient + "\r");
  }
  const int status = pty.wait_exit(std::chrono::seconds(20));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Adapter, EncryptAsksForRecipientsAndReplacesTheMessage) {
  const std::string text = "Dear Bob,\r\nsee you.\r\n";
  for (const std::string option : {"-ea", "-sea"}) {
    write_file(temp.file("msg"), text);
    EXPECT_EQ(encrypt_in_terminal(option, temp.path(), *home, {"bob", ""}), 0) << option;
    const std::string armour = read_file(temp.file("msg"));
    EXPECT_EQ(armour.find("-----BEGIN PGP MESSAGE-----\r\n"), 0u) << option;
    // The armour takes the message's CR LF line ends, every one of them.
    std::size_t line_feeds = 0, crlfs = 0;
    for (std::size_t i = 0; i < armour.size(); ++i) {
      line_feeds += armour[i] == '\n';
      crlfs += armour[i] == '\n' && i > 0 && armour[i - 1] == '\r';
    }
    EXPECT_EQ(crlfs, line_feeds) << option;
    const Ran decrypted = home->gpg({"--status-fd", "2", "--decrypt", temp.file("msg")});
    EXPECT_EQ(decrypted.out, text) << option;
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

// A gpg that says it signed, and shows a text that lacks the last line of the one it was given,
// or shows that line changed: what it wrote is no signature of that text, and is not taken. Also
// where the lines before the last fill the first 64 KiB read of the text exactly.
TEST_F(Adapter, AClearSignatureOfLessThanTheTextIsRefused) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  std::string a_read_full;
  for (int line = 0; line < 64; ++line)
    a_read_full += std::string(1022, 'x') + "\r\n";
  for (const std::string& text : {std::string("Dear Bob,\r\n"), a_read_full})
    for (const char* fault : {"drop-last-line", "change-last-line"}) {
      write_file(temp.file("pgptemp.txt"), text + "the last line matters.\r\n");
      const Ran ran =
          adapter({"-sta", "+clearsig=on", "pgptemp.txt"},
                  {{"PATH", temp.file("fake") + ":/usr/bin:/bin"}, {"FAKE_GPG", fault}});
      EXPECT_EQ(ran.exit_code(), 20) << fault << ": " << ran.err;
      EXPECT_NE(
          ran.err.find("gpg's signed text differs from pgptemp.txt: the text was not signed."),
          std::string::npos)
          << fault << ": " << ran.err;
      EXPECT_EQ(files(), (std::vector<std::string>{"fake", "pgptemp.txt"})) << fault;
    }
}

// A clear signature is held against the text before it is taken: a text that cannot be read
// again for that (its last opening by pgp2gpg refused, under strace) leaves nothing signed.
TEST_F(Adapter, AClearSignatureThatCannotBeHeldAgainstTheTextIsRefused) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const TempDir traces;
  const std::string trace = traces.file("trace");
  auto clear_sign = [&](const std::vector<std::string>& injecting) {
    std::vector<std::string> argv{strace_program(), "-qq", "-o", trace, "-e", "trace=openat"};
    argv.insert(argv.end(), injecting.begin(), injecting.end());
    argv.insert(argv.end(), {program_path("pgp2gpg"), "-sta", "+clearsig=on", "pgptemp.txt"});
    return run_program(argv, {{"GNUPGHOME", home->path()}}, "", temp.path());
  };
  write_file(temp.file("pgptemp.txt"), "Dear Bob,\r\nsigned words.\r\n");
  ASSERT_EQ(clear_sign({}).exit_code(), 0);
  std::filesystem::remove(temp.file("pgptemp.asc"));
  const std::vector<int> opens = occurrences_holding(read_file(trace), "openat", "\"pgptemp.txt\"");
  ASSERT_FALSE(opens.empty()) << read_file(trace);
  const Ran ran =
      clear_sign({"-e", "inject=openat:error=EACCES:when=" + std::to_string(opens.back())});
  EXPECT_EQ(ran.exit_code(), 20) << ran.err;
  EXPECT_NE(read_file(trace).find("(INJECTED)"), std::string::npos);
  EXPECT_EQ(files(), std::vector<std::string>{"pgptemp.txt"});
}

// What goes on to the ring is read packet by packet, whatever gpg says of it: a secret key
// packet stops it even after a status that counts no secret key.
TEST_F(Adapter, AddKeysStopsASecretKeyPacketThatGpgPassedOn) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  write_file(temp.file("marseal.tmp"), "whatever\n");
  const Ran ran = adapter({"-ka", "marseal.tmp", "friends.kbx"},
                          {{"PATH", temp.file("fake") + ":/usr/bin:/bin"},
                           {"FAKE_GPG", "pass-secret"},
                           {"FAKE_GPG_LOG", temp.file("fake/log")}});
  EXPECT_EQ(ran.exit_code(), 12) << ran.err;
  EXPECT_NE(ran.err.find("marseal.tmp holds a secret key"), std::string::npos) << ran.err;
  EXPECT_FALSE(file_exists(temp.file("fake/log"))) << "the ring's import ran";
  EXPECT_FALSE(file_exists(temp.file("friends.kbx")));
}

TEST_F(Adapter, TargetKeepsItsBytesWhenGpgFailsIsKilledOrMissing) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  std::filesystem::create_directories(temp.file("nogpg"));
  // Names that only a DOS-style search takes for gpg's are not gpg.
  for (const char* name : {"nogpg/gpg.COM", "nogpg/gpg.EXE"})
    write_file(temp.file(name), "#!/bin/sh\nexit 0\n", 0755);
  // A gpg that is there and cannot be started: its interpreter is not.
  std::filesystem::create_directories(temp.file("unstartable"));
  write_file(temp.file("unstartable/gpg"), "#!/no/such/interpreter\n", 0755);
  const std::string fake_path = temp.file("fake") + ":/usr/bin:/bin";
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    int exit;
    const char* told;
  } cases[] = {
      {"gpg fails", {{"PATH", fake_path}, {"FAKE_GPG", "fail"}}, 32, ""},
      {"gpg is killed", {{"PATH", fake_path}, {"FAKE_GPG", "kill"}}, 6, ""},
      {"no gpg", {{"PATH", temp.file("nogpg")}}, 127, "cannot start gpg: gpg is not on PATH"},
      {"gpg cannot be started",
       {{"PATH", temp.file("unstartable")}},
       127,
       "cannot start gpg: No such file or directory"},
  };
  for (const auto& c : cases) {
    write_file(temp.file("marseal.tmp"), "-----BEGIN PGP MESSAGE-----\r\n");
    write_file(temp.file("msg"), "the reply\r\n");
    const Ran ran = adapter({"+force", "marseal.tmp", "msg"}, c.env);
    EXPECT_EQ(ran.exit_code(), c.exit) << c.what << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.told), std::string::npos) << c.what << ": " << ran.err;
    EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n") << c.what;
    EXPECT_EQ(files(),
              (std::vector<std::string>{"fake", "marseal.tmp", "msg", "nogpg", "unstartable"}))
        << c.what;
  }
}

// A gpg that counts one key exported and still fails wrote no key to be posted, and the one
// key is no "several".
TEST_F(Adapter, AKeyExportThatGpgFailsIsNotTaken) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  write_file(temp.file("ring.kbx"), "");
  const Ran ran =
      adapter({"-kxa", "alice", "tmpring", "ring.kbx"},
              {{"PATH", temp.file("fake") + ":/usr/bin:/bin"}, {"FAKE_GPG", "export-and-fail"}});
  EXPECT_EQ(ran.exit_code(), 13) << ran.err;
  EXPECT_NE(ran.err.find("The key could not be extracted."), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("matches"), std::string::npos) << ran.err;
  EXPECT_EQ(files(), (std::vector<std::string>{"fake", "ring.kbx"}));
}

// Two keys exported are "several" even when the listing that names them stops after one, or
// before any: the count is the export's, and what was listed is still shown.
TEST_F(Adapter, SeveralKeysAreCountedByTheExportWhenTheirListingFails) {
  std::filesystem::create_directories(temp.file("fake"));
  std::filesystem::copy_file(source_path("standins/gpg"), temp.file("fake/gpg"));
  write_file(temp.file("ring.kbx"), "");
  const struct {
    const char* mode;
    bool one_listed;
  } cases[] = {{"export-two-list-one", true}, {"export-two-list-none", false}};
  for (const auto& c : cases) {
    const Ran ran = adapter({"-kxa", "pat", "tmpring", "ring.kbx"},
                            {{"PATH", temp.file("fake") + ":/usr/bin:/bin"}, {"FAKE_GPG", c.mode}});
    EXPECT_EQ(ran.exit_code(), 1) << c.mode << ": " << ran.err;
    EXPECT_NE(ran.err.find("\"pat\" matches 2 keys; no key was extracted."), std::string::npos)
        << c.mode << ": " << ran.err;
    EXPECT_EQ(ran.err.find("Pat Work <pat@work.example.org>") != std::string::npos, c.one_listed)
        << c.mode << ": " << ran.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"fake", "ring.kbx"})) << c.mode;
  }
}

// What filesystems without files of no name (O_TMPFILE refused) or without a way to tell data
// from holes (SEEK_DATA refused) leave to the slower ways, tried under strace: the result is
// made under a name of ours and put in place, and a wipe overwrites the whole file.
TEST_F(Adapter, WhereTheFilesystemCannotDoAsMuchTheSlowerWaysHold) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const TempDir traces;  // apart from the folder whose files are counted
  const std::string trace = traces.file("trace");
  auto traced = [&](const std::vector<std::string>& tracing, const std::vector<std::string>& args) {
    std::vector<std::string> argv{strace_program(), "-qq", "-o", trace};
    argv.insert(argv.end(), tracing.begin(), tracing.end());
    argv.push_back(program_path("pgp2gpg"));
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {{"GNUPGHOME", home->path()}}, "", temp.path());
  };
  const std::string secret = "The plan:\r\n\tno change.\r\n";
  write_file(temp.file("marseal.tmp"), encrypted_to(*home, "bob", secret));
  write_file(temp.file("msg"), "the reply\r\n");
  ASSERT_EQ(traced({"-e", "trace=openat"}, {"+force", "marseal.tmp", "msg"}).exit_code(), 0);
  const std::vector<int> anonymous_opens =
      occurrences_holding(read_file(trace), "openat", "O_TMPFILE");
  ASSERT_FALSE(anonymous_opens.empty()) << read_file(trace);
  const int anonymous = anonymous_opens.front();
  write_file(temp.file("msg"), "the reply\r\n");
  const Ran named = traced({"-e", "trace=openat", "-e",
                            "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(anonymous)},
                           {"+force", "marseal.tmp", "msg"});
  EXPECT_EQ(named.exit_code(), 0) << named.err;
  EXPECT_NE(read_file(trace).find("(INJECTED)"), std::string::npos);
  EXPECT_EQ(read_file(temp.file("msg")), secret);
  EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"}));
  // Named, it is the user's alone from the start.
  {
    const std::string calls = read_file(trace);
    const std::size_t named_at = calls.find(".pgp2gpg-");
    ASSERT_NE(named_at, std::string::npos) << calls;
    const std::size_t line_start = calls.rfind('\n', named_at) + 1;
    const std::string made = calls.substr(line_start, calls.find('\n', named_at) - line_start);
    EXPECT_NE(made.find("O_CREAT|O_EXCL"), std::string::npos) << made;
    EXPECT_NE(made.find(", 0600) = "), std::string::npos) << made;
    EXPECT_EQ(inheritable_opens(calls), std::vector<std::string>{});
  }
  // Any other failure is one: no file with a name is made instead.
  write_file(temp.file("msg"), "the reply\r\n");
  const Ran failed = traced(
      {"-e", "trace=openat", "-e", "inject=openat:error=EIO:when=" + std::to_string(anonymous)},
      {"+force", "marseal.tmp", "msg"});
  EXPECT_NE(failed.exit_code(), 0);
  EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
  EXPECT_EQ(read_file(trace).find(".pgp2gpg-"), std::string::npos) << read_file(trace);
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"}));

  // Nor can a named file be made: that failure is the one told, and nothing is left.
  write_file(temp.file("msg"), "the reply\r\n");
  const Ran no_file =
      traced({"-e", "trace=openat", "-e",
              "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(anonymous) + "+"},
             {"+force", "marseal.tmp", "msg"});
  EXPECT_NE(no_file.exit_code(), 0);
  EXPECT_NE(no_file.err.find("Operation not supported"), std::string::npos) << no_file.err;
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"}));

  const std::string text(100000, 's');
  write_file(temp.file("plain"), text);
  const int held = open(temp.file("plain").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  const Ran wiped =
      traced({"-e", "trace=lseek", "-e", "inject=lseek:error=EINVAL"}, {"-w", "plain"});
  EXPECT_EQ(wiped.exit_code(), 0) << wiped.err;
  EXPECT_FALSE(file_exists(temp.file("plain")));
  std::string bytes(text.size(), 'x');
  EXPECT_EQ(pread(held, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(bytes, std::string(text.size(), '\0')) << "every byte overwritten";
  close(held);
}

// gpg's pinentry is told the terminal pgp2gpg runs on, unless GPG_TTY names one already.
TEST_F(Adapter, GpgIsToldTheTerminalUnlessGpgTtyNamesOne) {
  std::filesystem::create_directories(temp.file("fake"));
  write_file(temp.file("fake/gpg"), "#!/bin/sh\nprintf '%s' \"$GPG_TTY\" > \"$TTY_SEEN\"\nexit 2\n",
             0755);
  unsetenv("GPG_TTY");
  for (const std::string given : {"", "/dev/the-users-own"}) {
    std::filesystem::remove(temp.file("seen"));
    PtySession::Options options;
    options.argv = {program_path("pgp2gpg"), "-kv", "bob"};
    options.directory = temp.path();
    options.env = {{"PATH", temp.file("fake") + ":/usr/bin:/bin"},
                   {"GNUPGHOME", home->path()},
                   {"TTY_SEEN", temp.file("seen")}};
    if (!given.empty()) options.env["GPG_TTY"] = given;
    PtySession pty(options);
    pty.wait_exit();
    const std::string seen = read_file(temp.file("seen"));
    if (given.empty()) {
      EXPECT_EQ(seen.rfind("/dev/pts/", 0), 0u) << seen;
    } else {
      EXPECT_EQ(seen, given);
    }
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
  ASSERT_TRUE(pty.wait_for_anywhere("GPG RUNNING"));
  kill(pty.pid(), SIGTERM);
  const int status = pty.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"fake", "msg"}));
}

// A result that cannot be written whole (the disk full, or files limited in size) never
// replaces its target, not even when gpg says the decryption went well, and not when the one
// failure gpg reports is a signer's key it lacks.
TEST_F(Adapter, AResultThatCannotBeWrittenWholeLeavesTheTarget) {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "a line of the secret plan\r\n";
  write_file(temp.file("plain"), text);
  const Ran signed_by_a_stranger =
      signers->gpg({"--armor", "--recipient", "bob", "--local-user", "carol", "--output", "-",
                    "--sign", "--encrypt", temp.file("plain")});
  ASSERT_EQ(signed_by_a_stranger.exit_code(), 0) << signed_by_a_stranger.err;
  std::filesystem::remove(temp.file("plain"));
  const std::string full = temp.file("full");
  std::filesystem::create_directories(full);
  const bool have_tmpfs = mount("tmpfs", full.c_str(), "tmpfs", 0, "size=8k") == 0;
  const struct {
    const char* what;
    std::string message;
    bool tmpfs;
    const char* reason;
  } cases[] = {
      {"plaintext, files limited", encrypted_to(*home, "bob", text), false, "File too large"},
      {"plaintext, disk full", encrypted_to(*home, "bob", text), true, "No space left on"},
      {"signed by a stranger, files limited", signed_by_a_stranger.out, false, "File too large"},
      {"signed by a stranger, disk full", signed_by_a_stranger.out, true, "No space left on"},
  };
  for (const auto& c : cases) {
    if (c.tmpfs && !have_tmpfs) {
      std::printf("skipped: %s (no tmpfs may be mounted here)\n", c.what);
      continue;
    }
    const std::string target = c.tmpfs ? full + "/msg" : temp.file("msg");
    write_file(temp.file("marseal.tmp"), c.message);
    write_file(target, "the reply\r\n");
    if (c.tmpfs) {  // nothing more fits
      std::ofstream filler(full + "/filler", std::ios::binary | std::ios::app);
      const std::string block(1024, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    std::string screen;
    const int exit =
        adapter_in_terminal({"+force", "marseal.tmp", target}, c.tmpfs ? -1 : 4096, &screen);
    EXPECT_EQ(exit, 3) << c.what << "\n" << screen;
    EXPECT_NE(screen.find(c.reason), std::string::npos) << c.what << "\n" << screen;
    EXPECT_EQ(read_file(target), "the reply\r\n") << c.what;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(target).parent_path()))
      EXPECT_EQ(entry.path().filename().string().rfind(".pgp2gpg-", 0), std::string::npos)
          << c.what << ": " << entry.path();
  }
  if (have_tmpfs) umount(full.c_str());
}

// gpg cuts a line longer than it can sign and still says it signed the text: such a text is
// refused before gpg sees it.
TEST_F(Adapter, ClearSignRefusesWhatGpgWouldNotSignWhole) {
  std::string cr_only;
  while (cr_only.size() < 25000)
    cr_only += "a line ended by CR alone\r";
  std::string short_lines;  // more than one read's worth before the long line
  while (short_lines.size() < 70000)
    short_lines += "a short line of the letter\n";
  const struct {
    const char* what;
    std::string text;
    int exit;
  } cases[] = {
      {"a line of 20,000 characters", std::string(20000, 'x') + "\n", 20},
      {"a line of 19,994 characters", std::string(19994, 'x') + "\n", 20},
      {"25,000 characters with CR-only line ends", cr_only, 20},
      {"a line of 20,000 characters after 70,000 of short lines",
       short_lines + std::string(20000, 'x') + "\n", 20},
      {"a line of 19,993 characters", std::string(19993, 'x') + "\n", 0},
  };
  for (const auto& c : cases) {
    write_file(temp.file("pgptemp.txt"), c.text);
    const Ran ran = adapter({"-sta", "+clearsig=on", "pgptemp.txt"});
    EXPECT_EQ(ran.exit_code(), c.exit) << c.what << ": " << ran.err;
    if (c.exit != 0) {
      EXPECT_NE(ran.err.find("is too long to sign"), std::string::npos)
          << c.what << ": " << ran.err;
      EXPECT_EQ(files(), std::vector<std::string>{"pgptemp.txt"}) << c.what;
    } else {
      EXPECT_EQ(home->gpg({"--verify", temp.file("pgptemp.asc")}).exit_code(), 0) << c.what;
      const Ran shown = home->gpg({"--output", "-", "--decrypt", temp.file("pgptemp.asc")});
      EXPECT_EQ(shown.out, c.text) << c.what;
    }
    std::filesystem::remove(temp.file("pgptemp.asc"));
  }
}

// A clear-signed text keeps the line ends of the text it signs, throughout, and still verifies.
TEST_F(Adapter, ClearSignWritesTheLineEndsOfItsText) {
  const struct {
    const char* what;
    std::string text;
    bool crlf;
  } cases[] = {{"LF", "Meet at noon.\n- bring the map\n", false},
               {"CR LF", "Meet at noon.\r\n- bring the map\r\n", true}};
  for (const auto& c : cases) {
    write_file(temp.file("pgptemp.txt"), c.text);
    const Ran ran = adapter({"-sta", "+clearsig=on", "pgptemp.txt"});
    ASSERT_EQ(ran.exit_code(), 0) << c.what << ": " << ran.err;
    const std::string signed_text = read_file(temp.file("pgptemp.asc"));
    std::size_t line_feeds = 0, crlfs = 0;
    for (std::size_t i = 0; i < signed_text.size(); ++i) {
      line_feeds += signed_text[i] == '\n';
      crlfs += signed_text[i] == '\n' && i > 0 && signed_text[i - 1] == '\r';
    }
    EXPECT_EQ(crlfs, c.crlf ? line_feeds : 0u) << c.what << ":\n" << signed_text;
    EXPECT_EQ(signed_text.find(c.crlf ? "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: "
                                      : "-----BEGIN PGP SIGNED MESSAGE-----\nHash: "),
              0u)
        << c.what;
    const Ran verified = home->gpg({"--status-fd", "2", "--verify", temp.file("pgptemp.asc")});
    EXPECT_EQ(verified.exit_code(), 0) << c.what << ": " << verified.err;
    EXPECT_NE(verified.err.find("GOODSIG"), std::string::npos) << c.what;
  }
}

// A bad signature is never written, whatever else gpg says beside it.
TEST_F(Adapter, ABadSignatureIsNeverWritten) {
  write_file(temp.file("pay"), "Pay Bob 10 dollars\n");
  const Ran twice = signers->gpg({"--local-user", "alice", "--local-user", "carol", "--output", "-",
                                  "--clearsign", temp.file("pay")});
  ASSERT_EQ(twice.exit_code(), 0) << twice.err;
  std::string tampered_twice = twice.out;
  tampered_twice.replace(tampered_twice.find("Pay Bob 10"), 10, "Pay Bob 99");
  // Signed by Alice, then the text changed inside the encryption: gpg decrypts it whole.
  const Ran signed_only = home->gpg({"--compress-algo", "none", "--local-user", "alice", "--output",
                                     "-", "--sign", temp.file("pay")});
  ASSERT_EQ(signed_only.exit_code(), 0) << signed_only.err;
  std::string tampered = signed_only.out;
  tampered.replace(tampered.find("Pay Bob 10"), 10, "Pay Bob 99");
  write_file(temp.file("tampered"), tampered);
  const Ran sealed = home->gpg({"--no-literal", "--compress-algo", "none", "--armor", "--recipient",
                                "bob", "--output", "-", "--encrypt", temp.file("tampered")});
  ASSERT_EQ(sealed.exit_code(), 0) << sealed.err;
  std::filesystem::remove(temp.file("pay"));
  std::filesystem::remove(temp.file("tampered"));
  const struct {
    const char* what;
    std::string work;
  } cases[] = {{"clear-signed by Alice and by a key not on the ring", tampered_twice},
               {"encrypted, Alice's signature bad", sealed.out}};
  for (const auto& c : cases) {
    write_file(temp.file("marseal.tmp"), c.work);
    write_file(temp.file("msg"), "the reply\r\n");
    const Ran ran = adapter({"+force", "marseal.tmp", "msg"});
    EXPECT_EQ(ran.exit_code(), 30) << c.what << ": " << ran.err;
    EXPECT_NE(ran.err.find("BAD signature from Alice <alice@example.org>"), std::string::npos)
        << c.what << ": " << ran.err;
    EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n") << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg"})) << c.what;
  }
}

// pgp2gpg reads and writes regular files only: a device or a FIFO is named and left alone.
TEST_F(Adapter, FilesThatAreNotRegularAreLeftAlone) {
  std::vector<std::string> nodes;
  ASSERT_EQ(mkfifo(temp.file("fifo").c_str(), 0600), 0);
  nodes.push_back("fifo");
  if (mknod(temp.file("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    nodes.push_back("device");  // a character device, as /dev/null is
  else
    std::printf("skipped: device nodes (none may be made here)\n");
  write_file(temp.file("marseal.tmp"), "no PGP data\r\n");
  write_file(temp.file("msg"), "the reply\r\n");
  for (const std::string& node : nodes) {
    const std::vector<std::vector<std::string>> forms = {
        {"-ea", "+force", node, "-o", node}, {"-sea", "+force", node, "-o", node},
        {"-sta", "+clearsig=on", node},      {"+force", node, "msg"},
        {"+force", "marseal.tmp", node},     {"-ka", node, "ring.kbx"},
        {"-ka", "marseal.tmp", node},        {"-w", node},
    };
    for (const auto& form : forms) {
      const std::string what = ::testing::PrintToString(form);
      const Ran ran = adapter(form);
      EXPECT_NE(ran.exit_code(), 0) << what;
      EXPECT_NE(ran.err.find(node + " is not a regular file; nothing was done."), std::string::npos)
          << what << ": " << ran.err;
      struct stat status;
      ASSERT_EQ(lstat(temp.file(node).c_str(), &status), 0) << what << ": it is gone";
      EXPECT_TRUE(node == "fifo" ? S_ISFIFO(status.st_mode) : S_ISCHR(status.st_mode)) << what;
    }
  }
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\r\n");
}

// -w overwrites the data a file holds, however large the file looks, and every other name of
// the file reads zeros afterwards.
// A wipe that could not finish changes nothing: the name must be removable, and the whole file
// writable under the file size limit, before a byte is overwritten.
TEST_F(Adapter, WipeThatCannotFinishChangesNothing) {
  // A file as long as the limit can be overwritten to its end.
  write_file(temp.file("msg"), std::string(1000, 'p'));
  std::string screen;
  EXPECT_EQ(adapter_in_terminal({"-w", "msg"}, 1000, &screen), 0) << screen;
  EXPECT_FALSE(file_exists(temp.file("msg")));

  const std::string text(5000, 'p');
  write_file(temp.file("msg"), text);
  EXPECT_EQ(adapter_in_terminal({"-w", "msg"}, 1000, &screen), 3);
  EXPECT_NE(screen.find("cannot wipe msg: File too large; nothing was changed."), std::string::npos)
      << screen;
  EXPECT_EQ(read_file(temp.file("msg")), text);

  // A file its user may write in a folder the user may not: run as nobody, from a copy.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run pgp2gpg as another user";
  TempDir folder;
  chmod(folder.path().c_str(), 0755);
  const std::string program = program_copy_in(folder.path(), "pgp2gpg");
  write_file(folder.file("msg"), text, 0644);
  ASSERT_EQ(chown(folder.file("msg").c_str(), 65534, 65534), 0);
  PtySession::Options options;
  options.argv = {program, "-w", "msg"};
  options.directory = folder.path();
  options.user = 65534;
  PtySession pty(options);
  const int status = pty.wait_exit(std::chrono::seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << pty.screen_text();
  EXPECT_TRUE(pty.screen_contains("cannot wipe msg: Permission denied; nothing was changed."))
      << pty.screen_text();
  EXPECT_EQ(read_file(folder.file("msg")), text);
}

// A file that cannot be looked at (EACCES, a folder its user may not search) is no missing one:
// pgp2gpg says it cannot read it, with PGP's status for a file error.
TEST_F(Adapter, AFileThatCannotBeLookedAtIsNotTakenAsMissing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run pgp2gpg as another user";
  TempDir folder;
  chmod(folder.path().c_str(), 0777);
  const std::string program = program_copy_in(folder.path(), "pgp2gpg");
  std::filesystem::create_directories(folder.file("closed"));
  write_file(folder.file("closed/marseal.tmp"), "x\n");
  chmod(folder.file("closed").c_str(), 0700);
  write_file(folder.file("msg"), "Hello\n", 0666);
  PtySession::Options options;
  options.argv = {program, "+force", "closed/marseal.tmp", "msg"};
  options.directory = folder.path();
  options.user = 65534;
  PtySession pty(options);
  const int status = pty.wait_exit(std::chrono::seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << pty.screen_text();
  EXPECT_TRUE(pty.screen_contains("cannot read closed/marseal.tmp: Permission denied"))
      << pty.screen_text();
  EXPECT_FALSE(pty.screen_contains("does not exist")) << pty.screen_text();
  EXPECT_EQ(read_file(folder.file("msg")), "Hello\n");
}

// A network filesystem tells of a failed write-back only when a descriptor of the file is
// closed: the result is flushed so before it takes the target's place, and a flush that fails
// keeps the target as it was.
TEST_F(Adapter, AResultWhoseFlushFailsNeverTakesTheTargetsPlace) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(temp.file("msg"), "Hello\n");
  const std::vector<std::string> encrypt{
      program_path("pgp2gpg"), "-ea", "+force", "msg", "-o", "msg", "<bob@example.org>"};
  auto traced = [&](const std::vector<std::string>& strace_options) {
    std::vector<std::string> argv{strace_program(), "-qq", "-e", "signal=none"};
    argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    argv.insert(argv.end(), encrypt.begin(), encrypt.end());
    return run_program(argv, home->env(), "", temp.path());
  };
  const std::string trace = temp.path() + "/../flush-trace";
  // The first run makes what later runs find (the record of leftovers): the second is traced.
  for (int run = 0; run < 2; ++run) {
    write_file(temp.file("msg"), "Hello\n");
    ASSERT_EQ(traced({"-e", "trace=fcntl,close", "-o", trace}).exit_code(), 0);
    ASSERT_NE(read_file(temp.file("msg")), "Hello\n");
  }
  // The close of the copy the flush makes (F_DUPFD_CLOEXEC from 0; starting gpg moves its
  // descriptors above 10): which close of the run it is. Another close failed instead would
  // stay open, and could keep a pipe from ending.
  std::istringstream lines(read_file(trace));
  std::string copy;
  int closes = 0, flush_close = 0;
  for (std::string line; std::getline(lines, line) && flush_close == 0;) {
    if (line.find("F_DUPFD_CLOEXEC, 0)") != std::string::npos)
      copy = line.substr(line.rfind("= ") + 2);
    else if (line.rfind("close(", 0) == 0 && ++closes && !copy.empty() &&
             line.rfind("close(" + copy + ")", 0) == 0)
      flush_close = closes;
  }
  ASSERT_GT(flush_close, 0) << read_file(trace);
  std::filesystem::remove(trace);

  write_file(temp.file("msg"), "Hello\n");
  const Ran failed =
      traced({"-e", "trace=close", "-e",
              "inject=close:error=EIO:when=" + std::to_string(flush_close), "-o", "/dev/null"});
  EXPECT_NE(failed.exit_code(), 0) << failed.err;
  EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
  EXPECT_EQ(read_file(temp.file("msg")), "Hello\n");
  EXPECT_EQ(files(), std::vector<std::string>{"msg"});
}

// A disk error on the kernel's copy of gpg's output into the result is a failure: copying the
// rest another way could only hide it.
TEST_F(Adapter, AResultTheKernelFailsToCopyIsAFailure) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(temp.file("msg"), "Hello\n");
  const Ran ran = run_program(
      {strace_program(), "-qq", "-e", "signal=none", "-e", "trace=splice", "-e",
       "inject=splice:error=EIO", "-o", temp.path() + "/../splices", program_path("pgp2gpg"), "-ea",
       "+force", "msg", "-o", "msg", "<bob@example.org>"},
      home->env(), "", temp.path());
  const std::string splices = read_file(temp.path() + "/../splices");
  std::filesystem::remove(temp.path() + "/../splices");
  if (splices.find("splice(") == std::string::npos) GTEST_SKIP() << "no splice was made";
  EXPECT_NE(ran.exit_code(), 0) << ran.err;
  EXPECT_NE(ran.err.find("the message was not changed"), std::string::npos) << ran.err;
  EXPECT_EQ(read_file(temp.file("msg")), "Hello\n");
  EXPECT_EQ(files(), std::vector<std::string>{"msg"});
}

// The output of -kxa is never the key ring itself, and a user ID that matches several keys
// extracts none of them.
TEST_F(Adapter, ExtractWritesOneKeyAndNeverOverTheRing) {
  GnupgHome demos;
  for (const char* who : {"Demo One <one@example.org>", "Demo Two <two@example.org>",
                          "Demo Three <three@example.org>"})
    demos.generate(who);
  const std::string ring = temp.file("ring.kbx");
  std::filesystem::copy_file(demos.pubring(), ring);
  const std::string ring_bytes = read_file(ring);
  auto extract = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program_path("pgp2gpg")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, demos.env(), "", temp.path());
  };

  const Ran over_the_ring = extract({"-kxa", "two@example.org", "ring.kbx", ring});
  EXPECT_EQ(over_the_ring.exit_code(), 3) << over_the_ring.err;
  EXPECT_NE(over_the_ring.err.find("ring.kbx is the key ring itself; nothing was done."),
            std::string::npos)
      << over_the_ring.err;
  EXPECT_EQ(read_file(ring), ring_bytes);

  const Ran several = extract({"-kxa", "demo", "tmpring", ring});
  EXPECT_EQ(several.exit_code(), 1) << several.err;
  EXPECT_NE(several.err.find("\"demo\" matches 3 keys; no key was extracted."), std::string::npos)
      << several.err;
  for (const char* who : {"Demo One <one@example.org>", "Demo Two <two@example.org>",
                          "Demo Three <three@example.org>"})
    EXPECT_NE(several.err.find(who), std::string::npos) << several.err;
  EXPECT_FALSE(file_exists(temp.file("tmpring.asc")));

  const Ran one = extract({"-kxa", "Demo", "Two", "tmpring", ring});
  ASSERT_EQ(one.exit_code(), 0) << one.err;
  const Ran shown = demos.gpg({"--with-colons", "--show-keys", temp.file("tmpring.asc")});
  std::size_t keys = 0;
  for (std::size_t at = 0; (at = shown.out.find("\npub:", at)) != std::string::npos; ++at)
    ++keys;
  if (shown.out.rfind("pub:", 0) == 0) ++keys;
  EXPECT_EQ(keys, 1u) << shown.out;
  EXPECT_NE(shown.out.find("Demo Two"), std::string::npos) << shown.out;
  EXPECT_EQ(files(), (std::vector<std::string>{"ring.kbx", "tmpring.asc"}));

  // The key it replaces is what an earlier extraction wrote, a public key: it is let go of
  // as it is, even where it reached the disk, unlike an old plaintext.
  const std::string earlier = read_file(temp.file("tmpring.asc"));
  const int old = open(temp.file("tmpring.asc").c_str(), O_RDONLY);
  ASSERT_GE(old, 0);
  ASSERT_EQ(fdatasync(old), 0);
  const Ran again = extract({"-kxa", "three@example.org", "tmpring", ring});
  ASSERT_EQ(again.exit_code(), 0) << again.err;
  std::string kept(earlier.size(), '\0');
  const ssize_t n = pread(old, kept.data(), kept.size(), 0);
  close(old);
  EXPECT_EQ(n, static_cast<ssize_t>(earlier.size()));
  EXPECT_EQ(kept, earlier);
  EXPECT_NE(read_file(temp.file("tmpring.asc")), earlier);
}

// -kxa searches the key ring it is given, not GNUPGHOME's, and a user ID that two keys match (the
// smallest "several") extracts neither: each is listed by gpg's own key ID for it.
TEST_F(Adapter, ExtractSearchesTheNamedRingAndListsTwoMatchesByTheirKeyIds) {
  GnupgHome others;
  others.generate("Pat Work <pat@work.example.org>");
  others.generate("Pat Home <pat@home.example.org>");
  const std::string ring = temp.file("others.kbx");
  std::filesystem::copy_file(others.pubring(), ring);
  // GNUPGHOME is one whose ring holds neither key.
  auto extract = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program_path("pgp2gpg")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, home->env(), "", temp.path());
  };

  const Ran two = extract({"-kxa", "pat", "tmpring", ring});
  EXPECT_EQ(two.exit_code(), 1) << two.err;
  EXPECT_NE(two.err.find("\"pat\" matches 2 keys; no key was extracted."), std::string::npos)
      << two.err;
  EXPECT_FALSE(file_exists(temp.file("tmpring.asc")));
  const Ran listed = others.gpg({"--with-colons", "--list-keys"});
  std::vector<std::string> key_ids;
  for (std::size_t at = 0; (at = listed.out.find("pub:", at)) != std::string::npos; ++at) {
    std::string_view line(listed.out);
    line = line.substr(at, line.find('\n', at) - at);
    std::size_t start = 0;
    for (int colon = 0; colon < 4; ++colon)
      start = line.find(':', start) + 1;
    key_ids.emplace_back(line.substr(start, line.find(':', start) - start));
  }
  ASSERT_EQ(key_ids.size(), 2u) << listed.out;
  for (const std::string& key_id : key_ids)
    EXPECT_NE(two.err.find("  " + key_id + "  Pat "), std::string::npos) << key_id << " in\n"
                                                                         << two.err;

  const Ran work = extract({"-kxa", "pat@work.example.org", "tmpring", ring});
  ASSERT_EQ(work.exit_code(), 0) << work.err;
  const Ran shown = others.gpg({"--show-keys", temp.file("tmpring.asc")});
  EXPECT_NE(shown.out.find("Pat Work"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("Pat Home"), std::string::npos) << shown.out;
}

// A result that gpg wrote and that is then refused is let go of as every copy of plaintext is:
// its text never stays readable.
TEST_F(Adapter, ARefusedResultIsLetGoOfAsEveryCopyOfPlaintext) {
  // gpg writes the whole plaintext before it finds the integrity check broken.
  const std::string plaintext = std::string(20000, 's');
  std::string armour = encrypted_to(*home, "bob", plaintext, false);
  ASSERT_GT(armour.size(), 200u);
  armour[armour.size() - 5] ^= 0x55;  // inside the integrity check
  write_file(temp.file("marseal.tmp"), armour);
  write_file(temp.file("msg"), "the reply\n");
  const std::string trace = temp.file("trace");
  std::map<std::string, std::string> env = home->env();
  env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot work under a tracer
  const Ran ran = run_program(
      {"/usr/bin/strace", "-f", "-qq", "-e", "trace=pwrite64,write,ftruncate", "-e", "signal=none",
       "-o", trace, program_path("pgp2gpg"), "+force", "marseal.tmp", "msg"},
      env, "", temp.path());
  if (ran.exit_code() == 127 || !file_exists(trace)) GTEST_SKIP() << "no strace here";
  EXPECT_EQ(ran.exit_code(), 32) << ran.err;
  EXPECT_EQ(read_file(temp.file("msg")), "the reply\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "msg", "trace"}));
  // Let go of as every copy of plaintext is: zeros over what reached the disk, or the pages
  // dropped before they could (truncated to nothing).
  const std::string calls = read_file(trace);
  const bool zeroed = calls.find("pwrite64(") != std::string::npos &&
                      calls.find("\\0\\0\\0\\0") != std::string::npos;
  const bool dropped = calls.find("ftruncate(") != std::string::npos &&
                       calls.find(", 0)", calls.find("ftruncate(")) != std::string::npos;
  EXPECT_TRUE(zeroed || dropped) << calls.substr(calls.size() > 3000 ? calls.size() - 3000 : 0);
}

TEST_F(Adapter, WipeOverwritesTheDataTheFileHolds) {
  const std::string sparse = temp.file("msg");
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "secret at the start", 19, 0), 19);
    ASSERT_EQ(pwrite(fd, "secret in the middle", 20, 5L << 30), 20);
    ASSERT_EQ(ftruncate(fd, 10L << 30), 0);  // 10 GiB, nearly all of it holes
    close(fd);
  }
  std::filesystem::create_hard_link(sparse, temp.file("other name"));
  const Ran ran = adapter({"-w", "msg"});
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  EXPECT_EQ(ran.out, "File msg wiped and deleted.\n");
  EXPECT_FALSE(file_exists(sparse));
  const int fd = open(temp.file("other name").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char bytes[20];
  ASSERT_EQ(pread(fd, bytes, 19, 0), 19);
  EXPECT_EQ(std::string(bytes, 19), std::string(19, '\0'));
  ASSERT_EQ(pread(fd, bytes, 20, 5L << 30), 20);
  EXPECT_EQ(std::string(bytes, 20), std::string(20, '\0'));
  struct stat status;
  ASSERT_EQ(fstat(fd, &status), 0);
  close(fd);
  EXPECT_EQ(status.st_size, 10L << 30);
  EXPECT_LT(status.st_blocks * 512, 1L << 20) << "the holes stayed holes";
}

// -ka adds public keys only: a secret key, however it is wrapped, is refused and nothing of it
// is imported.
TEST_F(Adapter, AddKeysRefusesSecretKeys) {
  const std::string secret = home->gpg({"--armor", "--export-secret-keys", "alice"}).out;
  ASSERT_EQ(secret.find("-----BEGIN PGP PRIVATE KEY BLOCK-----"), 0u);
  std::string relabelled = secret;
  for (const char* end : {"BEGIN", "END"}) {
    const std::string from = std::string("-----") + end + " PGP PRIVATE KEY BLOCK-----";
    relabelled.replace(relabelled.find(from), from.size(),
                       std::string("-----") + end + " PGP PUBLIC KEY BLOCK-----");
  }
  const struct {
    const char* what;
    std::string work;
  } cases[] = {
      {"a secret key block in a letter", "Here is my key:\r\n" + secret},
      {"a secret key labelled public", relabelled},
      {"a secret key, binary", home->gpg({"--export-secret-keys", "alice"}).out},
      {"a public key and a secret one", home->gpg({"--armor", "--export", "bob"}).out + secret},
      {"secret subkeys alone", home->gpg({"--armor", "--export-secret-subkeys", "alice"}).out},
  };
  for (const auto& c : cases) {
    GnupgHome receiver;
    write_file(temp.file("marseal.tmp"), c.work);
    std::vector<std::string> argv{program_path("pgp2gpg"), "-ka", "marseal.tmp", "friends.kbx"};
    const Ran ran = run_program(argv, receiver.env(), "", temp.path());
    EXPECT_EQ(ran.exit_code(), 12) << c.what << ": " << ran.err;
    EXPECT_NE(ran.err.find("holds a secret key"), std::string::npos) << c.what << ": " << ran.err;
    EXPECT_EQ(receiver.gpg({"--list-secret-keys"}).out, "") << c.what;
    EXPECT_FALSE(file_exists(temp.file("friends.kbx"))) << c.what;
  }
}

// Armour that gpg reads otherwise than a careful reader of the standard would: in each form
// gpg still finds the secret key, and so it is refused.
TEST_F(Adapter, AddKeysRefusesSecretKeysInArmourOnlyGpgReadsSo) {
  const std::string secret = home->gpg({"--export-secret-keys", "alice"}).out;
  const std::string public_key = home->gpg({"--export", "bob"}).out;
  const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
  const std::string end = "-----END PGP PUBLIC KEY BLOCK-----\n";
  // Base64 in lines of 64, each changed by `change`.
  auto lines = [](const std::string& binary,
                  const std::function<std::string(std::string)>& change) {
    const std::string text = base64(binary);
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 64)
      out += change(text.substr(at, 64)) + "\n";
    return out;
  };
  auto same = [](std::string line) { return line; };
  // A packet of the private tag 61 that gpg passes over: header, 5-octet length, zeros.
  auto filler = [](std::size_t total) {
    const std::size_t body = total - 6;
    std::string bytes{static_cast<char>(0xC0 | 61), static_cast<char>(0xFF)};
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes += static_cast<char>((body >> shift) & 0xFF);
    return bytes + std::string(body, '\0');
  };
  // (c) The first 19,992 characters of a line hold a harmless packet; gpg drops what follows
  // the 20,000th, here a packet header that would swallow the lines after it.
  const std::string harmless = filler(14994);
  const std::string swallowing{
      static_cast<char>(0xFF), static_cast<char>(0xFF), '\0', '\x0F', '\x42', '\x40'};
  // (d) gpg reads the letters of an END line without a checksum before it as base64: here they
  // become the body of a harmless packet, and the armour goes on.
  std::string aligned = public_key;
  const std::size_t pad = (3 - (aligned.size() + 2) % 3) % 3;
  aligned +=
      std::string{static_cast<char>(0xC0 | 61), static_cast<char>(pad)} + std::string(pad, '\0');
  const std::string end_header{static_cast<char>(0xC0 | 61), 16, '\0'};
  const std::string end_letters = "ENDPGPPUBLICKEYBLOCK";
  std::string end_bytes;  // what gpg decodes the END line's letters into
  {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < end_letters.size(); i += 4) {
      unsigned long v = 0;
      for (std::size_t j = 0; j < 4; ++j)
        v = v << 6 | digits.find(end_letters[i + j]);
      end_bytes += {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    }
  }
  const struct {
    const char* what;
    std::string work;
  } cases[] = {
      {"(a) a character of each line written as quoted-printable",
       begin + "\n" +
           lines(secret,
                 [](std::string line) {
                   char escaped[8];
                   std::snprintf(escaped, sizeof escaped, "=%02X ",
                                 static_cast<unsigned char>(line[10]));
                   return line.substr(0, 10) + escaped + line.substr(11);
                 }) +
           checksum_line(secret) + "\n" + end},
      {"(b) a colon in each line and no blank line after BEGIN",
       begin + lines(secret, [](std::string line) { return line.insert(4, ":"); }) +
           checksum_line(secret) + "\n" + end},
      {"(c) a line over 20,000 characters",
       begin + "\n" + base64(harmless) + "!!!!!!!!" + base64(swallowing) + std::string(40, 'A') +
           "\n" + lines(secret, same) + checksum_line(harmless + secret) + "\n" + end},
      {"(d) an END line with no checksum before it",
       begin + "\n" + lines(aligned, same) + base64(end_header) + "\n" + end + lines(secret, same) +
           checksum_line(aligned + end_header + end_bytes + secret) + "\n" + end},
  };
  // The throwaway homes are made here, to be seen to go.
  const std::string scratch = temp.file("scratch");
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  for (const auto& c : cases) {
    GnupgHome receiver;
    write_file(temp.file("marseal.tmp"), "Here is my key:\n" + c.work);
    std::vector<std::string> argv{program_path("pgp2gpg"), "-ka", "marseal.tmp", "friends.kbx"};
    std::map<std::string, std::string> env = receiver.env();
    env["TMPDIR"] = scratch;
    const Ran ran = run_program(argv, env, "", temp.path());
    EXPECT_EQ(ran.exit_code(), 12) << c.what << ": " << ran.err;
    EXPECT_NE(ran.err.find("marseal.tmp holds a secret key: only public keys are added; nothing "
                           "was added."),
              std::string::npos)
        << c.what << ": " << ran.err;
    EXPECT_EQ(receiver.gpg({"--list-secret-keys"}).out, "") << c.what;
    EXPECT_FALSE(file_exists(temp.file("friends.kbx"))) << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"marseal.tmp", "scratch"})) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(scratch)) << c.what;
  }
}

// -sea with a wrong pass phrase at the pass phrase prompt is a signing error.
TEST_F(Adapter, SignAndEncryptWithAWrongPassPhraseIsASigningError) {
  GnupgHome locked;
  locked.generate("Dave <dave@example.org>", "the right words");
  write_file(temp.file("msg"), "Dear Dave\r\n");
  PtySession::Options options;
  options.argv = {program_path("pgp2gpg"), "-sea", "+force", "msg", "-o", "msg"};
  options.directory = temp.path();
  options.env = locked.env();
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_until([&] {
    return pty.output().find("End with an empty line:") != std::string::npos;
  })) << pty.screen_text();
  pty.send("dave\r");
  ASSERT_TRUE(pty.wait_until([&] {
    const std::string& out = pty.output();
    return out.find("End with an empty line:") != out.rfind("End with an empty line:");
  })) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_anywhere("passphrase", std::chrono::seconds(20))) << pty.screen_text();
  // gpg writes its prompt before it turns echo off, and that change throws away what was typed
  // already: the words go once echo is off.
  ASSERT_TRUE(pty.wait_until([&] {
    struct termios mode;
    return tcgetattr(pty.master(), &mode) == 0 && (mode.c_lflag & ECHO) == 0;
  })) << pty.screen_text();
  pty.send("wrong words\r");
  const int status = pty.wait_exit(std::chrono::seconds(20));
  ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
  EXPECT_EQ(WEXITSTATUS(status), 20) << pty.screen_text();
  EXPECT_TRUE(pty.screen_contains("could not be signed")) << pty.screen_text();
  EXPECT_EQ(read_file(temp.file("msg")), "Dear Dave\r\n");
}

// A result is renamed into place: the target keeps its permissions (and its owner, where
// pgp2gpg may set it), another name of the old target keeps the old bytes, and the old bytes
// that no name holds any more are overwritten.
TEST_F(Adapter, AReplacedTargetKeepsItsModeAndOwnerAndLetsGoOfItsOldBytes) {
  const bool root = geteuid() == 0;
  write_file(temp.file("marseal.tmp"), encrypted_to(*home, "bob", "the plaintext\r\n"));
  for (const bool linked : {true, false}) {
    write_file(temp.file("msg"), "the old reply\r\n", 0640);
    if (root) {
      ASSERT_EQ(chown(temp.file("msg").c_str(), 65534, 65534), 0);
    }
    std::filesystem::remove(temp.file("other name"));
    if (linked) std::filesystem::create_hard_link(temp.file("msg"), temp.file("other name"));
    const int old = open(temp.file("msg").c_str(), O_RDONLY);  // the old file, by no name
    ASSERT_GE(old, 0);
    const Ran ran = adapter({"+force", "marseal.tmp", "msg"});
    EXPECT_EQ(ran.exit_code(), 0) << ran.err;
    EXPECT_EQ(read_file(temp.file("msg")), "the plaintext\r\n");
    struct stat status;
    ASSERT_EQ(stat(temp.file("msg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(status.st_uid, 65534u);
      EXPECT_EQ(status.st_gid, 65534u);
    }
    char bytes[64] = {};
    const ssize_t n = pread(old, bytes, sizeof bytes, 0);
    close(old);
    if (linked) {
      EXPECT_EQ(read_file(temp.file("other name")), "the old reply\r\n");
    } else {
      EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0), std::string(15, '\0'))
          << "the old reply's bytes are overwritten once no name holds them";
    }
  }
}

// Each file call of a clean run of each form, failed (EIO, and ENOSPC where it writes) and then
// killed, one at a time, with real gpg: the target is as it was or the whole new result, status
// 0 comes only with the result, a failure says why, and nothing of ours stays: at once after a
// failure, and after the next run after a kill.
struct SweepForm {
  const char* name;
  std::vector<std::string> arguments;
  const char* target;  // the file the form writes or removes
};

class AdapterSweep : public ::testing::TestWithParam<SweepForm> {
 protected:
  static void SetUpTestSuite() {
    keys = new GnupgHome;
    keys->generate("Alice <alice@example.org>");
    keys->generate("Bob <bob@example.org>");
    // E and S ask for no recipient: none is there to answer.
    write_file(keys->path() + "/gpg.conf",
               "trust-model always\npinentry-mode loopback\ndefault-recipient bob@example.org\n",
               0600);
    armour = keys->gpg({"--armor", "--recipient", "bob", "--output", "-", "--encrypt"}, TEXT).out;
    alice = keys->gpg({"--armor", "--export", "alice"}).out;
  }
  static void TearDownTestSuite() { delete keys; }

  void SetUp() override {
    folder = temp.file("folder");
    scratch = temp.file("scratch");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  }

  // Every form starts from the same files.
  void reset() {
    for (const std::string& dir : {folder, scratch})
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(entry.path());
    write_file(folder + "/msg", TEXT);
    write_file(folder + "/pgptemp.txt", TEXT);
    // Keys read by gpg, in a throwaway home: a quoted BEGIN line before the block is no armour
    // the strict decoder takes, and gpg passes over it.
    const std::string quoted_first = "> -----BEGIN PGP PUBLIC KEY BLOCK-----\n" + alice;
    write_file(folder + "/marseal.tmp", !adds_keys()                          ? armour
                                        : GetParam().name == std::string("A") ? alice
                                                                              : quoted_first);
    std::filesystem::copy_file(keys->pubring(), folder + "/ring.kbx");
  }

  Ran run(const std::vector<std::string>& tracer) {
    std::vector<std::string> argv = tracer;
    argv.push_back(program_path("pgp2gpg"));
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::map<std::string, std::string> env = keys->env();
    env["TMPDIR"] = scratch;
    return run_program(argv, env, "", folder);
  }

  bool adds_keys() const { return GetParam().name[0] == 'A'; }

  // Whether the form's target holds its whole result.
  bool whole_result() {
    const std::string target = folder + "/" + GetParam().target;
    const std::string form = GetParam().name;
    if (form == "K") return !file_exists(target);
    if (!file_exists(target)) return false;
    if (form == "E" || form == "S") return keys->gpg({"--decrypt", target}).out == TEXT;
    if (form == "1") return keys->gpg({"--verify", target}).exit_code() == 0;
    if (form == "D") return read_file(target) == TEXT;
    if (form == "P") return read_file(target).find("-----BEGIN PGP PUBLIC KEY BLOCK-----") == 0;
    return false;
  }
  // Whether it is as it was before the run.
  bool as_it_was() {
    const std::string target = folder + "/" + GetParam().target;
    const std::string form = GetParam().name;
    if (form == "1" || form == "P") return !file_exists(target);
    return file_exists(target) && read_file(target) == TEXT;
  }

  // Whether the target is the text with some of its bytes, from the first on, overwritten.
  bool zeroed_in_part() {
    const std::string target = folder + "/" + GetParam().target;
    if (!file_exists(target)) return false;
    const std::string now = read_file(target);
    if (now.size() != TEXT.size()) return false;
    for (std::size_t i = 0; i < now.size(); ++i)
      if (now[i] != TEXT[i] && now[i] != '\0') return false;
    return true;
  }

  // What is ours in the folders: temporary results and throwaway homes.
  std::vector<std::string> ours() const {
    std::vector<std::string> found;
    for (const std::string& dir : {folder, scratch})
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".pgp2gpg-", 0) == 0 || name.rfind("pgp2gpg-", 0) == 0)
          found.push_back(name);
      }
    return found;
  }

  static GnupgHome* keys;
  static std::string armour, alice;
  static inline const std::string TEXT = "Dear Bob,\nthe plan stands.\n";
  TempDir temp;
  std::string folder, scratch;
};
GnupgHome* AdapterSweep::keys = nullptr;
std::string AdapterSweep::armour, AdapterSweep::alice;

TEST_P(AdapterSweep, EachFileCallFailedOrKilledIsHandledSoundly) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const SweepForm& form = GetParam();
  const std::string trace = temp.file("trace");
  reset();
  const Ran clean = run(trace_arguments(trace));
  ASSERT_EQ(clean.exit_code(), 0) << form.name << ": the clean run: " << clean.err;
  if (!adds_keys()) {
    ASSERT_TRUE(whole_result()) << form.name;
  }
  // A descriptor of ours that gpg could be handed, were it started meanwhile.
  EXPECT_EQ(inheritable_opens(read_file(trace)), std::vector<std::string>{}) << form.name;
  const std::vector<FileCall> calls = file_calls(read_file(trace));
  ASSERT_FALSE(calls.empty());
  for (const FileCall& call : calls) {
    for (const std::string& fault : faults_for(call)) {
      const std::string what = std::string(form.name) + " with " + call.name + " #" +
                               std::to_string(call.occurrence) + " " + fault;
      reset();
      const Ran ran = run(injecting_arguments(call, fault, temp.file("injected")));
      const bool killed = WIFSIGNALED(ran.status) && WTERMSIG(ran.status) == SIGKILL;
      if (adds_keys()) {
        const Ran listed = run_program({gpg_program(), "--no-default-keyring", "--keyring",
                                        folder + "/ring.kbx", "--list-keys"},
                                       keys->env());
        EXPECT_NE(listed.out.find("Alice"), std::string::npos) << what << ": the ring is whole";
        if (ran.exit_code() != 0 && !killed) {
          EXPECT_FALSE(ran.err.empty()) << what;
        }
      } else if (ran.exit_code() == 0) {
        EXPECT_TRUE(whole_result()) << what << ": status 0 without the result";
      } else {
        // A wipe cut short by a kill, or told to be, leaves zeros where it got to.
        const bool in_part = form.name == std::string("K") &&
                             (killed || ran.err.find("destroyed in part") != std::string::npos ||
                              ran.err.find("was overwritten") != std::string::npos) &&
                             zeroed_in_part();
        EXPECT_TRUE(as_it_was() || whole_result() || in_part)
            << what << ": the target is neither as it was nor the whole result";
        if (!killed) {
          EXPECT_FALSE(ran.err.empty()) << what << ": a failure that says nothing";
          EXPECT_FALSE(WIFSIGNALED(ran.status)) << what << ": status " << ran.status;
        }
      }
      // What a kill left, or a failure to remove it, the next run clears.
      if (killed || !ours().empty()) {
        if (!killed) {
          EXPECT_FALSE(ran.err.empty()) << what;
        }
        const Ran next = run({});
        EXPECT_TRUE(WIFEXITED(next.status)) << what << ": the next run";
      }
      EXPECT_TRUE(ours().empty()) << what << ": " << ::testing::PrintToString(ours());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AdapterSweep,
    ::testing::Values(SweepForm{"E", {"-ea", "+force", "msg", "-o", "msg"}, "msg"},
                      SweepForm{"S", {"-sea", "+force", "msg", "-o", "msg"}, "msg"},
                      SweepForm{"1", {"-sta", "+clearsig=on", "pgptemp.txt"}, "pgptemp.asc"},
                      SweepForm{"D", {"+force", "marseal.tmp", "msg"}, "msg"},
                      SweepForm{"A", {"-ka", "marseal.tmp", "ring.kbx"}, "ring.kbx"},
                      SweepForm{"AReadByGpg", {"-ka", "marseal.tmp", "ring.kbx"}, "ring.kbx"},
                      SweepForm{"P", {"-kxa", "alice", "tmpring", "ring.kbx"}, "tmpring.asc"},
                      SweepForm{"K", {"-w", "msg"}, "msg"}),
    [](const ::testing::TestParamInfo<SweepForm>& parameter) {
      return std::string("Form") +
             (parameter.param.name == std::string("1") ? "ClearSign" : parameter.param.name);
    });

}  // namespace
