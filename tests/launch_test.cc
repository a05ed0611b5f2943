// Starting the user's programs: the argument list, answers with options, the words of a failed
// start, and how a child ended.

#include "frontend/launch.h"
#include "platform/program_search.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/process.h"
#include "platform/signals.h"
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

// Fills the stack below the caller with set bits, so that a value left uninitialised in the
// next call shows as a wrong value rather than as the zeros a fresh stack happens to hold.
[[gnu::noinline]] void leave_the_stack_dirty() {
  unsigned char junk[64 * 1024];
  std::memset(junk, 0xff, sizeof junk);
  // Without this the compiler sees bytes nobody reads and leaves them unwritten.
  asm volatile("" : : "r"(junk) : "memory");
}

// A child starts with no signal blocked, as a shell starts its commands, whatever the stack its
// settings were made on held before.
TEST(RunAndWait, TheChildStartsWithNoSignalBlocked) {
  // The shell reads its own mask with its builtins: a command started for it would see the
  // mask the shell holds while it starts one.
  const std::string script =
      "while read -r key value; do [ \"$key\" = SigBlk: ] && [ \"$value\" = 0000000000000000 ]"
      " && exit 0; done < /proc/$$/status; exit 1";
  leave_the_stack_dirty();
  const process::Launch launch = process::run_and_wait("/bin/sh", {"sh", "-c", script}, {});
  EXPECT_EQ(launch.outcome, process::Launch::Outcome::Exited);
  EXPECT_EQ(launch.exit_code, 0) << "the child started with signals blocked";
}

// A child still running is waited for, whatever errno held before the wait: only the wait's
// own failure says the child is gone.
TEST(RunAndWait, WaitsForTheChildWhateverErrnoHeldBefore) {
  errno = ECHILD;
  const process::Launch launch =
      process::run_and_wait("/bin/sh", {"sh", "-c", "sleep 0.2; exit 3"}, {});
  EXPECT_EQ(launch.outcome, process::Launch::Outcome::Exited);
  EXPECT_EQ(launch.exit_code, 3);
}

// What a start sets up is let go of afterwards: a run starts gpg many times with descriptors
// handed over, and a session of many replies starts many more.
TEST(RunAndWait, StartingChildrenWithDescriptorsHoldsNoMemory) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const auto start_one = [&] {
    const process::Launch launch =
        process::run_and_wait("/bin/true", {"true"}, {{ends[0], 3}, {ends[1], 4}});
    ASSERT_TRUE(launch.succeeded());
  };
  start_one();  // whatever is set up once, for the first start, is no leak
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 200; ++i)
    start_one();
  const std::size_t after = mallinfo2().uordblks;
  close(ends[0]);
  close(ends[1]);
  // Each start's list of descriptors to hand over takes some hundred bytes; 200 left behind
  // take tens of kilobytes.
  EXPECT_LT(after, before + 4096) << "in use before: " << before << ", after: " << after;
}

// Waits for `child` to stop, continues it, and expects it to end with status 0.
void continue_once_stopped_and_expect_success(pid_t child) {
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Stopped and continued (Ctrl-Z), the program unblocks nothing but the stop itself meanwhile: a
// signal that came blocked, as the program that started it wanted, stays waiting.
TEST(OnStop, AStopUnblocksNoOtherSignal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own, whose parent is in another group of the session: a stop signal sent
    // to a group that is orphaned (as under a runner that started its own session) is dropped.
    setpgid(0, 0);
    static volatile sig_atomic_t usr1_handled = 0;
    struct sigaction count = {};
    count.sa_handler = [](int) { usr1_handled = 1; };
    sigaction(SIGUSR1, &count, nullptr);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    signals::on_stop(nullptr, nullptr);
    raise(SIGUSR1);  // waits, blocked
    leave_the_stack_dirty();
    raise(SIGTSTP);  // stopped here until continued
    _exit(usr1_handled == 0 ? 0 : 1);
  }
  continue_once_stopped_and_expect_success(child);
}

// A signal handled just before a wait begins still ends that wait at once: the handler leaves
// word for it, where the poll itself, not yet begun, is never interrupted.
TEST(WaitReadableDeathTest, ASignalThatCameJustBeforeTheWaitEndsIt) {
  EXPECT_EXIT(
      {
        signals::catch_all(nullptr);
        int never[2];
        if (::pipe(never) != 0) std::_Exit(2);
        ::raise(SIGTERM);
        std::_Exit(signals::wait_readable(never[0], 60'000) == signals::Wait::Woken ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// So does a stop and the continue after it (Ctrl-Z, then fg), which leaves the picture to be
// drawn again: the wait that follows ends at once to draw it, where it would otherwise wait for
// a key. Run in a child of a group of its own, which this test continues.
TEST(OnStop, AContinueThatCameJustBeforeTheWaitEndsIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    signals::catch_all(nullptr);
    signals::on_stop(nullptr, nullptr);
    int never[2];
    if (::pipe(never) != 0) _exit(2);
    raise(SIGTSTP);  // stopped here until continued
    const bool woken = signals::wait_readable(never[0], 20'000) == signals::Wait::Woken;
    _exit(woken && signals::take_resize() ? 0 : 1);
  }
  continue_once_stopped_and_expect_success(child);
}

// The word a signal leaves ends one wait, not every one after it: the next wait waits. Also in
// a program started with its input closed, whose word goes through descriptor 0.
TEST(WaitReadableDeathTest, ASignalEndsOneWaitOnlyWhateverDescriptorItsWordTakes) {
  EXPECT_EXIT(
      {
        ::close(0);
        signals::catch_all(nullptr);
        int never[2];
        if (::pipe(never) != 0) std::_Exit(2);
        ::raise(SIGWINCH);
        const signals::Wait first = signals::wait_readable(never[0], 60'000);
        const signals::Wait second = signals::wait_readable(never[0], 100);
        std::_Exit(first == signals::Wait::Woken && second == signals::Wait::TimedOut ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
