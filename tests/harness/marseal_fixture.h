// A working directory with stand-ins for PGP, the editor and the spell checker, and MARSEAL
// started in a pseudo-terminal on a message in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/pty_session.h"

class MarsealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work = temp.file("work");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(temp.file("mail box"));
    std::filesystem::create_directories(temp.file("bin"));
    message = temp.file("mail box/reply 1.msg");
    write_file(message, "Hello\r\n");
    editor = temp.file("bin/editor");
    speller = temp.file("bin/speller");
    pgp = temp.file("bin/pgp");
    ring = temp.file("pubring.pgp");
    std::filesystem::copy_file(source_path("standins/editor"), editor);
    std::filesystem::copy_file(source_path("standins/editor"), speller);
    std::filesystem::copy_file(source_path("standins/pgp"), pgp);
    log = temp.file("log");
  }

  // `wrapper`: a program MARSEAL runs under (a checker), with its options. `blocked_signals` and
  // `ignored_signals`: those MARSEAL starts with blocked or ignored, as a parent hands them on.
  std::unique_ptr<PtySession> start(const std::vector<std::string>& arguments,
                                    std::map<std::string, std::string> env = {},
                                    long file_size_limit = -1,
                                    const std::vector<std::string>& wrapper = {},
                                    const std::vector<int>& blocked_signals = {},
                                    const std::vector<int>& ignored_signals = {}) {
    PtySession::Options options;
    options.file_size_limit = file_size_limit;
    options.blocked_signals = blocked_signals;
    options.ignored_signals = ignored_signals;
    options.argv = wrapper;
    options.argv.push_back(program_path("MARSEAL"));
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.directory = work;
    options.env = env;
    options.env["STANDIN_LOG"] = log;
    return std::make_unique<PtySession>(options);
  }

  std::vector<std::string> standard_arguments() const {
    return {message, editor, speller, pgp, ring};
  }

  // Starts MARSEAL, answers yes at the question and waits for the menu.
  std::unique_ptr<PtySession> start_in_menu(std::map<std::string, std::string> env = {},
                                            std::vector<std::string> arguments = {},
                                            long file_size_limit = -1,
                                            const std::vector<std::string>& wrapper = {},
                                            const std::vector<int>& blocked_signals = {},
                                            const std::vector<int>& ignored_signals = {}) {
    auto pty = start(arguments.empty() ? standard_arguments() : arguments, env, file_size_limit,
                     wrapper, blocked_signals, ignored_signals);
    EXPECT_TRUE(pty->wait_for_text(8, 38, "[Y]es or [N]o"));
    pty->send("Y");
    EXPECT_TRUE(wait_for_menus(*pty, 1));
    return pty;
  }

  // Turns screen pausing on with key 2 and waits for the ON menu.
  static void turn_pausing_on(PtySession& pty) {
    const std::size_t menus = menus_drawn(pty);
    pty.send("2");
    ASSERT_TRUE(pty.wait_for_anywhere("PRESS ANY KEY TO CONTINUE"));
    pty.send(" ");
    ASSERT_TRUE(wait_for_menus(pty, menus + 1));
  }

  // Waits until the menu has been drawn `count` times since the start.
  static bool wait_for_menus(PtySession& pty, std::size_t count) {
    return pty.wait_until(
        [&] { return menus_drawn(pty) >= count && pty.shows(19, 35, "Version 1.7"); });
  }
  // Menus drawn whole: a frame reaches us in pieces, and ends by restoring the cursor and the
  // default colours.
  static std::size_t menus_drawn(const PtySession& pty) {
    const std::string& out = pty.output();
    std::size_t count = 0;
    for (std::size_t at = 0; (at = out.find("MARSEAL FUNCTIONS", at)) != std::string::npos; ++at)
      if (out.find("\0338\033[0m", at) != std::string::npos) ++count;
    return count;
  }

  // Presses `key` in the menu; for P also types `user_id` and goes on to post.
  static void begin_command(PtySession& pty, char key, const std::string& user_id = "Pat") {
    pty.send(std::string(1, key));
    if (key != 'P' && key != 'p') return;
    ASSERT_TRUE(pty.wait_for_text(2, 1, "USER ID:>"));
    pty.send(user_id + "\r");
    ASSERT_TRUE(pty.wait_for_anywhere("[A] to Abort"));
    pty.send("y");
  }

  // What a command did on the screen.
  struct CommandRun {
    int pauses = 0;      // "PRESS ANY KEY TO CONTINUE" shown and answered
    bool ended = false;  // the program ended instead of drawing the menu again
    int status = -1;     // its wait status, when it ended
  };

  // Presses `key` in the menu (for P, types `user_id` and goes on), answers every pause with a
  // blank, and waits until the menu is drawn again or the program ends.
  static CommandRun run_command(PtySession& pty, char key, const std::string& user_id = "Pat") {
    const std::size_t menus = menus_drawn(pty);
    std::size_t pauses_seen = pauses_shown(pty);
    CommandRun run;
    pty.send(std::string(1, key));
    if (key == 'P' || key == 'p') {
      // The prompt, unless the command refuses at once.
      if (!pty.wait_until([&] {
            return pty.screen_contains("USER ID:>") || pauses_shown(pty) > pauses_seen ||
                   menus_drawn(pty) > menus;
          }))
        return run;
      if (pty.screen_contains("USER ID:>")) {
        pty.send(user_id + "\r");
        if (!pty.wait_for_anywhere("[A] to Abort")) return run;
        pty.send("y");
      }
    }
    for (;;) {
      const bool moved = pty.wait_until([&] {
        return menus_drawn(pty) > menus || pauses_shown(pty) > pauses_seen || pty.reap();
      });
      if (!moved) return run;
      if (menus_drawn(pty) > menus) return run;
      if (pty.exited()) {
        run.ended = true;
        run.status = pty.wait_exit();
        return run;
      }
      ++run.pauses;
      ++pauses_seen;
      pty.send(" ");
    }
  }

  static std::size_t pauses_shown(const PtySession& pty) {
    const std::string& out = pty.output();
    std::size_t count = 0;
    for (std::size_t at = 0; (at = out.find("PRESS ANY KEY TO CONTINUE", at)) != std::string::npos;
         ++at)
      ++count;
    return count;
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    const std::string text = read_file(log);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  // The files left in the working directory.
  std::vector<std::string> work_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir temp;
  std::string work, message, editor, speller, pgp, ring, log;
};
