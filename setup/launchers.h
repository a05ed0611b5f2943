// What the setup program writes: the DOS batch file and the Unix launcher that start MARSEAL
// with the four answers.
#pragma once

#include <string>

// The four answers.
struct Answers {
  std::string editor;
  std::string speller;  // or "NOS"
  std::string pgp;
  std::string key_ring;
};

// The questions, in the order they are asked and their answers written.
struct Question {
  std::string Answers::*answer;
  const char* prompt;  // as marsetup asks it
  const char* what;    // what the answer names, as a note on it says
};
inline const Question QUESTIONS[] = {
    {&Answers::editor,
     "Please Enter the Path to your Text Editor (EX:C:\\KESTRION\\TED):", "the text editor"},
    {&Answers::speller,
     "Please Enter the Path to your Spellchecker or NOS (EX:C\\SPELL\\SS):", "the spell checker"},
    {&Answers::pgp, "Please Enter the Path to PGP (EX:C\\PGP\\PGP):", "PGP"},
    {&Answers::key_ring,
     "Please Enter the Path to PUBRING.PGP (EX:C:\\PGP\\PUBRING.PGP):", "the key ring"},
};

// "marseal.bat": "@ECHO OFF", CR LF, then "MARSEAL %1 " and each answer followed by a blank.
std::string batch_file(const Answers& answers);

// The POSIX shell launcher, which lies at `itself`: execs `marseal` (a path, or a name for PATH)
// with the launcher's own first argument and the four answers, each reaching MARSEAL as one
// argument, unchanged but for a leading "~/", which the shell makes the home directory. Its
// comment names its own path as a mail reader must be given it.
std::string shell_launcher(const std::string& marseal, const std::string& itself,
                           const Answers& answers);

// A path as a mail reader must be given it, which runs it through sh: as it is, or quoted
// (shell_quote()) when it holds a blank or a character the shell reads specially.
std::string path_for_the_shell(const std::string& path);

// `text` in single quotes, so that the shell reads it as one word whatever it holds.
std::string shell_quote(const std::string& text);

// One answer as a word of the launcher: quoted, a leading "~/" made "$HOME"/.
std::string shell_word(const std::string& answer);
