#include "setup/launchers.h"

std::string batch_file(const Answers& answers) {
  std::string bat = "@ECHO OFF\r\n";
  bat += "MARSEAL %1 ";
  for (const Question& question : QUESTIONS)
    bat += answers.*question.answer + " ";
  return bat;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";  // end the quote, an escaped quote, quote again
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string shell_word(const std::string& answer) {
  // "~/" at the front means the home directory, as it would typed at a shell.
  if (answer.starts_with("~/")) return "\"$HOME\"" + shell_quote(answer.substr(1));
  return shell_quote(answer);
}

std::string path_for_the_shell(const std::string& path) {
  const bool plain =
      !path.empty() && path.find_first_not_of(
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"
                           "klmnopqrstuvwxyz0123456789/._-+,:@%=") == std::string::npos;
  return plain ? path : shell_quote(path);
}

std::string shell_launcher(const std::string& marseal, const std::string& itself,
                           const Answers& answers) {
  std::string script =
      "#!/bin/sh\n"
      "# Written by marsetup. Give this file's path alone as a Unix mail reader's external\n"
      "# editor: the reader adds the reply file. Only a reader that wants a placeholder for\n"
      "# the reply file takes the path, a blank and that placeholder (such as @F).\n"
      "# This file's path, as the reader's setting takes it: " +
      path_for_the_shell(itself) +
      "\n"
      "exec " +
      shell_quote(marseal) + " \"$1\"";
  for (const Question& question : QUESTIONS)
    script += " " + shell_word(answers.*question.answer);
  return script + "\n";
}
