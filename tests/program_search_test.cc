// Program search: where a program named by the user is found.

#include "platform/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/harness/pty_session.h"

namespace {

// Looks programs up by name in a small tree of scripts that each test gets anew, and compares the
// path that comes back. A test joins the directories it wants searched with colons, and an
// expected empty string means that nothing was found. Tests that remove files or add folders
// change only their own copy of the tree, so they don't depend on each other's order.
class FindProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* directory : {"one", "two", "three", "four", "four/prog", "work"})
      std::filesystem::create_directories(temp.file(directory));
    // The directories above must exist before these files go in. In "four", prog is a folder and
    // prog.COM a file, while "one" holds a file for all three forms of prog.
    for (const char* file : {"one/prog", "one/prog.COM", "one/prog.EXE", "two/other.EXE",
                             "three/tool.sh.COM", "four/prog.COM", "work/prog"})
      write_file(temp.file(file), "#!/bin/sh\n", 0755);
  }
  std::string find(const std::string& name, const std::string& path) {
    return programs::find(name, path.c_str());
  }
  std::string in(const std::string& directory) { return temp.file(directory); }

  TempDir temp;
};

TEST_F(FindProgram, ExactNameBeforeComBeforeExe) {
  EXPECT_EQ(find("prog", in("one")), in("one") + "/prog");
  // Each removal uncovers the next form, so the order of these steps matters: prog hides prog.COM,
  // which hides prog.EXE.
  std::filesystem::remove(in("one/prog"));
  EXPECT_EQ(find("prog", in("one")), in("one") + "/prog.COM");
  std::filesystem::remove(in("one/prog.COM"));
  EXPECT_EQ(find("prog", in("one")), in("one") + "/prog.EXE");
}

TEST_F(FindProgram, LaterDirectoryOnlyWhenAllThreeAreMissing) {
  EXPECT_EQ(find("prog", in("one") + ":" + in("four")), in("one") + "/prog");
  // "one" holds no form of "other", so the search moves on and finds two/other.EXE.
  EXPECT_EQ(find("other", in("one") + ":" + in("two")), in("two") + "/other.EXE");
  EXPECT_EQ(find("other", in("one") + ":" + in("two") + ":" + in("three")),
            in("two") + "/other.EXE")
      << "a directory between others";
}

TEST_F(FindProgram, ADirectoryOfThatNameDoesNotCount) {
  EXPECT_EQ(find("prog", in("four")), in("four") + "/prog.COM");
}

TEST_F(FindProgram, NameWithExtensionIsTriedOnlyAsWritten) {
  // The file tool.sh.COM is there, so an empty result shows that nothing was added to a name that
  // already has an extension.
  EXPECT_EQ(find("tool.sh", in("three")), "");
  EXPECT_EQ(find("other.EXE", in("two")), in("two") + "/other.EXE");
  // A dot that begins the file's name, or stands in a folder's, is no extension.
  write_file(temp.file("two/.hidden.COM"), "#!/bin/sh\n", 0755);
  EXPECT_EQ(find(".hidden", in("two")), in("two") + "/.hidden.COM");
  EXPECT_EQ(find(in("two") + "/.hidden", ""), in("two") + "/.hidden.COM");
}

TEST_F(FindProgram, NameWithDirectoryIsNeverLookedForOnPath) {
  EXPECT_EQ(find(in("two") + "/other", ""), in("two") + "/other.EXE");
  // one/prog would match if the path were searched, and "two" has no prog in any form.
  EXPECT_EQ(find(in("two") + "/prog", in("one")), "");
}

TEST_F(FindProgram, CurrentDirectoryOnlyWhenPathSaysSo) {
  // The working directory belongs to the whole process, so it is put back at the end. EXPECT
  // rather than ASSERT lets a failed check still reach that line.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(in("work"));
  EXPECT_EQ(find("prog", in("two")), "");
  // The colon at the end leaves an empty entry, which stands for the current directory, here
  // "work".
  EXPECT_EQ(find("prog", in("two") + ":"), "./prog");
  EXPECT_EQ(find("prog", "."), "./prog");
  std::filesystem::current_path(previous);
}

// Where it must be run (gpg, strace), a file that cannot be executed, or a folder of that name,
// is passed over for the next directory's program.
TEST_F(FindProgram, AProgramToRunIsAnExecutableFile) {
  std::filesystem::create_directories(in("five/tool"));  // a folder: 0755, searchable
  std::filesystem::create_directories(in("six"));
  std::filesystem::create_directories(in("seven"));
  write_file(in("six/tool"), "#!/bin/sh\n", 0644);
  write_file(in("seven/tool"), "#!/bin/sh\n", 0755);
  const std::string path = in("five") + ":" + in("six") + ":" + in("seven");
  const programs::Search to_run{.dos_extensions = false, .is_file = programs::is_executable};
  EXPECT_EQ(programs::find("tool", path.c_str(), to_run), in("seven") + "/tool");
  // Without "seven", only the folder and the 0644 file are left, and neither counts.
  EXPECT_EQ(programs::find("tool", (in("five") + ":" + in("six")).c_str(), to_run), "");
}

TEST_F(FindProgram, NamesThatAreNeverFound) {
  // Read as patterns, "pr*g" and "pro?" would both match one/prog.
  for (const std::string name : {"", "pr*g", "pro?", "one/"})
    EXPECT_EQ(find(name, in("one")), "") << name;
  // Called directly, since the fixture's find() takes a string and cannot pass a null path.
  EXPECT_EQ(programs::find("prog", nullptr), "");
}

}  // namespace
