// Starting the user's programs: the argument list, answers with options, the words of a failed
// start, and how a child ended.

#include "frontend/launch.h"
#include "platform/program_search.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/process.h"
#include "tests/harness/pty_session.h"

namespace {

TEST(ArgumentList, EndsAtTheFirstEmptyArgument) {
  EXPECT_EQ(argument_list("pgp", {"-kxa", "", "tmpring", "ring"}),
            (std::vector<std::string>{"pgp", "-kxa"}));
  EXPECT_EQ(argument_list("pgp", {"-ea", "+force", "/my mail/reply 1", "-o", "/my mail/reply 1"}),
            (std::vector<std::string>{"pgp", "-ea", "+force", "/my mail/reply 1", "-o",
                                      "/my mail/reply 1"}));
  EXPECT_EQ(argument_list("ed", {}), (std::vector<std::string>{"ed"}));
}

TEST(AnswerWords, SplitsAtBlanksAndNothingElse) {
  EXPECT_EQ(programs::answer_words("vim -u NONE"), (std::vector<std::string>{"vim", "-u", "NONE"}));
  EXPECT_EQ(programs::answer_words("  aspell   -c "), (std::vector<std::string>{"aspell", "-c"}));
  EXPECT_EQ(programs::answer_words("ed 'a b' \"c\""),
            (std::vector<std::string>{"ed", "'a", "b'", "\"c\""}));
}

TEST(SpawnErrorText, UsesTheWordsOfTheReport) {
  EXPECT_EQ(spawn_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(spawn_error_text(EACCES), "Permission denied");
  EXPECT_EQ(spawn_error_text(ENOMEM), "Not enough memory");
  EXPECT_EQ(spawn_error_text(E2BIG), "Arg list too big");
  EXPECT_EQ(spawn_error_text(ENOEXEC), "Exec format error");
  EXPECT_EQ(spawn_error_text(ETXTBSY), "Text file busy");
}

TEST(RunProgram, ReturnsHowTheChildEndedOrWhyItDidNotStart) {
  TempDir temp;
  write_file(temp.file("exits3"), "#!/bin/sh\nexit 3\n", 0755);
  write_file(temp.file("killed"), "#!/bin/sh\nkill -TERM $$\n", 0755);
  write_file(temp.file("noformat"), "exit 3\n", 0755);
  write_file(temp.file("notexecutable"), "#!/bin/sh\n", 0644);

  const process::Launch exited = run_program(temp.file("exits3"), {});
  EXPECT_EQ(exited.outcome, process::Launch::Outcome::Exited);
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_FALSE(exited.succeeded());
  const process::Launch killed = run_program(temp.file("killed"), {});
  EXPECT_EQ(killed.outcome, process::Launch::Outcome::Killed);
  EXPECT_EQ(killed.signal, SIGTERM);

  const struct {
    std::string program;
    int error;
  } failures[] = {{temp.file("missing"), ENOENT},
                  {temp.file("noformat"), ENOEXEC},
                  {temp.file("notexecutable"), EACCES},
                  {temp.path(), EISDIR},
                  {temp.file("missing") + " -c", ENOENT}};
  for (const auto& f : failures) {
    const process::Launch launch = run_program(f.program, {});
    EXPECT_EQ(launch.outcome, process::Launch::Outcome::NotStarted) << f.program;
    EXPECT_EQ(launch.start_error.error(), f.error) << f.program;
  }
}

// A descriptor that cannot be handed over is a failed start, never a child started without it
// (gpg without its status descriptor).
TEST(RunAndWait, ADescriptorThatCannotBeHandedOverStartsNothing) {
  TempDir temp;
  const std::string marker = temp.file("ran");
  const process::Launch launch =
      process::run_and_wait("/bin/sh", {"sh", "-c", "touch '" + marker + "'"}, {{-1, 3}});
  EXPECT_EQ(launch.outcome, process::Launch::Outcome::NotStarted);
  EXPECT_EQ(launch.start_error.error(), EBADF);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// An answer with options: its first word is the program, the other words come before the file.
// A whole answer that names a program wins, blanks and all.
TEST(RunProgram, AnAnswerWithOptionsRunsItsFirstWord) {
  TempDir temp;
  std::filesystem::create_directories(temp.file("my tools"));
  const std::string words = "#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\" > \"$OUT\"\n";
  write_file(temp.file("speller"), words, 0755);
  write_file(temp.file("my tools/editor -x"), words, 0755);
  setenv("OUT", temp.file("out").c_str(), 1);
  const struct {
    std::string answer;
    std::string ran;
  } cases[] = {
      {temp.file("speller") + " -c", "[" + temp.file("speller") + "][-c][the reply]"},
      {temp.file("speller") + "  -u  NONE ", "[" + temp.file("speller") + "][-u][NONE][the reply]"},
      {temp.file("my tools/editor -x"), "[" + temp.file("my tools/editor -x") + "][the reply]"},
  };
  for (const auto& c : cases) {
    const process::Launch launch = run_program(c.answer, {"the reply"});
    EXPECT_TRUE(launch.succeeded()) << c.answer;
    EXPECT_EQ(read_file(temp.file("out")), c.ran) << c.answer;
  }
  unsetenv("OUT");
}

TEST(RunProgram, PassesEachArgumentAsOneWord) {
  TempDir temp;
  write_file(temp.file("count"), "#!/bin/sh\nexit $#\n", 0755);
  const process::Launch launch = run_program(temp.file("count"), {"a b", "c", "", "d"});
  EXPECT_EQ(launch.outcome, process::Launch::Outcome::Exited);
  EXPECT_EQ(launch.exit_code, 2);
}

}  // namespace
