// marsetup: asks for the four paths MARSEAL needs and writes the launchers that start it.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/runner.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "screens/images.h"
#include "setup/launchers.h"

namespace {

constexpr const char* BATCH_FILE = "marseal.bat";
constexpr const char* SHELL_LAUNCHER = "marseal";

const char* const PROMPTS[4] = {
    "Please Enter the Path to your Text Editor (EX:C:\\KESTRION\\TED):",
    "Please Enter the Path to your Spellchecker or NOS (EX:C\\SPELL\\SS):",
    "Please Enter the Path to PGP (EX:C\\PGP\\PGP):",
    "Please Enter the Path to PUBRING.PGP (EX:C:\\PGP\\PUBRING.PGP):",
};

// The MARSEAL installed beside this program, by its absolute path; else the name, for PATH.
std::string marsealprogram() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<std::size_t>(n));
    path = path.substr(0, path.rfind('/') + 1) + "MARSEAL";
    if (isprogramfile(path)) return path;
  }
  return "MARSEAL";
}

// Reads one answer; an answer too long for the front end's buffers is refused and asked again.
std::string ask(const char* prompt) {
  for (;;) {
    bool cut = false;
    const std::optional<std::string> answer =
        terminal::readline(std::string(prompt) + "\n", 79, &cut);
    if (!answer) {
      terminal::printerror("End of input: nothing was written.\n");
      std::exit(0);
    }
    if (!cut) return *answer;
    terminal::print("That answer is longer than 79 characters; please enter it again.\n");
  }
}

[[noreturn]] void openbat() {
  terminal::clear();
  terminal::cursor(true);
  // Until the last answer is in, leaving changes no file.
  terminal::setdyingwords("\nInterrupted: nothing was written.\n");
  Answers answers;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (i > 0) terminal::clear();
    answers[i] = ask(PROMPTS[i]);
  }
  terminal::clear();
  terminal::setdyingwords(nullptr);
  std::string failed;
  const int error =
      files::installfiles({{BATCH_FILE, 0644, batchfile(answers)},
                           {SHELL_LAUNCHER, 0755, shelllauncher(marsealprogram(), answers)}},
                          &failed);
  if (error != 0) {
    terminal::printerror("marsetup: cannot write " + failed + ": " + std::strerror(error) + "\n");
    std::exit(1);
  }
  showimage(IMAGEAFT);
  std::exit(0);
}

}  // namespace

int main() {
  terminal::start();
  terminal::clear();
  terminal::cursor(false);
  showimage(IMAGEINFO);
  const int key = terminal::readkey();
  if (key == 'E' || key == 'e') {
    terminal::cursor(true);
    return 0;
  }
  openbat();
}
