// The reply under every fault we can make: whatever fails, the message file is either exactly as
// it was or replaced whole by the new result, nothing is written through a planted link, and
// the terminal is left in its normal mode.

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness/marseal_fixture.h"

namespace {

const std::string ORIGINAL = "Hello there,\r\nXY> -----BEGIN PGP MESSAGE-----\r\nXY> abc\r\n";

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
    default:  // A and M never change it; D is checked against what PGP was handed
      return before;
  }
}

class Faults : public MarsealTest {
 protected:
  // Runs one command from the menu and, unless it ends the program, leaves by a cursor key.
  // Returns MARSEAL's wait status.
  int run_command(PtySession& pty, char key) {
    if (key == 'P') {
      pty.send("P");
      EXPECT_TRUE(pty.wait_for_text(2, 1, "USER ID:>"));
      pty.send("Pat\r");
      EXPECT_TRUE(pty.wait_for_anywhere("[A] to Abort"));
      pty.send("y");
    } else {
      pty.send(std::string(1, key));
    }
    if (key != 'K' && key != 'Q') {
      EXPECT_TRUE(wait_for_menus(pty, 2)) << key << "\n" << pty.screen_text();
      pty.send("\x1b[A");
    }
    return pty.wait_exit();
  }

  void expect_normal_terminal(PtySession& pty) {
    struct termios mode;
    ASSERT_EQ(tcgetattr(pty.master(), &mode), 0);
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG));
  }

  // The message now: as before, or the command's whole result.
  void expect_whole(char key, const std::string& before, const std::string& what) {
    const bool there = file_exists(message);
    const std::optional<std::string> result = new_result(key, before, ring);
    if (!there) {
      EXPECT_FALSE(result.has_value()) << key << " " << what << ": the message is gone";
      return;
    }
    const std::string now = read_file(message);
    if (key == 'D' && now != before) {
      // PGP's plaintext, made whole from exactly what it was handed.
      EXPECT_EQ(now, "decrypted from marseal.tmp:\n" + read_file(log + ".marseal.tmp")) << what;
      return;
    }
    EXPECT_TRUE(now == before || (result && now == *result))
        << key << " " << what << ": the message is neither as it was nor the whole result ("
        << now.size() << " bytes)";
  }
};

// PGP, or the editor for M, failing in every way; Q has no child and is here for the table's sake.
TEST_F(Faults, ChildProgramFailures) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool missing;
  } faults[] = {
      {"missing", {}, true},
      {"exits 1 writing nothing", {{"PGP_STANDIN", "fail"}, {"STANDIN_EXIT", "1"}}, false},
      {"killed by a signal", {{"PGP_STANDIN", "signal"}, {"STANDIN_KILL", "1"}}, false},
      {"writes part then dies", {{"PGP_STANDIN", "partial"}, {"STANDIN_KILL", "1"}}, false},
  };
  for (const char key : std::string("ES1DAPKMQ")) {
    for (const auto& fault : faults) {
      write_file(message, ORIGINAL);
      std::filesystem::remove(log);
      std::vector<std::string> arguments = standard_arguments();
      if (fault.missing) arguments[key == 'M' ? 1 : 3] = temp.file("bin/not there");
      auto pty = start_in_menu(fault.env, arguments);
      const int status = run_command(*pty, key);
      const std::string what = std::string(1, key) + ", child " + fault.what;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expect_normal_terminal(*pty);
      expect_whole(key, ORIGINAL, what);
      if (fault.missing && key != 'Q') {
        EXPECT_NE(pty->output().find("Spawn Error: No such file or directory"), std::string::npos)
            << what;
      }
      if (!fault.missing && key != 'K' && key != 'M' && key != 'Q') {
        EXPECT_EQ(read_file(message), ORIGINAL) << what << ": no whole result, so no change";
      }
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

TEST_F(Faults, MarsealKilledWhilePgpRuns) {
  for (const char key : std::string("ES1DAPK")) {
    write_file(message, ORIGINAL);
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".release");
    auto pty = start_in_menu({{"PGP_STANDIN", "hang"}});
    if (key == 'P') {
      pty->send("P");
      ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
      pty->send("Pat\r");
      ASSERT_TRUE(pty->wait_for_anywhere("[A] to Abort"));
      pty->send("y");
    } else {
      pty->send(std::string(1, key));
    }
    ASSERT_TRUE(pty->wait_for_anywhere("PGP RUNNING")) << key;
    kill(pty->pid(), SIGKILL);
    pty->wait_exit();
    EXPECT_EQ(read_file(message), ORIGINAL) << key;
    expect_normal_terminal(*pty);  // PGP had the terminal, in its normal mode
    // The terminal's session ended with MARSEAL, and the hangup took PGP with it; should it
    // still run, it may finish.
    write_file(log + ".release", "");
  }
}

TEST_F(Faults, HangupInTheMenuAtThePauseAndAtTheUserIdPrompt) {
  for (const std::string where : {"menu", "pause", "user ID"}) {
    write_file(message, ORIGINAL);
    auto pty = start_in_menu();
    if (where == "pause") {
      pty->send("2");
      ASSERT_TRUE(pty->wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
    } else if (where == "user ID") {
      pty->send("P");
      ASSERT_TRUE(pty->wait_for_text(2, 1, "USER ID:>"));
    }
    kill(pty->pid(), SIGHUP);
    const int status = pty->wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << where;
    expect_normal_terminal(*pty);
    EXPECT_EQ(read_file(message), ORIGINAL) << where;
    EXPECT_TRUE(work_files().empty()) << where;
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
    std::string content;  // nullopt-like: "" with missing = true
    bool missing;
    bool directory;
    const char* keys;
  } inputs[] = {
      {"missing", "", true, false, "ES1DAPKMQ"},
      {"a directory", "", false, true, "ES1DAPKMQ"},
      {"empty", "", false, false, "ES1DAPKMQ"},
      {"binary with NUL bytes", binary, false, false, "ES1DAPKMQ"},
      {"CR-only line ends", "one\rtwo\rXY> three\r", false, false, "ES1DAPKMQ"},
      {"one line of 10 MiB", std::string(10u << 20, 'w'), false, false, "ES1DAPKMQ"},
      {"100 MiB", big, false, false, "E1DQ"},
  };
  for (const auto& input : inputs) {
    for (const char key : std::string(input.keys)) {
      std::filesystem::remove_all(message);
      std::filesystem::remove(log + ".marseal.tmp");
      if (input.directory)
        std::filesystem::create_directories(message);
      else if (!input.missing)
        write_file(message, input.content);
      auto pty = start_in_menu();
      const int status = run_command(*pty, key);
      const std::string what = std::string(1, key) + " on a message that is " + input.what;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expect_normal_terminal(*pty);
      if (input.directory) {
        EXPECT_TRUE(std::filesystem::is_directory(message) || key == 'P') << what;
      } else if (input.missing) {
        // Nothing to lose; only P may create it, whole, from the extracted key.
        if (file_exists(message)) {
          EXPECT_EQ(read_file(message), *new_result('P', "", ring)) << what;
        }
      } else {
        expect_whole(key, input.content, what);
      }
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

TEST_F(Faults, WorkFileNamesTakenByADirectoryOrALink) {
  const std::string victim = temp.file("victim");
  const struct {
    char key;
    const char* name;
  } uses[] = {{'1', "pgptemp.txt"},
              {'1', "pgptemp.asc"},
              {'D', "marseal.tmp"},
              {'A', "marseal.tmp"},
              {'P', "tmpring.asc"}};
  for (const auto& use : uses) {
    for (const bool directory : {true, false}) {
      write_file(message, ORIGINAL);
      write_file(victim, "not yours\n");
      const std::string taken = work + "/" + use.name;
      std::filesystem::remove_all(taken);
      if (directory)
        std::filesystem::create_directory(taken);
      else
        std::filesystem::create_symlink(victim, taken);
      auto pty = start_in_menu();
      const int status = run_command(*pty, use.key);
      const std::string what =
          std::string(1, use.key) + " with " + use.name + (directory ? " a directory" : " a link");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      EXPECT_EQ(read_file(victim), "not yours\n") << what << ": nothing written through the link";
      expect_whole(use.key, ORIGINAL, what);
      if (directory) {
        EXPECT_NE(pty->output().find(use.name), std::string::npos) << what << ": a clear message";
        EXPECT_EQ(read_file(message), ORIGINAL) << what;
      }
      std::filesystem::remove_all(taken);
      EXPECT_TRUE(work_files().empty()) << what;
    }
  }
}

TEST_F(Faults, WritesFailingForLackOfSpace) {
  // Files may not grow past 4 KiB: MARSEAL's own copies of an 8 KiB message cannot be written.
  const std::string eight_kib = std::string(8192 - 2, 'x') + "\r\n";
  for (const char key : std::string("1DAQ")) {
    write_file(message, eight_kib);
    auto pty = start_in_menu({}, {}, 4096);
    const int status = run_command(*pty, key);
    const std::string what = std::string(1, key) + " with no room to write";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
    expect_normal_terminal(*pty);
    EXPECT_EQ(read_file(message), eight_kib) << what;
    EXPECT_NE(pty->output().find("File too large"), std::string::npos)
        << what << ": a clear message";
    EXPECT_TRUE(work_files().empty()) << what;
  }
}

}  // namespace
