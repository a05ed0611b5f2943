// The launchers marsetup writes, byte for byte.

#include "setup/launchers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "setup/answer_notes.h"
#include "tests/harness/test_files.h"

namespace {

TEST(BatchFile, IsTheAnswersAfterMarsealAndTheReplyPlaceholder) {
  // The text ends with a blank and no line end. A blank follows every answer, the last one too, so
  // the empty answer further down shows as two blanks in a row.
  EXPECT_EQ(batch_file({"E:\\ED\\ED", "NOS", "C:\\PGP\\PGP", "C:\\PGP\\PUBRING.PGP"}),
            "@ECHO OFF\r\nMARSEAL %1 E:\\ED\\ED NOS C:\\PGP\\PGP C:\\PGP\\PUBRING.PGP ");
  // Answers as typed: blanks, an empty answer and "~/" stay.
  EXPECT_EQ(batch_file({"my ed", "", "pgp", "~/ring"}),
            "@ECHO OFF\r\nMARSEAL %1 my ed  pgp ~/ring ");
}

// Between single quotes a shell takes everything literally but the single quote itself, so each of
// those closes the quotes, stands escaped outside them and opens them again: it's becomes 'it', \'
// and 's'. Empty text still has to give '', or the word would vanish and the arguments after it
// would move up by one.
TEST(ShellQuote, MakesOneWordOfAnything) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$HOME `x` \"q\" ; | &", "'$HOME `x` \"q\" ; | &'"},
      {"''", "''\\'''\\'''"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
}

TEST(ShellWord, MakesALeadingTildeSlashTheHomeDirectory) {
  // $HOME is in double quotes, not single ones, so the shell running the launcher still expands
  // it, yet a home directory with a blank in it stays one word. The rest, from the slash on, is
  // quoted as any other text.
  EXPECT_EQ(shell_word("~/.gnupg/pubring.kbx"), "\"$HOME\"'/.gnupg/pubring.kbx'");
  EXPECT_EQ(shell_word("~/it's"), "\"$HOME\"'/it'\\''s'");
  // Only "~/" at the front, as a shell does for a word of its own.
  EXPECT_EQ(shell_word("~pat/ring"), "'~pat/ring'");
  // A tilde with no slash after it stays literal here, though a shell would expand it when
  // unquoted.
  EXPECT_EQ(shell_word("~"), "'~'");
  EXPECT_EQ(shell_word("a/~/b"), "'a/~/b'");
}

TEST(ShellLauncher, ExecsMarsealWithTheReplyAndTheAnswers) {
  // The reply's path is "$1" in double quotes, so a path with blanks reaches MARSEAL as one
  // argument. With exec MARSEAL takes the shell's place, and the reader that waits for the
  // launcher gets MARSEAL's own exit status.
  EXPECT_EQ(shell_launcher("/opt/m/MARSEAL", "/home/pat/mail/marseal",
                           {"/usr/bin/nano", "NOS", "pgp2gpg", "~/r.kbx"}),
            "#!/bin/sh\n"
            "# Written by marsetup. Give this file's path alone as a Unix mail reader's external\n"
            "# editor: the reader adds the reply file. Only a reader that wants a placeholder for\n"
            "# the reply file takes the path, a blank and that placeholder (such as @F).\n"
            "# This file's path, as the reader's setting takes it: /home/pat/mail/marseal\n"
            "exec '/opt/m/MARSEAL' \"$1\" '/usr/bin/nano' 'NOS' 'pgp2gpg' \"$HOME\"'/r.kbx'\n");
  // Only the line with the launcher's own path is looked for here: that path holds a blank, so it
  // is written quoted, where the plain path above is written bare.
  EXPECT_NE(shell_launcher("MARSEAL", "/home/pat/my mail/marseal", {"a", "b", "c", "d"})
                .find("# This file's path, as the reader's setting takes it: "
                      "'/home/pat/my mail/marseal'\n"),
            std::string::npos);
}

// A mail reader runs its editor setting through sh: a path it would split or expand is quoted.
TEST(PathForTheShell, QuotesOnlyWhatTheShellWouldReadOtherwise) {
  // One character the shell might act on puts the whole path in quotes, not just that part. The
  // tilde counts as one even in the middle of a name, while the punctuation in the /opt path does
  // not.
  const struct {
    const char* path;
    const char* given;
  } cases[] = {
      {"/home/pat/mail/marseal", "/home/pat/mail/marseal"},
      {"/home/pat/my mail/marseal", "'/home/pat/my mail/marseal'"},
      {"/home/pat/$mail/marseal", "'/home/pat/$mail/marseal'"},
      {"/home/pat/it's/marseal", "'/home/pat/it'\\''s/marseal'"},
      {"/opt/x_y-1.2+3,4:5@6%7=8/marseal", "/opt/x_y-1.2+3,4:5@6%7=8/marseal"},
      {"/a*b/m", "'/a*b/m'"},
      {"/a~b/m", "'/a~b/m'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_for_the_shell(c.path), c.given) << c.path;
}

// What marsetup says below its closing page, for answers found and not, empty, with a trailing
// blank, and aspell with and without its command.
TEST(AnswerNotes, NameEachAnswerThatWillNotDoWhatWasMeant) {
  TempDir folder;
  const std::string bin = folder.file("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(folder.file("home/.gnupg"));
  // These three are the programs the cases can find; emacs, nos and the others named below are
  // missing on purpose.
  for (const char* program : {"vi", "aspell", "pgp2gpg"})
    write_file(bin + "/" + program, "#!/bin/sh\n", 0755);
  // An empty file will do: the notes tell whether the key ring is there, not what it holds.
  write_file(folder.file("home/.gnupg/pubring.kbx"), "");
  // Bare names such as "vi" are looked up in the first, and "~/" leads to the second, so the
  // outcome does not hang on what the machine running the test has installed.
  const Surroundings around{bin.c_str(), folder.file("home")};
  using Notes = std::vector<std::string>;
  // The notes are compared in order: by answer, a trailing blank before a missing file, and the
  // one about aspell after even the key ring's. "NOS" draws no note, but "nos" is looked for as a
  // program. A trailing blank leaves "vi " findable, while the key ring's name keeps its blank and
  // so is not found, which gives two notes for one answer.
  const struct {
    Answers answers;
    Notes notes;
  } cases[] = {
      {{"vi", "NOS", "pgp2gpg", "~/.gnupg/pubring.kbx"}, {}},
      {{"vi -n", "aspell -c", bin + "/pgp2gpg", folder.file("home/.gnupg/pubring.kbx")}, {}},
      {{"vi", "aspell --lang=en check", "pgp2gpg", "~/.gnupg/pubring.kbx"}, {}},
      {{"", "", "", ""},
       {"Note: the answer for the text editor is empty.",
        "Note: the answer for the spell checker is empty.", "Note: the answer for PGP is empty.",
        "Note: the answer for the key ring is empty."}},
      {{"vi ", "NOS", "/usr/local/bin/pgp2gpg", "~/.gnupg/pubring.kbx "},
       {"Note: the answer for the text editor ends with a blank: \"vi \".",
        "Note: marsetup finds no program \"/usr/local/bin/pgp2gpg\" for PGP.",
        "Note: the answer for the key ring ends with a blank: \"~/.gnupg/pubring.kbx \".",
        "Note: the key ring \"~/.gnupg/pubring.kbx \" is not there."}},
      {{"E:\\ED\\ED", "aspell", "pgp2gpg", "~/pubring.pgp"},
       {"Note: marsetup finds no program \"E:\\ED\\ED\" for the text editor.",
        "Note: the key ring \"~/pubring.pgp\" is not there.",
        "Note: aspell checks a file only with -c: answer \"aspell -c\"."}},
      {{"vi", bin + "/aspell --sug-mode=fast", "pgp2gpg", "~/.gnupg/pubring.kbx"},
       {"Note: aspell checks a file only with -c: answer \"" + bin +
        "/aspell --sug-mode=fast -c\"."}},
      // The suggestion drops the blank the answer ended with.
      {{"vi", "aspell ", "pgp2gpg", "~/.gnupg/pubring.kbx"},
       {"Note: the answer for the spell checker ends with a blank: \"aspell \".",
        "Note: aspell checks a file only with -c: answer \"aspell -c\"."}},
      {{"vi", "nos", "pgp2gpg", "~/.gnupg/pubring.kbx"},
       {"Note: marsetup finds no program \"nos\" for the spell checker."}},
      // Options after a first word that names no program.
      {{"emacs -nw", "NOS", "pgp2gpg", "~/.gnupg/pubring.kbx"},
       {"Note: marsetup finds no program \"emacs -nw\" for the text editor."}},
  };
  // The four answers are joined with bars in the message, so that an empty one or a trailing blank
  // can be seen.
  for (const auto& c : cases)
    EXPECT_EQ(answer_notes(c.answers, around), c.notes)
        << c.answers.editor << "|" << c.answers.speller << "|" << c.answers.pgp << "|"
        << c.answers.key_ring;
}

}  // namespace
