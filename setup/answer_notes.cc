#include "setup/answer_notes.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/program_search.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// As the launcher hands it on: a leading "~/" is the home directory.
std::string expanded(const std::string& answer, const Surroundings& around) {
  if (answer.rfind("~/", 0) == 0 && !around.home.empty()) return around.home + answer.substr(1);
  return answer;
}

// Whether MARSEAL will find a program for `answer`: the whole answer names one, or else, when it
// holds blanks, its first word does (the rest are options), as MARSEAL looks for it.
bool names_a_program(const std::string& answer, const Surroundings& around) {
  const std::string whole = expanded(answer, around);
  if (!programs::find(whole, around.path_variable).empty()) return true;
  if (whole.find(' ') == std::string::npos) return false;
  const std::vector<std::string> words = programs::answer_words(whole);
  return !words.empty() && !programs::find(words.front(), around.path_variable).empty();
}

bool is_there(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

std::string quoted(const std::string& answer) {
  return "\"" + answer + "\"";
}

}  // namespace

std::vector<std::string> answer_notes(const Answers& answers, const Surroundings& around) {
  std::vector<std::string> notes;
  for (const Question& question : QUESTIONS) {
    const std::string& answer = answers.*question.answer;
    const std::string what = question.what;
    if (answer.empty()) {
      notes.push_back("Note: the answer for " + what + " is empty.");
      continue;
    }
    if (is_blank(answer.back()))
      notes.push_back("Note: the answer for " + what + " ends with a blank: " + quoted(answer) +
                      ".");
    // Each answer but the key ring names a program MARSEAL starts; NOS names none.
    const bool program = question.answer != &Answers::key_ring &&
                         !(question.answer == &Answers::speller && answer == "NOS");
    if (program && !names_a_program(answer, around))
      notes.push_back("Note: marsetup finds no program " + quoted(answer) + " for " + what + ".");
  }
  if (!answers.key_ring.empty() && !is_there(expanded(answers.key_ring, around)))
    notes.push_back("Note: the key ring " + quoted(answers.key_ring) + " is not there.");
  // aspell wants a command: "-c" (or "check") makes it check the file it is given.
  const std::vector<std::string> speller = programs::answer_words(answers.speller);
  if (!speller.empty()) {
    const std::string& program = speller.front();
    const std::string name = program.substr(program.rfind('/') + 1);
    const bool checks = std::any_of(speller.begin() + 1, speller.end(),
                                    [](const std::string& w) { return w == "-c" || w == "check"; });
    if (name == "aspell" && !checks) {
      std::string suggested = answers.speller;
      suggested.erase(suggested.find_last_not_of(" \t") + 1);
      notes.push_back("Note: aspell checks a file only with -c: answer " +
                      quoted(suggested + " -c") + ".");
    }
  }
  return notes;
}
