// The reply under every fault we can make: whatever fails, the message file is either exactly as
// it was or replaced whole by the new result, nothing is written through a planted link, no copy
// or work file stays behind, a failure stays on the screen until a key is pressed, and the
// terminal is left in its normal mode.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/program_search.h"
#include "tests/harness/expected_screen.h"
#include "tests/harness/file_calls.h"
#include "tests/harness/marseal_fixture.h"
#include "tests/harness/sharing_filesystem.h"

namespace {

const std::string ORIGINAL = "Hello there,\r\nXY> -----BEGIN PGP MESSAGE-----\r\nXY> abc\r\n";

// Each command that has work files in the current directory, with one of them.
const struct WorkFileUse {
  char key;
  const char* work_file;
} WORK_FILE_USES[] = {{'D', "marseal.tmp"},
                      {'A', "marseal.tmp"},
                      {'1', "pgptemp.txt"},
                      {'1', "pgptemp.asc"},
                      {'P', "tmpring.asc"}};

// What the stand-in PGP (or the command itself) makes of `before`, for each command: the only
// other content the message may have afterwards. An empty optional: the message may be gone.
std::optional<std::string> new_result(char key, const std::string& before,
                                      const std::string& ring) {
  switch (key) {
    case 'E':
      return "-----BEGIN PGP MESSAGE-----\n-ea of:\n" + before + "-----END PGP MESSAGE-----\n";
    case 'S':
      return "-----BEGIN PGP MESSAGE-----\n-sea of:\n" + before + "-----END PGP MESSAGE-----\n";
    case '1':
      return "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + before +
             "-----BEGIN PGP SIGNATURE-----\nstand-in\n-----END PGP SIGNATURE-----\n";
    case 'P':
      return "-----BEGIN PGP PUBLIC KEY BLOCK-----\nuser: Pat\nring: " + ring +
             "\n-----END PGP PUBLIC KEY BLOCK-----\n";
    case 'Q': {  // the tear line in the line ends of the message's first line end
      const std::size_t first = before.find('\n');
      const bool lone_lf = first != std::string::npos && (first == 0 || before[first - 1] != '\r');
      return before + (lone_lf ? "\n\n\n~~~ MARSEAL\n" : "\r\n\r\n\r\n~~~ MARSEAL\r\n");
    }
    case 'K':
      return std::nullopt;
    default:  // A, C and M never change it; D is checked against what PGP was handed
      return before;
  }
}

// `text` in the line ends of `reply`: LF alone when the reply's first line end is, else CR LF.
std::string in_line_ends_of(const std::string& reply, const std::string& text) {
  const std::size_t first = reply.find('\n');
  const bool lone_lf = first != std::string::npos && (first == 0 || reply[first - 1] != '\r');
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && !lone_lf) out += '\r';
    out += text[i];
  }
  return out;
}

class Faults : public MarsealTest {
 protected:
  // Runs one command from the menu and, unless it ends the program, leaves by a cursor key.
  int run_and_leave(PtySession& pty, char key, CommandRun* ran = nullptr) {
    const CommandRun run = run_command(pty, key);
    if (ran != nullptr) *ran = run;
    if (run.ended) return run.status;
    pty.send("\x1b[A");
    return pty.wait_exit();
  }

  void expect_normal_terminal(PtySession& pty) {
    struct termios mode;
    ASSERT_EQ(tcgetattr(pty.master(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG));
    EXPECT_TRUE(pty.cursor_visible());
  }

  // The message now: as before, or the command's whole result.
  // `header_length`: the reply's header block, which the result keeps in front (not for D).
  void expect_whole(char key, const std::string& before, const std::string& what,
                    bool as_pgp_wrote_it = false, std::size_t header_length = 0) {
    const bool there = file_exists(message);
    std::optional<std::string> result = new_result(key, before.substr(header_length), ring);
    if (result && header_length > 0) result = before.substr(0, header_length) + *result;
    if (!there) {
      EXPECT_FALSE(result.has_value()) << key << " " << what << ": the message is gone";
      return;
    }
    const std::string now = read_file(message);
    if (key == 'D' && now != before) {
      // PGP's plaintext, made whole from exactly what it was handed, in the reply's line ends;
      // or as PGP wrote it, when giving it those failed (and said so) or was cut short.
      const std::string plaintext =
          "decrypted from marseal.tmp:\n" + read_file(log + ".marseal.tmp");
      if (!as_pgp_wrote_it || now != plaintext) {
        EXPECT_EQ(now, in_line_ends_of(before, plaintext)) << what;
      }
      return;
    }
    EXPECT_TRUE(now == before || (result && now == *result))
        << key << " " << what << ": the message is neither as it was nor the whole result ("
        << now.size() << " bytes)";
  }

  // The permissions of the files without a name that process `pid` holds open beside the
  // message: its copies of it.
  std::vector<mode_t> nameless_files_held(pid_t pid) const {
    std::vector<mode_t> modes;
    const std::string folder = std::filesystem::path(message).parent_path().string() + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
      std::error_code unreadable;
      const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
      if (unreadable || target.rfind(folder, 0) != 0 ||
          target.find(" (deleted)") == std::string::npos)
        continue;
      struct stat status;
      if (stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
        modes.push_back(status.st_mode & 07777);
    }
    return modes;
  }

  // The copies MARSEAL keeps beside the message while PGP rewrites it.
  std::vector<std::string> copies_beside_the_message() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(message).parent_path()))
      if (entry.path().filename().string().rfind(".marseal-", 0) == 0 ||
          entry.path().filename().string().rfind(".pgp2gpg-", 0) == 0)
        names.push_back(entry.path().string());
    return names;
  }

  // MARSEAL in the menu's working folder, with the stand-ins; run as nobody when we are root
  // (root may read, write and remove anything), from a copy nobody can reach.
  PtySession::Options as_nobody() {
    PtySession::Options options;
    options.argv = {program_path("MARSEAL"), message, editor, speller, pgp, ring};
    options.directory = work;
    options.env["STANDIN_LOG"] = log;
    if (geteuid() == 0) {
      options.user = 65534;
      for (const std::string& dir : {temp.path(), temp.file("bin")})
        chmod(dir.c_str(), 0777);
      options.argv[0] = program_copy_in(temp.file("bin"), "MARSEAL");
    }
    return options;
  }

  // Starts MARSEAL as nobody on a reply `text` of `mode` (0000: one nobody may read), in folders
  // open to all, answers yes at the question and waits for the menu.
  std::unique_ptr<PtySession> start_in_menu_as_nobody(const std::string& text, int mode = 0000) {
    write_file(message, text, mode);
    const PtySession::Options options = as_nobody();
    for (const std::string& dir : {work, temp.file("mail box")})
      chmod(dir.c_str(), 0777);
    auto pty = std::make_unique<PtySession>(options);
    EXPECT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
    pty->send("Y");
    EXPECT_TRUE(wait_for_menus(*pty, 1));
    return pty;
  }
};

// PGP, or the editor for M, failing in every way; Q has no child and is here for the table's
// sake. Each failure waits for a key once before the next screen, with pausing off. D runs PGP
// another way below a header block, so it is tried there too.
TEST_F(Faults, ChildProgramFailures) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool missing;
    bool editor_fails;  // the stand-in editor reads STANDIN_EXIT and STANDIN_KILL too
  } faults[] = {
      {"missing", {}, true, false},
      {"exits 1 writing nothing", {{"PGP_STANDIN", "fail"}, {"STANDIN_EXIT", "1"}}, false, true},
      {"killed by a signal", {{"PGP_STANDIN", "signal"}, {"STANDIN_KILL", "1"}}, false, true},
      {"writes part then dies", {{"PGP_STANDIN", "partial"}, {"STANDIN_KILL", "1"}}, false, true},
  };
  const std::string header = "From: Alice <alice@example.org>\nSubject: Hello\n\n";
  const struct {
    char key;
    bool below_a_header_block;
  } commands[] = {{'E', false}, {'S', false}, {'1', false}, {'D', false}, {'D', true},
                  {'A', false}, {'P', false}, {'K', false}, {'M', false}, {'Q', false}};
  for (const auto& [key, below_a_header_block] : commands) {
    for (const auto& fault : faults) {
      const std::string before = below_a_header_block ? header + ORIGINAL : ORIGINAL;
      write_file(message, before);
      std::filesystem::remove(log);
      std::vector<std::string> arguments = standard_arguments();
      if (fault.missing) arguments[key == 'M' ? 1 : 3] = temp.file("bin/not there");
      auto pty = start_in_menu(fault.env, arguments);
      CommandRun run;
      const int status = run_and_leave(*pty, key, &run);
      const std::string what = std::string(1, key) +
                               (below_a_header_block ? " below a header block" : "") + ", child " +
                               fault.what;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expect_normal_terminal(*pty);
      expect_whole(key, before, what, false, below_a_header_block ? header.size() : 0);
      if (fault.missing && key != 'Q') {
        EXPECT_NE(pty->output().find("Spawn Error: No such file or directory"), std::string::npos)
            << what;
      }
      // The stand-in dies part way only where it writes a result: never for -ka and -w.
      const bool runs_pgp = key != 'M' && key != 'Q';
      const bool pgp_fails =
          runs_pgp && (fault.missing || std::string(fault.what) != "writes part then dies" ||
                       (key != 'A' && key != 'K'));
      const bool editor_fails =
          (key == 'M' || key == 'D') && (fault.editor_fails || (fault.missing && key == 'M'));
      EXPECT_EQ(run.pauses, int(pgp_fails) + int(editor_fails)) << what;
      if (key == 'K') {
        EXPECT_EQ(run.ended, !pgp_fails) << what;
        if (pgp_fails) {
          EXPECT_NE(pty->output().find("was not wiped."), std::string::npos) << what;
        }
      }
      if (pgp_fails && key != 'D') {
        EXPECT_EQ(read_file(message), ORIGINAL) << what << ": no whole result, so no change";
      }
      // The copy that puts the reply back is put back once, and that goes well.
      EXPECT_EQ(pty->output().find("back as it was"), std::string::npos) << what;
      EXPECT_EQ(pty->output().find("copy of"), std::string::npos) << what;
      EXPECT_TRUE(work_files().empty()) << what;
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
    }
  }
}

// D keeps its copy of the reply in the pass that strips the quotes: when PGP dies part way the
// reply comes back byte for byte, however many chunks it spans and whatever follows a Ctrl-Z,
// which ends what the filter reads but not the reply.
TEST_F(Faults, DecryptPutsBackTheWholeReplyWhenPgpDiesPartWay) {
  std::string reply = ORIGINAL;
  while (reply.size() < 100000)
    reply += "XY> quoted text, line " + std::to_string(reply.size()) + "\r\n";
  reply += "before the end\x1a after the Ctrl-Z\r\n";
  while (reply.size() < 300000)
    reply += "XY> and more, line " + std::to_string(reply.size()) + "\r\n";
  // Also where the copy is a clone of the reply, made at once and not as it is read.
  const SharingFilesystem btrfs(temp);
  std::vector<std::string> replies{message};
  if (btrfs.ready())
    replies.push_back(btrfs.file("reply"));
  else
    std::printf("skipped: a reply where files share their blocks (no btrfs can be mounted)\n");
  for (const std::string& path : replies) {
    write_file(path, reply);
    std::filesystem::remove(log + ".marseal.tmp");
    std::vector<std::string> arguments = standard_arguments();
    arguments[0] = path;
    auto pty = start_in_menu({{"PGP_STANDIN", "partial"}, {"STANDIN_KILL", "1"}}, arguments);
    EXPECT_EQ(WEXITSTATUS(run_and_leave(*pty, 'D')), 0) << path;
    EXPECT_EQ(read_file(path), reply) << path;
    EXPECT_EQ(pty->output().find("is back as it was, but"), std::string::npos)
        << path << ": put back whole, with nothing to say of what PGP left";
    EXPECT_EQ(read_file(log + ".marseal.tmp").find("after the Ctrl-Z"), std::string::npos)
        << path << ": the filter reads up to the Ctrl-Z only";
    EXPECT_TRUE(work_files().empty()) << path;
  }
  EXPECT_TRUE(copies_beside_the_message().empty());
  if (btrfs.ready()) {
    EXPECT_EQ(names_in(btrfs.path()), std::vector<std::string>{"reply"});
  }
}

// D whose PGP writes nothing leaves the reply byte for byte: its line ends are given the reply's
// style only where PGP wrote plaintext, never where they were mixed to begin with.
TEST_F(Faults, DecryptThatWritesNothingLeavesMixedLineEndsAlone) {
  const std::string mixed = "Hello\r\nline two\nXY> -----BEGIN PGP MESSAGE-----\r\nXY> \r\n";
  write_file(message, mixed);
  auto pty = start_in_menu({{"PGP_STANDIN", "nothing"}});
  EXPECT_EQ(WEXITSTATUS(run_and_leave(*pty, 'D')), 0);
  EXPECT_EQ(read_file(message), mixed);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(Faults, MarsealKilledWhilePgpRuns) {
  for (const char key : std::string("ES1DAPK")) {
    write_file(message, ORIGINAL);
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".release");
    auto pty = start_in_menu({{"PGP_STANDIN", "hang"}});
    begin_command(*pty, key);
    ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING")) << key;
    kill(pty->pid(), SIGKILL);
    pty->wait_exit();
    EXPECT_EQ(read_file(message), ORIGINAL) << key;
    struct termios mode;  // PGP had the terminal, in its normal mode
    ASSERT_EQ(tcgetattr(pty->master(), &mode), 0);
    EXPECT_NE(mode.c_lflag & ICANON, 0u) << key;
    // The terminal's session ended with MARSEAL, and the hangup took PGP with it; should it
    // still run, it may finish.
    write_file(log + ".release", "");
  }
}

// A signal that ends MARSEAL, or a terminal that is closed, while PGP runs: PGP is ended, the
// message is as it was, and no copy or work file stays behind. While PGP runs, every copy of
// the message is the user's alone, whatever the message's own permissions.
TEST_F(Faults, EndedWhilePgpRunsLeavesNoPlaintextBehind) {
  const struct {
    const char* what;
    int signal;  // 0: the terminal is closed
  } endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"closed terminal", 0}};
  for (const char key : std::string("ES1DAP")) {
    for (const auto& ending : endings) {
      const std::string what = std::string(1, key) + " ended by " + ending.what;
      write_file(message, ORIGINAL, 0644);
      std::filesystem::remove(log);
      std::filesystem::remove(log + ".release");
      auto pty = start_in_menu({{"PGP_STANDIN", "hang"}});
      begin_command(*pty, key);
      ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING")) << what;
      // The copy has no name, so that even a kill leaves nothing; MARSEAL holds it open.
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
      const std::vector<mode_t> held = nameless_files_held(pty->pid());
      if (key == 'E' || key == 'S' || key == 'D') {
        EXPECT_EQ(held.size(), 1u) << what;
      }
      for (const mode_t mode : held)
        EXPECT_EQ(mode, 0600u) << what;
      for (const char* work_file : {"marseal.tmp", "pgptemp.txt"})
        if (file_exists(work + "/" + work_file)) {
          EXPECT_EQ(mode_of(work + "/" + work_file), 0600) << what << ": " << work_file;
        }
      if (ending.signal != 0)
        kill(pty->pid(), ending.signal);
      else
        pty->hang_up();
      const int status = pty->wait_exit(std::chrono::seconds(15));
      EXPECT_TRUE(WIFSIGNALED(status) &&
                  WTERMSIG(status) == (ending.signal ? ending.signal : SIGHUP))
          << what << ": status " << status;
      if (ending.signal != 0) expect_normal_terminal(*pty);
      EXPECT_EQ(read_file(message), ORIGINAL) << what;
      EXPECT_EQ(mode_of(message), 0644) << what;
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
      EXPECT_TRUE(work_files().empty()) << what;
      EXPECT_EQ(read_file(log).find("pgp done"), std::string::npos) << what << ": PGP was ended";
      if (ending.signal != 0) {
        EXPECT_NE(read_file(log).find("pgp asked to end"), std::string::npos)
            << what << ": asked first, before it is made to";
      }
      write_file(log + ".release", "");
    }
  }
}

// Every signal whose default ends the program gives the terminal back first: in the menu, at
// the pause and at the user-ID prompt, and in the menu after a command let go of its work file.
TEST_F(Faults, SignalsGiveTheTerminalBack) {
  for (const std::string where : {"menu", "pause", "user ID", "menu after A"}) {
    for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                    SIGPIPE, SIGRTMIN + 3, SIGRTMAX}) {
      const std::string what = where + ", signal " + std::to_string(signal_number);
      write_file(message, ORIGINAL);
      auto pty = start_in_menu();
      if (where == "pause") {
        pty->send("2");
        ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
      } else if (where == "user ID") {
        pty->send("P");
        ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
      } else if (where == "menu after A") {
        EXPECT_FALSE(run_command(*pty, 'A').ended) << what;
      }
      kill(pty->pid(), signal_number);
      const int status = pty->wait_exit();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << what;
      expect_normal_terminal(*pty);
      EXPECT_EQ(read_file(message), ORIGINAL) << what;
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

// The programs MARSEAL starts begin with no signal blocked, also when MARSEAL was started with
// some blocked (a PGP deaf to Ctrl-C could not be stopped), and with no descriptor of MARSEAL's
// beside the terminal's three: none of the reply, a work file or a pipe.
TEST_F(Faults, ProgramsStartWithNoSignalBlockedAndNoDescriptorOfOurs) {
  const std::string helper = INHERITED_PROGRAM;
  const std::string inherited_log = temp.file("inherited");
  // What this test's own caller handed on, open across exec here, reaches MARSEAL and goes on
  // from it as from any program: only the rest is MARSEAL's.
  std::set<std::string> passed_through;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    const int flags = fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0)
      passed_through.insert("descriptor " + std::to_string(fd) + " ");
  }
  auto marseals = [&](const std::string& report) {
    std::string kept;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t number_end = line.find(' ', std::strlen("descriptor "));
      if (line.rfind("descriptor ", 0) == 0 && number_end != std::string::npos &&
          passed_through.count(line.substr(0, number_end + 1)) > 0)
        continue;
      kept += line + "\n";
    }
    return kept;
  };
  const std::string below_a_header = "From: Alice <alice@example.org>\nSubject: Hi\n\nHello\n";
  const struct {
    char key;
    std::string reply;
  } cases[] = {{'C', ORIGINAL},
               {'M', ORIGINAL},
               {'E', ORIGINAL},
               {'S', ORIGINAL},
               {'D', "> -----BEGIN PGP MESSAGE-----\n> x\n"},
               // PGP works in a folder of MARSEAL's beside the reply, which MARSEAL holds.
               {'1', below_a_header}};
  for (const auto& [key, reply] : cases) {
    write_file(message, reply);
    std::filesystem::remove(inherited_log);
    auto pty =
        start_in_menu({{"INHERITED_LOG", inherited_log}},
                      {message, key == 'M' ? helper : editor, key == 'C' ? helper : speller,
                       std::string("ESD1").find(key) != std::string::npos ? helper : pgp, ring},
                      -1, {}, {SIGHUP, SIGINT, SIGQUIT, SIGTERM});
    EXPECT_EQ(run_and_leave(*pty, key), 0) << key;
    EXPECT_EQ(marseals(read_file(inherited_log)), "started\n")
        << key << ": what follows was handed on";
  }
}

// A program that started MARSEAL with SIGCHLD ignored hands that on, and the kernel would then
// reap PGP itself, its exit status lost: a PGP that failed is still told as failed, and its
// result is not taken.
TEST_F(Faults, APgpThatFailsIsToldSoThoughSigchldCameIgnored) {
  for (const char key : {'E', '1'}) {
    write_file(message, ORIGINAL);
    auto pty = start_in_menu({{"PGP_STANDIN", "partial"}}, {}, -1, {}, {}, {SIGCHLD});
    const CommandRun run = run_command(*pty, key);
    EXPECT_EQ(run.pauses, 1) << key << ": the failure told\n" << pty->screen_text();
    EXPECT_EQ(read_file(message), ORIGINAL) << key;
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << key;
  }
}

// A crash gives the terminal back too, and still ends the run by the signal that crashed it,
// so that the reader (or a core dump) sees what happened.
TEST_F(Faults, ACrashGivesTheTerminalBack) {
  struct rlimit cores;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &cores), 0);
  const struct rlimit no_cores = {0, cores.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_cores), 0);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    const std::string what = "signal " + std::to_string(signal_number);
    write_file(message, ORIGINAL);
    auto pty = start_in_menu();
    kill(pty->pid(), signal_number);
    const int status = pty->wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << what;
    expect_normal_terminal(*pty);
    EXPECT_EQ(read_file(message), ORIGINAL) << what;
  }
  setrlimit(RLIMIT_CORE, &cores);
}

// A terminal that hangs up ends MARSEAL by SIGHUP, as it says, even when the program that
// started it handed SIGHUP on blocked.
TEST_F(Faults, AHangUpEndsTheRunBySigHupThoughItCameBlocked) {
  write_file(message, ORIGINAL);
  auto pty = start_in_menu({}, {}, -1, {}, {SIGHUP});
  pty->hang_up();
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  EXPECT_EQ(read_file(message), ORIGINAL);
  EXPECT_TRUE(work_files().empty());
}

// Stopped (Ctrl-Z, a shell's job control), MARSEAL gives the terminal back as it found it; once
// continued it takes it again and draws the whole menu, which works as before, and so each time.
TEST_F(Faults, StoppingGivesTheTerminalBackAndContinuingDrawsTheMenuAgain) {
  write_file(message, ORIGINAL);
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), message, editor, speller, pgp, ring};
  options.directory = work;
  options.as_a_job = true;
  auto pty = std::make_unique<PtySession>(options);
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("Y");
  ASSERT_TRUE(wait_for_menus(*pty, 1));
  EXPECT_FALSE(pty->cursor_visible());
  const pid_t marseal = pty->program_pid();
  ASSERT_NE(marseal, pty->pid());
  const auto stopped = [&] {
    std::ifstream in("/proc/" + std::to_string(marseal) + "/stat");
    std::string text;
    std::getline(in, text);
    const std::size_t after_name = text.rfind(") ");
    return after_name != std::string::npos && text.compare(after_name + 2, 1, "T") == 0;
  };
  // The second stop is handled as the first.
  for (int stop = 1; stop <= 2; ++stop) {
    kill(marseal, SIGTSTP);
    ASSERT_TRUE(pty->wait_until(stopped)) << "it stops, stop " << stop;
    pty->pump();
    expect_normal_terminal(*pty);
    EXPECT_EQ(pty->output().substr(pty->output().rfind("\033[")), "\033[?25h")
        << "the cursor shown last, stop " << stop;
    const std::size_t menus = menus_drawn(*pty);
    kill(marseal, SIGCONT);
    ASSERT_TRUE(wait_for_menus(*pty, menus + 1)) << pty->screen_text();
    EXPECT_FALSE(pty->cursor_visible());
    struct termios mode;
    ASSERT_EQ(tcgetattr(pty->master(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << "raw again, stop " << stop;
  }
  turn_pausing_on(*pty);  // keys work as before
  // Stopped at a line prompt, which reads in the terminal's own mode, it goes on in that mode.
  pty->send("P");
  ASSERT_TRUE(pty->wait_for_anywhere("USER ID:>"));
  ASSERT_TRUE(pty->wait_settled());
  kill(marseal, SIGTSTP);
  ASSERT_TRUE(pty->wait_until(stopped)) << "it stops at the prompt";
  kill(marseal, SIGCONT);
  ASSERT_TRUE(pty->wait_until([&] { return !stopped(); }));
  ASSERT_TRUE(pty->wait_settled());
  struct termios mode;
  ASSERT_EQ(tcgetattr(pty->master(), &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON))
      << "the prompt's own mode again";
  pty->send("Pat\r");
  ASSERT_TRUE(pty->wait_for_anywhere("[A] to Abort"));
  const std::size_t menus = menus_drawn(*pty);
  pty->send("A");
  ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
  pty->send(" ");
  ASSERT_TRUE(wait_for_menus(*pty, menus + 1)) << pty->screen_text();
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_EQ(read_file(message), ORIGINAL);
}

// Under Valgrind's memcheck, a run that starts PGP and the editor reads nothing it did not set:
// a signal mask left unset, say, which a fresh stack hides by holding zeros. Each process's
// report, the children's before their exec too, must hold no finding.
TEST_F(Faults, UnderMemcheckARunReadsNothingUnset) {
  const std::string valgrind = programs::find(
      "valgrind", "/usr/bin:/bin", {.dos_extensions = false, .is_file = programs::is_executable});
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  const std::string reports = temp.file("reports");
  std::filesystem::create_directories(reports);
  write_file(message, ORIGINAL);
  auto pty = start_in_menu({}, {message, editor, speller, pgp, ring}, -1,
                           {valgrind, "-q", "--log-file=" + reports + "/%p"});
  for (const char key : std::string("EM"))
    EXPECT_EQ(run_command(*pty, key).pauses, 0) << key << "\n" << pty->screen_text();
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_NE(read_file(log).find("editor pid="), std::string::npos) << "the editor ran";
  // Memcheck's findings are its "==PID==" lines; its "--PID--" notes (a system call it does not
  // know, such as pidfd_open, which then fails as on an old kernel) are none.
  for (const auto& report : std::filesystem::directory_iterator(reports)) {
    const std::string text = read_file(report.path());
    EXPECT_TRUE(text.rfind("==", 0) != 0 && text.find("\n==") == std::string::npos)
        << report.path() << ":\n"
        << text;
  }
}

// A terminal that takes only part of the menu's frame and then fails: what reached it set
// colours, so the way out resets them, and shows the cursor. So also when all but the frame's
// last byte went.
TEST_F(Faults, AFrameCutShortStillHasItsColoursResetOnTheWayOut) {
  for (const auto& [cut, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"PARTIAL_BYTES", "300"}, {"PARTIAL_LEFT", "1"}}) {
    const std::string what = cut + "=" + bytes;
    write_file(message, ORIGINAL);
    // The question's frame is the first large write, the menu's the second.
    auto pty = start({message, editor, speller, pgp, ring},
                     {{"LD_PRELOAD", PARTIAL_TERMINAL_LIBRARY},
                      {"PARTIAL_FRAME", "2"},
                      {cut, bytes},
                      // Under AddressSanitizer, whose runtime must otherwise come first.
                      {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o")) << what;
    pty->send("Y");
    const int status = pty->wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << what << ": status " << status;
    const std::string& out = pty->output();
    const std::size_t menu = out.find("\033[?25l", out.find("[Y]es or [N]o"));
    ASSERT_NE(menu, std::string::npos) << what << ": part of the menu's frame arrived";
    std::size_t last_colours = std::string::npos;
    for (std::size_t at = menu; (at = out.find("\033[", at)) != std::string::npos; ++at) {
      const std::size_t end =
          out.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", at + 2);
      if (end != std::string::npos && out[end] == 'm') last_colours = at;
    }
    ASSERT_NE(last_colours, std::string::npos) << what;
    EXPECT_EQ(out.substr(last_colours, 4), "\033[0m")
        << what << ": the last colours set are the defaults";
    EXPECT_EQ(out.find('\0', menu), std::string::npos)
        << what << ": nothing but the sequences themselves";
    EXPECT_TRUE(pty->cursor_visible()) << what;
    EXPECT_EQ(read_file(message), ORIGINAL) << what;
  }
}

TEST_F(Faults, BadMessageFiles) {
  std::string binary;
  for (int i = 0; i < 3000; ++i)
    binary += static_cast<char>(i * 7 % 256);
  std::string big;
  {
    std::string line = "XY> " + std::string(70, 'b') + "\r\n";
    big.reserve(100u << 20);
    while (big.size() < (100u << 20))
      big += line;
  }
  const struct {
    const char* what;
    std::string content;
    bool missing;
    const char* keys;
  } inputs[] = {
      {"missing", "", true, "ES1DAPKMQ"},
      {"empty", "", false, "ES1DAPKMQ"},
      {"binary with NUL bytes", binary, false, "ES1DAPKMQ"},
      {"CR-only line ends", "one\rtwo\rXY> three\r", false, "ES1DAPKMQ"},
      {"one line of 10 MiB", std::string(10u << 20, 'w'), false, "ES1DAPKMQ"},
      {"100 MiB", big, false, "E1DQ"},
  };
  for (const auto& input : inputs) {
    for (const char key : std::string(input.keys)) {
      std::filesystem::remove_all(message);
      std::filesystem::remove(log + ".marseal.tmp");
      if (!input.missing) write_file(message, input.content);
      auto pty = start_in_menu();
      const int status = run_and_leave(*pty, key);
      const std::string what = std::string(1, key) + " on a message that is " + input.what;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expect_normal_terminal(*pty);
      if (input.missing) {
        // Nothing to lose; only P may create it, whole, from the extracted key.
        if (file_exists(message)) {
          EXPECT_EQ(read_file(message), *new_result('P', "", ring)) << what;
        }
      } else {
        expect_whole(key, input.content, what);
      }
      EXPECT_TRUE(work_files().empty()) << what;
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
    }
  }
}

// A message that is a directory, a FIFO or a device is refused by every command, at once: no
// open waits for the other end of a FIFO, no command reads an endless device.
TEST_F(Faults, MessageThatIsNotARegularFileIsRefused) {
  const std::string fifo = temp.file("mail box/fifo.msg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(temp.file("mail box/directory.msg"));
  for (const std::string& odd :
       {fifo, temp.file("mail box/directory.msg"), std::string("/dev/zero")}) {
    for (const char key : std::string("QD1ESKAMCP")) {
      const std::string what = std::string(1, key) + " on " + odd;
      std::filesystem::remove(log);
      auto pty = start_in_menu({}, {odd, editor, speller, pgp, ring});
      const std::size_t before = pty->output().size();
      if (key == 'P') {
        pty->send("P");
      } else {
        pty->send(std::string(1, key));
      }
      ASSERT_TRUE(pty->wait_until([&] {
        return pty->output().find(odd + " is not a regular file; nothing was done.", before) !=
               std::string::npos;
      })) << what;
      ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE")) << what;
      EXPECT_EQ(pty->screen_text().find("MARSEAL FUNCTIONS"), std::string::npos)
          << what << ": the refusal is written over the menu\n"
          << pty->screen_text();
      pty->send(" ");
      ASSERT_TRUE(wait_for_menus(*pty, 2)) << what;
      pty->send("\x1b[A");
      EXPECT_EQ(pty->wait_exit(), 0) << what;
      EXPECT_FALSE(file_exists(log)) << what << ": no program was started";
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A reply that is itself one of the work files of a command, however its path is spelt: the
// command would remove it, so it is refused.
TEST_F(Faults, MessageThatIsAWorkFileIsRefused) {
  for (const WorkFileUse& use : WORK_FILE_USES) {
    const std::string in_work = work + "/" + use.work_file;
    const struct {
      const char* spelling;
      std::string path;
      bool hard_link;
    } spellings[] = {
        {"as named", use.work_file, false},
        {"with ./", std::string("./") + use.work_file, false},
        {"by its full path", in_work, false},
        {"through a directory and back", "../work/" + std::string(use.work_file), false},
        {"a hard link elsewhere", temp.file("mail box/linked.msg"), true},
    };
    for (const auto& spelling : spellings) {
      const std::string what =
          std::string(1, use.key) + " on " + use.work_file + " " + spelling.spelling;
      std::filesystem::remove(log);
      std::filesystem::remove(temp.file("mail box/linked.msg"));
      write_file(in_work, ORIGINAL);
      if (spelling.hard_link) std::filesystem::create_hard_link(in_work, spelling.path);
      auto pty = start_in_menu({}, {spelling.path, editor, speller, pgp, ring});
      const int status = run_and_leave(*pty, use.key);
      EXPECT_EQ(status, 0) << what;
      EXPECT_NE(pty->output().find(std::string(" is the work file ") + use.work_file),
                std::string::npos)
          << what;
      EXPECT_EQ(read_file(in_work), ORIGINAL) << what;
      EXPECT_FALSE(file_exists(log)) << what << ": PGP was not started";
      std::filesystem::remove(in_work);
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

TEST_F(Faults, WorkFileNamesTakenByADirectoryOrALink) {
  const std::string victim = temp.file("victim");
  for (const WorkFileUse& use : WORK_FILE_USES) {
    for (const bool directory : {true, false}) {
      write_file(message, ORIGINAL);
      write_file(victim, "not yours\n");
      const std::string taken = work + "/" + use.work_file;
      std::filesystem::remove_all(taken);
      if (directory)
        std::filesystem::create_directory(taken);
      else
        std::filesystem::create_symlink(victim, taken);
      auto pty = start_in_menu();
      CommandRun run;
      const int status = run_and_leave(*pty, use.key, &run);
      const std::string what = std::string(1, use.key) + " with " + use.work_file +
                               (directory ? " a directory" : " a link");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      EXPECT_EQ(read_file(victim), "not yours\n") << what << ": nothing written through the link";
      expect_whole(use.key, ORIGINAL, what);
      if (directory) {
        EXPECT_NE(pty->output().find(use.work_file), std::string::npos)
            << what << ": a clear message";
        EXPECT_EQ(read_file(message), ORIGINAL) << what;
        EXPECT_GE(run.pauses, 1) << what << ": the message waits to be read";
      }
      std::filesystem::remove_all(taken);
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

// No room to write MARSEAL's own copies and work files of an 8 KiB message: files may not grow
// past 4 KiB, or the disk is a tmpfs too small to hold them.
TEST_F(Faults, WritesFailingForLackOfSpace) {
  const std::string eight_kib = std::string(8192 - 2, 'x') + "\r\n";
  const std::string full = temp.file("full");
  std::filesystem::create_directories(full);
  const bool have_tmpfs = mount("tmpfs", full.c_str(), "tmpfs", 0, "size=12k") == 0;
  const struct {
    const char* what;
    bool tmpfs;
    const char* words;
  } rooms[] = {{"files limited to 4 KiB", false, "File too large"},
               {"a full tmpfs", true, "No space left on device"}};
  for (const auto& room : rooms) {
    if (room.tmpfs && !have_tmpfs) {
      std::printf("skipped: %s (no tmpfs may be mounted here)\n", room.what);
      continue;
    }
    // E and 1 below a header block copy the body into a folder of theirs beside the reply.
    const std::string header = "From: Alice <alice@example.org>\r\nSubject: Hi\r\n\r\n";
    for (const std::string command : {"E", "S", "1", "D", "A", "Q", "E below", "1 below"}) {
      const char key = command[0];
      const bool below_a_header = command.size() > 1;
      const std::string what = command + " with " + room.what;
      // 8 KiB in all: two blocks, in the tmpfs too.
      const std::string before =
          below_a_header ? header + eight_kib.substr(header.size()) : eight_kib;
      std::string dir = work;
      if (room.tmpfs) {
        dir = full + "/work";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        message = full + "/reply.msg";
      }
      write_file(message, before);
      if (room.tmpfs) {  // nothing more fits
        write_file(full + "/filler", "");
        std::ofstream filler(full + "/filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
      }
      std::filesystem::remove(log);
      PtySession::Options options;
      options.argv = {program_path("MARSEAL"), message, editor, speller, pgp, ring};
      options.directory = dir;
      options.env["STANDIN_LOG"] = log;
      if (!room.tmpfs) options.file_size_limit = 4096;
      PtySession pty(options);
      ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
      pty.send("Y");
      ASSERT_TRUE(wait_for_menus(pty, 1));
      CommandRun run;
      const int status = run_and_leave(pty, key, &run);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expect_normal_terminal(pty);
      EXPECT_EQ(read_file(message), before) << what;
      EXPECT_NE(pty.output().find(room.words), std::string::npos) << what << ": a clear message";
      if (below_a_header) {
        // What failed is the copy's write, not a read of the reply.
        EXPECT_NE(pty.output().find("PGP was not started: cannot copy the body of " + message +
                                    " beside it: " + room.words),
                  std::string::npos)
            << what << "\n"
            << pty.output();
      }
      if (key == 'D' || key == 'A') {
        // Not a folder that may not be written: one that is full.
        EXPECT_NE(pty.output().find("Cannot copy " + message + " into marseal.tmp: " + room.words),
                  std::string::npos)
            << what << "\n"
            << pty.output();
      }
      EXPECT_GE(run.pauses, 1) << what << ": the message waits to be read";
      if (key == 'E' || key == 'S') {
        EXPECT_FALSE(file_exists(log)) << what << ": no PGP without a copy to fall back on";
      }
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        ADD_FAILURE() << what << ": left behind " << entry.path();
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
    }
  }
  if (have_tmpfs) umount(full.c_str());
}

// An editor that cannot be started at the question hands the menu back unchanged: a file size
// limit met later is still told as an error, not the end of the run.
TEST_F(Faults, AFileSizeLimitIsToldAfterTheEditorCouldNotBeStarted) {
  const std::string eight_kib = std::string(8192 - 2, 'x') + "\r\n";
  write_file(message, eight_kib);
  const std::string no_program = temp.file("bin/no program");
  write_file(no_program, "neither a script nor a program\n", 0755);
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), message, no_program, speller, pgp, ring};
  options.directory = work;
  options.env["STANDIN_LOG"] = log;
  options.file_size_limit = 4096;
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
  pty.send("N");
  ASSERT_TRUE(wait_for_menus(pty, 1));
  const int status = run_and_leave(pty, 'E');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(pty.output().find("File too large"), std::string::npos) << pty.output();
  EXPECT_EQ(read_file(message), eight_kib);
  EXPECT_TRUE(work_files().empty());
}

// K when the message is still there afterwards: MARSEAL says so, waits, and stays.
TEST_F(Faults, WipeThatLeavesTheMessageIsTold) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool through_a_link;
  } cases[] = {{"PGP writes nothing and exits 0", {{"PGP_STANDIN", "nothing"}}, false},
               {"pgp2gpg, the message a symbolic link", {}, true}};
  for (const auto& c : cases) {
    write_file(message, ORIGINAL);
    std::vector<std::string> arguments = standard_arguments();
    if (c.through_a_link) {
      const std::string link = temp.file("mail box/link.msg");
      std::filesystem::remove(link);
      std::filesystem::create_symlink(message, link);
      arguments[0] = link;
      arguments[3] = program_path("pgp2gpg");
    }
    auto pty = start_in_menu(c.env, arguments);
    const CommandRun run = run_command(*pty, 'K');
    EXPECT_FALSE(run.ended) << c.what;
    EXPECT_EQ(run.pauses, 1) << c.what;
    EXPECT_NE(pty->output().find(arguments[0] + " was not wiped."), std::string::npos) << c.what;
    EXPECT_EQ(read_file(message), ORIGINAL) << c.what;
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << c.what;
  }
}

// A command on a reply MARSEAL may not read says so, and PGP is not started.
TEST_F(Faults, UnreadableReplyIsToldAndNotHandedToPgp) {
  write_file(message, ORIGINAL, 0000);
  // In directories nobody may use.
  const PtySession::Options options = as_nobody();
  for (const std::string& dir : {work, temp.file("mail box")})
    chmod(dir.c_str(), 0777);
  for (const char key : {'D', 'A', 'E', 'P'}) {
    std::filesystem::remove(log);
    PtySession pty(options);
    ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
    pty.send("Y");
    ASSERT_TRUE(wait_for_menus(pty, 1));
    const CommandRun run = run_command(pty, key);
    EXPECT_NE(
        pty.output().find("PGP was not started: cannot read " + message + ": Permission denied"),
        std::string::npos)
        << key << "\n"
        << pty.screen_text();
    EXPECT_EQ(run.pauses, 1) << key;
    for (const std::string& line : log_lines())
      EXPECT_NE(line.rfind("pgp ", 0), 0u) << key << ": PGP was started: " << line;
    pty.send("\x1b[A");
    EXPECT_EQ(pty.wait_exit(), 0) << key;
    EXPECT_TRUE(work_files().empty()) << key;
  }
}

// A reply in a folder the user may not search cannot be looked at (EACCES): K must not take it
// for wiped and end, for the mail reader would then send it.
TEST_F(Faults, AReplyThatCannotBeLookedAtIsNeverTakenAsWiped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run MARSEAL as another user";
  const PtySession::Options options = as_nobody();
  chmod(work.c_str(), 0777);
  chmod(temp.file("mail box").c_str(), 0700);  // root's: nobody may not look inside
  PtySession pty(options);
  ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
  pty.send("Y");
  ASSERT_TRUE(wait_for_menus(pty, 1));
  const CommandRun run = run_command(pty, 'K');
  EXPECT_FALSE(run.ended) << pty.screen_text();
  EXPECT_NE(pty.output().find("Cannot tell whether " + message + " was wiped: Permission denied"),
            std::string::npos)
      << pty.output();
  EXPECT_EQ(run.pauses, 1);
  pty.send("\x1b[A");
  EXPECT_EQ(pty.wait_exit(), 0);
  chmod(temp.file("mail box").c_str(), 0755);
  EXPECT_EQ(read_file(message), "Hello\r\n");
}

// Below a header block, E, S and 1 work beside the reply: a current folder the user may not
// write takes nothing and is no obstacle.
TEST_F(Faults, HeaderBlockRepliesNeedNothingFromTheCurrentFolder) {
  const std::string reply = read_file(source_path("fixtures/reply-mutt-edit-headers.txt"));
  const std::size_t header_end = reply.find("\n\n") + 2;
  const std::string header = reply.substr(0, header_end), body = reply.substr(header_end);
  const struct {
    char key;
    std::string result;  // what follows the block afterwards
  } cases[] = {
      {'E', "-----BEGIN PGP MESSAGE-----\n-ea of:\n" + body + "-----END PGP MESSAGE-----\n"},
      {'S', "-----BEGIN PGP MESSAGE-----\n-sea of:\n" + body + "-----END PGP MESSAGE-----\n"},
      {'1', "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + body +
                "-----BEGIN PGP SIGNATURE-----\nstand-in\n-----END PGP SIGNATURE-----\n"},
  };
  const PtySession::Options options = as_nobody();
  chmod(temp.file("mail box").c_str(), 0777);
  chmod(work.c_str(), 0555);
  for (const auto& c : cases) {
    write_file(message, reply, 0666);
    PtySession pty(options);
    ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
    pty.send("Y");
    ASSERT_TRUE(wait_for_menus(pty, 1));
    if (c.key != '1') {
      // PGP has no key for the recipient: it is to ask for others itself.
      pty.send(std::string(1, c.key));
      ASSERT_TRUE(pty.wait_for_anywhere("name the recipients at PGP's prompt"));
    }
    const CommandRun run = run_command(pty, c.key == '1' ? '1' : ' ');
    EXPECT_EQ(run.pauses, 0) << c.key << "\n" << pty.screen_text();
    EXPECT_EQ(read_file(message), header + c.result) << c.key;
    EXPECT_EQ(copies_beside_the_message(), std::vector<std::string>{}) << c.key;
    pty.send("\x1b[A");
    EXPECT_EQ(pty.wait_exit(), 0) << c.key;
  }
  chmod(work.c_str(), 0755);
  EXPECT_TRUE(work_files().empty());
}

// Below a header block, D takes as the plaintext only a regular file PGP made: a folder at its
// name is no plaintext, as nothing at all is none, and the reply keeps its bytes. The folder
// cannot go, and that alone is told.
TEST_F(Faults, DBelowAHeaderBlockTakesAFolderForNoPlaintext) {
  const std::string header = "From: Alice <alice@example.org>\nSubject: Hello\n\n";
  for (const std::string mode : {"nothing", "folder"}) {
    write_file(message, header + ORIGINAL);
    auto pty = start_in_menu({{"PGP_STANDIN", mode}});
    const std::size_t before = pty->output().size();
    const CommandRun run = run_command(*pty, 'D');
    const std::string told = pty->output().substr(before);
    std::size_t mentions = 0;
    for (std::size_t at = 0; (at = told.find("marseal.msg", at)) != std::string::npos; ++at)
      ++mentions;
    if (mode == "folder") {
      EXPECT_EQ(run.pauses, 1) << told;
      EXPECT_NE(told.find("Cannot remove marseal.msg: Is a directory"), std::string::npos) << told;
      EXPECT_EQ(mentions, 1u) << told;
    } else {
      EXPECT_EQ(run.pauses, 0) << told;
      EXPECT_EQ(mentions, 0u) << told;
    }
    EXPECT_EQ(read_file(message), header + ORIGINAL) << mode;
    pty->send("\x1b[A");
    EXPECT_EQ(pty->wait_exit(), 0) << mode;
    std::filesystem::remove(work + "/marseal.msg");
    EXPECT_TRUE(work_files().empty()) << mode;
  }
}

// A result that cannot take the reply's place, the reply's folder closed to the user, is told
// with the reason, and the reply keeps its bytes.
TEST_F(Faults, AResultThatCannotTakeTheReplysPlaceIsToldWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  const std::string header = "From: Alice <alice@example.org>\nSubject: Hello\n\n";
  auto started = start_in_menu_as_nobody(header + ORIGINAL, 0666);
  PtySession& pty = *started;
  chmod(temp.file("mail box").c_str(), 0555);
  const CommandRun run = run_command(pty, 'D');
  EXPECT_EQ(run.pauses, 1) << pty.screen_text();
  EXPECT_NE(pty.output().find(message + " kept as it was; cannot put marseal.msg in its place: "
                                        "Permission denied"),
            std::string::npos)
      << pty.output();
  EXPECT_EQ(read_file(message), header + ORIGINAL);
  pty.send("\x1b[A");
  EXPECT_EQ(pty.wait_exit(), 0);
  chmod(temp.file("mail box").c_str(), 0755);
  EXPECT_TRUE(work_files().empty());
}

// A reply that could not be read when MARSEAL started is judged by the first command that reads
// it: its header block stays out of PGP's reach all the same.
TEST_F(Faults, AHeaderBlockUnreadableAtTheStartIsJudgedByTheFirstCommand) {
  const std::string reply = read_file(source_path("fixtures/reply-mutt-edit-headers.txt"));
  const std::size_t header_end = reply.find("\n\n") + 2;
  const std::string header = reply.substr(0, header_end), body = reply.substr(header_end);
  auto started = start_in_menu_as_nobody(reply);
  PtySession& pty = *started;
  chmod(message.c_str(), 0666);
  const CommandRun run = run_command(pty, '1');
  EXPECT_EQ(run.pauses, 0) << pty.screen_text();
  EXPECT_EQ(read_file(message),
            header + "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + body +
                "-----BEGIN PGP SIGNATURE-----\nstand-in\n-----END PGP SIGNATURE-----\n");
  pty.send("\x1b[A");
  EXPECT_EQ(pty.wait_exit(), 0);
}

// A reply that could not be read at the start, and was gone when the first command looked,
// began without a header block: what is written at its top later ("From: Alice" in a letter) is
// body, and goes to PGP with the rest.
TEST_F(Faults, AReplyGoneWhenFirstLookedAtHasNoHeaderBlockLater) {
  auto started = start_in_menu_as_nobody("unread\n");
  PtySession& pty = *started;
  std::filesystem::remove(message);
  const CommandRun missing = run_command(pty, '1');
  EXPECT_EQ(missing.pauses, 1) << pty.screen_text();
  const std::string letter = "From: Alice <alice@example.org>\nSubject: Hi\n\nThe plan.\n";
  write_file(message, letter);
  chmod(message.c_str(), 0666);
  const CommandRun run = run_command(pty, '1');
  EXPECT_EQ(run.pauses, 0) << pty.screen_text();
  EXPECT_EQ(read_file(message),
            "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + letter +
                "-----BEGIN PGP SIGNATURE-----\nstand-in\n-----END PGP SIGNATURE-----\n");
  pty.send("\x1b[A");
  EXPECT_EQ(pty.wait_exit(), 0);
}

// In folders that users share (sticky, or setgid and open to all), another user's files that
// bear our names keep their bytes, at the start's clean-up and when a command needs the name.
TEST_F(Faults, AnotherUsersFilesInASharedFolderAreNeverTouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user's";
  const std::string theirs = "root's own text\n";
  const std::vector<std::string> names = {work + "/marseal.tmp",
                                          work + "/marseal.msg",
                                          work + "/pgptemp.txt",
                                          work + "/pgptemp.asc",
                                          work + "/tmpring.asc",
                                          temp.file("mail box/.marseal-ABC123"),
                                          temp.file("mail box/.pgp2gpg-XYZ789")};
  for (const mode_t shared : {01777, 02777}) {
    const std::string what = shared == 01777 ? "sticky folder" : "setgid folder";
    const PtySession::Options options = as_nobody();
    for (const std::string& dir : {work, temp.file("mail box")})
      chmod(dir.c_str(), shared);
    for (const std::string& name : names)
      write_file(name, theirs, 0666);
    write_file(message, ORIGINAL, 0666);
    {
      PtySession pty(options);
      ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o")) << what;
      pty.send("Y");
      ASSERT_TRUE(wait_for_menus(pty, 1)) << what;
      const CommandRun run = run_command(pty, 'D');
      EXPECT_EQ(run.pauses, 1) << what;
      EXPECT_NE(pty.output().find("cannot write marseal.tmp in the current folder " + work +
                                  ": it belongs to another user"),
                std::string::npos)
          << what << "\n"
          << pty.screen_text();
      pty.send("\x1b[A");
      EXPECT_EQ(pty.wait_exit(), 0) << what;
    }
    for (const std::string& name : names)
      EXPECT_EQ(read_file(name), theirs) << what << ": " << name;
    EXPECT_EQ(read_file(message), ORIGINAL) << what;
    for (const std::string& name : names)
      std::filesystem::remove(name);
  }
}

// A copy that could not be put back in the reply's place is kept for the user, named for what
// it is, and no later run takes it for a leftover.
TEST_F(Faults, ACopyThatCannotBePutBackIsKeptForTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a reply of another user's";
  // A reply of root's that nobody may write but not replace, in a sticky folder.
  PtySession::Options options = as_nobody();
  chmod(temp.file("mail box").c_str(), 01777);
  chmod(work.c_str(), 0777);
  write_file(message, ORIGINAL, 0666);
  const std::string saved = message + ".saved";
  options.env["PGP_STANDIN"] = "partial";
  {
    PtySession pty(options);
    ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
    pty.send("Y");
    ASSERT_TRUE(wait_for_menus(pty, 1));
    const CommandRun run = run_command(pty, 'E');
    EXPECT_NE(pty.output().find("Cannot put " + message + " back as it was; its copy is " + saved),
              std::string::npos)
        << pty.screen_text();
    EXPECT_GE(run.pauses, 1);
    pty.send("\x1b[A");
    EXPECT_EQ(pty.wait_exit(), 0);
  }
  EXPECT_NE(read_file(message), ORIGINAL) << "the stand-in cut it";
  EXPECT_EQ(read_file(saved), ORIGINAL);
  EXPECT_EQ(mode_of(saved), 0600);
  options.env.erase("PGP_STANDIN");
  {
    PtySession next(options);
    ASSERT_TRUE(next.wait_for_text(8, 38, "[Y]es or [N]o"));
    next.send("Y");
    ASSERT_TRUE(wait_for_menus(next, 1));
    next.send("\x1b[A");
    EXPECT_EQ(next.wait_exit(), 0);
  }
  EXPECT_EQ(read_file(saved), ORIGINAL) << "the next run leaves it";
  std::filesystem::remove(saved);
  // Where the copy cannot be kept either (this PGP takes the folder's write right away from the
  // user who owns it), the user is still told that the reply is not back.
  const std::string folder = temp.file("mail box");
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const std::string locking = temp.file("bin/pgp-locking");
  write_file(locking, "#!/bin/sh\nchmod 0555 \"" + folder + "\"\nexec \"" + pgp + "\" \"$@\"\n",
             0755);
  options.argv[4] = locking;
  options.env["PGP_STANDIN"] = "partial";
  write_file(message, ORIGINAL, 0666);
  {
    PtySession pty(options);
    ASSERT_TRUE(pty.wait_for_text(8, 38, "[Y]es or [N]o"));
    pty.send("Y");
    ASSERT_TRUE(wait_for_menus(pty, 1));
    const CommandRun run = run_command(pty, 'E');
    EXPECT_NE(pty.output().find("Cannot put " + message + " back as it was: Permission denied"),
              std::string::npos)
        << pty.screen_text();
    EXPECT_GE(run.pauses, 1);
    pty.send("\x1b[A");
    EXPECT_EQ(pty.wait_exit(), 0);
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(saved));
}

// The screen says what happened on the disk: a reply replaced whose old bytes could not all be
// overwritten (they lie past the file size limit) is told as replaced.
TEST_F(Faults, AReplacementWhoseOldBytesCannotBeOverwrittenIsToldAsDone) {
  write_file(message, std::string(100000, 'o'));
  auto pty = start_in_menu({}, {}, 20000);
  const CommandRun run = run_command(*pty, 'P');
  EXPECT_EQ(run.pauses, 1);
  EXPECT_NE(pty->output().find(message + " was replaced, but its old text could not be "
                                         "overwritten: File too large"),
            std::string::npos)
      << pty->screen_text();
  EXPECT_EQ(read_file(message).find("-----BEGIN PGP PUBLIC KEY BLOCK-----"), 0u);
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
}

// Two MARSEALs in one folder: while one runs a command with work files, the other's commands
// that need them are refused, and the first one's work files are left alone.
TEST_F(Faults, TwoMarsealsInOneFolderNeverTakeEachOthersWorkFiles) {
  write_file(message, ORIGINAL);
  auto first = start_in_menu({{"PGP_STANDIN", "hang"}});
  first->send("D");
  ASSERT_TRUE(first->wait_for_anywhere("PGP RUNNING"));
  const std::string work_file = read_file(work + "/marseal.tmp");
  ASSERT_FALSE(work_file.empty());
  {
    auto second = start_in_menu();
    for (const char key : {'D', 'A', '1', 'P'}) {
      const CommandRun run = run_command(*second, key);
      EXPECT_EQ(run.pauses, 1) << key;
      EXPECT_NE(second->output().find("another MARSEAL is using the work files in this folder"),
                std::string::npos)
          << key << "\n"
          << second->screen_text();
    }
    second->send("\x1b[A");
    EXPECT_EQ(second->wait_exit(), 0);
  }
  EXPECT_EQ(read_file(work + "/marseal.tmp"), work_file) << "the first one's work file";
  write_file(log + ".release", "");
  ASSERT_TRUE(wait_for_menus(*first, 2));
  first->send("\x1b[A");
  EXPECT_EQ(first->wait_exit(), 0);
  EXPECT_TRUE(work_files().empty());
}

// A PGP that will not end when asked is made to, and MARSEAL does not wait for it long.
TEST_F(Faults, APgpThatIgnoresSigtermIsKilled) {
  write_file(message, ORIGINAL);
  auto pty = start_in_menu({{"PGP_STANDIN", "stubborn"}});
  pty->send("E");
  ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING"));
  const pid_t standin = std::stoi(read_file(log + ".pid"));
  const auto asked = std::chrono::steady_clock::now();
  kill(pty->pid(), SIGTERM);
  const int status = pty->wait_exit(std::chrono::seconds(10));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(6));
  EXPECT_NE(kill(standin, 0), 0) << "the stand-in PGP is gone";
  EXPECT_EQ(read_file(message), ORIGINAL);
  write_file(log + ".release", "");
}

// A PGP that has already rewritten the reply when MARSEAL is ended: the reply comes back as it
// was, byte for byte.
TEST_F(Faults, EndedAfterPgpRewroteTheReplyGivesItBack) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const char key : {'E', 'S', 'D'}) {
      const std::string what = std::string(1, key) + " ended by " + strsignal(signal);
      write_file(message, ORIGINAL, 0640);
      std::filesystem::remove(log);
      std::filesystem::remove(log + ".release");
      auto pty = start_in_menu({{"PGP_STANDIN", "late"}});
      pty->send(std::string(1, key));
      ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING")) << what;
      ASSERT_NE(read_file(message), ORIGINAL) << what << ": the stand-in rewrote it";
      kill(pty->pid(), signal);
      const int status = pty->wait_exit(std::chrono::seconds(15));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what << ": " << status;
      EXPECT_EQ(read_file(message), ORIGINAL) << what;
      EXPECT_EQ(mode_of(message), 0640) << what;
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
      EXPECT_TRUE(work_files().empty()) << what;
      write_file(log + ".release", "");
    }
  }
}

// Each file call of a clean run of a command, failed (EIO, and ENOSPC where it writes) and then
// killed, one at a time: the reply is as it was or the whole result, a failure is shown and
// held, MARSEAL ends by itself with status 0 or by the kill, and nothing of ours stays: at once
// after a failure, and after the next run after a kill.
//
// A command's own file steps below a header block (E and 1, in a folder of their own beside the
// reply) are swept on a reply that begins with one.
struct Sweep {
  char key;
  bool below_a_header_block;
};

class FileCallSweep : public Faults, public ::testing::WithParamInterface<Sweep> {
 protected:
  std::unique_ptr<PtySession> start_traced(const std::vector<std::string>& tracer) {
    PtySession::Options options;
    options.argv = tracer;
    options.argv.insert(options.argv.end(),
                        {program_path("MARSEAL"), message, editor, speller, pgp, ring});
    options.directory = work;
    options.env["STANDIN_LOG"] = log;
    options.traced = true;
    return std::make_unique<PtySession>(options);
  }

  // In a trace of poll() and read() calls: the first read that begins with `read`, and the wait
  // just before it, each counted as strace's when= counts them; 0 for both when there is none.
  static std::pair<int, int> wait_and_read(const std::string& trace, const std::string& read) {
    std::istringstream lines(trace);
    int polls = 0, reads = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("poll(", 0) == 0) ++polls;
      if (line.rfind("read(", 0) != 0) continue;
      ++reads;
      if (line.rfind(read, 0) == 0) return {polls, reads};
    }
    return {0, 0};
  }

  // start_traced(), the question answered yes and the menu drawn.
  std::unique_ptr<PtySession> start_traced_in_menu(const std::vector<std::string>& tracer) {
    auto pty = start_traced(tracer);
    EXPECT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
    pty->send("Y");
    EXPECT_TRUE(wait_for_menus(*pty, 1));
    return pty;
  }

  // Runs the command without looking at the screen, which a failed call may leave undrawn:
  // each key is sent once MARSEAL waits for one; blanks answer any pause (the menu ignores
  // them), then cursor keys leave.
  static void drive(PtySession& pty, char key) {
    auto step = [&](const std::string& bytes) {
      if (pty.reap()) return false;
      pty.send_and_settle(bytes, std::chrono::seconds(10));
      return !pty.reap();
    };
    if (!pty.wait_settled(std::chrono::seconds(10)) || pty.reap()) return;
    if (!step("Y") || !step(std::string(1, key))) return;
    if (key == 'P' && (!step("Pat\r") || !step("y"))) return;
    for (int i = 0; i < 3 && step(" "); ++i) {
    }
    for (int i = 0; i < 4 && step("\x1b[A"); ++i) {
    }
  }

  void reset() {
    for (const auto& entry : std::filesystem::directory_iterator(work))
      std::filesystem::remove_all(entry.path());
    for (const std::string& copy : copies_beside_the_message())
      std::filesystem::remove(copy);
    std::filesystem::remove(log);
    write_file(message, header + ORIGINAL);
  }

  std::string header;  // the reply's header block, if it has one
};

TEST_P(FileCallSweep, EachFileCallFailedOrKilledIsHandledSoundly) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const char key = GetParam().key;
  if (GetParam().below_a_header_block)
    header = "From: Alice <alice@example.org>\nTo: Bob <bob@example.org>\nSubject: Hello\n\n";
  const std::string before = header + ORIGINAL;
  const std::string trace = temp.file("trace");
  reset();
  {
    auto pty = start_traced(trace_arguments(trace));
    drive(*pty, key);
    ASSERT_EQ(pty->wait_exit(), 0) << key << ": the clean run\n" << pty->screen_text();
  }
  // A descriptor of ours that a child could be handed, were it started meanwhile.
  EXPECT_EQ(inheritable_opens(read_file(trace)), std::vector<std::string>{}) << key;
  const std::vector<FileCall> calls = file_calls(read_file(trace));
  ASSERT_FALSE(calls.empty());
  const bool changes_the_reply = std::string("ES1DPKQ").find(key) != std::string::npos;
  for (const FileCall& call : calls) {
    for (const std::string& fault : faults_for(call)) {
      const std::string what = std::string(1, key) + " with " + call.name + " #" +
                               std::to_string(call.occurrence) + " " + fault;
      const bool kill = fault.rfind("signal", 0) == 0;
      reset();
      auto pty = start_traced(injecting_arguments(call, fault, temp.file("injected")));
      drive(*pty, key);
      const int status = pty->wait_exit(std::chrono::seconds(20));
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (kill) {
        EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << what << ": status " << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << what << ": status " << status << "\n"
            << pty->screen_text();
      }
      const bool failure_shown =
          pty->output().find("PRESS ANY KEY TO CONTINUE") != std::string::npos;
      expect_whole(key, before, what, killed || failure_shown, header.size());
      const bool unchanged = file_exists(message) && read_file(message) == before;
      if (!kill && changes_the_reply && unchanged) {
        EXPECT_TRUE(failure_shown) << what << ": the reply is as it was, and nothing said so\n"
                                   << pty->screen_text();
      }
      // A failure may leave a work file behind only when removing it is what failed, or the
      // look at whose it is that comes first; the next run clears what a failed or killed one
      // left.
      if (killed || !work_files().empty() || !copies_beside_the_message().empty()) {
        // A folder of ours emptied and then not removed holds nothing to tell of.
        bool only_empty_folders = work_files().empty();
        for (const std::string& copy : copies_beside_the_message())
          only_empty_folders = only_empty_folders && std::filesystem::is_directory(copy) &&
                               std::filesystem::is_empty(copy);
        if (!killed && !(call.name == "rmdir" && only_empty_folders)) {
          EXPECT_TRUE(failure_shown) << what;
          EXPECT_TRUE(call.name == "unlink" || call.name == "unlinkat" ||
                      call.name == "newfstatat" || call.name == "fstat")
              << what << ": " << ::testing::PrintToString(work_files()) << " "
              << ::testing::PrintToString(copies_beside_the_message());
          // A name that could not be removed is left with nothing to read.
          if (call.name.rfind("unlink", 0) == 0) {
            for (const std::string& name : work_files()) {
              EXPECT_EQ(read_file(work + "/" + name), "") << what << ": " << name;
            }
          }
        }
        auto next = start_in_menu();
        next->send("\x1b[A");
        EXPECT_EQ(next->wait_exit(), 0) << what;
      }
      EXPECT_TRUE(work_files().empty()) << what << ": " << ::testing::PrintToString(work_files());
      EXPECT_TRUE(copies_beside_the_message().empty()) << what;
    }
  }
}

// A signal that comes just before PGP would be started ends the run there: no program is
// started for a run that is ending. The signal is sent (by strace) on the last call before
// MARSEAL starts PGP in a clean run, the one before it sets SIGINT aside for the child.
TEST_F(FileCallSweep, ASignalJustBeforePgpWouldStartEndsTheRunWithoutIt) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  const std::string trace = temp.file("trace");
  {
    auto pty = start_traced_in_menu({strace_program(), "-qq", "-e", "signal=none", "-o", trace});
    ASSERT_EQ(run_and_leave(*pty, '1'), 0);
  }
  ASSERT_TRUE(file_exists(log)) << "the clean run started PGP";
  ASSERT_NE(read_file(trace).find("CLONE_VFORK"), std::string::npos) << read_file(trace);
  std::istringstream lines(read_file(trace));
  std::map<std::string, int> made;
  std::string before;
  int occurrence = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos || line.compare(0, 1, "-") == 0) continue;
    if (line.rfind("rt_sigaction(SIGINT, {sa_handler=SIG_IGN", 0) == 0 && !before.empty()) {
      occurrence = made[before];
      break;
    }
    before = line.substr(0, open);
    ++made[before];
  }
  ASSERT_GT(occurrence, 0) << read_file(trace);
  std::filesystem::remove(log);
  write_file(message, ORIGINAL);
  auto pty = start_traced_in_menu(
      {strace_program(), "-qq", "-e", "signal=none", "-o", trace, "-e",
       "inject=" + before + ":signal=SIGTERM:when=" + std::to_string(occurrence)});
  pty->send("1");
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(file_exists(log)) << "PGP was started";
  // posix_spawn makes its child as vfork does; a thread of ours may be made meanwhile.
  EXPECT_EQ(read_file(trace).find("CLONE_VFORK"), std::string::npos) << "a child was made";
  EXPECT_EQ(read_file(message), ORIGINAL);
  EXPECT_TRUE(work_files().empty());
}

// A read that finds the terminal hung up ends the run as a hang-up does, whatever an earlier
// call left in errno: here the wait before it, interrupted by a signal (EINTR), and the read
// itself coming back with nothing (strace makes both, on the read of the question's answer).
TEST_F(FileCallSweep, AHangUpSeenByAReadEndsTheRunWhateverAnInterruptedWaitLeft) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  const std::string trace = temp.file("trace");
  const std::vector<std::string> tracer{strace_program(),  "-qq", "-e", "signal=none", "-e",
                                        "trace=poll,read", "-o",  trace};
  {
    auto pty = start_traced_in_menu(tracer);
    pty->send("\x1b[A");
    ASSERT_EQ(pty->wait_exit(), 0);
  }
  // The first read of the terminal, and the wait just before it.
  const auto [wait, read] = wait_and_read(read_file(trace), "read(0,");
  ASSERT_TRUE(wait > 0 && read > 0) << read_file(trace);
  std::vector<std::string> injecting = tracer;
  injecting.insert(injecting.end(), {"-e", "inject=poll:error=EINTR:when=" + std::to_string(wait),
                                     "-e", "inject=read:retval=0:when=" + std::to_string(read)});
  auto pty = start_traced(injecting);
  ASSERT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
  pty->send("Y");
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status << "\n"
                                                                 << pty->screen_text();
  EXPECT_NE(read_file(trace).find(" = 0 (INJECTED)"), std::string::npos) << read_file(trace);
  EXPECT_NE(read_file(trace).find(" = -1 EINTR (Interrupted system call) (INJECTED)"),
            std::string::npos)
      << read_file(trace);
  EXPECT_EQ(read_file(message), ORIGINAL);
  EXPECT_TRUE(work_files().empty());
  expect_normal_terminal(*pty);
}

// A Ctrl-D at a line prompt is the end of that line, never a hang-up, whatever an earlier call
// left in errno: here the wait before the read failing with EIO (a failed wait is left for the
// read to tell), and the read then coming back with nothing (strace makes both, on the read of
// P's user ID).
TEST_F(FileCallSweep, ACtrlDAtALinePromptIsAnEmptyLineWhateverAFailedWaitLeft) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  const std::string trace = temp.file("trace");
  const std::vector<std::string> tracer{strace_program(),  "-qq", "-e", "signal=none", "-e",
                                        "trace=poll,read", "-o",  trace};
  auto post_aborted = [&](PtySession& pty, const std::string& typed) {
    const std::size_t menus = menus_drawn(pty);
    pty.send("P");
    ASSERT_TRUE(pty.wait_for_text(2, 1, "USER ID:>")) << pty.screen_text();
    pty.send(typed);
    ASSERT_TRUE(pty.wait_for_anywhere("[A] to Abort")) << pty.screen_text();
    pty.send("A");
    ASSERT_TRUE(pty.wait_until([&] { return menus_drawn(pty) > menus; })) << pty.screen_text();
    pty.send("\x1b[A");
  };
  {
    auto pty = start_traced_in_menu(tracer);
    post_aborted(*pty, "Pat\r");
    ASSERT_EQ(pty->wait_exit(), 0);
  }
  // The read of the user ID, and the wait just before it.
  const auto [wait, read] = wait_and_read(read_file(trace), "read(0, \"Pat\\n\"");
  ASSERT_TRUE(wait > 0 && read > 0) << read_file(trace);
  std::vector<std::string> injecting = tracer;
  injecting.insert(injecting.end(), {"-e", "inject=poll:error=EIO:when=" + std::to_string(wait),
                                     "-e", "inject=read:retval=0:when=" + std::to_string(read)});
  auto pty = start_traced_in_menu(injecting);
  post_aborted(*pty, "");
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                             << pty->screen_text();
  EXPECT_NE(read_file(trace).find(" = -1 EIO (Input/output error) (INJECTED)"), std::string::npos)
      << read_file(trace);
  EXPECT_NE(read_file(trace).find(" = 0 (INJECTED)"), std::string::npos) << read_file(trace);
  EXPECT_EQ(read_file(message), ORIGINAL);
  expect_normal_terminal(*pty);
}

// A resize that comes while a picture is being written, after its size was taken, draws it
// again at the new size. strace holds each write back for a while once it is done, so that the
// resize lands there and its signal is handled before the write returns.
TEST_F(FileCallSweep, AResizeWhileThePictureIsWrittenDrawsItAgain) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  auto pty =
      start_traced_in_menu({strace_program(), "-qq", "-e", "signal=none", "-e", "trace=write", "-e",
                            "inject=write:delay_exit=700000", "-o", temp.file("trace")});
  const std::size_t drawn = menus_drawn(*pty);
  pty->resize(20, 60);
  // The emulator clips what stands on its screen already: only a new picture tells.
  const std::string row_20 = "║" + repeat("▓", 22) + "│" + repeat(" ", 30) + "│" + repeat("▓", 5);
  EXPECT_TRUE(
      pty->wait_until([&] { return menus_drawn(*pty) > drawn && pty->row_text(20) == row_20; },
                      std::chrono::seconds(20)))
      << "not drawn again";
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(read_file(message), ORIGINAL);
}

// A child that has ended and been waited for is signalled no more: its process ID may be
// another process's by then. A run of E and of M signals nothing at all (strace watches).
TEST_F(FileCallSweep, AChildThatEndedIsNeverSignalledAfter) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  const std::string trace = temp.file("trace");
  auto pty = start_traced_in_menu({strace_program(), "-qq", "-e", "signal=none", "-e",
                                   "trace=kill,tkill,tgkill,pidfd_send_signal", "-o", trace});
  for (const char key : {'E', 'M'})
    EXPECT_EQ(run_command(*pty, key).pauses, 0) << key << "\n" << pty->screen_text();
  pty->send("\x1b[A");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_NE(read_file(log).find("editor pid="), std::string::npos) << "the editor ran";
  EXPECT_EQ(read_file(trace), "") << "a signal was sent";
}

// A file dropped where no thread can be made for it is dropped at once, and the run ends as it
// should: nothing waits for a thread that never was.
TEST_F(FileCallSweep, AFileDroppedWhereNoThreadCanBeMadeIsDroppedAtOnce) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  const std::string trace = temp.file("trace");
  const std::vector<std::string> tracer{strace_program(), "-qq", "-e", "signal=none", "-e",
                                        "trace=clone3",   "-o",  trace};
  {
    auto pty = start_traced_in_menu(tracer);
    ASSERT_EQ(run_and_leave(*pty, '1'), 0);
  }
  const std::vector<int> threads = occurrences_holding(read_file(trace), "clone3", "CLONE_THREAD");
  if (threads.empty()) GTEST_SKIP() << "no file was dropped on a thread of its own";
  const std::string signed_reply = read_file(message);
  write_file(message, ORIGINAL);
  std::vector<std::string> refusing = tracer;
  refusing.insert(refusing.end(),
                  {"-e", "inject=clone3:error=EAGAIN:when=" + std::to_string(threads[0])});
  auto pty = start_traced_in_menu(refusing);
  EXPECT_EQ(run_and_leave(*pty, '1'), 0);
  EXPECT_NE(read_file(trace).find("EAGAIN"), std::string::npos) << "the thread was refused";
  EXPECT_EQ(read_file(message), signed_reply);
  EXPECT_TRUE(work_files().empty());
}

// A copy that the kernel fails with a disk error is told: making it again another way could
// only hide the fault.
TEST_F(FileCallSweep, ACopyTheKernelFailsIsTold) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  write_file(message, ORIGINAL);
  const std::string trace = temp.file("trace");
  auto pty =
      start_traced_in_menu({strace_program(), "-qq", "-o", trace, "-e", "trace=copy_file_range",
                            "-e", "inject=copy_file_range:error=EIO"});
  const int status = run_and_leave(*pty, '1');
  if (read_file(trace).find("copy_file_range") == std::string::npos)
    GTEST_SKIP() << "this filesystem clones a file whole";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(pty->output().find("Cannot copy " + message + " into pgptemp.txt: Input/output error"),
            std::string::npos)
      << pty->output();
  EXPECT_FALSE(file_exists(log)) << "PGP was started";
  EXPECT_EQ(read_file(message), ORIGINAL);
  EXPECT_TRUE(work_files().empty());
}

// A copy of the reply whose writing failed part way stays failed, whatever the writes after it
// did: D does not let PGP rewrite a reply it could not put back whole.
TEST_F(FileCallSweep, ACopyThatFailedPartWayIsNotTakenForWhole) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  std::string lines;
  while (lines.size() < 200000)
    lines += "XY> abcdefghijklmnopqrstuvwxyz0123456789\r\n";
  // A Ctrl-Z ends what is filtered; the rest is copied after it.
  for (const std::string& reply : {"Hello there,\r\nXY> -----BEGIN PGP MESSAGE-----\r\n" + lines,
                                   "Hello there,\r\nXY> -----BEGIN PGP MESSAGE-----\r\n" +
                                       lines.substr(0, 70000) + "\x1a" + lines}) {
    const std::string what = reply.find('\x1a') == std::string::npos ? "plain" : "Ctrl-Z";
    const std::string trace = temp.file("trace");
    auto run_d = [&](const std::vector<std::string>& injecting) {
      write_file(message, reply);
      std::filesystem::remove(log);
      std::vector<std::string> tracer{strace_program(), "-qq", "-y", "-o", trace, "-e",
                                      "trace=write"};
      tracer.insert(tracer.end(), injecting.begin(), injecting.end());
      auto pty = start_traced_in_menu(tracer);
      const int status = run_and_leave(*pty, 'D');
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      return pty->output();
    };
    run_d({});
    const std::vector<int> copy_writes =
        occurrences_holding(read_file(trace), "write", "mail box/");
    if (copy_writes.size() < 2) GTEST_SKIP() << "this filesystem copies a file whole in the kernel";
    const std::string told =
        run_d({"-e", "inject=write:error=EIO:when=" + std::to_string(copy_writes.front())});
    ASSERT_NE(read_file(trace).find("(INJECTED)"), std::string::npos) << what;
    EXPECT_NE(
        told.find("PGP was not started: cannot keep a copy of " + message + ": Input/output error"),
        std::string::npos)
        << what << ": " << told;
    for (const std::string& line : log_lines())
      EXPECT_NE(line.rfind("pgp ", 0), 0u) << what << ": PGP was started: " << line;
    EXPECT_EQ(read_file(message), reply) << what;
    EXPECT_TRUE(work_files().empty()) << what;
    EXPECT_TRUE(copies_beside_the_message().empty()) << what;
  }
}

// A name of ours that another program took meanwhile is followed by another: the folder beside
// the reply that E below a header block works in is made all the same.
TEST_F(FileCallSweep, ANameTakenMeanwhileIsFollowedByAnother) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  header = "From: Alice <alice@example.org>\nSubject: Hello\n\n";
  const std::string trace = temp.file("trace");
  auto run_e = [&](const std::vector<std::string>& injecting, CommandRun* run) {
    reset();
    std::vector<std::string> tracer{strace_program(), "-qq", "-o", trace, "-e", "trace=mkdir"};
    tracer.insert(tracer.end(), injecting.begin(), injecting.end());
    auto pty = start_traced_in_menu(tracer);
    const int status = run_and_leave(*pty, 'E', run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return pty->screen_text();
  };
  CommandRun clean;
  run_e({}, &clean);
  const std::vector<int> ours = occurrences_holding(read_file(trace), "mkdir", "/.marseal-");
  ASSERT_FALSE(ours.empty()) << read_file(trace);
  CommandRun run;
  const std::string screen =
      run_e({"-e", "inject=mkdir:error=EEXIST:when=" + std::to_string(ours.front())}, &run);
  ASSERT_NE(read_file(trace).find("(INJECTED)"), std::string::npos) << read_file(trace);
  EXPECT_EQ(run.pauses, 0) << screen;
  expect_whole('E', header + ORIGINAL, "a name taken", false, header.size());
  EXPECT_NE(read_file(message), header + ORIGINAL) << "E did its work";
  EXPECT_TRUE(copies_beside_the_message().empty());
}

// The terminal failing under P, at each of its reads, writes and mode changes in turn: MARSEAL
// ends as a hang-up ends it (or, where the failure keeps nothing from working, as usual), never
// waits for ever, and leaves the reply as it was or whole new, no work file, and the terminal in
// its normal mode. Each call interrupted by a signal instead is made again.
TEST_F(FileCallSweep, EachTerminalCallFailedEndsTheRunAsAHangUp) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const std::string trace = temp.file("trace");
  reset();
  {
    auto pty = start_traced(trace_arguments(trace));
    drive(*pty, 'P');
    ASSERT_EQ(pty->wait_exit(), 0) << "the clean run\n" << pty->screen_text();
  }
  const std::string clean_trace = read_file(trace);
  const long clean_output = bytes_written_to_the_terminal(clean_trace);
  ASSERT_GT(clean_output, 0);
  const std::vector<FileCall> calls = terminal_calls(clean_trace);
  ASSERT_GT(calls.size(), 10u);
  int hang_ups = 0;
  for (const FileCall& call : calls) {
    const std::string what = "P with " + call.name + " #" + std::to_string(call.occurrence);
    SCOPED_TRACE(what);
    reset();
    auto pty = start_traced(injecting_arguments(call, "error=EIO", temp.file("injected")));
    drive(*pty, 'P');
    const int status = pty->wait_exit(std::chrono::seconds(20));
    const bool hung_up = WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
    // A key that cannot be read is a terminal gone: nothing else can come of it.
    if (call.name == "read") {
      EXPECT_TRUE(hung_up) << what << ": status " << status << "\n" << pty->screen_text();
    }
    EXPECT_TRUE(hung_up || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << what << ": status " << status << "\n"
        << pty->screen_text();
    hang_ups += hung_up;
    expect_whole('P', ORIGINAL, what);
    EXPECT_TRUE(work_files().empty()) << what << ": " << ::testing::PrintToString(work_files());
    expect_normal_terminal(*pty);
  }
  EXPECT_GT(hang_ups, 0);
  // A call a signal interrupted (EINTR) is made again: the run goes on as usual, and MARSEAL
  // writes every byte to the terminal that it wrote in the clean run.
  for (const FileCall& call : calls) {
    const std::string what =
        "P with " + call.name + " #" + std::to_string(call.occurrence) + " interrupted";
    SCOPED_TRACE(what);
    reset();
    auto pty = start_traced(injecting_arguments(call, "error=EINTR", temp.file("injected")));
    drive(*pty, 'P');
    EXPECT_EQ(pty->wait_exit(std::chrono::seconds(20)), 0) << what << "\n" << pty->screen_text();
    EXPECT_EQ(bytes_written_to_the_terminal(read_file(temp.file("injected"))), clean_output)
        << what;
    expect_whole('P', ORIGINAL, what);
    EXPECT_TRUE(work_files().empty()) << what << ": " << ::testing::PrintToString(work_files());
    expect_normal_terminal(*pty);
  }
  // The normal mode given back before PGP starts, failed at both tries: the terminal is gone as
  // surely as when a read fails, and the run ends as a hang-up.
  const std::vector<int> mode_sets = occurrences_holding(clean_trace, "ioctl", "TCSETS,");
  const std::vector<int> normal = occurrences_holding(clean_trace, "ioctl", "|ICANON|");
  const auto first_normal_set =
      std::find_first_of(mode_sets.begin(), mode_sets.end(), normal.begin(), normal.end());
  ASSERT_NE(first_normal_set, mode_sets.end()) << clean_trace;
  {
    reset();
    std::vector<std::string> injecting = trace_arguments(temp.file("injected"));
    injecting.insert(injecting.end(),
                     {"-e", "inject=ioctl:error=EIO:when=" + std::to_string(*first_normal_set) +
                                ".." + std::to_string(*first_normal_set + 1)});
    auto pty = start_traced(injecting);
    drive(*pty, 'P');
    const int status = pty->wait_exit(std::chrono::seconds(20));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
        << "status " << status << "\n"
        << read_file(temp.file("injected"));
    expect_whole('P', ORIGINAL, "the normal mode not given back");
    expect_normal_terminal(*pty);
    EXPECT_TRUE(work_files().empty());
  }
  // Closed while it waits for the user ID.
  reset();
  auto pty = start_in_menu();
  pty->send("P");
  ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
  pty->hang_up();
  const int status = pty->wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  EXPECT_EQ(read_file(message), ORIGINAL);
  EXPECT_TRUE(work_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, FileCallSweep,
                         ::testing::Values(Sweep{'1', false}, Sweep{'Q', false}, Sweep{'D', false},
                                           Sweep{'E', false}, Sweep{'S', false}, Sweep{'A', false},
                                           Sweep{'P', false}, Sweep{'K', false}, Sweep{'M', false},
                                           Sweep{'C', false}, Sweep{'E', true}, Sweep{'1', true}),
                         [](const ::testing::TestParamInfo<Sweep>& parameter) {
                           return std::string("Key") + parameter.param.key +
                                  (parameter.param.below_a_header_block ? "BelowAHeaderBlock" : "");
                         });

}  // namespace
