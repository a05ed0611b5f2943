// marsetup in a pseudo-terminal: its two pages, the four questions, and the launchers it writes.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/harness/expected_screen.h"
#include "tests/harness/file_calls.h"
#include "tests/harness/marseal_fixture.h"

namespace {

const char* const PROMPTS[4] = {
    "Please Enter the Path to your Text Editor (EX:C:\\KESTRION\\TED):",
    "Please Enter the Path to your Spellchecker or NOS (EX:C\\SPELL\\SS):",
    "Please Enter the Path to PGP (EX:C\\PGP\\PGP):",
    "Please Enter the Path to PUBRING.PGP (EX:C:\\PGP\\PUBRING.PGP):",
};

// A double frame in yellow on blue from row `first` to row `last`, blue inside.
void frame(Grid& g, int first, int last) {
  put(g, first, 1, "╔" + repeat("═", 78) + "╗", 0x1E);
  for (int row = first + 1; row < last; ++row) {
    put(g, row, 1, "║", 0x1E);
    fill(g, row, 2, 79, " ", 0x1F);
    put(g, row, 80, "║", 0x1E);
  }
  put(g, last, 1, "╚" + repeat("═", 78) + "╝", 0x1E);
}

Grid expected_introduction() {
  Grid g;
  frame(g, 2, 23);
  put(g, 3, 33, "MARSEAL SETUP", 0x1C);
  put(g, 4, 34, "Version 1.0", 0x1C);
  put(g, 7, 5, "You will be asked to enter the following information.", 0x1F);
  put(g, 8, 5, "Path to the text editor you use with Kestrion.", 0x1E);
  put(g, 9, 5, "If you use TED.COM  as your text editor and it resides in your Kestrion", 0x1F);
  put(g, 10, 5, "Directory off of your root directory on Drive C,", 0x1F);
  put(g, 11, 5, "you would enter  ", 0x1F);
  put(g, 11, 22, "C:\\KESTRION\\TED", 0x1A);
  put(g, 13, 5, "You will also be asked for:", 0x1F);
  put(g, 15, 5, "Path to your SpellChecker", 0x1E);
  put(g, 15, 30, ", if you don't use a spellchecker enter ", 0x1F);
  put(g, 15, 70, "NOS", 0x1A);
  put(g, 15, 73, ".", 0x1F);
  put(g, 16, 5, "Path to PGP", 0x1E);
  put(g, 17, 5, "Path to PUBRING.PGP ", 0x1E);
  put(g, 17, 25, "usually in your PGP directory.", 0x1F);
  put(g, 19, 5, "If you don't know any or part of this information, Press ", 0x1F);
  put(g, 19, 62, "E ", 0x1C);
  put(g, 19, 64, "to exit now.", 0x1F);
  put(g, 21, 20, "PRESS [", 0x1F);
  put(g, 21, 27, "E", 0x1C);
  put(g, 21, 28, "] to exit ", 0x1F);
  put(g, 21, 38, "any key ", 0x1C);
  put(g, 21, 46, "to continue", 0x1F);
  return g;
}

class Setup : public MarsealTest {
 protected:
  void SetUp() override {
    MarsealTest::SetUp();
    write_file(ring, "");  // answers that name what is there get no note below the page
  }

  std::unique_ptr<PtySession> start_setup(const std::string& folder = "") {
    PtySession::Options options;
    options.argv = {program_path("marsetup")};
    options.directory = folder.empty() ? work : folder;
    options.env["STANDIN_LOG"] = log;
    auto pty = std::make_unique<PtySession>(options);
    EXPECT_TRUE(pty->wait_for_text(21, 20, "PRESS [E] to exit any key to continue"));
    EXPECT_TRUE(pty->wait_for_whole_picture());
    return pty;
  }

  // Continues past the introduction and answers the questions, checking each prompt.
  void answer(PtySession& pty, const std::vector<std::string>& answers) {
    pty.send(" ");
    for (std::size_t i = 0; i < answers.size(); ++i) {
      ASSERT_TRUE(pty.wait_for_text(1, 1, PROMPTS[i])) << i;
      EXPECT_TRUE(pty.row_text(2).find_first_not_of(' ') == std::string::npos) << "screen cleared";
      EXPECT_TRUE(pty.cursor_visible());
      pty.send(answers[i] + "\r");
    }
  }

  // The closing page, cell for cell, and the cursor below its frame once marsetup has ended;
  // each of `notes` follows the page on rows of its own, which move the page up.
  void expect_closing_page(PtySession& pty, const std::vector<std::string>& notes = {}) {
    int moved = 0;
    for (const std::string& note : notes)
      moved += static_cast<int>((note.size() + 79) / 80);
    ASSERT_TRUE(pty.wait_for_text(8 - moved, 5,
                                  "MARSEAL.BAT has been created. To finish installing MARSEAL,"));
    const int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Grid g;
    for (int row : {1, 2})
      fill(g, row, 1, 80, " ", 0x0E);
    fill(g, 25, 1, 80, " ", 0x0D);
    frame(g, 4, 24);
    put(g, 5, 33, "MARSEAL SETUP", 0x1C);
    put(g, 6, 34, "Version 1.0", 0x1C);
    put(g, 8, 5, "MARSEAL.BAT has been created", 0x1C);
    put(g, 8, 33, ". To finish installing MARSEAL,", 0x1F);
    put(g, 9, 5, "set it up as the message editor in Kestrion's own setup menu:", 0x1F);
    put(g, 10, 5, "1. Start Kestrion and press ", 0x1F);
    put(g, 10, 33, "F2", 0x1B);
    put(g, 10, 35, " to open its ", 0x1F);
    put(g, 10, 48, "Setup", 0x1E);
    put(g, 10, 53, " menu.", 0x1F);
    put(g, 11, 5, "2. In ", 0x1F);
    put(g, 11, 11, "External Editor", 0x1E);
    put(g, 11, 26, " enter the path of ", 0x1F);
    put(g, 11, 45, "MARSEAL.BAT", 0x1A);
    put(g, 11, 56, ", a blank and ", 0x1F);
    put(g, 11, 70, "@F", 0x1A);
    put(g, 11, 72, ".", 0x1F);
    put(g, 12, 5, "   (", 0x1F);
    put(g, 12, 9, "@F", 0x1A);
    put(g, 12, 11, " stands for the reply file.) With ", 0x1F);
    put(g, 12, 45, "MARSEAL.BAT", 0x1A);
    put(g, 12, 56, " in the", 0x1F);
    put(g, 13, 5, "   Kestrion directory on drive C you would enter:", 0x1F);
    fill(g, 14, 5, 36, " ", 0x1D);  // the example, in light magenta
    put(g, 14, 11, "C:\\KESTRION\\MARSEAL.BAT @F", 0x1D);
    put(g, 15, 5, "3. Set ", 0x1F);
    put(g, 15, 12, "Swap on Shell", 0x1E);
    put(g, 15, 25, " from ", 0x1F);
    put(g, 15, 31, "No", 0x1A);
    put(g, 15, 33, " to ", 0x1F);
    put(g, 15, 37, "Yes", 0x1A);
    put(g, 15, 40, ", so that Kestrion swaps itself", 0x1F);
    put(g, 16, 5, "   out of memory when it shells to the message editor.", 0x1F);
    put(g, 17, 5, "4. Press ", 0x1F);
    put(g, 17, 14, "Esc", 0x1B);
    put(g, 17, 17, " and choose ", 0x1F);
    put(g, 17, 29, "Save Configuration", 0x1E);
    put(g, 17, 47, " to keep the settings.", 0x1F);
    put(g, 18, 5, "Unix readers: give the launcher as the editor (tin: add %F after it):", 0x1F);
    put(g, 19, 8, launcher(), 0x1A);
    put(g, 20, 5, "Now your setup and ready to start sending and recieving encrypted", 0x1F);
    put(g, 21, 5, "messages quickly and easily.", 0x1F);
    put(g, 23, 5, "Refer to ", 0x1F);
    put(g, 23, 14, "MARSEAL.DOC ", 0x1E);
    put(g, 23, 26, "for full instructions on how to use MARSEAL.", 0x1F);
    // The page's last row is written over by the first note.
    Grid moved_up;
    for (int row = 1; row + moved <= 24; ++row)
      moved_up[row] = g[row + moved];
    if (moved == 0) moved_up[25] = g[25];
    int note_row = 25 - moved;
    for (const std::string& note : notes) {
      std::string text;
      for (std::size_t at = 0; at < note.size(); at += 80)
        text += pty.row_text(note_row++);
      EXPECT_EQ(text.substr(0, note.size()), note) << "row " << note_row;
    }
    // Below the page: the notes, in the terminal's own colours.
    expect_screen(pty, moved_up, nullptr, moved == 0 ? 25 : 24 - moved);
    for (int row = 25 - moved; row <= 25 && moved > 0; ++row)
      EXPECT_EQ(pty.cell(row, 1).background, -1) << "row " << row;
    EXPECT_TRUE(pty.cursor_visible());
    EXPECT_EQ(pty.cursor_position(), std::make_pair(25, 1)) << "the prompt comes below the page";
  }

  // Runs the Unix launcher as a mail reader would, on the message, and presses A there.
  void add_keys_through_the_launcher(std::map<std::string, std::string> env) {
    PtySession::Options options;
    options.argv = {launcher(), message};
    options.directory = work;
    options.env = env;
    options.env["STANDIN_LOG"] = log;
    PtySession reader(options);
    ASSERT_TRUE(reader.wait_for_text(8, 38, "[Y]es or [N]o"));
    reader.send("Y");
    ASSERT_TRUE(wait_for_menus(reader, 1));
    reader.send("A");
    ASSERT_TRUE(wait_for_menus(reader, 2));
    reader.send("\x1b[A");
    EXPECT_EQ(reader.wait_exit(), 0);
  }

  std::string bat() const { return work + "/marseal.bat"; }
  std::string launcher() const { return work + "/marseal"; }
};

TEST_F(Setup, IntroductionMatchesItsPictureCellForCell) {
  auto pty = start_setup();
  expect_screen(*pty, expected_introduction());
  EXPECT_FALSE(pty->cursor_visible());
}

TEST_F(Setup, EAtTheIntroductionLeavesEverythingUntouched) {
  for (const std::string key : {"E", "e"}) {
    write_file(bat(), "OLD\r\n");
    auto pty = start_setup();
    pty->send(key);
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(bat()), "OLD\r\n");
    EXPECT_FALSE(file_exists(launcher()));
    EXPECT_TRUE(pty->cursor_visible());
  }
}

// A signal that ends marsetup while its introduction waits for a key gives the terminal back as
// it was: its own mode, the cursor shown.
TEST_F(Setup, ASignalAtTheIntroductionGivesTheTerminalBack) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    write_file(bat(), "OLD\r\n");
    auto pty = start_setup();
    ASSERT_EQ(kill(pty->pid(), signal_number), 0);
    const int status = pty->wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    struct termios mode;
    ASSERT_EQ(tcgetattr(pty->master(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG))
        << signal_number;
    EXPECT_TRUE(pty->cursor_visible()) << signal_number;
    EXPECT_EQ(read_file(bat()), "OLD\r\n");
  }
}

TEST_F(Setup, WritesTheBatchFileOfTheFourAnswers) {
  auto pty = start_setup();
  answer(*pty, {"E:\\ED\\ED", "NOS", "C:\\PGP\\PGP", "C:\\PGP\\PUBRING.PGP"});
  expect_closing_page(*pty, {"Note: marsetup finds no program \"E:\\ED\\ED\" for the text editor.",
                             "Note: marsetup finds no program \"C:\\PGP\\PGP\" for PGP.",
                             "Note: the key ring \"C:\\PGP\\PUBRING.PGP\" is not there."});
  const std::string expected =
      "@ECHO OFF\r\nMARSEAL %1 E:\\ED\\ED NOS C:\\PGP\\PGP C:\\PGP\\PUBRING.PGP ";
  EXPECT_EQ(read_file(bat()), expected);
  // New, each has the mode of its kind, whatever the umask: a program, and a text.
  EXPECT_EQ(std::filesystem::status(launcher()).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(std::filesystem::status(bat()).permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(work_files(), (std::vector<std::string>{"marseal", "marseal.bat"}));
}

// Without a terminal, the answers come a line at a time from what marsetup is given, each
// line end LF or CR LF, and each line only once.
TEST_F(Setup, AnswersFromAPipeAreTakenLineByLine) {
  const Ran ran = run_program({program_path("marsetup")}, {},
                              " E:\\ED\\ED\nNOS\r\nC:\\PGP\\PGP\nC:\\PGP\\PUBRING.PGP\n", work);
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  EXPECT_EQ(read_file(bat()),
            "@ECHO OFF\r\nMARSEAL %1 E:\\ED\\ED NOS C:\\PGP\\PGP C:\\PGP\\PUBRING.PGP ");
}

// An answer that begins "~/" names a file in the home directory, as the launcher will: the
// notes look there for it.
TEST_F(Setup, TheNotesLookForATildeSlashAnswerInTheHomeDirectory) {
  const std::string home = temp.file("home");
  std::filesystem::create_directories(home);
  write_file(home + "/ed", "#!/bin/sh\n", 0755);
  write_file(home + "/pubring.pgp", "");
  const Ran ran = run_program({program_path("marsetup")}, {{"HOME", home}},
                              " ~/ed\nNOS\n" + pgp + "\n~/pubring.pgp\n", work);
  EXPECT_EQ(ran.exit_code(), 0) << ran.err;
  EXPECT_EQ(ran.out.find("Note:"), std::string::npos) << ran.out;
}

TEST_F(Setup, SecondRunReplacesTheBatchFileWhole) {
  {
    auto pty = start_setup();
    answer(*pty, {"C:\\A\\VERY\\LONG\\PATH\\TO\\AN\\EDITOR", "C:\\SPELL\\SS", "C:\\PGP\\PGP",
                  "C:\\PGP\\PUBRING.PGP"});
    expect_closing_page(
        *pty,
        {"Note: marsetup finds no program \"C:\\A\\VERY\\LONG\\PATH\\TO\\AN\\EDITOR\" for the text "
         "editor.",
         "Note: marsetup finds no program \"C:\\SPELL\\SS\" for the spell checker.",
         "Note: marsetup finds no program \"C:\\PGP\\PGP\" for PGP.",
         "Note: the key ring \"C:\\PGP\\PUBRING.PGP\" is not there."});
  }
  auto pty = start_setup();
  answer(*pty, {"ED", "", "PGP", "RING"});
  expect_closing_page(*pty, {"Note: marsetup finds no program \"ED\" for the text editor.",
                             "Note: the answer for the spell checker is empty.",
                             "Note: marsetup finds no program \"PGP\" for PGP.",
                             "Note: the key ring \"RING\" is not there."});
  EXPECT_EQ(read_file(bat()), "@ECHO OFF\r\nMARSEAL %1 ED  PGP RING ");
}

TEST_F(Setup, LeavingDuringTheQuestionsWritesNothing) {
  for (int question = 0; question < 4; ++question) {
    for (const bool interrupt : {false, true}) {
      write_file(bat(), "OLD\r\n");
      write_file(launcher(), "#!/bin/sh\nold\n", 0755);
      auto pty = start_setup();
      std::vector<std::string> answers(static_cast<std::size_t>(question), "X");
      answer(*pty, answers);
      ASSERT_TRUE(pty->wait_for_text(1, 1, PROMPTS[question]));
      pty->send(interrupt ? "\x03" : "\x04");  // Ctrl-C, or Ctrl-D: the end of input
      const int status = pty->wait_exit();
      if (interrupt) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << question;
        EXPECT_TRUE(pty->wait_for_anywhere("Interrupted: nothing was written."));
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << question << ": " << status;
        EXPECT_TRUE(pty->wait_for_anywhere("End of input: nothing was written."));
      }
      EXPECT_EQ(read_file(bat()), "OLD\r\n");
      EXPECT_EQ(read_file(launcher()), "#!/bin/sh\nold\n");
      EXPECT_EQ(work_files(), (std::vector<std::string>{"marseal", "marseal.bat"}));
    }
  }
}

TEST_F(Setup, AnAnswerOver79CharactersIsAskedAgain) {
  const std::string longest(79, 'p'), too_long(80, 'q');
  auto pty = start_setup();
  answer(*pty, {"ED", "NOS", too_long});
  ASSERT_TRUE(
      pty->wait_for_anywhere("That answer is longer than 79 characters; please enter it again."));
  ASSERT_TRUE(pty->wait_until([&] {
    const std::string screen = pty->screen_text();
    return screen.find(PROMPTS[2]) != screen.rfind(PROMPTS[2]);
  })) << "the same question again";
  pty->send(longest + "\r");
  ASSERT_TRUE(pty->wait_for_text(1, 1, PROMPTS[3]));
  pty->send("RING\r");
  expect_closing_page(*pty, {"Note: marsetup finds no program \"ED\" for the text editor.",
                             "Note: marsetup finds no program \"" + longest + "\" for PGP.",
                             "Note: the key ring \"RING\" is not there."});
  EXPECT_EQ(read_file(bat()), "@ECHO OFF\r\nMARSEAL %1 ED NOS " + longest + " RING ");
}

TEST_F(Setup, UnwritableDirectoryIsReportedWithoutTheClosingPage) {
  // A directory name where the batch file goes makes the rename fail, even for root.
  std::filesystem::create_directories(bat() + "/inside");
  auto pty = start_setup();
  answer(*pty, {"ED", "NOS", "PGP", "RING"});
  const int status = pty->wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // On a screen cleared after the last answer.
  EXPECT_TRUE(pty->shows(1, 1, "marsetup: cannot write marseal.bat: ")) << pty->screen_text();
  EXPECT_FALSE(pty->screen_contains("has been created"));
  EXPECT_FALSE(file_exists(launcher()));
  EXPECT_EQ(work_files(), (std::vector<std::string>{"marseal.bat"}));
}

TEST_F(Setup, ReadOnlyDirectoryIsReportedAndChangesNothing) {
  write_file(bat(), "OLD\r\n");
  PtySession::Options options;
  options.argv = {program_path("marsetup")};
  options.directory = work;
  options.read_only_directory = work;  // a read-only bind mount: it stops root too
  PtySession pty(options);
  if (!pty.wait_for_text(21, 20, "PRESS [E] to exit", std::chrono::seconds(3))) {
    const int status = pty.wait_exit();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125)
      GTEST_SKIP() << "no private mount namespace here";
    FAIL() << "marsetup did not start";
  }
  answer(pty, {"ED", "NOS", "PGP", "RING"});
  const int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(pty.screen_contains("marsetup: cannot write marseal.bat: Read-only file system"));
  EXPECT_FALSE(pty.screen_contains("has been created"));
  EXPECT_EQ(read_file(bat()), "OLD\r\n");
  EXPECT_EQ(work_files(), std::vector<std::string>{"marseal.bat"});
}

TEST_F(Setup, LauncherStartsMarsealWithTheReplyAndTheFourAnswers) {
  // Answers with blanks, quotes and shell characters must reach MARSEAL unchanged.
  const std::string odd_editor = temp.file("bin/my 'editor' $HOME");
  std::filesystem::copy_file(source_path("standins/editor"), odd_editor);
  const std::string odd_ring = temp.file("ring; echo \"x\"");
  write_file(odd_ring, "");
  auto pty = start_setup();
  answer(*pty, {odd_editor, "NOS", pgp, odd_ring});
  expect_closing_page(*pty);
  EXPECT_NE(read_file(launcher()).find(program_path("MARSEAL")), std::string::npos)
      << "the MARSEAL beside marsetup, by its absolute path";

  add_keys_through_the_launcher({});
  EXPECT_EQ(log_lines(), std::vector<std::string>{"pgp cwd=" + work + " [-ka] [marseal.tmp] [" +
                                                  odd_ring + "]"});

  PtySession::Options options;
  options.argv = {launcher(), message};
  options.directory = work;
  options.env["STANDIN_LOG"] = log;

  std::filesystem::remove(log);
  PtySession again(options);
  ASSERT_TRUE(again.wait_for_text(8, 38, "[Y]es or [N]o"));
  again.send("N");
  EXPECT_EQ(again.wait_exit(), 0);
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')),
            "my");  // the stand-in names itself by its file name
  EXPECT_EQ(lines[0].substr(lines[0].rfind(" [")), " [" + message + "]");
}

// A folder whose name holds a line feed would end the launcher's comment line and make the rest
// a command: marsetup says so before it asks anything, and writes nothing.
TEST_F(Setup, AFolderWhosePathHoldsAControlCharacterIsRefused) {
  const std::string folder = temp.file("mail\ntouch PWNED\n");
  std::filesystem::create_directories(folder);
  PtySession::Options options;
  options.argv = {program_path("marsetup")};
  options.directory = folder;
  PtySession pty(options);
  const int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(pty.output().find("marsetup: the path of the current folder, " + temp.path() +
                              "/mail^Jtouch PWNED^J/marseal, holds a control character, which a "
                              "launcher cannot hold: nothing was written."),
            std::string::npos)
      << pty.output();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            0)
      << "nothing was written";
}

TEST_F(Setup, AnAnswerHoldingAControlCharacterIsAskedAgain) {
  const struct {
    const char* what;
    std::string typed;
  } cases[] = {{"a NUL", std::string("ED\0X", 4)},
               {"a line end typed as ^V^J", "ED\x16\nX"},
               {"a tab", "ED\tX"},
               {"a DEL typed as ^V DEL (DEL alone erases)", "ED\x16\x7fX"}};
  for (const auto& c : cases) {
    std::filesystem::remove(bat());
    auto pty = start_setup();
    answer(*pty, {c.typed});
    ASSERT_TRUE(
        pty->wait_for_anywhere("That answer holds a control character; please enter it again."))
        << c.what << "\n"
        << pty->screen_text();
    ASSERT_TRUE(pty->wait_until([&] {
      const std::string screen = pty->screen_text();
      return screen.find(PROMPTS[0]) != screen.rfind(PROMPTS[0]);
    })) << c.what
        << ": the same question again";
    const char* const rest[4] = {"ED", "NOS", "PGP", "RING"};
    pty->send(std::string(rest[0]) + "\r");
    for (int i = 1; i < 4; ++i) {
      ASSERT_TRUE(pty->wait_for_text(1, 1, PROMPTS[i])) << c.what;
      pty->send(std::string(rest[i]) + "\r");
    }
    expect_closing_page(*pty, {"Note: marsetup finds no program \"ED\" for the text editor.",
                               "Note: marsetup finds no program \"PGP\" for PGP.",
                               "Note: the key ring \"RING\" is not there."});
    EXPECT_EQ(read_file(bat()), "@ECHO OFF\r\nMARSEAL %1 ED NOS PGP RING ") << c.what;
  }
}

// Both launchers are written, or neither: when the second cannot take its place, the first is
// given back its old file.
TEST_F(Setup, WhenOneLauncherCannotBeWrittenTheOtherStaysAsItWas) {
  write_file(bat(), "OLD\r\n");
  std::filesystem::create_directories(launcher() + "/inside");
  {
    auto pty = start_setup();
    answer(*pty, {"ED", "NOS", "PGP", "RING"});
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(pty->screen_contains("marsetup: cannot write marseal: Is a directory"));
    EXPECT_EQ(read_file(bat()), "OLD\r\n");
    EXPECT_EQ(work_files(), (std::vector<std::string>{"marseal", "marseal.bat"}));
  }
  // A launcher that may not be replaced (immutable): the batch file, renamed first, goes back.
  std::filesystem::remove_all(launcher());
  write_file(launcher(), "#!/bin/sh\nold\n", 0755);
  if (run_program({"/usr/bin/chattr", "+i", launcher()}).exit_code() != 0) {
    std::printf("skipped: an immutable launcher (chattr +i is not allowed here)\n");
    return;
  }
  auto pty = start_setup();
  answer(*pty, {"ED", "NOS", "PGP", "RING"});
  const int status = pty->wait_exit();
  run_program({"/usr/bin/chattr", "-i", launcher()});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(pty->screen_contains("marsetup: cannot write marseal: Operation not permitted"));
  EXPECT_EQ(read_file(bat()), "OLD\r\n");
  EXPECT_EQ(read_file(launcher()), "#!/bin/sh\nold\n");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"marseal", "marseal.bat"}));
}

// A key ring given as "~/..." (as the README suggests) reaches MARSEAL from the Unix launcher
// as a path in the home directory; the batch file keeps it as typed.
TEST_F(Setup, TheUnixLauncherMakesATildeSlashTheHomeDirectory) {
  auto pty = start_setup();
  answer(*pty, {editor, "NOS", pgp, "~/friends.kbx"});
  expect_closing_page(*pty, {"Note: the key ring \"~/friends.kbx\" is not there."});
  EXPECT_EQ(read_file(bat()).substr(read_file(bat()).size() - 15), " ~/friends.kbx ");
  add_keys_through_the_launcher({{"HOME", temp.file("home dir")}});
  EXPECT_EQ(log_lines(), std::vector<std::string>{"pgp cwd=" + work + " [-ka] [marseal.tmp] [" +
                                                  temp.file("home dir") + "/friends.kbx]"});
}

// Each new launcher reaches the disk before it is renamed into place: in the trace of a run, the
// name each rename takes from was linked to a descriptor that was synced before.
TEST_F(Setup, EachLauncherIsSyncedBeforeItsRename) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const std::string trace = temp.file("trace");
  PtySession::Options options;
  options.argv = trace_arguments(trace);
  options.argv.push_back(program_path("marsetup"));
  options.directory = work;
  options.traced = true;
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_settled());
  for (const char* typed : {" ", "ED\r", "NOS\r", "PGP\r", "RING\r"})
    ASSERT_TRUE(pty.send_and_settle(typed)) << typed;
  ASSERT_EQ(pty.wait_exit(), 0) << pty.screen_text();
  std::istringstream lines(read_file(trace));
  std::set<std::string> synced;                    // descriptors fsynced so far
  std::map<std::string, std::string> linked_from;  // a temporary's name: its descriptor
  std::set<std::string> renamed_over;
  for (std::string line; std::getline(lines, line);) {
    // strace pads the result: "fsync(5)        = 0".
    const bool done = line.size() > 3 && line.compare(line.size() - 3, 3, "= 0") == 0;
    const auto argument = [&](int which) {  // the which-th string argument, quotes dropped
      std::size_t at = 0;
      for (int i = 0; i <= which; ++i)
        at = line.find('"', i == 0 ? 0 : line.find('"', at + 1) + 1);
      return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    };
    if (line.rfind("fsync(", 0) == 0 && done) {
      synced.insert(line.substr(6, line.find(')') - 6));
    } else if (line.rfind("linkat(", 0) == 0 && line.find("/proc/self/fd/") != std::string::npos) {
      const std::string from = argument(0);
      linked_from[argument(1)] = from.substr(from.rfind('/') + 1);
    } else if (line.rfind("rename(", 0) == 0 && done) {
      const std::string name = argument(0), target = argument(1);
      ASSERT_TRUE(linked_from.count(name)) << line;
      EXPECT_TRUE(synced.count(linked_from[name])) << target << " renamed into place unsynced";
      renamed_over.insert(target);
    }
  }
  EXPECT_EQ(renamed_over, (std::set<std::string>{"marseal", "marseal.bat"}));
}

// Each file call of a clean run, failed (EIO, and ENOSPC where it writes) and then killed, one
// at a time: both launchers keep their old bytes or both are new, status 0 comes only with
// both, a failure is named, and what a kill left the next run clears.
TEST_F(Setup, EachFileCallFailedOrKilledLeavesBothLaunchersOldOrBothNew) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  auto inode_of = [](const std::string& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : ino_t{0};
  };
  auto start_traced = [&](const std::vector<std::string>& tracer) {
    PtySession::Options options;
    options.argv = tracer;
    options.argv.push_back(program_path("marsetup"));
    options.directory = work;
    options.traced = true;
    return std::make_unique<PtySession>(options);
  };
  // Without looking at the screen, which a failed call may leave undrawn. Answers that name
  // what is there cost one look each below the page; a search of PATH would be many calls.
  auto drive = [&](PtySession& pty) {
    if (!pty.wait_settled(std::chrono::seconds(10))) return;
    for (const std::string& typed :
         {std::string(" "), editor + "\r", std::string("NOS\r"), pgp + "\r", ring + "\r"}) {
      if (pty.reap()) return;
      pty.send_and_settle(typed, std::chrono::seconds(10));
    }
  };
  auto reset = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(work))
      std::filesystem::remove_all(entry.path());
    write_file(bat(), "OLD BATCH FILE\r\n");
    write_file(launcher(), "#!/bin/sh\n# old launcher\n", 0755);
  };
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work))
      if (entry.path().filename().string().rfind(".marseal-", 0) == 0)
        names.push_back(entry.path().filename().string());
    return names;
  };
  const std::string trace = temp.file("trace");
  reset();
  {
    auto pty = start_traced(trace_arguments(trace));
    drive(*pty);
    ASSERT_EQ(pty->wait_exit(), 0) << pty->screen_text();
    ASSERT_NE(read_file(bat()), "OLD BATCH FILE\r\n");
  }
  EXPECT_EQ(inheritable_opens(read_file(trace)), std::vector<std::string>{});
  const std::vector<FileCall> calls = file_calls(read_file(trace));
  ASSERT_FALSE(calls.empty());
  for (const FileCall& call : calls) {
    for (const std::string& fault : faults_for(call)) {
      const std::string what = call.name + " #" + std::to_string(call.occurrence) + " " + fault;
      reset();
      const ino_t old_launcher = inode_of(launcher());
      auto pty = start_traced(injecting_arguments(call, fault, temp.file("injected")));
      drive(*pty);
      const int status = pty->wait_exit(std::chrono::seconds(20));
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      const bool new_batch = read_file(bat()) != "OLD BATCH FILE\r\n";
      const bool new_launcher = read_file(launcher()) != "#!/bin/sh\n# old launcher\n";
      // Two files cannot change in one step: only a kill between the two renames may leave
      // the first one new.
      if (!(killed && call.name.rfind("rename", 0) == 0)) {
        EXPECT_EQ(new_batch, new_launcher) << what << ": one launcher replaced, not the other";
      }
      // The shell launcher goes in last: while it is old, nothing has been put in its place,
      // not even a copy of itself.
      if (!new_launcher) {
        EXPECT_EQ(inode_of(launcher()), old_launcher) << what << ": the old launcher replaced";
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(new_batch) << what << ": status 0 without the launchers";
      } else if (!killed) {
        EXPECT_TRUE(WIFEXITED(status)) << what << ": status " << status;
        EXPECT_NE(pty->output().find("marsetup: cannot write"), std::string::npos)
            << what << "\n"
            << pty->screen_text();
      }
      if (!leftovers().empty()) {
        PtySession::Options options;
        options.argv = {program_path("marsetup")};
        options.directory = work;
        PtySession next(options);
        ASSERT_TRUE(next.wait_settled()) << what;
        next.send("E");
        EXPECT_EQ(next.wait_exit(), 0) << what;
      }
      EXPECT_TRUE(leftovers().empty()) << what << ": " << ::testing::PrintToString(leftovers());
    }
  }
}

// A folder whose name holds a blank: the page shows the launcher's path quoted for the shell,
// and that setting, run through sh as mutt runs it, starts MARSEAL.
TEST_F(Setup, ALauncherPathWithABlankIsShownQuotedForTheShell) {
  const std::string folder = temp.file("my mail");
  std::filesystem::create_directories(folder);
  auto pty = start_setup(folder);
  answer(*pty, {editor, "NOS", pgp, ring});
  ASSERT_TRUE(pty->wait_for_text(8, 5, "MARSEAL.BAT has been created"));
  const std::string setting = "'" + folder + "/marseal'";
  EXPECT_TRUE(pty->wait_for_text(19, 8, setting)) << pty->screen_text();
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_NE(read_file(folder + "/marseal").find("takes it: " + setting + "\n"), std::string::npos);

  PtySession::Options options;
  options.argv = {"/bin/sh", "-c", setting + " \"$0\"", message};
  options.directory = work;
  options.env["STANDIN_LOG"] = log;
  PtySession reader(options);
  EXPECT_TRUE(reader.wait_for_text(8, 38, "[Y]es or [N]o")) << reader.screen_text();
  reader.send("N");
  EXPECT_EQ(reader.wait_exit(), 0);
}

// The closing page names the launcher on one row, 72 characters wide: a path that fits is shown
// whole; a longer one is cut short with "..." there and printed whole below the page.
TEST_F(Setup, ALauncherPathTooLongForItsRowIsPrintedWholeBelowThePage) {
  for (const std::size_t length : {72, 73}) {
    std::string folder = temp.path() + "/";
    folder += std::string(length - folder.size() - std::string("/marseal").size(), 'f');
    std::filesystem::create_directories(folder);
    const std::string launcher = folder + "/marseal";
    ASSERT_EQ(launcher.size(), length);
    auto pty = start_setup(folder);
    answer(*pty, {editor, "NOS", pgp, ring});
    ASSERT_EQ(pty->wait_exit(), 0) << length;
    const bool fits = length == 72;
    // The whole path below the page takes rows of its own, which move the page up.
    const std::string below = "The Unix launcher: " + launcher;
    const int moved = fits ? 0 : static_cast<int>((below.size() + 79) / 80);
    EXPECT_TRUE(pty->shows(8 - moved, 5, "MARSEAL.BAT has been created")) << pty->screen_text();
    EXPECT_TRUE(pty->shows(19 - moved, 8, fits ? launcher : launcher.substr(0, 69) + "..."))
        << length << "\n"
        << pty->screen_text();
    EXPECT_EQ(pty->output().find(below) != std::string::npos, !fits) << length;
  }
}

// The manual's setting line for each reader, run the way that reader runs its editor, starts
// MARSEAL through the launcher with the reply file.
TEST_F(Setup, EachReadersSettingLineInTheManualStartsMarsealOnTheReply) {
  auto pty = start_setup();
  answer(*pty, {editor, "NOS", pgp, ring});
  expect_closing_page(*pty);
  enum class Runs {
    ThroughTheShell,     // sh -c "SETTING 'FILE'"
    WithThePlaceholder,  // the placeholder made the file, then sh -c
    SplitAtBlanks,       // the words of the setting, then the file, no shell
  };
  const struct {
    const char* reader;
    const char* before;  // what comes before the command in the setting line
    const char* after;   // and after it
    Runs runs;
    const char* placeholder;
  } readers[] = {
      {"MultiMail", "Editor: ", "", Runs::ThroughTheShell, ""},
      {"mutt", "set editor=\"", "\"", Runs::ThroughTheShell, ""},
      {"NeoMutt", "set editor=\"", "\"", Runs::ThroughTheShell, ""},
      {"Alpine", "editor=", "", Runs::ThroughTheShell, ""},
      {"tin", "default_editor_format=", "", Runs::WithThePlaceholder, "%F"},
      {"s-nail", "set EDITOR=", "", Runs::ThroughTheShell, ""},
      {"slrn", "set editor_command \"", "\"", Runs::WithThePlaceholder, "%s"},
      {"aerc", "editor=", "", Runs::SplitAtBlanks, ""},
      {"alot", "editor_cmd = ", "", Runs::SplitAtBlanks, ""},
      {"nmh", "Editor: ", "", Runs::SplitAtBlanks, ""},
      {"mblaze", "export EDITOR=", "", Runs::SplitAtBlanks, ""},
  };
  const std::string manual = read_file(source_path("../docs/MARSEAL.DOC.txt"));
  const std::string example = "/home/pat/mail/marseal";
  // As the readers name their replies: no blank, which some would hand on unquoted.
  const std::string reply = work + "/.letter";
  write_file(reply, "Hello\n");
  for (const auto& r : readers) {
    const std::size_t entry = manual.find("\n    " + std::string(r.reader) + " ");
    ASSERT_NE(entry, std::string::npos) << r.reader << " is not in the manual";
    const std::size_t start = manual.find('\n', entry + 1) + 1;
    std::string setting = manual.substr(start, manual.find('\n', start) - start);
    setting.erase(0, setting.find_first_not_of(' '));
    ASSERT_EQ(setting.rfind(r.before, 0), 0u) << r.reader << ": " << setting;
    std::string command = setting.substr(std::strlen(r.before));
    if (r.reader == std::string("s-nail")) command = command.substr(0, command.find(' '));
    ASSERT_GE(command.size(), std::strlen(r.after)) << r.reader;
    command.resize(command.size() - std::strlen(r.after));
    const std::size_t path = command.find(example);
    ASSERT_NE(path, std::string::npos) << r.reader << ": " << command;
    command.replace(path, example.size(), launcher());

    PtySession::Options options;
    switch (r.runs) {
      case Runs::ThroughTheShell:
        options.argv = {"/bin/sh", "-c", command + " '" + reply + "'"};
        break;
      case Runs::WithThePlaceholder: {
        const std::size_t at = command.find(r.placeholder);
        ASSERT_NE(at, std::string::npos) << r.reader << ": no " << r.placeholder;
        command.replace(at, std::strlen(r.placeholder), reply);
        options.argv = {"/bin/sh", "-c", command};
        break;
      }
      case Runs::SplitAtBlanks:
        std::istringstream words(command);
        for (std::string word; words >> word;)
          options.argv.push_back(word);
        options.argv.push_back(reply);
        break;
    }
    options.directory = work;
    options.env["STANDIN_LOG"] = log;
    std::filesystem::remove(log);
    PtySession reader(options);
    ASSERT_TRUE(reader.wait_for_text(8, 38, "[Y]es or [N]o")) << r.reader << "\n"
                                                              << reader.screen_text();
    reader.send("N");
    EXPECT_EQ(reader.wait_exit(), 0) << r.reader;
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << r.reader;
    EXPECT_EQ(lines[0].substr(lines[0].rfind(" [")), " [" + reply + "]") << r.reader;
  }
}

// Under a file size limit smaller than a launcher: a clear error, the terminal as it was, the
// old launchers and nothing else left.
TEST_F(Setup, AFileSizeLimitIsAnErrorNotAKill) {
  write_file(bat(), "OLD\r\n");
  PtySession::Options options;
  options.argv = {program_path("marsetup")};
  options.directory = work;
  options.file_size_limit = 20;
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_for_text(21, 20, "PRESS [E] to exit any key to continue"));
  answer(pty, {"/usr/bin/an/editor/path/long", "NOS", "PGP", "RING"});
  const int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << pty.screen_text();
  EXPECT_NE(pty.output().find("marsetup: cannot write marseal.bat: File too large"),
            std::string::npos)
      << pty.screen_text();
  struct termios mode;
  ASSERT_EQ(tcgetattr(pty.master(), &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  EXPECT_EQ(read_file(bat()), "OLD\r\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"marseal.bat"});
}

}  // namespace
