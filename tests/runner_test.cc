/*
 * Tests the way from a typed answer to a running child process. The lookup tests build a small
 * tree of directories and ask programs::find() which file a name and a search path lead to, the
 * empty string meaning that nothing was found. The tests of argument_list() and answer_words()
 * cover how the child's words are put together, and the last group starts real shell scripts
 * through run_program() and reads back the outcome and its value. Files live in a TempDir made for
 * the test, but the environment and the current directory belong to the whole process, so a test
 * that changes them puts them back.
 */
#include "frontend/launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/program_search.h"
#include "tests/harness/pty_session.h"

namespace {

// googletest makes a new fixture for each test, so a test may remove files from the tree without
// disturbing the others.
class FindProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directories come first because the files are written into them. "four/prog" is a
    // directory on purpose: it bears the very name that is searched for.
    for (const char* directory : {"one", "two", "three", "four", "four/prog", "work"})
      std::filesystem::create_directories(temp.file(directory));
    for (const char* file : {"one/prog", "one/prog.COM", "one/prog.EXE", "two/other.EXE",
                             "three/tool.sh.COM", "four/prog.COM", "work/prog"})
      write_file(temp.file(file), "#!/bin/sh\n", 0755);
  }
  // An empty path arrives here as "", not as a null pointer, so the null case has to call
  // programs::find() directly.
  std::string find(const std::string& name, const std::string& path) {
    return programs::find(name, path.c_str());
  }
  std::string in(const std::string& directory) { return temp.file(directory); }

  TempDir temp;
};

TEST_F(FindProgram, ExactNameBeforeComBeforeExe) {
  EXPECT_EQ(find("prog", in("one")), in("one") + "/prog");
  // Taking away the file that has just won uncovers the next choice: prog, then prog.COM, then
  // prog.EXE.
  std::filesystem::remove(in("one/prog"));
  EXPECT_EQ(find("prog", in("one")), in("one") + "/prog.COM");
  std::filesystem::remove(in("one/prog.COM"));
  EXPECT_EQ(find("prog", in("one")), in("one") + "/prog.EXE");
}

TEST_F(FindProgram, LaterDirectoryOnlyWhenAllThreeAreMissing) {
  // "four" holds a prog.COM, but the search stops in "one". For "other", "one" has neither the
  // plain name nor .COM nor .EXE, so the search moves on to "two".
  EXPECT_EQ(find("prog", in("one") + ":" + in("four")), in("one") + "/prog");
  EXPECT_EQ(find("other", in("one") + ":" + in("two")), in("two") + "/other.EXE");
}

TEST_F(FindProgram, ADirectoryOfThatNameDoesNotCount) {
  EXPECT_EQ(find("prog", in("four")), in("four") + "/prog.COM");
}

TEST_F(FindProgram, NameWithExtensionIsTriedOnlyAsWritten) {
  // tool.sh.COM is there, yet the name already has an extension, so no .COM is added and nothing
  // is found.
  EXPECT_EQ(find("tool.sh", in("three")), "");
  EXPECT_EQ(find("other.EXE", in("two")), in("two") + "/other.EXE");
}

TEST_F(FindProgram, NameWithDirectoryIsNeverLookedForOnPath) {
  // The slash in the name rules out the path search, but extensions are still tried: two/other
  // leads to two/other.EXE even with an empty path. In the next line one/prog is on the path and
  // must not stand in for the missing two/prog.
  EXPECT_EQ(find(in("two") + "/other", ""), in("two") + "/other.EXE");
  EXPECT_EQ(find(in("two") + "/prog", in("one")), "");
}

TEST_F(FindProgram, CurrentDirectoryOnlyWhenPathSaysSo) {
  // The current directory is shared by the whole process and lies inside the temporary tree until
  // it is restored. The EXPECT checks don't leave the test when they fail, so the restoring line
  // is still reached.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(in("work"));
  EXPECT_EQ(find("prog", in("two")), "");
  // The colon at the end leaves an empty entry, which means the current directory and gives the
  // same "./prog" as an entry of ".".
  EXPECT_EQ(find("prog", in("two") + ":"), "./prog");
  EXPECT_EQ(find("prog", "."), "./prog");
  std::filesystem::current_path(previous);
}

TEST_F(FindProgram, NamesThatAreNeverFound) {
  // As wildcards, "pr*g" and "pro?" would both match the existing one/prog, so an empty result
  // shows that they are not expanded.
  for (const std::string name : {"", "pr*g", "pro?", "one/"})
    EXPECT_EQ(find(name, in("one")), "") << name;
  EXPECT_EQ(programs::find("prog", nullptr), "");
}

TEST(ArgumentList, EndsAtTheFirstEmptyArgument) {
  // The empty third argument ends the list, so "tmpring" and "ring" are dropped too, not just the
  // empty one.
  EXPECT_EQ(argument_list("pgp", {"-kxa", "", "tmpring", "ring"}),
            (std::vector<std::string>{"pgp", "-kxa"}));
  EXPECT_EQ(argument_list("pgp", {"-ea", "+force", "/my mail/reply 1", "-o", "/my mail/reply 1"}),
            (std::vector<std::string>{"pgp", "-ea", "+force", "/my mail/reply 1", "-o",
                                      "/my mail/reply 1"}));
  EXPECT_EQ(argument_list("ed", {}), (std::vector<std::string>{"ed"}));
}

TEST(AnswerWords, SplitsAtBlanksAndNothingElse) {
  EXPECT_EQ(answer_words("vim -u NONE"), (std::vector<std::string>{"vim", "-u", "NONE"}));
  EXPECT_EQ(answer_words("  aspell   -c "), (std::vector<std::string>{"aspell", "-c"}));
  // Quotes do not group words: 'a b' comes out as the two words 'a and b', with the quote marks
  // kept.
  EXPECT_EQ(answer_words("ed 'a b' \"c\""), (std::vector<std::string>{"ed", "'a", "b'", "\"c\""}));
}

TEST(SpawnErrorText, UsesTheWordsOfTheReport) {
  EXPECT_EQ(spawn_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(spawn_error_text(EACCES), "Permission denied");
  // This wording and that for E2BIG differ from glibc's strerror(), so the system's text cannot
  // simply take the place of this function.
  EXPECT_EQ(spawn_error_text(ENOMEM), "Not enough memory");
  EXPECT_EQ(spawn_error_text(E2BIG), "Arg list too big");
  EXPECT_EQ(spawn_error_text(ENOEXEC), "Exec format error");
  EXPECT_EQ(spawn_error_text(ETXTBSY), "Text file busy");
}

TEST(RunProgram, ReturnsHowTheChildEndedOrWhyItDidNotStart) {
  TempDir temp;
  write_file(temp.file("exits3"), "#!/bin/sh\nexit 3\n", 0755);
  write_file(temp.file("killed"), "#!/bin/sh\nkill -TERM $$\n", 0755);
  // Without a "#!" line the kernel refuses the file with ENOEXEC. A launcher that fell back to the
  // shell would run it and report an exit with 3 instead.
  write_file(temp.file("noformat"), "exit 3\n", 0755);
  write_file(temp.file("notexecutable"), "#!/bin/sh\n", 0644);

  const process::Launch exited = run_program(temp.file("exits3"), {});
  EXPECT_EQ(exited.outcome, process::Launch::Outcome::Exited);
  EXPECT_EQ(exited.value, 3);
  EXPECT_FALSE(exited.succeeded());
  const process::Launch killed = run_program(temp.file("killed"), {});
  EXPECT_EQ(killed.outcome, process::Launch::Outcome::Killed);
  EXPECT_EQ(killed.value, SIGTERM);

  // For NotStarted, the value is an errno. Linux answers EACCES when asked to execute a directory,
  // so the EISDIR expected here has to come from a check of its own.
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
    EXPECT_EQ(launch.value, f.error) << f.program;
  }
}

// An answer with options: its first word is the program, the other words come before the file.
// A whole answer that names a program wins, blanks and all.
TEST(RunProgram, AnAnswerWithOptionsRunsItsFirstWord) {
  TempDir temp;
  std::filesystem::create_directories(temp.file("my tools"));
  // printf repeats its format for each argument, so the script writes its own path and then each
  // word in brackets, which shows where one word ends and the next begins.
  const std::string words = "#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\" > \"$OUT\"\n";
  write_file(temp.file("speller"), words, 0755);
  write_file(temp.file("my tools/editor -x"), words, 0755);
  // The child inherits OUT from this process. Each run's ">" empties the file first, so a case
  // reads only its own output.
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
  // The script exits with its argument count. "a b" stays one word and the empty argument ends the
  // list, leaving "a b" and "c": 2. Splitting at the blank would give 3, and passing everything on
  // would give 4.
  const process::Launch launch = run_program(temp.file("count"), {"a b", "c", "", "d"});
  EXPECT_EQ(launch.outcome, process::Launch::Outcome::Exited);
  EXPECT_EQ(launch.value, 2);
}

}  // namespace
