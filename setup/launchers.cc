#include "setup/launchers.h"

std::string batch_file(const Answers& answers) {
  std::string bat = "@ECHO OFF\r\n";
  bat += "MARSEAL %1 ";
  for (const std::string& answer : answers)
    bat += answer + " ";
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

std::string shell_launcher(const std::string& marseal, const Answers& answers) {
  std::string script =
      "#!/bin/sh\n"
      "# Written by marsetup. Name this file, followed by the reader's reply-file placeholder,\n"
      "# as the mail reader's external editor.\n"
      "exec " +
      shell_quote(marseal) + " \"$1\"";
  for (const std::string& answer : answers)
    script += " " + shell_quote(answer);
  return script + "\n";
}
