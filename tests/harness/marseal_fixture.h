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

  std::unique_ptr<PtySession> start(const std::vector<std::string>& arguments,
                                    std::map<std::string, std::string> env = {},
                                    long file_size_limit = -1) {
    PtySession::Options options;
    options.file_size_limit = file_size_limit;
    options.argv = {program_path("MARSEAL")};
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
                                            long file_size_limit = -1) {
    auto pty = start(arguments.empty() ? standard_arguments() : arguments, env, file_size_limit);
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
