// What the setup program writes: the DOS batch file and the Unix launcher that start MARSEAL
// with the four answers.
#pragma once

#include <string>

// The four answers, in the order they are asked and written.
struct Answers {
  std::string editor;
  std::string speller;  // or "NOS"
  std::string pgp;
  std::string key_ring;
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
