// What marsetup points out about the answers below its closing page: an answer that will not do
// what the user meant still goes into the launchers as typed, but the user hears of it before
// the first "Spawn Error".
#pragma once

#include <string>
#include <vector>

#include "setup/launchers.h"

// Where the answers are looked for: the programs on `path_variable` (as PATH is), a leading "~/"
// in `home`, relative paths in the current folder.
struct Surroundings {
  const char* path_variable = nullptr;
  std::string home;
};

// One line for each answer that is empty, that ends with a blank, that names no program to be
// found (the editor, the spell checker unless it is NOS, PGP) or no file (the key ring), and
// for aspell without "-c", which it needs to check a file.
std::vector<std::string> answer_notes(const Answers& answers, const Surroundings& around);
