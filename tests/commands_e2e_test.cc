// Every menu command, with stand-ins for PGP, the editor and the spell checker.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "tests/harness/marseal_fixture.h"

namespace {

using Commands = MarsealTest;
using Lines = std::vector<std::string>;

const std::string SPAWN_ERROR = "Spawn Error: No such file or directory";

// A stand-in's log line without its process id: "editor [ARG]".
std::string without_pid(const std::string& line) {
  const std::size_t pid = line.find(" pid=");
  if (pid == std::string::npos) return line;
  return line.substr(0, pid) + line.substr(line.find(' ', pid + 1));
}

std::size_t count(const std::string& text, const std::string& what, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t at = from; (at = text.find(what, at)) != std::string::npos; ++at)
    ++n;
  return n;
}

TEST_F(Commands, EncryptAndSignEncryptHandTheMessageToPgpAsItStands) {
  for (const std::string key : {"E", "e", "S", "s"}) {
    write_file(message, "Hello\r\n");
    std::filesystem::remove(log);
    auto pty = start_in_menu();
    pty->send(key);
    ASSERT_TRUE(wait_for_menus(*pty, 2)) << key;
    const std::string option = key == "E" || key == "e" ? "-ea" : "-sea";
    EXPECT_EQ(log_lines(), Lines{"pgp cwd=" + work + " [" + option + "] [+force] [" + message +
                                 "] [-o] [" + message + "]"});
    EXPECT_EQ(read_file(message), "-----BEGIN PGP MESSAGE-----\n" + option +
                                      " of:\nHello\r\n-----END PGP MESSAGE-----\n");
    EXPECT_TRUE(work_files().empty());
  }
}

// Below a header block E and S name the recipients PGP has keys for, after the file, with the
// sender's own key; an address without a key is named on the screen and left out.
TEST_F(Commands, EncryptOffersTheHeadersRecipientsThatPgpHasKeysFor) {
  const std::string header =
      "From: Alice <alice@example.org>\nTo: Bob <bob@example.org>, dave@example.org\n"
      "Cc: \"Carol, C.\" <carol@example.org>\nSubject: Plans\n\n";
  const std::string body = "See you on Friday.\n";
  const std::string keys = "<bob@example.org>\n<carol@example.org>\n<alice@example.org>";
  const std::string all = "<bob@example.org> <carol@example.org> <alice@example.org>";
  const std::string others = "<bob@example.org> <carol@example.org>";
  const struct {
    const char* what;
    char command;
    std::string keys, own_keys;
    char answer;
    const char* shown;  // the end of the question
    bool encrypted;
    std::string recipients;  // named after the file, as the stand-in writes them
  } cases[] = {
      {"taken", 'E', keys, "<alice@example.org>", ' ', "any other key to Encrypt", true, all},
      {"taken by another key", 'S', keys, "<alice@example.org>", '\r', "any other key to Encrypt",
       true, all},
      {"without a key of one's own", 'E', keys, "", 'y', "any other key to Encrypt", true, others},
      {"others at PGP's prompt", 'E', keys, "<alice@example.org>", 'o', "any other key to Encrypt",
       true, ""},
      {"aborted", 's', keys, "<alice@example.org>", 'A', "any other key to Encrypt", false, ""},
      {"aborted in lower case", 'E', keys, "", 'a', "any other key to Encrypt", false, ""},
      {"no key for anyone", 'E', "", "<alice@example.org>", ' ',
       "[A] to Abort any other key to name the recipients at PGP's prompt", true, ""},
  };
  for (const auto& c : cases) {
    write_file(message, header + body);
    std::filesystem::remove(log);
    auto pty = start_in_menu({{"STANDIN_KEYS", c.keys}, {"STANDIN_OWN_KEYS", c.own_keys}});
    pty->send(std::string(1, c.command));
    ASSERT_TRUE(pty->wait_for_anywhere(c.shown)) << c.what << "\n" << pty->screen_text();
    EXPECT_TRUE(pty->screen_contains("The reply's header names these recipients:")) << c.what;
    const bool any_key = !c.keys.empty();
    EXPECT_TRUE(
        pty->screen_contains(any_key ? "  key     bob@example.org" : "  no key  bob@example.org"))
        << c.what;
    EXPECT_TRUE(pty->screen_contains("  no key  dave@example.org: left out, PGP has no key for it"))
        << c.what;
    EXPECT_EQ(pty->screen_contains("  yours   alice@example.org"), any_key && !c.own_keys.empty())
        << c.what;
    const CommandRun run = run_command(*pty, c.answer);
    EXPECT_EQ(run.pauses, 0) << c.what;
    const std::string option = c.command == 'E' ? "-ea" : "-sea";
    const std::string to = c.recipients.empty() ? "" : "to: " + c.recipients + "\n";
    EXPECT_EQ(read_file(message), c.encrypted
                                      ? header + "-----BEGIN PGP MESSAGE-----\n" + option +
                                            " of:\n" + to + body + "-----END PGP MESSAGE-----\n"
                                      : header + body)
        << c.what;
    // Each address was looked up as a whole user ID, never as an option.
    const Lines lines = log_lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "pgp cwd=" + work + " [-kv] [<dave@example.org>]"),
        lines.end())
        << c.what;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.find("[" + option + "] [+force]") != std::string::npos;
                            }),
              c.encrypted ? 1 : 0)
        << c.what;
    EXPECT_TRUE(work_files().empty()) << c.what;
  }
}

// A PGP that can no longer be started by the time the sender's own key is looked up (here it
// takes its own execute permission away when it looks up the recipient's) finds no key for the
// sender: only what was found is offered.
TEST_F(Commands, ASenderKeyThatCannotBeLookedUpIsNotOffered) {
  const std::string reply = "From: Alice <alice@example.org>\nTo: Bob <bob@example.org>\n\nHi.\n";
  write_file(message, reply);
  const std::string vanishing = temp.file("bin/pgp-once");
  write_file(vanishing, "#!/bin/sh\nchmod a-x \"$0\"\nexec \"" + pgp + "\" \"$@\"\n", 0755);
  std::vector<std::string> arguments = standard_arguments();
  arguments[3] = vanishing;
  auto pty = start_in_menu(
      {{"STANDIN_KEYS", "<bob@example.org>"}, {"STANDIN_OWN_KEYS", "<alice@example.org>"}},
      arguments);
  pty->send("E");
  ASSERT_TRUE(pty->wait_for_anywhere("any other key to Encrypt")) << pty->screen_text();
  EXPECT_TRUE(pty->screen_contains("  key     bob@example.org"));
  EXPECT_FALSE(pty->screen_contains("yours")) << pty->screen_text();
  pty->send("A");
  EXPECT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(read_file(message), reply);
}

TEST_F(Commands, ClearSignSignsACopyAndPutsTheSignedTextInPlace) {
  write_file(temp.file("work/pgptemp.txt"), "OLD TEXT\r\n");
  write_file(temp.file("work/pgptemp.asc"), "OLD SIGNATURE\r\n");
  auto pty = start_in_menu();
  pty->send("1");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(log_lines(), Lines{"pgp cwd=" + work + " [-sta] [+clearsig=on] [pgptemp.txt]"});
  EXPECT_EQ(read_file(log + ".pgptemp.txt"), "Hello\r\n") << "the message's text, not the leftover";
  EXPECT_EQ(
      read_file(message),
      "-----BEGIN PGP SIGNED MESSAGE-----\n\nHello\r\n-----BEGIN PGP SIGNATURE-----\nstand-in\n"
      "-----END PGP SIGNATURE-----\n");
  EXPECT_TRUE(work_files().empty());
}

// A PGP that fails waits for a key before the menu, so that its words can be read; one that
// ends well without a result is told, and waits too. A leftover result is never taken.
TEST_F(Commands, ClearSignAndPostKeepTheMessageWhenPgpWritesNoResult) {
  const struct {
    char key;
    const char* leftover;
    const char* told;
  } commands[] = {
      {'1', "work/pgptemp.asc", "PGP wrote no signed text; the reply was not changed."},
      {'P', "work/tmpring.asc", "PGP wrote no public key; the reply was not changed."},
  };
  for (const auto& command : commands) {
    for (const std::string mode : {"nothing", "fail", "signal", "partial"}) {
      const std::string what = std::string(1, command.key) + " " + mode;
      write_file(temp.file(command.leftover), "OLD RESULT\r\n");
      auto pty = start_in_menu({{"PGP_STANDIN", mode}});
      const CommandRun run = run_command(*pty, command.key);
      EXPECT_EQ(run.pauses, 1) << what;
      if (mode == "nothing") {
        EXPECT_NE(pty->output().find(command.told), std::string::npos) << what;
      }
      EXPECT_TRUE(wait_for_menus(*pty, 2)) << what;
      EXPECT_EQ(read_file(message), "Hello\r\n") << what;
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

TEST_F(Commands, ClearSignWorksForAMessageOnAnotherFilesystem) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  const std::string elsewhere = "/dev/shm/marseal-test-" + std::to_string(getpid()) + " msg";
  write_file(elsewhere, "Far away\r\n", 0640);
  auto pty = start_in_menu({}, {elsewhere, editor, speller, pgp, ring});
  pty->send("1");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  const std::string signed_text = read_file(elsewhere);
  std::filesystem::remove(elsewhere);
  EXPECT_EQ(signed_text.find("-----BEGIN PGP SIGNED MESSAGE-----\n\nFar away\r\n"), 0u);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(Commands, KillWipesTheMessageAndEndsWithoutPausing) {
  auto pty = start_in_menu();
  turn_pausing_on(*pty);
  const std::size_t before = pty->output().size();
  pty->send("k");
  const int status = pty->wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(log_lines(), Lines{"pgp cwd=" + work + " [-w] [" + message + "]"});
  EXPECT_FALSE(file_exists(message));
  EXPECT_EQ(pty->output().find("PRESS ANY KEY", before), std::string::npos);
  EXPECT_TRUE(pty->cursor_visible());
}

const std::string QUOTED_REPLY =
    "Hi,\r\n"
    "XY> -----BEGIN PGP MESSAGE-----\r\n"
    "XY> \r\n"
    "XY> hQEMA+secret\r\n"
    "XY> -----END PGP MESSAGE-----\r\n";
const std::string STRIPPED =
    "Hi,\r\n"
    "-----BEGIN PGP MESSAGE-----\r\n"
    "\r\n"
    "hQEMA+secret\r\n"
    "-----END PGP MESSAGE-----\r\n";

TEST_F(Commands, DecryptStripsQuotesRunsPgpThenTheEditor) {
  write_file(message, QUOTED_REPLY);
  write_file(temp.file("work/marseal.tmp"), "OLD MESSAGE\r\n");
  auto pty = start_in_menu();
  pty->send("D");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  const Lines lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "pgp cwd=" + work + " [+force] [marseal.tmp] [" + message + "]");
  EXPECT_EQ(without_pid(lines[1]), "editor [" + message + "]");
  EXPECT_EQ(read_file(log + ".marseal.tmp"), STRIPPED) << "a fresh work file each time";
  // The plaintext takes the reply's line ends.
  EXPECT_EQ(read_file(message), "decrypted from marseal.tmp:\r\n" + STRIPPED);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(Commands, DecryptWithPausingWaitsAfterPgpAndAfterTheEditor) {
  auto pty = start_in_menu();
  turn_pausing_on(*pty);
  const std::size_t before = pty->output().size();
  pty->send("d");
  ASSERT_TRUE(pty->wait_until(
      [&] { return pty->output().find("PRESS ANY KEY", before) != std::string::npos; }));
  EXPECT_EQ(log_lines().size(), 1u) << "the editor waits for the key";
  pty->send("\x1b[A");  // taken whole and discarded
  ASSERT_TRUE(pty->wait_until([&] { return log_lines().size() == 2; }));
  ASSERT_TRUE(pty->wait_until([&] { return count(pty->output(), "PRESS ANY KEY", before) == 2; }));
  EXPECT_EQ(menus_drawn(*pty), 2u) << "the menu waits for the second key";
  pty->send("x");
  ASSERT_TRUE(wait_for_menus(*pty, 3));
  EXPECT_TRUE(pty->shows(11, 70, "ON   "));
}

TEST_F(Commands, AddRingHandsTheStrippedKeysToPgpWithTheKeyRing) {
  write_file(message,
             "XY> -----BEGIN PGP PUBLIC KEY BLOCK-----\r\nXY> mQENB\r\nXY> -----END PGP PUBLIC KEY "
             "BLOCK-----\r\n");
  auto pty = start_in_menu();
  pty->send("a");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(log_lines(), Lines{"pgp cwd=" + work + " [-ka] [marseal.tmp] [" + ring + "]"});
  EXPECT_EQ(
      read_file(ring),
      "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nmQENB\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n");
  EXPECT_EQ(read_file(message).substr(0, 4), "XY> ") << "the message is not changed";
  EXPECT_TRUE(work_files().empty());
}

// Types a user ID at the prompt of key P, then `answer` at the question.
void post(PtySession& pty, const std::string& user_id, const std::string& answer) {
  pty.send("P");
  ASSERT_TRUE(pty.wait_for_text(1, 1, "Please enter your USER ID"));
  ASSERT_TRUE(pty.wait_for_text(2, 1, "USER ID:>"));
  EXPECT_TRUE(pty.cursor_visible());
  pty.send(user_id + "\r");
  ASSERT_TRUE(pty.wait_for_text(4, 1, "[A] to Abort any other key to Post Public Key"));
  EXPECT_TRUE(pty.shows(2, 1, "USER ID:>" + user_id)) << "the typed line is echoed";
  EXPECT_TRUE(pty.shows(3, 1, "Post Public Key?"));
  pty.send(answer);
}

TEST_F(Commands, PostReplacesTheMessageByTheKeyOfTheUserIdGivenAsOneArgument) {
  write_file(temp.file("work/tmpring.asc"), "OLD KEY\r\n");
  auto pty = start_in_menu();
  post(*pty, "John Smith", "\r");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(log_lines(),
            Lines{"pgp cwd=" + work + " [-kxa] [John Smith] [tmpring] [" + ring + "]"});
  EXPECT_EQ(read_file(message), "-----BEGIN PGP PUBLIC KEY BLOCK-----\nuser: John Smith\nring: " +
                                    ring + "\n-----END PGP PUBLIC KEY BLOCK-----\n");
  EXPECT_TRUE(work_files().empty());
  EXPECT_FALSE(pty->cursor_visible());
}

// A user ID longer than a line of the screen is cut after its 79th character before PGP gets it.
TEST_F(Commands, PostCutsAUserIdAfterItsSeventyNinthCharacter) {
  const std::string typed = std::string(79, 'u') + "CUT OFF";
  auto pty = start_in_menu();
  pty->send("P");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
  pty->send(typed + "\r");
  ASSERT_TRUE(pty->wait_for_anywhere("[A] to Abort any other key to Post Public Key"));
  pty->send("\r");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(log_lines(), Lines{"pgp cwd=" + work + " [-kxa] [" + std::string(79, 'u') +
                               "] [tmpring] [" + ring + "]"});
}

// Ctrl-D at the user-ID prompt ends that line, empty, and nothing more: keys still follow on a
// terminal, for the question and the menu after it.
TEST_F(Commands, CtrlDAtTheUserIdPromptEndsTheLineOnly) {
  auto pty = start_in_menu();
  pty->send("P");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
  pty->send("\x04");
  ASSERT_TRUE(pty->wait_for_anywhere("[A] to Abort any other key to Post Public Key"))
      << pty->screen_text();
  pty->send("A");
  ASSERT_TRUE(wait_for_menus(*pty, 2)) << pty->screen_text();
  turn_pausing_on(*pty);
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_FALSE(file_exists(log));
  EXPECT_EQ(read_file(message), "Hello\r\n");
}

TEST_F(Commands, PostAbortedWithAChangesNothing) {
  for (const std::string answer : {"A", "a"}) {
    auto pty = start_in_menu();
    post(*pty, "John Smith", answer);
    ASSERT_TRUE(wait_for_menus(*pty, 2));
    EXPECT_FALSE(file_exists(log));
    EXPECT_EQ(read_file(message), "Hello\r\n");
  }
}

TEST_F(Commands, PostWithAnEmptyUserIdEndsTheArgumentsAndKeepsTheMessage) {
  write_file(temp.file("work/tmpring.asc"), "OLD KEY\r\n");
  auto pty = start_in_menu();
  post(*pty, "", "\x1b[A");  // an extended key counts as any other key
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE")) << "the stand-in fails";
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_EQ(log_lines(), Lines{"pgp cwd=" + work + " [-kxa]"});
  EXPECT_EQ(read_file(message), "Hello\r\n") << "a leftover key file is never posted";
  EXPECT_TRUE(work_files().empty());
}

TEST_F(Commands, PostWorksForAMessageOnAnotherFilesystem) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  const std::string elsewhere = "/dev/shm/marseal-test-" + std::to_string(getpid()) + " post";
  write_file(elsewhere, "Far away\r\n");
  auto pty = start_in_menu({}, {elsewhere, editor, speller, pgp, ring});
  post(*pty, "Pat", "y");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  const std::string posted = read_file(elsewhere);
  std::filesystem::remove(elsewhere);
  EXPECT_EQ(posted.find("-----BEGIN PGP PUBLIC KEY BLOCK-----\nuser: Pat\n"), 0u);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(Commands, MessageKeptWhenMarsealIsKilledWhilePgpRuns) {
  for (const std::string key : {"1", "P"}) {
    std::filesystem::remove(log + ".release");
    auto pty = start_in_menu({{"PGP_STANDIN", "hang"}});
    if (key == "P")
      post(*pty, "Pat", "y");
    else
      pty->send(key);
    ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING")) << key;
    kill(pty->pid(), SIGKILL);
    pty->wait_exit();
    EXPECT_EQ(read_file(message), "Hello\r\n") << key;
    write_file(log + ".release", "");  // lets the orphaned stand-in finish
  }
}

TEST_F(Commands, EditAndSpellCheckRunOnTheMessageWithTheCursorShowing) {
  auto pty = start_in_menu({{"STANDIN_READ", "1"}});
  // Each child's own prompt: the editor's stays on the main screen, which the speller's run
  // shows again before the speller has started.
  auto prompted = [&](std::size_t times) {
    return pty->wait_until([&] {
      std::size_t count = 0;
      for (std::size_t at = 0; (at = pty->output().find("ready>", at)) != std::string::npos; ++at)
        ++count;
      return count >= times;
    });
  };
  pty->send("m");
  ASSERT_TRUE(prompted(1));
  EXPECT_TRUE(pty->cursor_visible());
  pty->send("words\r");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  EXPECT_FALSE(pty->cursor_visible());
  pty->send("C");
  ASSERT_TRUE(prompted(2));
  pty->send("more\r");
  ASSERT_TRUE(wait_for_menus(*pty, 3));
  const Lines lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "editor read [words]");
  EXPECT_EQ(without_pid(lines[1]), "editor [" + message + "]");
  EXPECT_EQ(lines[2], "speller read [more]");
  EXPECT_EQ(without_pid(lines[3]), "speller [" + message + "]");
}

TEST_F(Commands, SpellCheckDoesNothingForNosExactly) {
  auto pty = start_in_menu({}, {message, editor, "NOS", pgp, ring});
  const std::size_t before = pty->output().size();
  ASSERT_TRUE(pty->send_and_settle("C"));
  ASSERT_TRUE(pty->send_and_settle("c"));
  pty->send("2");
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
  EXPECT_EQ(pty->output().substr(before), "\r\nPRESS ANY KEY TO CONTINUE");
}

TEST_F(Commands, SpellCheckerNamedNosInLowerCaseIsStarted) {
  std::filesystem::copy_file(source_path("standins/editor"), temp.file("bin/nos"));
  auto pty = start_in_menu({{"PATH", temp.file("bin") + ":/usr/bin:/bin"}},
                           {message, editor, "nos", pgp, ring});
  pty->send("c");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(without_pid(log_lines()[0]), "nos [" + message + "]");
}

// A program that cannot start is named after the report: its role and the answer as given.
TEST_F(Commands, AProgramThatCannotStartIsReportedByItsRoleAndTheMenuReturns) {
  const struct {
    char key;
    std::vector<std::string> arguments;
    std::string report;
  } cases[] = {
      {'M',
       {message, temp.file("no editor"), speller, pgp, ring},
       SPAWN_ERROR + "\r\nthe editor: " + temp.file("no editor")},
      {'C',
       {message, editor, "no-such-speller -c", pgp, ring},
       SPAWN_ERROR + "\r\nthe spell checker: no-such-speller -c"},
      {'M',
       {message, temp.path(), speller, pgp, ring},
       "Spawn Error: Is a directory\r\nthe editor: " + temp.path()},
      {'E',
       {message, editor, speller, temp.file("no pgp"), ring},
       SPAWN_ERROR + "\r\nPGP: " + temp.file("no pgp")},
  };
  for (const auto& c : cases) {
    auto pty = start_in_menu({}, c.arguments);
    const CommandRun run = run_command(*pty, c.key);
    EXPECT_EQ(run.pauses, 1) << c.report;
    EXPECT_NE(pty->output().find(c.report), std::string::npos) << c.report << "\n"
                                                               << pty->screen_text();
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0);
  }
}

// Options in the editor's or the spell checker's answer go to it before the reply.
TEST_F(Commands, AnAnswerWithOptionsRunsTheProgramWithThem) {
  auto pty = start_in_menu({}, {message, editor + " -u NONE", speller + " -c", pgp, ring});
  pty->send("M");
  ASSERT_TRUE(wait_for_menus(*pty, 2));
  pty->send("C");
  ASSERT_TRUE(wait_for_menus(*pty, 3));
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(without_pid(log_lines()[0]), "editor [-u] [NONE] [" + message + "]");
  EXPECT_EQ(without_pid(log_lines()[1]), "speller [-c] [" + message + "]");
}

TEST_F(Commands, WithThreeArgumentsEveryPgpKeyReportsASpawnErrorAndGoesOn) {
  write_file(message, QUOTED_REPLY);
  for (const std::string key : {"1", "A", "D", "E", "P", "S", "K"}) {
    std::filesystem::remove(log);
    auto pty = start_in_menu({}, {message, editor, speller});
    turn_pausing_on(*pty);
    if (key == "P")
      post(*pty, "Pat", "y");
    else
      pty->send(key);
    ASSERT_TRUE(pty->wait_for_anywhere(SPAWN_ERROR)) << key;
    // K could not wipe the message, so it stays in the menu too.
    ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE")) << key;
    pty->send(" ");
    if (key == "D") {  // the editor still runs, then the menu pauses again
      ASSERT_TRUE(pty->wait_until([&] { return log_lines().size() == 1; }));
      pty->send(" ");
    }
    ASSERT_TRUE(wait_for_menus(*pty, 3)) << key;
    EXPECT_EQ(read_file(message), QUOTED_REPLY) << key;
    EXPECT_TRUE(work_files().empty()) << key;
  }
}

struct SaveCase {
  std::string before;
  std::string after;
};

TEST_F(Commands, QuitSaveAppendsTheTearLineInTheMessagesOwnLineEnds) {
  const SaveCase cases[] = {
      {"", "\r\n\r\n\r\n~~~ MARSEAL\r\n"},
      {"Hello\r\nthere\n", "Hello\r\nthere\n\r\n\r\n\r\n~~~ MARSEAL\r\n"},
      {"Hello\nthere\r\n", "Hello\nthere\r\n\n\n\n~~~ MARSEAL\n"},
      {"no line end", "no line end\r\n\r\n\r\n~~~ MARSEAL\r\n"},
      {"ends in Ctrl-Z\r\n\x1a", "ends in Ctrl-Z\r\n\x1a\r\n\r\n\r\n~~~ MARSEAL\r\n"},
      {"Saved\r\n\r\n\r\n\r\n~~~ MARSEAL\r\n",
       "Saved\r\n\r\n\r\n\r\n~~~ MARSEAL\r\n\r\n\r\n\r\n~~~ MARSEAL\r\n"},
  };
  for (const SaveCase& c : cases) {
    write_file(message, c.before);
    auto pty = start_in_menu();
    pty->send("q");
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(message), c.after);
    EXPECT_TRUE(pty->cursor_visible());
  }
}

// D and A take the quoted text from the reply: one gone meanwhile is told as missing, and PGP
// is not started.
TEST_F(Commands, DecryptAndAddKeysTellOfAReplyGoneMeanwhile) {
  for (const char key : {'D', 'A'}) {
    write_file(message, "Hello\r\n");
    std::filesystem::remove(log);
    auto pty = start_in_menu();
    std::filesystem::remove(message);
    const CommandRun run = run_command(*pty, key);
    EXPECT_NE(pty->output().find("PGP was not started: cannot read " + message +
                                 ": No such file or directory"),
              std::string::npos)
        << key << ": " << pty->screen_text();
    EXPECT_EQ(read_file(log).find("pgp "), std::string::npos) << key << ": PGP was started";
    EXPECT_FALSE(file_exists(message)) << key;
    if (!run.ended) {
      pty->send("\x1b[A");
      EXPECT_EQ(pty->wait_exit(), 0) << key;
    }
  }
}

TEST_F(Commands, QuitSaveNeverCreatesTheMessage) {
  std::filesystem::remove(message);
  auto pty = start_in_menu();
  pty->send("Q");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_FALSE(file_exists(message));
}

// A reply whose relative path begins with "-" or "+" would read as an option (vi runs "+cmd"):
// every program gets it as "./" and the path.
TEST_F(Commands, ARelativePathThatLooksLikeAnOptionGoesAsADotSlashPath) {
  const struct {
    const char* name;
    char key;
    std::vector<std::string> logged;  // the log lines, pids taken out; cwd is the work folder
  } cases[] = {
      {"+:!touch X", 'M', {"editor [./+:!touch X]"}},
      {"-rf reply", 'E', {"pgp cwd=WORK [-ea] [+force] [./-rf reply] [-o] [./-rf reply]"}},
      {"+:!touch X",
       'D',
       {"pgp cwd=WORK [+force] [marseal.tmp] [./+:!touch X]", "editor [./+:!touch X]"}},
      {"-w", 'K', {"pgp cwd=WORK [-w] [./-w]"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log);
    write_file(work + "/" + c.name, "Hello\r\n");
    auto pty = start_in_menu({}, {c.name, editor, speller, pgp, ring});
    const CommandRun run = run_command(*pty, c.key);
    if (!run.ended) {
      pty->send("\x1b[A");
      pty->wait_exit();
    }
    Lines logged;
    for (const std::string& line : log_lines()) {
      std::string shown = without_pid(line);
      if (shown.find(work) != std::string::npos)
        shown.replace(shown.find(work), work.size(), "WORK");
      logged.push_back(shown);
    }
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_FALSE(file_exists(work + "/X")) << "no command was run";
    std::filesystem::remove(work + "/" + c.name);
  }
  // The editor that takes MARSEAL's place at the question, too.
  std::filesystem::remove(log);
  write_file(work + "/+:!touch X", "Hello\r\n");
  auto pty = start({"+:!touch X", editor, speller, pgp, ring});
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("N");
  EXPECT_EQ(pty->wait_exit(), 0);
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(without_pid(log_lines()[0]), "editor [./+:!touch X]");
}

// The cursor shows whenever another program has the terminal: PGP asking for a user ID too.
TEST_F(Commands, TheCursorShowsWhilePgpAsks) {
  for (const std::string key : {"E", "S", "1", "D", "A"}) {
    std::filesystem::remove(log);
    auto pty = start_in_menu({{"PGP_STANDIN", "ask"}});
    EXPECT_FALSE(pty->cursor_visible()) << key;
    pty->send(key);
    ASSERT_TRUE(pty->wait_for_anywhere("Enter the user ID:")) << key;
    EXPECT_TRUE(pty->cursor_visible()) << key;
    pty->send("Pat Doe\r");
    ASSERT_TRUE(wait_for_menus(*pty, 2)) << key;
    EXPECT_FALSE(pty->cursor_visible()) << key;
    EXPECT_EQ(log_lines()[1], "pgp read [Pat Doe]") << key << ": the line typed reached PGP";
  }
}

// Ctrl-C at the terminal while PGP runs is PGP's to act on: it ends PGP, and MARSEAL goes on,
// the message as it was. So also when MARSEAL was started with SIGINT blocked: PGP starts with
// no signal blocked.
TEST_F(Commands, CtrlCWhilePgpRunsLeavesMarsealInTheMenu) {
  for (const bool came_blocked : {false, true}) {
    write_file(message, "Hello\r\n");
    auto pty = start_in_menu({{"PGP_STANDIN", "hang"}}, {}, -1, {},
                             came_blocked ? std::vector<int>{SIGINT} : std::vector<int>{});
    pty->send("E");
    ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING")) << came_blocked;
    pty->send("\x03");
    ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"))
        << came_blocked << ": PGP was interrupted";
    pty->send(" ");
    ASSERT_TRUE(wait_for_menus(*pty, 2)) << came_blocked;
    EXPECT_FALSE(pty->reap()) << came_blocked;
    EXPECT_EQ(read_file(message), "Hello\r\n") << came_blocked;
    EXPECT_TRUE(work_files().empty()) << came_blocked;
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << came_blocked;
  }
}

// A terminal resized while PGP runs gets the menu drawn for its new size once PGP is done, and
// only then: a key the menu ignores afterwards draws nothing.
TEST_F(Commands, AResizeWhilePgpRunsDrawsTheMenuOnceAfter) {
  auto pty = start_in_menu({{"PGP_STANDIN", "hang"}});
  const std::size_t menus = menus_drawn(*pty);
  pty->send("E");
  ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING"));
  pty->resize(30, 100);
  write_file(log + ".release", "");
  ASSERT_TRUE(wait_for_menus(*pty, menus + 1)) << pty->screen_text();
  ASSERT_TRUE(pty->wait_for_whole_picture());
  EXPECT_TRUE(pty->send_and_settle(" "));
  EXPECT_EQ(menus_drawn(*pty), menus + 1);
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

// A terminal resized at a pause keeps the words above it: the menu is drawn once the key is
// pressed, and not before.
TEST_F(Commands, AResizeAtAPauseLeavesItsWordsUntilTheKey) {
  auto pty = start_in_menu();
  turn_pausing_on(*pty);
  const std::size_t menus = menus_drawn(*pty);
  pty->send("C");
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
  ASSERT_TRUE(pty->wait_settled());
  pty->resize(30, 100);
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, menus + 1)) << pty->screen_text();
  ASSERT_TRUE(pty->wait_for_whole_picture());
  EXPECT_TRUE(pty->send_and_settle("x"));
  EXPECT_EQ(menus_drawn(*pty), menus + 1) << "the menu drawn over the pause";
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

TEST_F(Commands, LowerCasePPostsAKeyToo) {
  auto pty = start_in_menu();
  const CommandRun run = run_command(*pty, 'p', "Pat");
  EXPECT_EQ(run.pauses, 0);
  EXPECT_EQ(read_file(message).find("-----BEGIN PGP PUBLIC KEY BLOCK-----\nuser: Pat\n"), 0u);
}

TEST_F(Commands, CheckSpellingPausesBeforeTheMenuWhenPausingIsOn) {
  auto pty = start_in_menu();
  turn_pausing_on(*pty);
  const CommandRun run = run_command(*pty, 'C');
  EXPECT_EQ(run.pauses, 1);
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_EQ(without_pid(log_lines()[0]), "speller [" + message + "]");
}

// MARSEAL's pictures are on the alternate screen: the screen the user had before it is the
// screen after it, and PGP's words, with the pause after them, show on that screen, not over the
// menu. (Where PGP's words start on it is the terminal's to keep: libvterm keeps one saved cursor
// for both screens, which a frame's own save takes, so it is not looked at here.)
TEST_F(Commands, TheScreenBeforeMarsealIsTheScreenAfterIt) {
  PtySession::Options options;
  options.argv = {"/bin/sh",
                  "-c",
                  "echo 'the shell was here'; exec \"$0\" \"$@\"",
                  program_path("MARSEAL"),
                  message,
                  editor,
                  speller,
                  pgp,
                  ring};
  options.directory = work;
  options.env = {{"STANDIN_LOG", log}, {"PGP_STANDIN", "fail"}};
  {
    PtySession pty(options);
    ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
    EXPECT_FALSE(pty.screen_contains("the shell was here")) << "a screen of their own";
    pty.send("Y");
    ASSERT_TRUE(wait_for_menus(pty, 1));
    pty.send("\x1b[A");
    EXPECT_EQ(pty.wait_exit(), 0);
    EXPECT_EQ(
        pty.screen_text(), "the shell was here" + std::string(62, ' ') + "\n" + [] {
          std::string rest;
          for (int row = 2; row <= 25; ++row)
            rest += std::string(80, ' ') + "\n";
          return rest;
        }());
    EXPECT_TRUE(pty.cursor_visible());
  }
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
  pty.send("Y");
  ASSERT_TRUE(wait_for_menus(pty, 1));
  pty.send("E");
  ASSERT_TRUE(pty.wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
  EXPECT_TRUE(pty.screen_contains("stand-in PGP: failing")) << pty.screen_text();
  EXPECT_FALSE(pty.screen_contains("MARSEAL FUNCTIONS")) << pty.screen_text();
  for (const char* shade : {"░", "▒", "▓"})
    EXPECT_FALSE(pty.screen_contains(shade)) << "no cell of the menu left";
  pty.send(" ");
  ASSERT_TRUE(wait_for_menus(pty, 2)) << "drawn whole again";
  EXPECT_FALSE(pty.screen_contains("stand-in PGP: failing"));
  pty.send("\x1b[A");
  EXPECT_EQ(pty.wait_exit(), 0);
  EXPECT_FALSE(pty.screen_contains("MARSEAL FUNCTIONS"));
}

}  // namespace
