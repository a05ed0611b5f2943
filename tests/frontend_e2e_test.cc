// MARSEAL in a pseudo-terminal: the start-up question, the menu and its keys, as a user sees them.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <filesystem>

#include "tests/harness/expected_screen.h"
#include "tests/harness/pty_session.h"

namespace {

// The menu as the table of its picture gives it.
Grid expected_menu(const std::string& state) {
  Grid g;
  for (int row : {1, 2, 24, 25}) {
    fill(g, row, 1, 80, " ", 0x0F);
    g[row][80].attribute = 0x0E;
  }
  put(g, 3, 1, "╔" + repeat("═", 78) + "╗", 0x09);
  for (int row = 4; row <= 22; ++row) {
    put(g, row, 1, "║", 0x09);
    fill(g, row, 2, 79, "▓", 0x0B);
    put(g, row, 80, "║", 0x09);
  }
  put(g, 5, 6, "╔" + repeat("═", 25), 0x1A);
  put(g, 5, 32, "MARSEAL FUNCTIONS", 0x1F);
  put(g, 5, 49, repeat("═", 26) + "╗", 0x1A);
  for (int row = 6; row <= 11; ++row) {
    put(g, row, 6, "║", 0x1A);
    fill(g, row, 7, 74, " ", 0x1F);
    put(g, row, 75, "║", 0x1A);
  }
  const struct {
    int row, column;
    const char* label;
  } labels[] = {{6, 7, "Message Editor"},
                {6, 53, "Check Spelling"},
                {7, 7, "Decrypt/Reply to a Message"},
                {7, 53, "Encrypt a Message"},
                {8, 7, "Sign & Encrypt Message"},
                {9, 7, "Add a Public Key to PUBRING.PGP"},
                {9, 53, "Quit & Save Message"},
                {10, 7, "Post a Public Key from PUBRING.PGP"},
                {10, 53, "Kill Message & Exit"}};
  for (const auto& l : labels) {
    put(g, l.row, l.column, l.label, 0x1F);
    g[l.row][l.column].attribute = 0x1C;
  }
  put(g, 11, 7, "1 ", 0x1C);
  put(g, 11, 9, "Sign a Message", 0x1F);
  put(g, 11, 53, "2 ", 0x1C);
  put(g, 11, 55, "Screen Pausing:", 0x1F);
  put(g, 11, 70, state, 0x1E);
  put(g, 12, 6, "╚" + repeat("═", 68) + "╝", 0x1A);
  put(g, 16, 24, "┌" + repeat("─", 30) + "┐", 0x1A);
  for (int row = 17; row <= 20; ++row) {
    put(g, row, 24, "│", 0x1A);
    fill(g, row, 25, 54, " ", 0x1E);
    put(g, row, 55, "│", 0x1A);
  }
  put(g, 17, 36, "MARSEAL", 0x1E);
  put(g, 18, 25, "The PGP Interface for Kestrion", 0x1E);
  put(g, 19, 35, "Version 1.7", 0x1E);
  put(g, 21, 24, "└" + repeat("─", 30) + "┘", 0x1A);
  put(g, 23, 1, "╚" + repeat("═", 78) + "╝", 0x09);
  return g;
}

Grid expected_question() {
  Grid g;
  for (int row = 1; row <= 25; ++row)
    fill(g, row, 1, 80, " ", 0x0F);
  put(g, 7, 26, "┌" + repeat("─", 25) + "┐", 0x1C);
  put(g, 8, 26, "│", 0x1C);
  fill(g, 8, 27, 51, " ", 0x1F);
  put(g, 8, 28, "MARSEAL", 0x1F);
  put(g, 8, 38, "[Y]es or [N]o", 0x1F);
  put(g, 8, 52, "│", 0x1C);
  put(g, 9, 26, "└" + repeat("─", 25) + "┘", 0x1C);
  return g;
}

// In the banner box, the empty cells only need a blue background.
bool banner_blank(int row, int column, const Expected& e) {
  return e.text == " " && row >= 17 && row <= 20 && column >= 25 && column <= 54;
}

class Frontend : public ::testing::Test {
 protected:
  void SetUp() override {
    message = temp.file("reply 1.msg");
    write_file(message, "Hello\r\n");
    editor = temp.file("editor");
    std::filesystem::copy_file(source_path("standins/editor"), editor);
    log = temp.file("log");
  }

  std::unique_ptr<PtySession> start(std::vector<std::string> arguments, int rows = 25,
                                    int columns = 80, std::map<std::string, std::string> env = {}) {
    PtySession::Options options;
    options.argv = {program_path("MARSEAL")};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.directory = temp.path();
    options.env = env;
    options.env["STANDIN_LOG"] = log;
    options.rows = rows;
    options.columns = columns;
    return std::make_unique<PtySession>(options);
  }

  std::unique_ptr<PtySession> start_standard(std::map<std::string, std::string> env = {}) {
    return start({message, editor, "NOS", temp.file("pgp"), temp.file("pubring.pgp")}, 25, 80, env);
  }

  // Answers yes at the question and waits for the menu.
  std::unique_ptr<PtySession> start_in_menu() {
    auto pty = start_standard();
    EXPECT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
    pty->send("Y");
    EXPECT_TRUE(pty->wait_for_text(5, 32, "MARSEAL FUNCTIONS"));
    EXPECT_TRUE(pty->wait_for_whole_picture());
    return pty;
  }

  TempDir temp;
  std::string message, editor, log;
};

TEST_F(Frontend, TooFewArgumentsPrintTheUsageLineOnly) {
  for (std::vector<std::string> arguments : {std::vector<std::string>{}, {"a"}, {"a", "b"}}) {
    auto pty = start(arguments);
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal turns each line end into CR LF.
    EXPECT_EQ(pty->output(),
              "\r\nCOMMAND LINE:MARSEAL [FileName] [Editor] [spell] [PGP] [PubRing] \r\n");
  }
}

TEST_F(Frontend, QuestionMatchesItsPictureCellForCell) {
  auto pty = start_standard();
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  ASSERT_TRUE(pty->wait_for_whole_picture());
  expect_screen(*pty, expected_question());
  EXPECT_FALSE(pty->cursor_visible());
}

TEST_F(Frontend, MenuMatchesItsPictureCellForCell) {
  auto pty = start_in_menu();
  ASSERT_TRUE(pty->wait_for_text(19, 35, "Version 1.7"));
  expect_screen(*pty, expected_menu("OFF  "), banner_blank);
  EXPECT_FALSE(pty->cursor_visible());
  EXPECT_EQ(pty->cursor_position(), std::make_pair(1, 1));
}

TEST_F(Frontend, LowerCaseYesLeadsToTheMenuToo) {
  auto pty = start_standard();
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("y");
  EXPECT_TRUE(pty->wait_for_text(5, 32, "MARSEAL FUNCTIONS"));
}

TEST_F(Frontend, AnyOtherAnswerHandsTheMessageToTheEditorInOurPlace) {
  for (const std::string& key : std::vector<std::string>{"N", "n", "\r", "\x1b", "\x1b[A", "\x1bOP",
                                                         "x", std::string(1, '\0')}) {
    std::filesystem::remove(log);
    auto pty = start_standard({{"STANDIN_EXIT", "7"}});
    ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
    pty->send(key);
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << "key " << int(key[0]);
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the mail reader sees the editor's status";
    EXPECT_EQ(read_file(log), "editor pid=" + std::to_string(pty->pid()) + " [" + message + "]\n");
  }
}

TEST_F(Frontend, EditorThatReplacesUsGetsTheTerminalInItsNormalMode) {
  auto pty = start_standard({{"STANDIN_READ", "1"}});
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("N");
  ASSERT_TRUE(pty->wait_for_anywhere("ready>"));
  EXPECT_TRUE(pty->cursor_visible());
  pty->send("typed words\r");
  ASSERT_TRUE(pty->wait_for_anywhere("typed words")) << "the typed line is echoed";
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(read_file(log).find("editor read [typed words]"), std::string::npos);
}

TEST_F(Frontend, MissingEditorAtTheQuestionLeadsToTheMenuWithoutAMessage) {
  auto pty = start({message, temp.file("no-such-editor"), "NOS"});
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("N");
  ASSERT_TRUE(pty->wait_for_text(5, 32, "MARSEAL FUNCTIONS"));
  EXPECT_EQ(pty->output().find("Spawn Error"), std::string::npos);
}

TEST_F(Frontend, ExtendedKeyEndsAtOnceLeavingTheScreenWithTheCursorShowing) {
  for (const std::string& key :
       std::vector<std::string>{"\x1b[A", "\x1b[15~", "\x1bx", std::string(1, '\0')}) {
    auto pty = start_in_menu();
    const std::size_t before = pty->output().size();
    pty->send(key);
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(pty->output().substr(before), "\033[?1049l\033[?25h")
        << "nothing drawn; the main screen back, the cursor shown";
    EXPECT_FALSE(pty->screen_contains("MARSEAL FUNCTIONS"));
    EXPECT_TRUE(pty->cursor_visible());
    EXPECT_EQ(read_file(message), "Hello\r\n");
  }
}

TEST_F(Frontend, KeysOutsideTheTableChangeNothing) {
  auto pty = start_in_menu();
  const std::size_t before = pty->output().size();
  // Ctrl-C among them: it is a key here, not a signal. Each is sent once the one before has been
  // taken, so that the Escape stands alone. The 2 at the end shows that they were all read.
  for (const char* key : {"B", "3", " ", "\r", "\x1b", "\x03", "z"})
    ASSERT_TRUE(pty->send_and_settle(key)) << "key " << int(key[0]);
  pty->send("2");
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
  EXPECT_EQ(pty->output().substr(before), "\r\nPRESS ANY KEY TO CONTINUE");
}

TEST_F(Frontend, KeyTwoPausesOnceThenShowsTheOnMenuAndBackToOffAtOnce) {
  auto pty = start_in_menu();
  pty->send("2");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "PRESS ANY KEY TO CONTINUE"));
  EXPECT_TRUE(pty->shows(3, 1, "╔═══")) << "printed over the old menu";
  EXPECT_TRUE(pty->shows(11, 70, "OFF  "));
  // The key read by the pause is discarded, an extended key too: the program goes on.
  pty->send("\x1b[B");
  ASSERT_TRUE(pty->wait_for_text(11, 70, "ON   "));
  ASSERT_TRUE(pty->wait_for_whole_picture());
  expect_screen(*pty, expected_menu("ON   "), banner_blank);
  EXPECT_FALSE(pty->exited());

  const std::size_t before = pty->output().size();
  pty->send("2");
  ASSERT_TRUE(pty->wait_for_text(11, 70, "OFF  "));
  EXPECT_EQ(pty->output().find("PRESS ANY KEY", before), std::string::npos);
}

TEST_F(Frontend, KeysTypedWhileDrawingAreNotLost) {
  auto pty = start_in_menu();
  pty->send("2x");  // the x answers the pause
  ASSERT_TRUE(pty->wait_for_text(11, 70, "ON   "));
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

// Also once a child has run: SIGINT and SIGQUIT, ignored while it ran, end MARSEAL again.
TEST_F(Frontend, TerminalIsRawInTheMenuAndNormalAfterASignal) {
  for (const auto& [signal_number, after_a_child] : std::vector<std::pair<int, bool>>{
           {SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGINT, true}, {SIGQUIT, true}}) {
    auto pty = start_in_menu();
    if (after_a_child) {
      const std::size_t before = pty->output().size();
      pty->send("M");  // the editor runs and ends; the menu is drawn again
      ASSERT_TRUE(pty->wait_until([&] {
        const std::string& out = pty->output();
        const std::size_t menu = out.find("MARSEAL FUNCTIONS", before);
        return menu != std::string::npos && out.find("\0338\033[0m", menu) != std::string::npos;
      })) << pty->screen_text();
    }
    struct termios mode;
    ASSERT_EQ(tcgetattr(pty->master(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(mode.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_NE(mode.c_oflag & OPOST, 0u) << "output processing stays on";
    kill(pty->pid(), signal_number);
    const int status = pty->wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    ASSERT_EQ(tcgetattr(pty->master(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG));
    EXPECT_NE(mode.c_iflag & ICRNL, 0u);
  }
}

// Raw mode turns off every change the terminal would make to the keys as they come (CR made a
// line feed, Ctrl-S taken for flow control, a break made Ctrl-C, the eighth bit cut), however
// the terminal was set; leaving gives each back.
TEST_F(Frontend, RawModeTakesEveryInputChangeOffAndGivesItBack) {
  const tcflag_t changes = ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP;
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), message, editor, "NOS"};
  options.directory = temp.path();
  options.input_flags_on = INLCR | IGNCR | IXOFF | BRKINT | ISTRIP;
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
  struct termios mode;
  ASSERT_EQ(tcgetattr(pty.master(), &mode), 0);
  EXPECT_EQ(mode.c_iflag & changes, 0u) << std::hex << mode.c_iflag;
  pty.send("Y");
  ASSERT_TRUE(pty.wait_for_anywhere("MARSEAL FUNCTIONS"));
  pty.send("\x1b[A");
  EXPECT_EQ(pty.wait_exit(), 0);
  ASSERT_EQ(tcgetattr(pty.master(), &mode), 0);
  EXPECT_EQ(mode.c_iflag & changes, changes) << std::hex << mode.c_iflag;
}

TEST_F(Frontend, SmallTerminalClipsThePictureWithoutWrappingOrScrolling) {
  auto pty = start({message, editor, "NOS"}, 20, 60);
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("Y");
  ASSERT_TRUE(pty->wait_for_text(5, 32, "MARSEAL FUNCTIONS"));
  ASSERT_TRUE(pty->wait_for_whole_picture());
  EXPECT_EQ(pty->row_text(3), "╔" + repeat("═", 59));
  EXPECT_EQ(pty->row_text(20),
            "║" + repeat("▓", 22) + "│" + repeat(" ", 30) + "│" + repeat("▓", 5));
}

// Each program answers --version and --help on standard output with status 0, and starts
// nothing: no screen, no question.
TEST_F(Frontend, EachProgramAnswersVersionAndHelp) {
  const struct {
    const char* program;
    const char* help_part;
  } programs[] = {{"MARSEAL", "Usage: MARSEAL FILE EDITOR SPELL [PGP [PUBRING]]\n"},
                  {"marsetup", "Usage: marsetup\n"},
                  {"pgp2gpg", "usage: pgp2gpg -ea +force MESSAGE -o MESSAGE"}};
  for (const auto& p : programs) {
    const Ran version = run_program({program_path(p.program), "--version"});
    EXPECT_EQ(version.exit_code(), 0) << p.program;
    EXPECT_EQ(version.out, std::string(p.program) + " 1.7\n");
    const Ran help = run_program({program_path(p.program), "--help"});
    EXPECT_EQ(help.exit_code(), 0) << p.program;
    EXPECT_NE(help.out.find(p.help_part), std::string::npos) << p.program << ": " << help.out;
    EXPECT_NE(help.out.find(std::string(p.program) + "(1)"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("\033["), std::string::npos) << p.program << ": no screen drawn";
  }
  // The manual's installed path, beside the program's own folder: PREFIX/bin's PREFIX.
  for (const char* program : {"MARSEAL", "marsetup"}) {
    const std::filesystem::path bin =
        std::filesystem::canonical(program_path(program)).parent_path();
    const std::string manual = (bin.parent_path() / "share/doc/marseal/MARSEAL.DOC").string();
    EXPECT_NE(run_program({program_path(program), "--help"}).out.find(" " + manual + "\n"),
              std::string::npos)
        << program << ": " << manual;
  }
}

TEST_F(Frontend, WorksFromAPipeWithoutTermAndEndsAtTheEndOfInput) {
  const Ran ran = run_program({program_path("MARSEAL"), message, editor, "NOS"},
                              {{"-TERM", ""}, {"STANDIN_LOG", log}}, "Y2x2", temp.path());
  EXPECT_EQ(ran.exit_code(), 0);
  EXPECT_NE(ran.out.find("MARSEAL FUNCTIONS"), std::string::npos);
  EXPECT_NE(ran.out.find("PRESS ANY KEY TO CONTINUE"), std::string::npos);
  EXPECT_FALSE(file_exists(log)) << "the editor was not started";
}

// PGP and the key ring may be left off the command line, each or both: MARSEAL runs all the same.
TEST_F(Frontend, PgpAndTheKeyRingMayBeLeftOff) {
  for (const std::vector<std::string>& after_the_speller :
       {std::vector<std::string>{}, {"pgp"}, {"pgp", "pubring.pgp"}}) {
    std::vector<std::string> argv{program_path("MARSEAL"), message, editor, "NOS"};
    argv.insert(argv.end(), after_the_speller.begin(), after_the_speller.end());
    std::filesystem::remove(log);
    const Ran ran = run_program(argv, {{"-TERM", ""}, {"STANDIN_LOG", log}}, "N", temp.path());
    EXPECT_EQ(ran.exit_code(), 0) << after_the_speller.size() << ": " << ran.err;
    EXPECT_NE(read_file(log).find("[" + message + "]"), std::string::npos)
        << after_the_speller.size() << ": the editor took over";
  }
}

// MARSEAL ignores SIGXFSZ, to tell a file size limit as an error, and blocks signals while it
// waits for a child; the editor it becomes or starts gets the signals' defaults back and none
// blocked, as the user's shell would have given it.
TEST_F(Frontend, TheEditorGetsTheSignalsAsAShellWouldGiveThem) {
  const std::string sees = temp.file("sees");
  // Read with the shell's own builtins: a shell blocks every signal while it starts a command,
  // and a grep started for it could see the shell's mask at that moment.
  write_file(sees,
             "#!/bin/sh\nwhile read -r line; do case $line in Sig[IB]*) echo \"$line\";; esac;"
             " done < /proc/$$/status >> \"$1.signals\"\n",
             0755);
  for (const std::string typed : {"N", "YM"}) {
    std::filesystem::remove(message + ".signals");
    const Ran ran = run_program({program_path("MARSEAL"), message, sees, "NOS"}, {{"-TERM", ""}},
                                typed, temp.path());
    EXPECT_EQ(ran.exit_code(), 0) << typed << ": " << ran.err;
    const std::string lines = read_file(message + ".signals");
    const std::size_t blocked = lines.find("SigBlk:"), ignored = lines.find("SigIgn:");
    ASSERT_TRUE(blocked != std::string::npos && ignored != std::string::npos)
        << typed << ": " << lines;
    EXPECT_EQ(std::stoull(lines.substr(blocked + 7), nullptr, 16), 0u) << typed << ": " << lines;
    EXPECT_EQ(std::stoull(lines.substr(ignored + 7), nullptr, 16) & (1ull << (SIGXFSZ - 1)), 0u)
        << typed << ": " << lines;
  }
}

TEST_F(Frontend, EmptyInputAtTheQuestionHandsOverToTheEditor) {
  const Ran ran = run_program({program_path("MARSEAL"), message, editor, "NOS"},
                              {{"-TERM", ""}, {"STANDIN_LOG", log}}, "", temp.path());
  EXPECT_EQ(ran.exit_code(), 0);
  EXPECT_NE(read_file(log).find("[" + message + "]"), std::string::npos);
}

TEST_F(Frontend, MissingMessageFileStillShowsTheQuestionAndMenu) {
  message = temp.file("not there");
  auto pty = start_in_menu();
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_FALSE(file_exists(message));
}

// A million Escape bytes at the question: one key press, so the editor takes over, and nothing
// breaks on the way.
TEST_F(Frontend, AFloodOfEscapesAtTheQuestionIsOneKey) {
  const Ran ran = run_program({program_path("MARSEAL"), message, editor, "NOS"},
                              {{"-TERM", ""}, {"STANDIN_LOG", log}, {"STANDIN_EXIT", "7"}},
                              std::string(1000000, '\x1b'), temp.path());
  EXPECT_EQ(ran.exit_code(), 7) << "the editor's status: it took MARSEAL's place";
  EXPECT_NE(read_file(log).find("[" + message + "]"), std::string::npos);
}

// A resized terminal gets the picture drawn again for its new size: clipped when smaller, the
// rest blank when larger; never the old picture reflowed.
TEST_F(Frontend, AResizeDrawsThePictureAgain) {
  auto pty = start_in_menu();
  const std::size_t before = pty->output().size();
  // The first 60 columns of the menu's row 20.
  const std::string row_20 = "║" + repeat("▓", 22) + "│" + repeat(" ", 30) + "│" + repeat("▓", 5);
  pty->resize(20, 60);
  ASSERT_TRUE(pty->wait_until([&] {
    return pty->output().size() > before && pty->row_text(20) == row_20;
  })) << pty->screen_text();
  EXPECT_EQ(pty->row_text(3), "╔" + repeat("═", 59));
  ASSERT_TRUE(pty->wait_for_whole_picture());
  pty->resize(30, 100);
  ASSERT_TRUE(pty->wait_until([&] { return pty->row_text(23).substr(0, 3) == "╚"; }))
      << pty->screen_text();
  ASSERT_TRUE(pty->wait_for_whole_picture());
  expect_screen(*pty, expected_menu("OFF  "), banner_blank);
  for (int row = 1; row <= 30; ++row)
    for (int column = row <= 25 ? 81 : 1; column <= 100; ++column)
      EXPECT_EQ(pty->cell(row, column).text, "") << row << ", " << column << ": left over";
  EXPECT_FALSE(pty->cursor_visible());
  // Resized, the picture is cleared and drawn again whole.
  const auto redrawn_at = [&](int rows, int columns) {
    const std::size_t mark = pty->output().size();
    pty->resize(rows, columns);
    return pty->wait_until([&] {
      return pty->output().find("\033[2J", mark) != std::string::npos;
    }) && pty->wait_for_whole_picture();
  };
  // Fewer rows only, as wide as before: drawn for the new size all the same, its last row not
  // written over by the rows that no longer fit.
  ASSERT_TRUE(redrawn_at(20, 100)) << "not drawn again";
  EXPECT_EQ(pty->row_text(20).rfind(row_20, 0), 0u) << pty->screen_text();
  // However narrow: one column is a size as any other, not one the terminal could not tell.
  ASSERT_TRUE(redrawn_at(20, 1)) << "not drawn again";
  EXPECT_EQ(pty->row_text(3), "╔") << pty->screen_text();
  EXPECT_EQ(pty->row_text(20), "║") << pty->screen_text();
  // Waiting for a key again, asleep: a wake-up left unread would keep it spinning.
  EXPECT_TRUE(pty->wait_settled());
  // The question, too.
  auto question = start_standard();
  ASSERT_TRUE(question->wait_for_text(8, 38, "[Y]es or [N]o"));
  ASSERT_TRUE(question->wait_for_whole_picture());
  question->resize(12, 40);
  ASSERT_TRUE(question->wait_until([&] {
    return question->row_text(8) == repeat(" ", 25) + "│ MARSEAL   [Y]";
  })) << question->screen_text();
}

// A terminal that gives no size, or a size of no rows or no columns (a serial line, some
// emulators while they start), gets the picture at the size it is made for. One row is a size
// as any other: the picture's first row, and nothing below it.
TEST_F(Frontend, ATerminalWithoutASizeGetsTheWholePicture) {
  const struct {
    unsigned short rows, columns;
    bool whole;
  } sizes[] = {{0, 0, true}, {0, 80, true}, {25, 0, true}, {1, 80, false}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + " by " + std::to_string(size.columns));
    auto pty = start_in_menu();
    // The emulator stays 25 by 80; only what the terminal reports changes.
    struct winsize reported = {};
    reported.ws_row = size.rows;
    reported.ws_col = size.columns;
    const std::size_t before = pty->output().size();
    ASSERT_EQ(ioctl(pty->master(), TIOCSWINSZ, &reported), 0);
    ASSERT_TRUE(pty->wait_until([&] {
      return pty->output().find("\033[2J", before) != std::string::npos;
    })) << "not drawn again";
    ASSERT_TRUE(pty->wait_for_whole_picture());
    if (size.whole) {
      expect_screen(*pty, expected_menu("OFF  "), banner_blank);
      continue;
    }
    for (int row = 2; row <= 25; ++row)
      EXPECT_EQ(pty->row_text(row).find_first_not_of(' '), std::string::npos) << row << "\n"
                                                                              << pty->screen_text();
  }
}

// A cursor key whose bytes come some milliseconds apart (a slow line) is still one key: its
// last byte does not run the command of that letter.
TEST_F(Frontend, ACursorKeyWhoseBytesArriveApartIsOneKey) {
  auto pty = start_in_menu();
  const std::size_t before = pty->output().size();
  const long read_before = pty->bytes_read();
  pty->send("\x1b[");
  // Its first bytes taken, and the rest awaited: the last one comes apart from them.
  ASSERT_TRUE(pty->wait_for_rest_of_a_key(read_before, 2));
  pty->send("A");  // "A" alone would add keys
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(pty->output().substr(before), "\033[?1049l\033[?25h");
}

// The same in three pieces, at the pause, where a key ends nothing: every piece that comes in
// time still belongs to the key, so its "A" does not go on to add keys once the menu is back.
TEST_F(Frontend, ACursorKeyInThreePiecesAtThePauseIsOneKey) {
  auto pty = start_in_menu();
  pty->send("2");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "PRESS ANY KEY TO CONTINUE"));
  const long read_before = pty->bytes_read();
  pty->send("\x1b");
  ASSERT_TRUE(pty->wait_for_rest_of_a_key(read_before, 1));
  pty->send("[");
  ASSERT_TRUE(pty->wait_for_rest_of_a_key(read_before, 2));
  pty->send("A");
  ASSERT_TRUE(pty->wait_for_text(11, 70, "ON   "));
  ASSERT_TRUE(pty->wait_settled());
  expect_screen(*pty, expected_menu("ON   "), banner_blank);
  EXPECT_FALSE(file_exists(log)) << "nothing was started";
}

// Keys typed together with a command are dropped before the child starts: they neither reach
// it nor run as commands once it has returned.
TEST_F(Frontend, KeysTypedWithACommandDoNotRunAfterTheChildReturns) {
  auto pty = start_in_menu();
  pty->send("Mq");
  ASSERT_TRUE(pty->wait_until([&] { return file_exists(log); }));
  // A key typed now is read after anything still waiting: a q left over would end MARSEAL
  // before this 2 could pause it.
  pty->send("2");
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
  EXPECT_FALSE(pty->reap()) << "the q did not end MARSEAL";
  EXPECT_EQ(read_file(message), "Hello\r\n") << "no tear line";
  pty->send(" ");
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

}  // namespace
