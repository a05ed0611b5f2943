// Runs a program without a terminal, feeding its standard input and gathering its output.
#pragma once

#include <map>
#include <string>
#include <vector>

// Runs a program without a terminal: `input` on its standard input, its output gathered.
struct Ran {
  int status = -1;  // the wait status
  std::string out, err;
  int exit_code() const;  // -1 when it did not exit by itself
};
Ran run_program(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {}, const std::string& input = "",
                const std::string& directory = "");
